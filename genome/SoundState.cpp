#include "../plugin/Plugin.h"

#include "../plugin/Wheels.h"
#include "Genome.h"
#include "Presets.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace
{
constexpr int maxSoundBytes = 1048576;

// The framework's binary XML container for the host state: this marker, the text length, the text.
constexpr juce::uint32 xmlContainerMarker = 0x21324356;

// A sound is two levels deep. The framework's XML reader recurses once per level, so a deeply
// nested file would overflow the stack (host threads can have small ones) before it could be refused.
constexpr int maxXmlDepth = 16;

// The framework's reader appends each reference to an attribute one at a time, in time that grows
// with the square of their number. A file the instrument writes has none.
constexpr int maxReferences = 10000;

// Screens text before it reaches the framework's XML reader, which recurses without limit, keeps
// going after errors, expands document-type entities (into elements, too), never returns from a
// processing instruction followed by text inside an element, and on invalid UTF-8 skips bytes it
// has not read. Only valid UTF-8 in a plain subset of XML passes, one that reader and this scan
// read token for token alike: a declaration, comments and processing instructions before the root;
// inside it elements with quoted attributes, text, comments, CDATA and character references.
// No document type. Whatever follows the root element is not read.
class XmlScreen
{
public:
    explicit XmlScreen (juce::String::CharPointerType text) : p (text) {}

    bool passes()
    {
        int depth = 0;
        for (;;)
        {
            const auto c = *p;
            if (c == '<')
            {
                if (startsWith ("<!--"))
                {
                    if (!skipPast ("<!--", "-->"))
                        return false;
                }
                else if (depth == 0 && startsWith ("<?"))
                {
                    if (!skipPast ("<?", "?>"))
                        return false;
                }
                else if (depth > 0 && startsWith ("<![CDATA["))
                {
                    if (!skipPast ("<![CDATA[", "]]>"))
                        return false;
                }
                else if (p[1] == '/')
                {
                    if (depth == 0 || !closeTag())
                        return false;
                    if (--depth == 0)
                        return true;
                }
                else
                {
                    bool selfClosing = false;
                    if (!openTag (selfClosing))
                        return false;
                    if (selfClosing && depth == 0)
                        return true;
                    if (!selfClosing && ++depth > maxXmlDepth)
                        return false;
                }
            }
            else if (c == 0 || (depth == 0 && !isSpace (c)))
            {
                return false;
            }
            else if (c == '&')
            {
                if (!reference())
                    return false;
            }
            else
            {
                ++p;
            }
        }
    }

private:
    juce::String::CharPointerType p;
    int references = 0;

    static bool isSpace (juce::juce_wchar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static bool isNameChar (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
               c == '.' || c == '-';
    }

    void skipSpace()
    {
        while (isSpace (*p))
            ++p;
    }

    bool startsWith (const char* s) const
    {
        auto q = p;
        for (; *s != 0; ++s, ++q)
            if (*q != (juce::juce_wchar) (unsigned char)*s)
                return false;
        return true;
    }

    bool skipPast (const char* open, const char* close)
    {
        p += (int)std::strlen (open);
        const auto at = p.indexOf (juce::CharPointer_ASCII (close));
        if (at < 0)
            return false;
        p += at + (int)std::strlen (close);
        return true;
    }

    bool name()
    {
        if (!isNameChar (*p))
            return false;
        while (isNameChar (*p))
            ++p;
        return true;
    }

    // "&name;", "&#digits;" or "&#xhex;" naming a character 1..0x10FFFF.
    bool reference()
    {
        if (++references > maxReferences)
            return false;
        ++p;
        if (*p != '#')
            return name() && *p++ == ';';
        ++p;
        const bool hex = *p == 'x' || *p == 'X';
        if (hex)
            ++p;
        juce::int64 code = 0;
        int digits = 0;
        for (;; ++p, ++digits)
        {
            const auto c = *p;
            const int d =
                hex ? juce::CharacterFunctions::getHexDigitValue (c) : (c >= '0' && c <= '9' ? (int)c - '0' : -1);
            if (d < 0)
                break;
            if (digits == (hex ? 8 : 12))
                return false;
            code = code * (hex ? 16 : 10) + d;
        }
        return digits > 0 && *p++ == ';' && code >= 1 && code <= 0x10FFFF;
    }

    bool quoted()
    {
        const auto quote = *p;
        if (quote != '"' && quote != '\'')
            return false;
        ++p;
        for (;;)
        {
            const auto c = *p;
            if (c == quote)
            {
                ++p;
                return true;
            }
            if (c == 0 || c == '<')
                return false;
            if (c == '&')
            {
                if (!reference())
                    return false;
            }
            else
            {
                ++p;
            }
        }
    }

    bool openTag (bool& selfClosing)
    {
        ++p;
        if (!name())
            return false;
        for (;;)
        {
            skipSpace();
            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                selfClosing = true;
                return true;
            }
            if (*p == '>')
            {
                ++p;
                selfClosing = false;
                return true;
            }
            if (!name())
                return false;
            skipSpace();
            if (*p++ != '=')
                return false;
            skipSpace();
            if (!quoted())
                return false;
        }
    }

    bool closeTag()
    {
        p += 2;
        if (!name())
            return false;
        skipSpace();
        return *p++ == '>';
    }
};

std::unique_ptr<juce::XmlElement> parseScreened (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    if (!juce::CharPointer_UTF8::isValidString (bytes, (int)std::strlen (bytes)) ||
        !XmlScreen (text.getCharPointer()).passes())
        return {};
    return juce::XmlDocument::parse (text);
}

// Sound file bytes as text, decoded the way the framework's XML reader decodes a file: UTF-16 after
// its byte-order mark, otherwise UTF-8 (after its mark, if any), invalid bytes included as they are.
juce::String textOf (const juce::MemoryBlock& data)
{
    const auto* bytes = static_cast<const char*> (data.getData());
    auto size = data.getSize();
    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) ||
                      juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return juce::String::createStringFromData (bytes, (int)size);
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        size -= 3;
    }
    return juce::String::fromUTF8 (bytes, (int)size);
}

// The value of text that is a decimal number and nothing else, read exactly and the same in every
// locale; nothing for any other text.
std::optional<double> decimalValue (const juce::String& text)
{
    auto c = text.getCharPointer();
    const bool negative = *c == '-';
    if (*c == '+' || *c == '-')
        ++c;

    // The power of ten of the first significant digit tells an overflow from an underflow.
    int digits = 0, wholeDigits = 0, leadingZeros = 0;
    bool significant = false;
    for (; c.isDigit(); ++c, ++digits)
        if (significant || *c != '0')
        {
            significant = true;
            ++wholeDigits;
        }
    if (*c == '.')
        for (++c; c.isDigit(); ++c, ++digits)
            if (!significant && *c == '0')
                ++leadingZeros;
            else
                significant = true;
    if (digits == 0)
        return {};

    int exponent = 0;
    if (*c == 'e' || *c == 'E')
    {
        ++c;
        const bool negativeExponent = *c == '-';
        if (*c == '+' || *c == '-')
            ++c;
        // Past four significant digits an exponent only says "zero" or "infinite".
        int exponentDigits = 0, significantDigits = 0;
        for (; c.isDigit(); ++c, ++exponentDigits)
        {
            if (significantDigits > 0 || *c != '0')
                ++significantDigits;
            if (significantDigits <= 4)
                exponent = exponent * 10 + (int)(*c - '0');
        }
        if (exponentDigits == 0 || significantDigits > 4)
            return {};
        exponent = negativeExponent ? -exponent : exponent;
    }
    if (!c.isEmpty())
        return {};

    const auto utf8 = text.toStdString();
    const char* first = utf8.data() + (utf8[0] == '+' ? 1 : 0);
    const char* const last = utf8.data() + utf8.size();
    double value = 0.0;
    const auto [end, error] = std::from_chars (first, last, value);
    if (error == std::errc::result_out_of_range)
    {
        const int power = (wholeDigits > 0 ? wholeDigits - 1 : -(leadingZeros + 1)) + exponent;
        return std::copysign (power > 0 ? HUGE_VAL : 0.0, negative ? -1.0 : 1.0);
    }
    if (error != std::errc() || end != last)
        return {};
    return value;
}

// A stored parameter value: a number, or text that is a decimal number and nothing else.
// Anything else would be read by the framework as 0 and quietly change the sound.
std::optional<float> storedNumber (const juce::var& value)
{
    if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        return (float)(double)value;
    if (!value.isString())
        return {};
    // No number the instrument writes comes near this length.
    const auto text = value.toString().trim();
    if (text.length() > 1000)
        return {};
    const auto number = decimalValue (text);
    if (!number.has_value())
        return {};
    return (float)*number;
}
} // namespace

juce::String KaveluneProcessor::soundName() const
{
    if (controlValues[cEngine]->load() < 0.5f)
        return "Legacy constellation";
    const int f = (int)controlValues[cFactory]->load();
    if (f < 0 || f >= kav::numPresets)
        return "Captured constellation";
    return kav::presets[(size_t)f].name;
}

void KaveluneProcessor::newBranches()
{
    // NEW STARS always leaves the player on the current engine.
    if (controls().engine == 0)
        loadFactoryPreset (48, true);

    const int s = controls().seed;
    int r = juce::Random::getSystemRandom().nextInt (65535) + 1;
    if (r == s)
        r = (s % 65535) + 1;
    setPhysical ("seed", (float)r, true);
}

bool KaveluneProcessor::captureSound()
{
    const auto c = kav::applyWheels (controls(), pitchWheel.load(), modWheel.load());
    if (c.engine == 0)
        return false;

    const auto g = kav::genome (c);
    for (int k = 0; k < 24; ++k)
        setPhysical ("g" + juce::String (k), g[(size_t)k], true);

    // At the centre the sound is exactly the new core; a new seed opens a new neighbourhood of stars.
    setPhysical ("x", 0.5f, true);
    setPhysical ("y", 0.5f, true);
    setPhysical ("factory", -1.0f, true);
    setPhysical ("seed", (float)(((c.seed + 7918) % 65535) + 1), true);
    setPhysical ("matter", c.matter, true);
    setPhysical ("alien", c.alien, true);
    setPhysical ("weird", c.weird, true);
    setPhysical ("resonator", c.resonator, true);
    setPhysical ("shatter", c.shatter, true);
    setPhysical ("space", c.space, true);
    setPhysical ("halo", c.halo, true);
    setPhysical ("vibrato", c.vibrato, true);

    // The bend is now part of the sound; applying it again would double it.
    resetRequested.store (true);
    pitchWheel.store (0.0f);
    modWheel.store (0.0f);
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    return true;
}

bool KaveluneProcessor::restorePatch (const juce::ValueTree& tree, bool notifyHost)
{
    if (!tree.hasType ("KAVELUNE_V1"))
        return false;

    // All or nothing: every value is checked before the sound changes, and parameters the tree
    // does not mention return to their defaults.
    auto fresh = defaultState.createCopy();
    std::vector<const juce::RangedAudioParameter*> seen;
    bool hasEngine = false;

    for (const auto& child : tree)
    {
        const auto id = child.getProperty ("id").toString();
        const auto* parameter = parameters.getParameter (id);
        if (parameter == nullptr)
            continue;

        // Two values for one parameter: there is no telling which sound was meant.
        if (std::find (seen.begin(), seen.end(), parameter) != seen.end())
            return false;
        seen.push_back (parameter);

        const auto value = storedNumber (child.getProperty ("value"));
        if (!value.has_value() || !std::isfinite (*value))
            return false;

        const float legal = parameter->convertFrom0to1 (parameter->convertTo0to1 (*value));
        fresh.getChildWithProperty ("id", id).setProperty ("value", legal, nullptr);
        hasEngine = hasEngine || id == "engine";
    }

    // The first version had no "engine" parameter: its sounds play on the legacy engine.
    if (!hasEngine)
    {
        fresh.getChildWithProperty ("id", "engine").setProperty ("value", 0.0f, nullptr);
        fresh.getChildWithProperty ("id", "factory").setProperty ("value", -1.0f, nullptr);
    }

    parameters.replaceState (fresh);
    alignNormalisedValues();

    if (notifyHost)
    {
        // While notes ring, the engine glides to the new sound instead of jumping.
        if (activeVoices.load() == 0)
            soundChanged.store (true);
        for (auto* parameter : getParameters())
            parameter->setValueNotifyingHost (parameter->getValue());
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    }
    else
    {
        soundChanged.store (true);
    }

    modified.store (false);
    return true;
}

bool KaveluneProcessor::savePatchFile (const juce::File& file)
{
    // The framework would replace an empty folder of that name with the file.
    if (file == juce::File() || file.isDirectory())
        return false;

    // The framework writes a temporary file beside the target and renames it into place, so a
    // failed write never leaves a truncated sound where a good one stood.
    const auto xml = parameters.copyState().createXml();
    return xml != nullptr && xml->writeTo (file);
}

bool KaveluneProcessor::loadPatchFile (const juce::File& file)
{
    // Only a regular file is opened: a named pipe would wait for a writer, a device may never end.
    std::error_code error;
    const auto status = std::filesystem::status (file.getFullPathName().toStdString(), error);
    if (error || !std::filesystem::is_regular_file (status) || file.getSize() > maxSoundBytes)
        return false;

    // Read at most one byte more than allowed, in case the file grew since its size was taken.
    juce::FileInputStream in (file);
    if (!in.openedOk())
        return false;
    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, maxSoundBytes + 1);
    if (data.getSize() > (size_t)maxSoundBytes)
        return false;

    const auto xml = parseScreened (textOf (data));
    if (xml == nullptr)
        return false;
    return restorePatch (juce::ValueTree::fromXml (*xml), true);
}

void KaveluneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (const auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void KaveluneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0 || sizeInBytes > maxSoundBytes)
        return;

    // The framework's container, read here so that its text is screened before it is parsed.
    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlContainerMarker)
        return;
    const auto textBytes = (int)juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (textBytes <= 0)
        return;
    const auto* text = juce::addBytesToPointer (static_cast<const char*> (data), 8);

    const auto xml = parseScreened (juce::String::fromUTF8 (text, juce::jmin (sizeInBytes - 8, textBytes)));
    if (xml != nullptr)
        restorePatch (juce::ValueTree::fromXml (*xml), false);
}
