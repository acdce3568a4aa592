#include "engine_fixture.h"
#include "engine/VoiceDsp.h"
#include "genome/Presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#include <xmmintrin.h>

namespace
{
using kav::Controls;
using kav::Engine;

struct EngineTest : ::testing::Test
{
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    Engine& e = *engine;
    Controls controls;

    void SetUp() override { kavtest::prepareEngine (e, 48000.0, controls); }

    void run (int samples)
    {
        for (int i = 0; i < samples; ++i)
            e.tick (controls);
    }
};

TEST_F (EngineTest, TakesFreeVoicesInOrderThenStealsTheOldest)
{
    for (int n = 0; n < 12; ++n)
        e.noteOn (60 + n, 0.5f, 1);
    for (int n = 0; n < 12; ++n)
    {
        EXPECT_EQ (e.voices[(size_t)n].note, 60 + n);
        EXPECT_EQ (e.voices[(size_t)n].age, (std::uint64_t)n + 1);
    }

    // Voice 1 is released but still sounding: the 13th note steals voice 0, held or not.
    e.releaseNote (61, 1);
    Engine::VoiceState played = e.state (e.voices[0]);
    played.phase = 0.7;
    played.ladder[2] = 0.4f;
    played.filter[1] = 0.3f;
    played.level = 0.9f;
    played.stage = Engine::Voice::sustain;
    played.patternRatio = 1.5f;
    e.setState (e.voices[0], played);
    e.noteOn (81, 1.5f, 3);
    const Engine::Voice& v = e.voices[0];
    EXPECT_EQ (v.note, 81);
    EXPECT_EQ (v.channel, 3);
    EXPECT_EQ (v.age, 13u);
    EXPECT_TRUE (v.held);
    EXPECT_EQ (e.state (v).stage, Engine::Voice::attack);
    EXPECT_EQ (e.state (v).phase, 0.0);
    EXPECT_EQ (e.state (v).level, 0.0f);
    EXPECT_EQ (e.state (v).ladder[2], 0.0f);
    EXPECT_EQ (e.state (v).filter[1], 0.0f);
    EXPECT_EQ (e.state (v).patternRatio, 1.0f);
    EXPECT_EQ (v.velocity, 1.0f);
    EXPECT_DOUBLE_EQ (v.frequency, 880.0);
    EXPECT_EQ (e.state (v).rng, 122431291u);
    EXPECT_EQ (e.voices[1].note, 61);

    e.noteOn (82, 0.5f, 1);
    EXPECT_EQ (e.voices[1].note, 82) << "voice 1 now holds the oldest note";

    e.voices[5].note = -1;
    e.noteOn (83, 0.5f, 1);
    EXPECT_EQ (e.voices[5].note, 83) << "a free voice is taken before any older one is stolen";

    e.panic();
    e.noteOn (40, 0.5f, 2);
    EXPECT_EQ (e.voices[0].note, 40);
    EXPECT_EQ (e.voices[0].age, 1u);
    for (size_t i = 1; i < e.voices.size(); ++i)
        EXPECT_EQ (e.voices[i].note, -1);
}

TEST_F (EngineTest, NoiseSeedThatWouldBeZeroBecomesOne)
{
    e.serial = 2911088275u - 1u; // (60 + 1) * 747796405 + 2911088275 * 2891336453 wraps to 0
    e.noteOn (60, 1.0f, 1);
    EXPECT_EQ (e.state (e.voices[0]).rng, 1u);
}

TEST_F (EngineTest, InvalidNotesAndChannelsChangeNothing)
{
    const struct
    {
        int note, channel;
    } cases[] = {{-1, 1}, {128, 1}, {60, 0}, {60, 17}};
    for (const auto& c : cases)
    {
        e.clock.freePosition = 5.0;
        e.noteOn (c.note, 1.0f, c.channel);
        EXPECT_EQ (e.serial, 0u) << c.note << "/" << c.channel;
        EXPECT_EQ (e.legacy.serial, 0u) << c.note << "/" << c.channel;
        EXPECT_EQ (e.clock.freePosition, 5.0) << c.note << "/" << c.channel;
        for (const auto& v : e.voices)
            EXPECT_EQ (v.note, -1);
    }
}

TEST_F (EngineTest, FirstKeyRestartsAFreeRunningPattern)
{
    const struct
    {
        bool keyDown, hostLocked, restarts;
    } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
    for (const auto& c : cases)
    {
        e.panic();
        if (c.keyDown)
            e.noteOn (50, 1.0f, 1);
        e.clock.hostLocked = c.hostLocked;
        e.clock.freePosition = 5.0;
        e.clock.lastStep = 3;
        e.noteOn (60, 1.0f, 2);
        EXPECT_EQ (e.clock.freePosition == 0.0, c.restarts) << c.keyDown << c.hostLocked;
        EXPECT_EQ (e.clock.lastStep == kav::PatternClock::noStep, c.restarts) << c.keyDown << c.hostLocked;
    }

    // The audition start follows the same rule.
    e.panic();
    e.clock.freePosition = 5.0;
    e.startAudition();
    EXPECT_EQ (e.clock.freePosition, 0.0);
}

TEST_F (EngineTest, RepeatedNoteTakesTwoVoicesAndOneReleaseFreesBoth)
{
    e.noteOn (64, 1.0f, 2);
    e.noteOn (64, 1.0f, 2);
    e.noteOn (64, 1.0f, 3);
    EXPECT_EQ (e.active(), 3);

    e.releaseNote (64, 2);
    EXPECT_FALSE (e.voices[0].held);
    EXPECT_FALSE (e.voices[1].held);
    EXPECT_TRUE (e.voices[2].held) << "another channel's note stays held";

    // Released from silence, both voices of the key end on the next sample; the other plays on.
    run (1);
    EXPECT_EQ (e.voices[0].note, -1);
    EXPECT_EQ (e.voices[1].note, -1);
    EXPECT_EQ (e.voices[2].note, 64);
    EXPECT_NE (e.state (e.voices[2]).stage, Engine::Voice::release);
}

TEST_F (EngineTest, SustainPedalIsPerChannel)
{
    e.noteOn (60, 1.0f, 1);
    e.noteOn (62, 1.0f, 2);
    e.setSustain (1, true);
    e.setSustain (0, true);
    e.setSustain (17, true);
    EXPECT_TRUE (e.legacy.sustain[0]);
    EXPECT_EQ (std::count (e.sustain.begin(), e.sustain.end(), true), 1);

    e.releaseNote (60, 1);
    e.releaseNote (62, 2);
    run (100);
    EXPECT_NE (e.state (e.voices[0]).stage, Engine::Voice::release) << "sustained";
    EXPECT_EQ (e.voices[1].note, -1) << "released from near silence, it has ended";
    EXPECT_TRUE (e.anyHeld());

    e.setSustain (1, false);
    EXPECT_FALSE (e.legacy.sustain[0]);
    run (1);
    EXPECT_EQ (e.state (e.voices[0]).stage, Engine::Voice::release);
    EXPECT_FALSE (e.anyHeld());
}

TEST_F (EngineTest, AuditionVoiceStandsApart)
{
    e.startAudition();
    const Engine::Voice& p = e.preview;
    EXPECT_EQ (p.note, 60);
    EXPECT_EQ (p.channel, 17);
    EXPECT_TRUE (p.held);
    EXPECT_EQ (p.velocity, 0.75f);
    EXPECT_EQ (p.frequency, 261.6255653005986);
    EXPECT_EQ (p.age, 1u);
    EXPECT_TRUE (e.anyHeld());
    EXPECT_EQ (e.active(), 0);

    // The oldest note of all, yet never stolen, never released by a note-off and not counted.
    for (int n = 0; n < 13; ++n)
        e.noteOn (60, 1.0f, 1 + n % 16);
    EXPECT_EQ (e.preview.age, 1u);
    EXPECT_EQ (e.active(), 12);
    for (int ch = 1; ch <= 16; ++ch)
        e.releaseNote (60, ch);
    EXPECT_TRUE (e.preview.held);

    // No channel's bend reaches it.
    Engine bent = e;
    bent.bend.fill (2.0f);
    e.render (e.preview);
    bent.render (bent.preview);
    EXPECT_EQ (bent.state (bent.preview).phase, e.state (e.preview).phase);

    // No sustain pedal keeps it.
    for (int ch = 1; ch <= 16; ++ch)
        e.setSustain (ch, true);
    e.preview.held = false;
    run (1);
    EXPECT_EQ (e.state (e.preview).stage, Engine::Voice::release);
}

TEST_F (EngineTest, GenomeRefreshesOnFirstTickAfterSnapThenEvery32)
{
    Controls moved = controls;
    moved.x = 0.9f;
    moved.y = 0.2f;
    moved.alien = 0.9f;
    const auto before = e.liveGenome;
    const auto target = kav::genome (moved);

    e.tick (moved);
    EXPECT_EQ (e.targetGenome, target);
    for (size_t i = 0; i < 24; ++i)
        EXPECT_EQ (e.liveGenome[i], before[i] + (target[i] - before[i]) * e.genomeCoef) << i;

    // The cache was derived from the state of that tick, and then holds while alien keeps moving.
    Engine fresh = e;
    fresh.coefficients();
    EXPECT_EQ (e.fmIndex, fresh.fmIndex);
    const float fmIndex = e.fmIndex;
    const auto genome = e.liveGenome;
    for (int i = 1; i < 32; ++i)
        e.tick (controls);
    EXPECT_EQ (e.fmIndex, fmIndex);
    EXPECT_EQ (e.liveGenome, genome);
    EXPECT_EQ (e.targetGenome, target);

    e.tick (controls);
    EXPECT_EQ (e.targetGenome, kav::genome (controls));
    EXPECT_NE (e.fmIndex, fmIndex);
}

// The refresh works the genome and the coefficients out again only where their inputs changed: a change of
// any one input must still reach the genome's target and every coefficient at the next refresh.
TEST_F (EngineTest, RefreshFollowsEveryInputOfTheGenomeAndTheCoefficients)
{
    const struct
    {
        const char* name;
        void (*change) (Controls&);
    } inputs[] = {
        {"x", [] (Controls& c) { c.x = 0.9f; }},
        {"y", [] (Controls& c) { c.y = 0.1f; }},
        {"depth", [] (Controls& c) { c.depth = 0.3f; }},
        {"weird", [] (Controls& c) { c.weird = 0.6f; }},
        {"seed", [] (Controls& c) { c.seed += 1; }},
        {"gene", [] (Controls& c) { c.genes[8] = 1.0f - c.genes[8]; }},
        {"matter", [] (Controls& c) { c.matter = 0.95f; }},
        {"alien", [] (Controls& c) { c.alien = 0.9f; }},
        {"motion", [] (Controls& c) { c.motion = 0.8f; }},
        {"bloom", [] (Controls& c) { c.bloom = 0.9f; }},
    };
    auto same = [] (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; };
    for (const auto& input : inputs)
    {
        controls = kav::presetControls (17);
        // Off the centre and a little weird, so that the seed counts.
        controls.x = 0.8f;
        controls.y = 0.3f;
        controls.weird = 0.2f;
        kavtest::prepareEngine (e, 48000.0, controls);
        e.noteOn (60, 0.8f, 1);
        run (64 * 32); // after the snap nothing moves: the refreshes find every input the same
        input.change (controls);
        for (int refresh = 0; refresh < 4; ++refresh)
        {
            if (refresh > 0)
                run (31);
            run (1); // the refresh
            EXPECT_EQ (e.targetGenome, kav::genome (controls)) << input.name;
            auto copy = std::make_unique<Engine> (e);
            copy->coefficients();
            for (const auto& [mine, fresh] : {std::pair{e.fmRatio, copy->fmRatio},
                                              {e.fmIndex, copy->fmIndex},
                                              {e.foldDrive, copy->foldDrive},
                                              {e.detuneRatio, copy->detuneRatio},
                                              {e.attackCoef, copy->attackCoef},
                                              {e.decayCoef, copy->decayCoef},
                                              {e.releaseMul, copy->releaseMul},
                                              {e.filter.a1, copy->filter.a1},
                                              {e.filter.k, copy->filter.k},
                                              {e.formantLow.a1, copy->formantLow.a1},
                                              {e.formantHigh.a1, copy->formantHigh.a1},
                                              {e.tremoloDepth, copy->tremoloDepth}})
                EXPECT_TRUE (same (mine, fresh)) << input.name << " after refresh " << refresh;
        }
    }
}

TEST_F (EngineTest, RefreshCadenceSurvivesCounterOverflow)
{
    e.refreshCounter = INT_MAX;
    e.targetGenome.fill (-1.0f);
    e.tick (controls);
    EXPECT_EQ (e.targetGenome[0], -1.0f) << "low five bits were 31: no refresh";
    e.tick (controls);
    EXPECT_EQ (e.targetGenome, kav::genome (controls));
    EXPECT_EQ (e.refreshCounter & 31, 1);
}

TEST_F (EngineTest, SilentEngineWithClearedEffectsIsExactlyZero)
{
    controls.halo = 1.0f;
    controls.space = 1.0f;
    controls.resonator = 1.0f;
    controls.shatter = 1.0f;
    e.snap (controls);
    e.noteOn (48, 1.0f, 1);
    e.noteOn (55, 1.0f, 1);
    run (2000);
    e.panic();
    for (int i = 0; i < 4000; ++i)
    {
        const auto [l, r] = e.tick (controls);
        ASSERT_EQ (l, 0.0f) << i;
        ASSERT_EQ (r, 0.0f) << i;
    }
}

// Voices are rendered side by side; each must sound exactly as it does alone.
TEST_F (EngineTest, AVoiceSoundsTheSameWhateverPlaysBesideIt)
{
    controls.chord = 3;
    controls.acid = 0.6f;
    controls.weird = 0.4f;
    controls.vibrato = 0.5f;
    controls.genes[14] = 0.0f; // a 22 ms release
    e.snap (controls);

    const struct
    {
        int note, channel;
    } notes[] = {{38, 2}, {50, 1}, {62, 2}, {69, 2}, {81, 3}};
    Engine crowd = e;
    std::vector<Engine> solo;
    for (const auto& n : notes)
    {
        crowd.noteOn (n.note, 0.7f, n.channel);
        solo.push_back (e);
        solo.back().serial = crowd.serial - 1; // same age, same noise
        solo.back().noteOn (n.note, 0.7f, n.channel);
    }
    crowd.startAudition();
    solo.push_back (e);
    solo.back().serial = crowd.serial - 1;
    solo.back().startAudition();

    for (int i = 0; i < 14000; ++i)
    {
        if (i == 1000) // lanes shift once this voice has faded
        {
            crowd.releaseNote (62, 2);
            solo[2].releaseNote (62, 2);
        }
        crowd.tick (controls);
        for (auto& s : solo)
            s.tick (controls);
    }
    for (size_t k = 0; k < solo.size(); ++k)
    {
        const Engine::Voice& a = k < 5 ? crowd.voices[k] : crowd.preview;
        const Engine::Voice& b = k < 5 ? solo[k].voices[0] : solo[k].preview;
        EXPECT_EQ (a.note, b.note) << k;
        const Engine::VoiceState sa = crowd.state (a), sb = solo[k].state (b);
        EXPECT_EQ (sa.level, sb.level) << k;
        EXPECT_EQ (sa.phase, sb.phase) << k;
        EXPECT_EQ (sa.chordPhase, sb.chordPhase) << k;
        EXPECT_EQ (sa.feedback, sb.feedback) << k;
        EXPECT_EQ (sa.filter, sb.filter) << k;
        EXPECT_EQ (sa.formant, sb.formant) << k;
        EXPECT_EQ (sa.ladder, sb.ladder) << k;
        EXPECT_EQ (sa.rng, sb.rng) << k;
    }
    EXPECT_EQ (crowd.voices[2].note, -1);
    EXPECT_NE (crowd.state (crowd.voices[1]).ladder[3], 0.0f);
}

TEST_F (EngineTest, LegacyModeLeavesThisEngineStill)
{
    controls.pattern = 3;
    e.snap (controls);
    e.noteOn (57, 1.0f, 1);
    run (500);
    const Engine before = e;

    Controls legacyControls = controls;
    legacyControls.engine = 0;
    legacyControls.matter = 0.9f;
    for (int i = 0; i < 300; ++i)
        e.tick (legacyControls);

    EXPECT_EQ (e.mode, 0);
    EXPECT_EQ (e.active(), e.legacy.active());
    const Engine::Voice &v = e.voices[0], &w = before.voices[0];
    const Engine::VoiceState sv = e.state (v), sw = before.state (w);
    EXPECT_EQ (sv.phase, sw.phase);
    EXPECT_EQ (sv.modPhase, sw.modPhase);
    EXPECT_EQ (sv.chordPhase, sw.chordPhase);
    EXPECT_EQ (sv.level, sw.level);
    EXPECT_EQ (sv.filter, sw.filter);
    EXPECT_EQ (sv.rng, sw.rng);
    EXPECT_EQ (e.current.matter, before.current.matter);
    EXPECT_EQ (e.liveGenome, before.liveGenome);
    EXPECT_EQ (e.refreshCounter, before.refreshCounter);
    EXPECT_EQ (e.driftPhase, before.driftPhase);
    EXPECT_EQ (e.tremoloPhase, before.tremoloPhase);
    EXPECT_EQ (e.vibratoPhase, before.vibratoPhase);
    EXPECT_EQ (e.clock.freePosition, before.clock.freePosition);
    EXPECT_EQ (e.clock.sampleIndex, before.clock.sampleIndex);
    EXPECT_EQ (e.step.index, before.step.index);
}

TEST_F (EngineTest, PatternStepsRetriggerKeyedVoices)
{
    // "Chrome 303" at 300 BPM and 8 kHz: 400 samples a step, step 2 slides.
    controls.pattern = 1;
    controls.tempo = 300.0f;
    controls.genes[11] = 0.6f; // an attack slow enough to see where it starts from
    kavtest::prepareEngine (e, 8000.0, controls);
    e.noteOn (45, 1.0f, 1);

    int plainTriggers = 0, slideTriggers = 0;
    for (int i = 0; i < 400 * 16; ++i)
    {
        const float levelBefore = e.state (e.voices[0]).level;
        const int stageBefore = e.state (e.voices[0]).stage;
        e.tick (controls);
        const Engine::Voice& v = e.voices[0];
        ASSERT_EQ (v.note, 45) << "a keyed voice lives through the rests";
        if (!(e.step.trigger && e.step.gate))
            continue;
        if (!e.step.slide)
        {
            ++plainTriggers;
            EXPECT_EQ (e.state (v).level, e.attackCoef) << "restart from silence at sample " << i;
        }
        else
        {
            ++slideTriggers;
            EXPECT_EQ (stageBefore, Engine::Voice::release);
            EXPECT_EQ (e.state (v).level, levelBefore + (1.0f - levelBefore) * e.attackCoef)
                << "attack resumes at " << i;
        }
    }
    EXPECT_EQ (plainTriggers, 13);
    EXPECT_EQ (slideTriggers, 3);
}

// The AVX-512, AVX2 and baseline x86-64 lanes are the same arithmetic: every sound, options
// forced on for some, through lanes filling, stealing and emptying, out-of-range phases and a
// negative bend, must come out the same bit for bit from each path this processor runs.
TEST (EngineLanes, EveryPathAgreesWithTheBaselineBitForBit)
{
    std::vector<std::unique_ptr<Engine>> engines;
    for (const auto path : {Engine::baselineLanes, Engine::avx2Lanes, Engine::avx512Lanes})
        if (Engine::runs (path))
        {
            engines.push_back (std::make_unique<Engine>());
            engines.back()->lanePath = path;
        }
    if (engines.size() < 2)
        GTEST_SKIP() << "no AVX2 on this processor: the baseline path is the only one";
    const double rates[] = {48000.0, 44100.0, 8000.0, 96000.0};
    for (int index = 0; index < kav::numPresets; index += 3)
    {
        Controls c = kav::presetControls (index);
        if (index % 2 == 1)
        {
            c.chord = 1 + index % 3;
            c.acid = 0.6f;
            c.weird = 0.4f;
            c.vibrato = 0.5f;
        }
        if (index % 4 == 2)
            c.pattern = 1 + index % 24;
        const double rate = rates[(size_t)(index / 3) % 4];
        const int samples = (int)(rate * 0.2);
        for (auto& e : engines)
            kavtest::prepareEngine (*e, rate, c);
        for (int i = 0; i < samples; ++i)
        {
            for (auto& e : engines)
            {
                if (i % 500 == 0 && i < 500 * 15)
                    e->noteOn (30 + (i / 500) * 6, 0.8f, 1 + (i / 500) % 3);
                if (i == 1200)
                    e->startAudition();
                if (i == 2600)
                {
                    e->setSustain (2, true);
                    e->releaseNote (36, 1);
                    e->releaseNote (42, 2);
                    e->preview.held = false;
                    Engine::VoiceState moved = e->state (e->voices[3]);
                    moved.phase = 3.7;
                    e->setState (e->voices[3], moved);
                    e->bend[2] = -1.0f;
                }
                if (i == 5000)
                    e->setSustain (2, false);
            }
            const auto [bl, br] = engines[0]->tick (c);
            for (size_t k = 1; k < engines.size(); ++k)
            {
                const auto [wl, wr] = engines[k]->tick (c);
                ASSERT_EQ (std::memcmp (&wl, &bl, sizeof wl), 0)
                    << kav::presets[(size_t)index].name << " at " << i << ", lane path " << engines[k]->lanePath;
                ASSERT_EQ (std::memcmp (&wr, &br, sizeof wr), 0)
                    << kav::presets[(size_t)index].name << " at " << i << ", lane path " << engines[k]->lanePath;
            }
        }
    }
}

// What the block processing relies on when playback is prepared.
TEST (EnginePrepare, ClampsTheRateAndSetsEveryPartForIt)
{
    const struct
    {
        double requested, rate;
    } cases[] = {{4000.0, 8000.0}, {44100.0, 44100.0}, {1e6, 192000.0}};
    auto engine = std::make_unique<Engine>();
    Engine& e = *engine;
    for (const auto& c : cases)
    {
        e.noteOn (60, 1.0f, 1);
        e.clock.hostLocked = true;
        e.clock.freePosition = 3.0;
        e.prepare (c.requested);
        EXPECT_EQ (e.sampleRate, c.rate);
        EXPECT_EQ (e.clock.sampleRate, c.rate);
        EXPECT_EQ (e.effects.sampleRate, (float)c.rate);
        EXPECT_EQ (e.effects.echoLeft.buffer.size(), (size_t)(c.rate * 0.85));
        EXPECT_EQ (e.voices[0].note, -1) << "and everything else panicked";
        EXPECT_FALSE (e.clock.hostLocked);
        EXPECT_EQ (e.clock.freePosition, 0.0);
        // Time constants of 18 ms per sample and 22 ms per 32 samples.
        EXPECT_NEAR (std::pow (1.0 - e.controlCoef, 0.018 * c.rate), std::exp (-1.0), 1e-3) << c.rate;
        EXPECT_NEAR (std::pow (1.0 - e.genomeCoef, 0.022 * c.rate / 32.0), std::exp (-1.0), 1e-3) << c.rate;
    }
}

int presetNamed (const char* name)
{
    for (int i = 0; i < kav::numPresets; ++i)
        if (std::strcmp (kav::presets[(size_t)i].name, name) == 0)
            return i;
    return -1;
}

// The tremolo runs on its own phase: where the drift oscillator wraps, a held note's tremolo
// gain moves on by no more than its smooth per-sample change.
TEST (EngineTremolo, GainRunsSmoothlyAcrossDriftWraps)
{
    auto engine = std::make_unique<Engine>();
    Engine& e = *engine;
    // Sounds whose gain stepped by up to 0.38 where the drift wrapped, fast and slow drifts.
    for (const char* name : {"Dark Matter Clock", "Hyperdrive Organ", "Black Star Nursery", "Interstellar Dust"})
    {
        const int index = presetNamed (name);
        ASSERT_GE (index, 0) << name;
        const Controls c = kav::presetControls (index);
        kavtest::prepareEngine (e, 48000.0, c);
        e.noteOn (57, 0.9f, 1);
        // Rendered here twice, with and without the tremolo, so their ratio is its gain.
        Engine::Voice shaped = e.voices[0], plain = e.voices[0];
        Engine::VoiceState shapedState = e.state (e.voices[0]), plainState = shapedState;

        const double g18 = e.liveGenome[18];
        const double phaseStep = kav::dsp::twoPi * (g18 * g18 * 7.5 + 0.08) * (g18 * 9.0 + 1.0) / 48000.0;
        const double smoothStep = 0.5 * e.tremoloDepth * phaseStep;
        int wraps = 0;
        double lastGain = -1.0, worst = 0.0;
        for (int i = 0; i < 48000; ++i)
        {
            const double drift = e.driftPhase;
            e.tick (c);
            wraps += e.driftPhase < drift ? 1 : 0;
            const float out = e.render (shaped, shapedState);
            const float depth = e.tremoloDepth;
            e.tremoloDepth = 0.0f;
            const float reference = e.render (plain, plainState);
            e.tremoloDepth = depth;
            if (std::fabs (reference) < 1e-3f)
            {
                lastGain = -1.0;
                continue;
            }
            const double gain = (double)out / reference;
            if (lastGain >= 0.0)
                worst = std::max (worst, std::fabs (gain - lastGain));
            lastGain = gain;
        }
        EXPECT_GE (wraps, 1) << name;
        EXPECT_LE (worst, smoothStep * 1.001 + 1e-5) << name << " depth " << e.tremoloDepth;
    }
}

// A glide ends exactly on the new sound, whether denormals flush (as in the block processing) or not: a setting
// the new sound has at 0 (acid, weirdness, the fold gene) reaches 0, and the work it switches on stops.
TEST (EngineGlide, EndsExactlyOnTheNewSound)
{
    const int from = presetNamed ("Neural Acid"), to = presetNamed ("Quartz Heartbeat");
    ASSERT_GE (from, 0);
    ASSERT_GE (to, 0);
    const Controls target = kav::presetControls (to);
    for (const unsigned flags : {0x8040u, 0u})
    {
        SCOPED_TRACE (flags != 0 ? "denormals flushed" : "denormals kept");
        const unsigned saved = _mm_getcsr();
        _mm_setcsr ((saved & ~0x8040u) | flags);
        auto engine = std::make_unique<Engine>();
        kavtest::prepareEngine (*engine, 48000.0, kav::presetControls (from));
        engine->noteOn (60, 0.8f, 1);
        for (int i = 0; i < 4 * 48000; ++i)
            engine->tick (target);
        _mm_setcsr (saved);

        const Controls& c = engine->current;
        for (const auto& [value, wanted] : {std::pair (c.matter, target.matter),
                                            {c.alien, target.alien},
                                            {c.motion, target.motion},
                                            {c.bloom, target.bloom},
                                            {c.space, target.space},
                                            {c.gain, target.gain},
                                            {c.resonator, target.resonator},
                                            {c.shatter, target.shatter},
                                            {c.halo, target.halo},
                                            {c.weird, target.weird},
                                            {c.acid, target.acid},
                                            {c.vibrato, target.vibrato}})
            EXPECT_EQ (value, wanted);
        EXPECT_EQ (engine->liveGenome, kav::genome (target));
    }
}

struct FactorySoundAtRate : ::testing::TestWithParam<double>
{
};

TEST_P (FactorySoundAtRate, HeldChordIsFiniteAndAudible)
{
    const double rate = GetParam();
    auto engine = std::make_unique<Engine>();
    for (int index = 0; index < kav::numPresets; ++index)
    {
        const Controls c = kav::presetControls (index);
        kavtest::prepareEngine (*engine, rate, c);
        for (int note : {36, 60, 64, 67, 96})
            engine->noteOn (note, 0.9f, 1);
        engine->startAudition();

        float peak = 0.0f;
        const int hold = (int)(rate * 0.1), tail = (int)(rate * 0.05);
        for (int i = 0; i < hold + tail; ++i)
        {
            if (i == hold)
            {
                for (int note : {36, 60, 64, 67, 96})
                    engine->releaseNote (note, 1);
                engine->preview.held = false;
            }
            const auto [l, r] = engine->tick (c);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << kav::presets[(size_t)index].name << " " << i;
            ASSERT_LE (std::fabs (l), 1.0f);
            ASSERT_LE (std::fabs (r), 1.0f);
            peak = std::max ({peak, std::fabs (l), std::fabs (r)});
        }
        EXPECT_GT (peak, 1e-3f) << kav::presets[(size_t)index].name;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, FactorySoundAtRate, ::testing::Values (44100.0, 48000.0, 96000.0));
// How the engine's clock runs while it rests: free or locked to a playing host.
struct RestCase
{
    const char* name;
    bool hostLocked;
};

// A host-locked clock as the block processing leaves it at a block's start at ppq.
void lockClock (kav::PatternClock& clock, double ppq)
{
    clock.hostLocked = clock.hostTempo = true;
    clock.hostBpm = 132.0;
    clock.hostPpq = ppq;
    clock.sampleIndex = 0;
}

struct EngineRest : ::testing::TestWithParam<RestCase>
{
    Controls start = kav::presetControls (6), later = kav::presetControls (40);

    void SetUp() override
    {
        start.pattern = later.pattern = 4;
        start.space = start.halo = start.resonator = 0.8f;
    }

    // A note held and released, then ticks until the engine rests, the last outputs before it (tanh
    // included) as small as the rest's limit lets them be.
    std::unique_ptr<Engine> rested()
    {
        auto engine = std::make_unique<Engine>();
        Engine& e = *engine;
        kavtest::prepareEngine (e, 48000.0, start);
        if (GetParam().hostLocked)
            lockClock (e.clock, 3.0);
        e.noteOn (50, 0.9f, 1);
        float last = 1.0f;
        for (int i = 0; i < 60 * 48000 && !e.resting; ++i)
        {
            if (i == 9600)
                e.releaseNote (50, 1);
            const auto [l, r] = e.tick (start);
            last = std::max (std::abs (l), std::abs (r));
        }
        EXPECT_TRUE (e.resting) << "still not resting after a minute";
        EXPECT_LE (last, 2e-10f);
        return engine;
    }
};

TEST_P (EngineRest, WakesAsFromAFreshStart)
{
    auto a = rested();
    Engine& e = *a;
    // The sound changes while it rests; the rest holds.
    for (int i = 0; i < 5000; ++i)
    {
        const auto [l, r] = e.tick (later);
        ASSERT_TRUE (l == 0.0f && r == 0.0f) << i;
    }
    EXPECT_TRUE (e.resting);

    auto b = std::make_unique<Engine>();
    Engine& fresh = *b;
    kavtest::prepareEngine (fresh, 48000.0, later);
    for (Engine* x : {&e, &fresh})
    {
        if (GetParam().hostLocked)
            lockClock (x->clock, 17.5);
        x->noteOn (62, 0.7f, 1);
        x->noteOn (69, 0.6f, 1);
    }
    for (int i = 0; i < 24000; ++i)
    {
        const auto [l, r] = e.tick (later);
        const auto [fl, fr] = fresh.tick (later);
        ASSERT_TRUE (std::memcmp (&l, &fl, sizeof l) == 0 && std::memcmp (&r, &fr, sizeof r) == 0)
            << "sample " << i << ": " << l << ", " << r << " against " << fl << ", " << fr;
    }
    EXPECT_EQ (e.voices[1].age, 2u);
    EXPECT_FALSE (e.resting);
}

TEST_P (EngineRest, SkipIsTheSameAsTicking)
{
    auto a = rested();
    auto b = std::make_unique<Engine> (*a);
    Engine &skipped = *a, &ticked = *b;
    // Runs of every length the clock treats apart, a new pattern (triplets) and none.
    const struct
    {
        int n, pattern;
    } runs[] = {{1, 4}, {700, 7}, {2, 7}, {3, 7}, {100, 0}, {31, 4}};
    for (const auto& run : runs)
    {
        Controls c = later;
        c.pattern = run.pattern;
        EXPECT_EQ (skipped.skip (c, run.n), run.n);
        for (int i = 0; i < run.n; ++i)
        {
            const auto [l, r] = ticked.tick (c);
            ASSERT_TRUE (l == 0.0f && r == 0.0f);
        }
        EXPECT_EQ (skipped.clock.sampleIndex, ticked.clock.sampleIndex);
        EXPECT_EQ (skipped.clock.freePosition, ticked.clock.freePosition);
        EXPECT_EQ (skipped.clock.lastStep, ticked.clock.lastStep);
        EXPECT_EQ (skipped.clock.lastPattern, ticked.clock.lastPattern);
        EXPECT_EQ (skipped.step.index, ticked.step.index);
    }
    EXPECT_GE (skipped.step.index, 0) << "the pattern runs on";

    Controls legacy = later;
    legacy.engine = 0;
    EXPECT_EQ (skipped.skip (legacy, 10), 0);
    EXPECT_EQ (skipped.skip (later, 0), 0);
    for (Engine* x : {&skipped, &ticked})
        x->noteOn (55, 0.8f, 1);
    EXPECT_EQ (skipped.skip (later, 10), 0) << "a voice sounds";
    for (int i = 0; i < 4800; ++i)
    {
        const auto [l, r] = skipped.tick (later);
        const auto [tl, tr] = ticked.tick (later);
        ASSERT_TRUE (std::memcmp (&l, &tl, sizeof l) == 0 && std::memcmp (&r, &tr, sizeof r) == 0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Clock, EngineRest, ::testing::Values (RestCase{"free", false}, RestCase{"hostLocked", true}),
                          [] (const ::testing::TestParamInfo<RestCase>& p) { return p.param.name; });
} // namespace
