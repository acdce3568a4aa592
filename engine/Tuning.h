#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kav
{
// Twelve equal steps of A = 440 Hz, worked out as the voices always have.
double standardFrequency (int note);

// A scale as a Scala file gives it: its description line and the pitch of every degree above the implied 1/1,
// in cents; the last degree is the period the scale repeats at.
struct Scale
{
    std::string description;
    std::vector<double> cents;
};

// A Scala keyboard mapping. `size` 0 maps keys to degrees one by one; otherwise `keys` holds the degree of each
// key of the pattern from the middle note on (`silentKey`: the key is silent; keys past the listed ones are silent
// too). A degree is any whole number, past the scale's size or negative. Each repeat of the pattern moves by
// `octaveDegree` degrees (0: by the scale's size, one period), which may also be any whole number.
struct KeyboardMapping
{
    static constexpr int silentKey = std::numeric_limits<int>::min();

    int size = 0;
    int firstNote = 0, lastNote = 127;
    int middleNote = 60;
    int referenceNote = 69;
    double referenceFrequency = 440.0;
    int octaveDegree = 0;
    std::vector<int> keys;
};

// The largest scale or mapping file read: larger ones are not Scala files a player wrote.
constexpr std::size_t maxTuningFileBytes = 64 * 1024;

// Both return false and say why in `error`, leaving their result untouched, when the text is not a valid file.
bool parseScale (std::string_view text, Scale& scale, std::string& error);
bool parseKeyboardMapping (std::string_view text, KeyboardMapping& mapping, std::string& error);

// The pitch of every MIDI note, and which notes sound at all.
struct Tuning
{
    std::array<double, 128> frequency{};
    std::array<bool, 128> mapped{};
    // The notes' pitch above A4 in semitones, for the first version's engine, which bends in semitones.
    std::array<double, 128> semitones{};

    static Tuning standard();
    bool operator== (const Tuning& other) const;
    bool operator!= (const Tuning& other) const { return !(*this == other); }
};

// Tunes every key of a mapping (without one, note 60 is the scale's 1/1 at its standard pitch and the keys step
// through the degrees one by one); keys outside the mapping's range keep their standard pitch, and keys the tuning
// takes beyond 0.001 Hz to 100 kHz are silent. Degree d of a scale of N notes whose last is the period P sounds
// floor(d / N) x P + (the scale's degree d mod N) above 1/1. False, with the reason, when the reference key is
// silent.
bool makeTuning (const Scale& scale, const KeyboardMapping* mapping, Tuning& tuning, std::string& error);

// One note retuned by a MIDI Tuning Standard message: a semitone number and its fraction in 1/16384 steps.
double mtsFrequency (int semitone, int fraction14);

// Applies a single-note tuning change to `tuning`: the real-time one (F0 7F <device> 08 02 <program> <count>
// [<key> <xx> <yy> <zz>]... F7), or either form with a bank byte (F0 7F or F0 7E, then <device> 08 07 <bank>
// <program> <count> ...). Returns false, changing nothing, for any other or malformed message.
// `message` is the whole SysEx message including F0 and F7.
bool applyTuningSysEx (const std::uint8_t* message, std::size_t size, Tuning& tuning);
} // namespace kav
