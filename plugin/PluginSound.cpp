#include "Plugin.h"

#include "../genome/Genome.h"
#include "../genome/Presets.h"
#include "Wheels.h"
#include "XmlScreen.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace
{
constexpr int maxSoundBytes = 1048576;

// The framework's binary XML container for the host state: this marker, the text length, the text.
constexpr juce::uint32 xmlContainerMarker = 0x21324356;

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
    {
        if (significant || *c != '0')
        {
            significant = true;
            ++wholeDigits;
        }
    }
    if (*c == '.')
    {
        for (++c; c.isDigit(); ++c, ++digits)
        {
            if (!significant && *c == '0')
                ++leadingZeros;
            else
                significant = true;
        }
    }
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

// A stored value that stands for NaN or an infinity, in any spelling the C library reads or writes ("inf",
// "+Infinity", "-nan", "nan(0x1)") or as a number beyond a float.
bool isNotFinite (const juce::var& value)
{
    auto text = value.toString().trim().toLowerCase();
    if (text.startsWithChar ('+') || text.startsWithChar ('-'))
        text = text.substring (1);
    const bool nanWithPayload =
        text.startsWith ("nan(") && text.endsWithChar (')') &&
        text.substring (4, text.length() - 1).containsOnly ("0123456789abcdefghijklmnopqrstuvwxyz_");
    if (text == "nan" || text == "inf" || text == "infinity" || nanWithPayload)
        return true;
    const auto number = storedNumber (value);
    return number.has_value() && !std::isfinite (*number);
}
} // namespace

namespace
{
// A name stored with the sound: one line of printable text of a length a file name can have; anything else
// leaves the sound unnamed.
juce::String storedName (const juce::ValueTree& tree)
{
    const auto& value = tree.getProperty ("name");
    if (!value.isString())
        return {};
    const auto name = value.toString();
    if (name.length() > 255 || name.trim().isEmpty())
        return {};
    for (auto c = name.getCharPointer(); !c.isEmpty(); ++c)
        if (*c < 0x20 || *c == 0x7f)
            return {};
    return name;
}

juce::String nameOfFile (const juce::File& file)
{
    const auto name = file.getFileName();
    return name.endsWithIgnoreCase (".kavelune") && name.length() > 9 ? name.dropLastCharacters (9) : name;
}
} // namespace

void KaveluneProcessor::OwnSound::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // Only an atomic store: a host may change programs on its audio thread.
    if (details.programChanged)
        named.store (false);
}

void KaveluneProcessor::nameOwnSound (const juce::String& name, const juce::File& file)
{
    const std::lock_guard<std::mutex> hold (ownSound.lock);
    ownSound.name = name;
    ownSound.file = file;
    ownSound.named.store (name.isNotEmpty());
}

juce::String KaveluneProcessor::ownSoundName() const
{
    const std::lock_guard<std::mutex> hold (ownSound.lock);
    return ownSound.named.load() ? ownSound.name : juce::String();
}

juce::File KaveluneProcessor::ownSoundFile() const
{
    const std::lock_guard<std::mutex> hold (ownSound.lock);
    return ownSound.named.load() ? ownSound.file : juce::File();
}

juce::ValueTree KaveluneProcessor::soundState()
{
    auto state = parameters.copyState();
    if (const auto name = ownSoundName(); name.isNotEmpty())
        state.setProperty ("name", name, nullptr);
    return state;
}

juce::String KaveluneProcessor::soundName() const
{
    if (const auto own = ownSoundName(); own.isNotEmpty())
        return own;
    if (parameterValue ("engine") < 0.5f)
        return "Legacy constellation";
    const int f = (int)parameterValue ("factory");
    if (f < 0 || f >= kav::numPresets)
        return "Captured constellation";
    return kav::presets[(size_t)f].name;
}

void KaveluneProcessor::newBranches()
{
    // NEW STARS always leaves the player on the current engine.
    if (controls().engine == kav::legacyEngine)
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
    if (c.engine == kav::legacyEngine)
        return false;

    const auto g = kav::genome (c);
    for (int k = 0; k < kav::numGenes; ++k)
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
        // An LV2 host learns a value only when the instrument announces it, and the restore announced only the
        // values that changed; one the new instance happened to hold already (though never announced) would stay
        // unknown. A VST3 host reads every value back by itself.
        if (wrapperType == wrapperType_LV2)
            for (auto* parameter : getParameters())
                parameter->setValueNotifyingHost (parameter->getValue());
    }

    // A restored tree brings back the name of the own sound it holds, if any.
    nameOwnSound (storedName (tree), {});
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
    if (xml == nullptr || !xml->writeTo (file))
        return false;
    // The file holds the parameters alone; the sound takes its name.
    nameOwnSound (nameOfFile (file), file);
    modified.store (false);
    return true;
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

    const auto xml = kav::parseScreenedXml (kav::xmlTextOf (data));
    if (xml == nullptr)
        return false;
    if (!restorePatch (juce::ValueTree::fromXml (*xml), true))
        return false;
    nameOwnSound (nameOfFile (file), file);
    return true;
}

void KaveluneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = soundState();
    state.appendChild (playingState(), nullptr);
    if (const auto xml = state.createXml())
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

    const auto xml = kav::parseScreenedXml (juce::String::fromUTF8 (text, juce::jmin (sizeInBytes - 8, textBytes)));
    if (xml == nullptr)
        return;
    auto tree = juce::ValueTree::fromXml (*xml);
    // A project saved after a host had sent NaN or an infinity (possible before such values were kept out) holds
    // that value: the parameter reopens at its default rather than the whole sound being refused and lost.
    for (auto child : tree)
        if (const auto* parameter = parameters.getParameter (child.getProperty ("id").toString()))
            if (isNotFinite (child.getProperty ("value")))
                child.setProperty ("value", parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
    restorePatch (tree, false);
    if (tree.hasType ("KAVELUNE_V1"))
        restorePlayingState (tree);
}
