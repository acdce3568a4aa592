// Every factory sound plays the same phrase through kav::Engine and through the plain reference;
// the two outputs must agree bit for bit, sample for sample.
#include "ReferenceEngine.h"

#include "engine/Engine.h"
#include "engine/Tuning.h"
#include "genome/Presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace
{
// The block processing flushes denormals to zero (FTZ and DAZ) for the whole block.
struct FlushDenormals
{
    unsigned int saved = _mm_getcsr();
    FlushDenormals() { _mm_setcsr (saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr (saved); }
};

// What the block processing does for the engine when playback is prepared.
void prepare (kav::Engine& e, double rate, const kav::Controls& c)
{
    e.prepare (rate);
    e.snap (c);
}

void prepare (kavref::Engine& e, double rate, const kav::Controls& c) { e.prepare (rate, c); }

void setSustain (kav::Engine& e, int channel, bool down) { e.setSustain (channel, down); }
void setSustain (kavref::Engine& e, int channel, bool down) { e.sustain[(std::size_t) (channel - 1)] = down; }

// The host's transport as the play head reports it.
struct Host
{
    bool bpmValid = false;
    bool ppqValid = false;
    bool playing = false;
    double bpm = 145.0;
    double startPpq = 0.0;
    double jumpAt = 2.0;  // seconds into the phrase where the transport loops back (after its end: never)
    double jumpBy = -2.0; // quarter notes

    double ppqAt (double seconds) const
    {
        const double ppq = startPpq + seconds * bpm / 60.0;
        return seconds >= jumpAt ? ppq + jumpBy : ppq;
    }
};

// The clock's host fields for a block of n samples starting at the host position ppq.
void hostTiming (kav::PatternClock& clock, const Host& host, double ppq, const kav::Controls& b, int n)
{
    clock.wasHostLocked = clock.hostLocked;
    clock.hostLocked = b.sync && host.ppqValid && host.playing && host.bpmValid;
    clock.hostTempo = b.sync && host.bpmValid;
    clock.hostBpm = std::clamp (clock.hostTempo ? host.bpm : (double)b.tempo, 30.0, 300.0);
    if (!clock.hostLocked)
        return;
    if (!clock.wasHostLocked || std::fabs (ppq - clock.expectedPpq) > 1e-6)
        clock.lastStep = kav::PatternClock::noStep;
    clock.hostPpq = ppq;
    clock.expectedPpq = ppq + clock.hostBpm * n / (clock.sampleRate * 60.0);
    clock.sampleIndex = 0;
}

enum class Act
{
    noteOn,
    noteOff,
    sustainDown,
    sustainUp,
    bend,
    auditionOn,
    auditionOff,
    change,
    snapPlain,
    snapBrief,
    panic
};

struct Event
{
    double at; // seconds
    Act act;
    int note = 0;
    int channel = 1;
    float value = 0.0f; // velocity or bend ratio
};

// Chords across the keyboard on several channels, stealing, sustain, bends, the audition voice,
// a control change, a panic, a restored sound and releases into silence.
const std::vector<Event>& phrase()
{
    static const std::vector<Event> events{
        {0.000, Act::auditionOn},
        {0.010, Act::noteOn, 36, 1, 0.8f},
        {0.012, Act::noteOn, 48, 1, 0.55f},
        {0.014, Act::noteOn, 55, 1, 0.7f},
        {0.016, Act::noteOn, 60, 1, 1.0f},
        {0.060, Act::sustainDown, 0, 2},
        {0.070, Act::noteOn, 64, 2, 0.9f},
        {0.070, Act::noteOn, 67, 2, 0.6f},
        {0.071, Act::noteOn, 71, 2, 0.75f},
        {0.120, Act::noteOff, 64, 2},
        {0.120, Act::noteOff, 67, 2},
        {0.121, Act::noteOff, 71, 2},
        {0.150, Act::bend, 0, 1, 1.122462f},
        {0.150, Act::bend, 0, 5, 0.6674199f},
        {0.160, Act::noteOn, 84, 5, 0.85f},
        {0.161, Act::noteOn, 91, 5, 0.5f},
        {0.162, Act::noteOn, 96, 5, 0.65f},
        {0.180, Act::noteOn, 103, 16, 0.7f},
        {0.181, Act::noteOn, 115, 16, 0.6f},
        {0.182, Act::noteOn, 127, 16, 0.9f}, // the 13th note steals the held 36
        {0.200, Act::noteOn, 60, 1, 0.4f},   // the same key again takes a second voice
        {0.210, Act::noteOn, 24, 3, 1.0f},
        {0.220, Act::bend, 0, 1, 0.94387431f},
        {0.230, Act::bend, 0, 1, 0.98f},
        {0.240, Act::bend, 0, 1, 1.0f},
        {0.250, Act::auditionOff},
        {0.280, Act::noteOff, 60, 1}, // both voices of the key
        {0.280, Act::noteOff, 36, 1}, // already stolen
        {0.300, Act::sustainUp, 0, 2},
        {0.330, Act::noteOff, 84, 5},
        {0.330, Act::noteOff, 91, 5},
        {0.331, Act::noteOff, 96, 5},
        {0.350, Act::noteOn, 62, 1, 0.8f},
        {0.360, Act::noteOn, 128, 1, 0.8f}, // outside the keyboard and the channels: ignored
        {0.360, Act::noteOn, 40, 0, 0.8f},
        {0.360, Act::noteOn, 40, 17, 0.8f},
        {0.362, Act::noteOn, 61, 1, 0.7f}, // black keys: silent where only the white keys are tuned
        {0.363, Act::noteOn, 70, 2, 0.6f},
        {0.400, Act::change},
        {0.420, Act::auditionOn},      // a key is down: a free pattern does not restart
        {0.430, Act::noteOff, 60, 17}, // no note-off reaches the audition voice
        {0.440, Act::snapPlain},       // chord and acid off at once: their states wait
        {0.460, Act::change},
        {0.480, Act::noteOff, 103, 16},
        {0.480, Act::noteOff, 115, 16},
        {0.480, Act::noteOff, 127, 16},
        {0.481, Act::noteOff, 24, 3},
        {0.490, Act::auditionOff},
        {0.495, Act::noteOff, 62, 1},
        {0.500, Act::panic},
        {0.505, Act::snapBrief},
        {0.520, Act::noteOn, 57, 4, 0.9f},
        {0.520, Act::noteOn, 69, 4, 0.7f},
        {0.520, Act::auditionOn},
        {0.540, Act::sustainDown, 0, 4},
        {0.560, Act::noteOff, 57, 4},
        {0.560, Act::noteOff, 69, 4},
        {0.560, Act::auditionOff},
        {0.770, Act::sustainUp, 0, 4},
        {0.800, Act::bend, 0, 4, 1.059463f},
    };
    return events;
}

constexpr double phraseSeconds = 1.0;
constexpr int blockSize = 256;

// How a sound is played: as it is, or with the instrument's options forced on.
struct Setting
{
    kav::Controls start;   // the record playback is prepared with
    kav::Controls changed; // the record from the control change on
    kav::Controls plain;   // a restored sound: the change without chord and acid
    kav::Controls brief;   // a restored sound with short envelopes, so that the last notes end
    Host host;
};

kav::Controls forceOptions (kav::Controls c, int sound)
{
    c.vibrato = 0.6f;
    c.chord = sound / 4 % 4 + 1; // 4 plays as "Dominant 7"
    c.weird = 0.7f;
    c.acid = 0.8f;
    c.shatter = 0.75f;
    return c;
}

int forcedPattern (int sound) { return sound % kav::numPatterns + 1; }

// Four ways, by sound number: as it is without a host; locked to a playing host (loop jump
// included) with a pattern; options forced from the start; a pattern at a stopped host's tempo
// with the options gliding in at the change.
Setting settingFor (int sound)
{
    Setting s;
    s.start = kav::presetControls (sound);
    s.changed = s.start;
    s.changed.x = std::clamp (s.start.x + 0.27f, 0.0f, 1.0f);
    s.changed.y = std::clamp (s.start.y - 0.31f, 0.0f, 1.0f);
    s.changed.matter = 1.0f - s.start.matter;
    s.changed.alien = std::min (1.0f, s.start.alien + 0.4f);
    s.changed.motion = 0.9f;
    s.changed.bloom = 0.1f;
    s.changed.space = 0.8f;
    s.changed.halo = 0.7f;
    s.changed.resonator = 0.6f;
    s.changed.gain = 0.9f;

    switch (sound % 4)
    {
    case 1:
        s.host = {true, true, true, 132.0, 7.25, 0.55, -2.0};
        if (s.start.pattern == 0)
            s.start.pattern = s.changed.pattern = forcedPattern (sound);
        s.start.sync = s.changed.sync = true;
        break;
    case 2:
        s.start = forceOptions (s.start, sound);
        s.changed = forceOptions (s.changed, sound);
        break;
    case 3:
        s.host = {true, false, false, 98.0};
        if (s.start.pattern == 0)
            s.start.pattern = s.changed.pattern = forcedPattern (sound);
        s.start.sync = s.changed.sync = true;
        s.changed = forceOptions (s.changed, sound);
        s.changed.stepGate = 0.2f;
        break;
    default:
        break;
    }

    s.plain = s.changed;
    s.plain.chord = 0;
    s.plain.acid = 0.0f;

    // At depth 0 the genome is the core genes: fast attack and decay, the shortest release.
    s.brief = s.changed;
    s.brief.bloom = 0.0f;
    s.brief.depth = 0.0f;
    s.brief.genes[11] = 0.1f;
    s.brief.genes[12] = 0.0f;
    s.brief.genes[13] = 0.6f;
    s.brief.genes[14] = 0.0f;
    return s;
}

// One instrument under test: the engine or the reference, with the owner's side around it.
template <typename E> struct Player
{
    std::unique_ptr<E> engine = std::make_unique<E>();
    E& e = *engine;

    // ppq is the host position at the event, remaining the samples left in its block.
    void apply (const Event& ev, const Host& host, const kav::Controls& controls, double ppq, int remaining)
    {
        switch (ev.act)
        {
        case Act::noteOn:
            e.noteOn (ev.note, ev.value, ev.channel);
            break;
        case Act::noteOff:
            e.releaseNote (ev.note, ev.channel);
            break;
        case Act::sustainDown:
            setSustain (e, ev.channel, true);
            break;
        case Act::sustainUp:
            setSustain (e, ev.channel, false);
            break;
        case Act::bend:
            e.bend[(std::size_t) (ev.channel - 1)] = ev.value;
            break;
        case Act::auditionOn:
            if (!e.preview.held)
                e.startAudition();
            break;
        case Act::auditionOff:
            e.preview.held = false;
            break;
        case Act::panic:
            // After All Notes Off the owner takes the host position again at the event.
            e.panic();
            hostTiming (e.clock, host, ppq, controls, remaining);
            break;
        case Act::snapPlain:
        case Act::snapBrief:
            e.snap (controls);
            break;
        case Act::change:
            break;
        }
    }
};

struct Case
{
    int sound;
    double rate;
    bool tuned = false;
};

kav::Tuning tuningOf (const char* scaleText, const char* mappingText)
{
    kav::Scale scale;
    kav::KeyboardMapping mapping;
    kav::Tuning tuning;
    std::string error;
    const bool read = kav::parseScale (scaleText, scale, error) &&
                      (mappingText == nullptr || kav::parseKeyboardMapping (mappingText, mapping, error)) &&
                      kav::makeTuning (scale, mappingText == nullptr ? nullptr : &mapping, tuning, error);
    EXPECT_TRUE (read) << error;
    return tuning;
}

// A just major scale on the white keys, the black keys silent; then, while notes sound, nineteen equal steps.
const kav::Tuning& whiteKeysJust()
{
    static const auto t = tuningOf ("Just major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n",
                                    "12\n0\n127\n60\n69\n440.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n");
    return t;
}

const kav::Tuning& nineteenEqual()
{
    static const auto t = []
    {
        std::string text = "19 equal\n19\n";
        for (int k = 1; k <= 19; ++k)
            text += std::to_string (1200.0 * k / 19.0) + "\n";
        return tuningOf (text.c_str(), nullptr);
    }();
    return t;
}

std::string caseName (const testing::TestParamInfo<Case>& info)
{
    std::string name = std::to_string (info.param.sound) + "_";
    for (const char* p = kav::presets[(std::size_t)info.param.sound].name; *p != '\0'; ++p)
        name += std::isalnum ((unsigned char)*p) ? *p : '_';
    return name + "_" + std::to_string ((int)info.param.rate) + (info.param.tuned ? "_tuned" : "");
}

std::uint32_t bits (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

testing::AssertionResult sameBits (const char* path, std::pair<float, float> engine, std::pair<float, float> reference)
{
    if (bits (engine.first) == bits (reference.first) && bits (engine.second) == bits (reference.second))
        return testing::AssertionSuccess();
    std::ostringstream out;
    out << "engine (" << path << ") " << engine.first << ", " << engine.second << " = " << std::hexfloat << engine.first
        << ", " << engine.second << std::defaultfloat << "; reference " << reference.first << ", " << reference.second
        << " = " << std::hexfloat << reference.first << ", " << reference.second;
    return testing::AssertionFailure() << out.str();
}

// The engine's lane paths, widest first, with their names for the messages.
struct Path
{
    kav::Engine::LanePath lanes;
    const char* name;
};
constexpr Path paths[] = {{kav::Engine::avx512Lanes, "AVX-512 lanes"},
                          {kav::Engine::avx2Lanes, "AVX2 lanes"},
                          {kav::Engine::baselineLanes, "baseline lanes"}};
constexpr std::size_t pathCount = std::size (paths);

struct ReferenceTest : testing::TestWithParam<Case>
{
};

TEST_P (ReferenceTest, EngineMatchesReferenceBitForBit)
{
    const FlushDenormals flush;
    const int sound = GetParam().sound;
    const double rate = GetParam().rate;
    const Setting s = settingFor (sound);
    ASSERT_NE (s.start.engine, 0);

    // Every lane path this processor runs (LanePaths below names those it does not).
    std::vector<const Path*> running;
    for (const Path& path : paths)
        if (kav::Engine::runs (path.lanes))
            running.push_back (&path);
    std::vector<Player<kav::Engine>> engines (running.size());
    for (std::size_t k = 0; k < running.size(); ++k)
        engines[k].e.lanePath = running[k]->lanes;
    Player<kavref::Engine> reference;
    for (auto& player : engines)
        prepare (player.e, rate, s.start);
    prepare (reference.e, rate, s.start);
    const bool tuned = GetParam().tuned;
    auto retune = [&] (const kav::Tuning& t)
    {
        for (auto& player : engines)
            player.e.retune (t);
        reference.e.retune (t);
    };
    if (tuned)
        retune (whiteKeysJust());
    kav::Controls controls = s.start;

    const auto length = (int)(phraseSeconds * rate);
    const std::vector<Event>& events = phrase();
    std::size_t next = 0;
    int audible = 0;
    for (int blockStart = 0; blockStart < length; blockStart += blockSize)
    {
        const int n = std::min (blockSize, length - blockStart);
        const double ppq = s.host.ppqAt (blockStart / rate);
        for (auto& player : engines)
            hostTiming (player.e.clock, s.host, ppq, controls, n);
        hostTiming (reference.e.clock, s.host, ppq, controls, n);
        for (int i = 0; i < n; ++i)
        {
            const int sample = blockStart + i;
            while (next < events.size() && (int)(events[next].at * rate) <= sample)
            {
                const Event& ev = events[next++];
                if (ev.act == Act::change)
                {
                    controls = s.changed;
                    if (tuned)
                        retune (nineteenEqual());
                }
                if (ev.act == Act::snapPlain)
                    controls = s.plain;
                if (ev.act == Act::snapBrief)
                    controls = s.brief;
                const double ppqNow = s.host.ppqAt (sample / rate);
                for (auto& player : engines)
                    player.apply (ev, s.host, controls, ppqNow, n - i);
                reference.apply (ev, s.host, controls, ppqNow, n - i);
            }

            const auto expected = reference.e.tick (controls);
            for (std::size_t k = 0; k < engines.size(); ++k)
                ASSERT_TRUE (sameBits (running[k]->name, engines[k].e.tick (controls), expected))
                    << kav::presets[(std::size_t)sound].name << " (sound " << sound << ") at " << rate << " Hz, sample "
                    << sample;
            if (std::fabs (expected.first) > 1e-4f || std::fabs (expected.second) > 1e-4f)
                ++audible;
        }
    }
    // Agreement on silence would prove nothing.
    EXPECT_GT (audible, length / 2);
}

// Notes end, the tails decay until both rest (cleared to zeros, the chain skipped), a new sound comes
// in the rest, and new notes wake both: sample for sample the same, on each lane path, locked to a host
// or free.
struct RestCase
{
    int sound;
    bool hostLocked;
};

struct ReferenceRest : testing::TestWithParam<RestCase>
{
};

TEST_P (ReferenceRest, RestAndWakeMatchBitForBit)
{
    const FlushDenormals flush;
    const RestCase rc = GetParam();
    kav::Controls c = kav::presetControls (rc.sound), later = kav::presetControls ((rc.sound + 37) % kav::numPresets);
    c.space = c.halo = c.resonator = 0.9f;
    c.shatter = 0.4f;
    c.pattern = later.pattern = 5;
    const Host host{true, true, true, 126.0, 2.0, 1e9, 0.0};
    if (rc.hostLocked)
        c.sync = later.sync = true;

    std::vector<const Path*> running;
    for (const Path& path : paths)
        if (kav::Engine::runs (path.lanes))
            running.push_back (&path);
    std::vector<Player<kav::Engine>> engines (running.size());
    for (std::size_t k = 0; k < running.size(); ++k)
        engines[k].e.lanePath = running[k]->lanes;
    Player<kavref::Engine> reference;
    for (auto& player : engines)
        prepare (player.e, 48000.0, c);
    prepare (reference.e, 48000.0, c);

    const std::vector<Event> opening{{0.0, Act::noteOn, 45, 1, 0.9f}, {0.0, Act::noteOn, 52, 1, 0.8f},
                                     {0.0, Act::auditionOn},          {0.3, Act::noteOff, 45, 1},
                                     {0.3, Act::noteOff, 52, 1},      {0.3, Act::auditionOff}};
    const std::vector<Event> waking{{0.0, Act::noteOn, 64, 2, 0.7f}, {0.1, Act::noteOn, 40, 3, 1.0f}};
    kav::Controls controls = c;
    int sample = 0, restedAt = -1;
    auto play = [&] (const std::vector<Event>& events, int from, int length)
    {
        std::size_t next = 0;
        for (int i = 0; i < length; ++i, ++sample)
        {
            if (restedAt < 0 && reference.e.resting)
            {
                restedAt = sample;
                controls = later;
            }
            if (sample % blockSize == 0)
            {
                const double ppq = host.ppqAt (sample / 48000.0);
                for (auto& player : engines)
                    hostTiming (player.e.clock, host, ppq, controls, blockSize);
                hostTiming (reference.e.clock, host, ppq, controls, blockSize);
            }
            while (next < events.size() && from + (int)(events[next].at * 48000.0) <= sample)
            {
                const Event& ev = events[next++];
                for (auto& player : engines)
                    player.apply (ev, host, controls, 0.0, 0);
                reference.apply (ev, host, controls, 0.0, 0);
            }
            const auto expected = reference.e.tick (controls);
            for (std::size_t k = 0; k < engines.size(); ++k)
            {
                ASSERT_TRUE (sameBits (running[k]->name, engines[k].e.tick (controls), expected))
                    << "sample " << sample;
                ASSERT_EQ (engines[k].e.resting, reference.e.resting) << running[k]->name << ", sample " << sample;
            }
        }
    };
    play (opening, 0, 30 * 48000);
    ASSERT_GT (restedAt, 0) << "no rest within 30 s";
    const int wakeAt = sample;
    play (waking, wakeAt, 48000);
    EXPECT_FALSE (reference.e.resting);
}

INSTANTIATE_TEST_SUITE_P (Sounds, ReferenceRest,
                          testing::Values (RestCase{6, false}, RestCase{21, true}, RestCase{58, false}),
                          [] (const testing::TestParamInfo<RestCase>& p)
                          { return std::to_string (p.param.sound) + (p.param.hostLocked ? "_hostLocked" : "_free"); });

// Which lane paths the reference cases ran on (a path this processor lacks shows as skipped), and
// that an engine starts on the widest of them.
struct LanePaths : testing::TestWithParam<std::size_t>
{
};

TEST_P (LanePaths, RunHere)
{
    const Path& path = paths[GetParam()];
    if (!kav::Engine::runs (path.lanes))
        GTEST_SKIP() << "this processor lacks the " << path.name << ": the reference cases did not run them";
    EXPECT_GE (std::make_unique<kav::Engine>()->lanePath, path.lanes);
}

std::string pathName (const testing::TestParamInfo<std::size_t>& info)
{
    std::string name;
    for (const char* p = paths[info.param].name; *p != '\0'; ++p)
        if (std::isalnum ((unsigned char)*p))
            name += *p;
    return name;
}

INSTANTIATE_TEST_SUITE_P (Engine, LanePaths, testing::Range (std::size_t{0}, pathCount), pathName);

std::vector<Case> everySoundAt48k()
{
    std::vector<Case> cases;
    for (int sound = 0; sound < kav::numPresets; ++sound)
        cases.push_back ({sound, 48000.0});
    return cases;
}

// A dozen sounds spread over the library and over the four ways of playing them.
std::vector<Case> aDozenAtOtherRates()
{
    std::vector<Case> cases;
    for (const double rate : {8000.0, 44100.0, 96000.0, 192000.0})
        for (int k = 0; k < 12; ++k)
            cases.push_back ({k * 8 + k % 4, rate});
    return cases;
}

// A tuning with silent keys from the start, and another while notes sound.
std::vector<Case> aDozenTuned()
{
    std::vector<Case> cases;
    for (int k = 0; k < 12; ++k)
        cases.push_back ({k * 8 + 3 - k % 4, 48000.0, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P (FactorySounds, ReferenceTest, testing::ValuesIn (everySoundAt48k()), caseName);
INSTANTIATE_TEST_SUITE_P (OtherRates, ReferenceTest, testing::ValuesIn (aDozenAtOtherRates()), caseName);
INSTANTIATE_TEST_SUITE_P (Tuned, ReferenceTest, testing::ValuesIn (aDozenTuned()), caseName);
} // namespace
