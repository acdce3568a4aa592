#include "Tuning.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace kav
{
double standardFrequency (int note) { return 440.0 * std::exp2 ((double)(note - 69) / 12.0); }

namespace
{
// Pitches further than this from 1/1 (about 83 octaves) are not a scale.
constexpr double maxCents = 100000.0;
// The pitch range a tuned key may land in; beyond it a key is silent.
constexpr double lowestFrequency = 1.0e-3, highestFrequency = 1.0e5;

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed (std::string_view s)
{
    while (!s.empty() && isSpace (s.front()))
        s.remove_prefix (1);
    while (!s.empty() && isSpace (s.back()))
        s.remove_suffix (1);
    return s;
}

// The file's lines, without comments ("!" first) and without their line ends.
struct Lines
{
    std::string_view rest;
    int number = 0; // of the last line returned

    // The next line that is not a comment; `skipBlank` also passes over empty ones.
    std::optional<std::string_view> next (bool skipBlank)
    {
        while (!rest.empty())
        {
            const auto end = rest.find ('\n');
            auto line = rest.substr (0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr (end + 1);
            ++number;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix (1);
            if (!line.empty() && line.front() == '!')
                continue;
            if (skipBlank && trimmed (line).empty())
                continue;
            return line;
        }
        return std::nullopt;
    }
};

// The first word of a line; what follows it is a comment the format allows.
std::string_view firstWord (std::string_view line)
{
    line = trimmed (line);
    std::size_t end = 0;
    while (end < line.size() && !isSpace (line[end]) && line[end] != '!')
        ++end;
    return line.substr (0, end);
}

std::optional<std::int64_t> wholeNumber (std::string_view word)
{
    std::int64_t value = 0;
    const auto* end = word.data() + word.size();
    const auto result = std::from_chars (word.data(), end, value);
    if (word.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

// A word of digits (after an optional minus) that is a whole number too large to read.
bool tooLarge (std::string_view word)
{
    std::int64_t value = 0;
    const auto* end = word.data() + word.size();
    const auto result = std::from_chars (word.data(), end, value);
    return result.ec == std::errc::result_out_of_range && result.ptr == end;
}

std::optional<double> decimal (std::string_view word)
{
    double value = 0.0;
    const auto* end = word.data() + word.size();
    const auto result = std::from_chars (word.data(), end, value, std::chars_format::fixed);
    if (word.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite (value))
        return std::nullopt;
    return value;
}

std::string lineText (int number) { return "line " + std::to_string (number); }

// A pitch in cents ("701.955", with a ".") or as a ratio ("3/2", or a whole number such as "2").
bool parsePitch (std::string_view word, double& cents, std::string& error, int line)
{
    if (word.find ('.') != std::string_view::npos)
    {
        const auto value = decimal (!word.empty() && word.front() == '+' ? word.substr (1) : word);
        if (!value.has_value())
        {
            error = "The pitch on " + lineText (line) + " is not a number of cents.";
            return false;
        }
        if (std::fabs (*value) > maxCents)
        {
            error = "The pitch on " + lineText (line) + " is out of range.";
            return false;
        }
        cents = *value;
        return true;
    }

    const auto slash = word.find ('/');
    const auto numerator = wholeNumber (word.substr (0, slash));
    const auto denominator =
        slash == std::string_view::npos ? std::optional<std::int64_t> (1) : wholeNumber (word.substr (slash + 1));
    if (!numerator.has_value() || !denominator.has_value())
    {
        const bool large = tooLarge (word.substr (0, slash)) ||
                           (slash != std::string_view::npos && tooLarge (word.substr (slash + 1)));
        error =
            "The pitch on " + lineText (line) +
            (large ? " has a number too large to read (at most 18 digits)." : " is not a ratio or a number of cents.");
        return false;
    }
    if (*numerator <= 0 || *denominator <= 0)
    {
        error = "The pitch on " + lineText (line) + " is not positive.";
        return false;
    }
    cents = 1200.0 * std::log2 ((double)*numerator / (double)*denominator);
    if (!std::isfinite (cents) || std::fabs (cents) > maxCents)
    {
        error = "The pitch on " + lineText (line) + " is out of range.";
        return false;
    }
    return true;
}

bool fitsFile (std::string_view text, std::string& error)
{
    if (text.size() > maxTuningFileBytes)
    {
        error = "The file is larger than 64 KB.";
        return false;
    }
    if (text.find ('\0') != std::string_view::npos)
    {
        error = "The file is not text.";
        return false;
    }
    return true;
}

std::int64_t floorDiv (std::int64_t a, std::int64_t b)
{
    const auto q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
} // namespace

bool parseScale (std::string_view text, Scale& scale, std::string& error)
{
    if (!fitsFile (text, error))
        return false;
    Lines lines{text};
    // The first line that is not a comment is the description, even when it is empty.
    const auto description = lines.next (false);
    const auto countLine = lines.next (true);
    if (!description.has_value() || !countLine.has_value())
    {
        error = "The file has no description and note count: it is not a Scala scale.";
        return false;
    }
    const auto count = wholeNumber (firstWord (*countLine));
    if (!count.has_value() || *count < 0)
    {
        error = "The note count on " + lineText (lines.number) + " is not a number of notes.";
        return false;
    }
    if (*count == 0)
    {
        error = "The scale has 0 notes (the 1/1 alone): with no period to repeat at it cannot tune the keys.";
        return false;
    }
    if (*count > (std::int64_t)maxTuningFileBytes)
    {
        error = "The note count on " + lineText (lines.number) + " is more pitches than a 64 KB file can list.";
        return false;
    }

    Scale read;
    read.description = std::string (trimmed (*description));
    while (const auto line = lines.next (true))
    {
        if ((std::int64_t)read.cents.size() == *count)
        {
            error = "The scale lists more pitches than its note count (" + std::to_string (*count) + ").";
            return false;
        }
        double cents = 0.0;
        if (!parsePitch (firstWord (*line), cents, error, lines.number))
            return false;
        read.cents.push_back (cents);
    }
    if ((std::int64_t)read.cents.size() != *count)
    {
        error = "The scale lists " + std::to_string (read.cents.size()) + " pitches but its note count is " +
                std::to_string (*count) + ".";
        return false;
    }
    scale = std::move (read);
    return true;
}

bool parseKeyboardMapping (std::string_view text, KeyboardMapping& mapping, std::string& error)
{
    if (!fitsFile (text, error))
        return false;
    Lines lines{text};

    const char* const fields[] = {"map size",       "first note",          "last note",           "middle note",
                                  "reference note", "reference frequency", "formal octave degree"};
    std::int64_t whole[7] = {};
    double frequency = 0.0;
    for (int i = 0; i < 7; ++i)
    {
        const auto line = lines.next (true);
        if (!line.has_value())
        {
            error = std::string ("The mapping ends before its ") + fields[i] + ": it is not a Scala keyboard mapping.";
            return false;
        }
        const auto word = firstWord (*line);
        if (i == 5)
            frequency = decimal (word).value_or (-1.0);
        const auto number = i == 5 ? std::nullopt : wholeNumber (word);
        // The formal octave may be any degree, negative too (a pattern that climbs down).
        const auto lowest = i == 6 ? -(std::int64_t)maxTuningFileBytes : (std::int64_t)0;
        const bool ok = i == 5
                            ? frequency > lowestFrequency && frequency <= highestFrequency
                            : number.has_value() && *number >= lowest &&
                                  *number <= (i == 0 || i == 6 ? (std::int64_t)maxTuningFileBytes : (std::int64_t)127);
        if (!ok)
        {
            error = "The " + std::string (fields[i]) + " on " + lineText (lines.number) + " is out of range" +
                    (i == 5 ? " (0.001 to 100000 Hz)." : ".");
            return false;
        }
        whole[i] = i == 5 ? 0 : *number;
    }
    if (whole[1] > whole[2])
    {
        error = "The mapping's first note is above its last note.";
        return false;
    }

    KeyboardMapping read;
    read.size = (int)whole[0];
    read.firstNote = (int)whole[1];
    read.lastNote = (int)whole[2];
    read.middleNote = (int)whole[3];
    read.referenceNote = (int)whole[4];
    read.referenceFrequency = frequency;
    read.octaveDegree = (int)whole[6];
    while (const auto line = lines.next (true))
    {
        if ((int)read.keys.size() == read.size)
        {
            error = "The mapping lists more keys than its size (" + std::to_string (read.size) + ").";
            return false;
        }
        const auto word = firstWord (*line);
        if (word == "x" || word == "X")
        {
            read.keys.push_back (KeyboardMapping::silentKey);
            continue;
        }
        const auto degree = wholeNumber (word);
        if (!degree.has_value() && !tooLarge (word))
        {
            error = "The key on " + lineText (lines.number) + " is neither a scale degree nor \"x\".";
            return false;
        }
        // Any degree is one, past the scale or below it; beyond these a key would be far out of hearing.
        if (!degree.has_value() || std::llabs (*degree) > (std::int64_t)maxTuningFileBytes)
        {
            error = "The key on " + lineText (lines.number) + " is degree " + std::string (word) +
                    ", beyond the 65536 degrees either way a mapping may name.";
            return false;
        }
        read.keys.push_back ((int)*degree);
    }
    mapping = std::move (read);
    return true;
}

Tuning Tuning::standard()
{
    Tuning t;
    for (int n = 0; n < 128; ++n)
    {
        t.frequency[(size_t)n] = standardFrequency (n);
        t.mapped[(size_t)n] = true;
        t.semitones[(size_t)n] = (double)(n - 69);
    }
    return t;
}

bool Tuning::operator== (const Tuning& other) const
{
    return frequency == other.frequency && mapped == other.mapped && semitones == other.semitones;
}

bool makeTuning (const Scale& scale, const KeyboardMapping* mapping, Tuning& tuning, std::string& error)
{
    const auto count = (std::int64_t)scale.cents.size();
    if (count == 0)
    {
        error = "The scale has no notes.";
        return false;
    }
    const double period = scale.cents.back();

    // Without a mapping, note 60 is 1/1 at its standard pitch, written as nine semitones below A = 440 Hz so
    // that a twelve-step equal scale gives exactly the standard pitches.
    KeyboardMapping linear;
    linear.referenceNote = 60;
    const auto& m = mapping != nullptr ? *mapping : linear;
    const double anchorFrequency = mapping != nullptr ? m.referenceFrequency : 440.0;
    const double anchorCents = mapping != nullptr ? 0.0 : -900.0;
    const double anchorSemitones = mapping != nullptr ? 12.0 * std::log2 (m.referenceFrequency / 440.0) : 0.0;

    const std::int64_t octave = m.octaveDegree == 0 ? count : m.octaveDegree;

    // The degree a key plays, counted from 1/1 at the middle note; none for a silent key.
    const auto degreeOf = [&] (int note) -> std::optional<std::int64_t>
    {
        const std::int64_t offset = note - m.middleNote;
        if (m.size == 0)
            return offset;
        const auto round = floorDiv (offset, m.size);
        const auto index = offset - round * m.size;
        if (index >= (std::int64_t)m.keys.size() || m.keys[(size_t)index] == KeyboardMapping::silentKey)
            return std::nullopt;
        return round * octave + m.keys[(size_t)index];
    };
    const auto centsOf = [&] (std::int64_t degree)
    {
        const auto round = floorDiv (degree, count);
        const auto index = degree - round * count;
        return (double)round * period + (index == 0 ? 0.0 : scale.cents[(size_t)(index - 1)]);
    };

    const auto reference = degreeOf (m.referenceNote);
    if (!reference.has_value())
    {
        error = "The mapping leaves its reference note " + std::to_string (m.referenceNote) + " silent.";
        return false;
    }
    const double referenceCents = centsOf (*reference);

    Tuning made = Tuning::standard();
    for (int note = m.firstNote; note <= m.lastNote; ++note)
    {
        const auto n = (size_t)note;
        const auto degree = degreeOf (note);
        made.mapped[n] = degree.has_value();
        if (!degree.has_value())
            continue;
        const double cents = centsOf (*degree) - referenceCents + anchorCents;
        const double f = anchorFrequency * std::exp2 (cents / 1200.0);
        // A key the scale takes out of hearing's reach (a few notes a degree apart climb fast) stays silent.
        if (!std::isfinite (f) || f < lowestFrequency || f > highestFrequency)
        {
            made.mapped[n] = false;
            continue;
        }
        made.frequency[n] = f;
        made.semitones[n] = anchorSemitones + cents / 100.0;
    }
    tuning = made;
    return true;
}

double mtsFrequency (int semitone, int fraction14)
{
    return 440.0 * std::exp2 (((double)(semitone - 69) + (double)fraction14 / 16384.0) / 12.0);
}

bool applyTuningSysEx (const std::uint8_t* message, std::size_t size, Tuning& tuning)
{
    // F0 7F <device> 08 <02 | 07> [bank] <program> <count> then four bytes a note, F7; the form with a bank may
    // also come as a non-real-time message (F0 7E).
    if (message == nullptr || size < 8 || message[0] != 0xF0 || message[size - 1] != 0xF7 || message[3] != 0x08)
        return false;
    const bool realTime = message[1] == 0x7F && (message[4] == 0x02 || message[4] == 0x07);
    const bool nonRealTime = message[1] == 0x7E && message[4] == 0x07;
    if (!realTime && !nonRealTime)
        return false;
    for (std::size_t i = 1; i + 1 < size; ++i)
        if (message[i] > 0x7F)
            return false;
    const std::size_t countAt = message[4] == 0x07 ? 7 : 6;
    if (size < countAt + 2)
        return false;
    const std::size_t count = message[countAt];
    if (size != countAt + 1 + 4 * count + 1)
        return false;

    for (std::size_t i = 0; i < count; ++i)
    {
        const auto* change = message + countAt + 1 + 4 * i;
        const int key = change[0], semitone = change[1], fraction = change[2] << 7 | change[3];
        // 7F 7F 7F leaves the note as it is.
        if (semitone == 0x7F && fraction == 0x3FFF)
            continue;
        const auto n = (size_t)key;
        tuning.frequency[n] = mtsFrequency (semitone, fraction);
        tuning.mapped[n] = true;
        tuning.semitones[n] = (double)(semitone - 69) + (double)fraction / 16384.0;
    }
    return true;
}
} // namespace kav
