#include "engine/Tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using kav::KeyboardMapping;
using kav::Scale;
using kav::Tuning;

Scale scaleOf (const std::string& text)
{
    Scale s;
    std::string error;
    EXPECT_TRUE (kav::parseScale (text, s, error)) << error;
    return s;
}

KeyboardMapping mappingOf (const std::string& text)
{
    KeyboardMapping m;
    std::string error;
    EXPECT_TRUE (kav::parseKeyboardMapping (text, m, error)) << error;
    return m;
}

const std::string twelveEqual = "! 12-TET written out\n"
                                "Twelve equal\n 12\n!\n"
                                "100.0\n200.\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n";

const std::string justMajor = "!just.scl\r\n"
                              "Just C major\r\n"
                              "7\r\n"
                              " 9/8\r\n 5/4 major third\r\n 4/3\r\n 3/2 ! fifth\r\n 5/3\r\n 15/8\r\n 2\r\n";

// White keys only, A4 at 440 Hz.
const std::string whiteKeys =
    "! white.kbm\n12\n0\n127\n60\n69\n440.0\n7\n! mapping\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";

TEST (Tuning, StandardIsTwelveEqualStepsOfA440)
{
    const auto t = Tuning::standard();
    for (int n = 0; n < 128; ++n)
    {
        EXPECT_EQ (t.frequency[(size_t)n], 440.0 * std::exp2 ((double)(n - 69) / 12.0)) << n;
        EXPECT_EQ (t.semitones[(size_t)n], n - 69);
        EXPECT_TRUE (t.mapped[(size_t)n]);
    }
    EXPECT_EQ (t.frequency[69], 440.0);
    EXPECT_EQ (t.frequency[60], 261.6255653005986);
}

// Twelve equal steps read from files, with or without the usual mapping, tune exactly as the standard tuning does.
TEST (Tuning, TwelveEqualStepsAsFilesAreExactlyStandard)
{
    const auto standardMapping =
        mappingOf ("12\n0\n127\n60\n69\n440.000000\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
    for (const KeyboardMapping* mapping : {(const KeyboardMapping*)nullptr, &standardMapping})
    {
        Tuning t;
        std::string error;
        ASSERT_TRUE (kav::makeTuning (scaleOf (twelveEqual), mapping, t, error)) << error;
        EXPECT_TRUE (t == Tuning::standard());
    }
}

struct Expected
{
    int note;
    double hz; // 0: silent
};

struct TuningCase
{
    const char* name;
    std::string scale, mapping; // mapping "": none
    std::vector<Expected> notes;
};

TEST (Tuning, ScalesAndMappingsTuneEachKeyAsWorkedOutByHand)
{
    const double c4 = 261.6255653005986;
    const TuningCase cases[] = {
        {"19 equal steps, middle C kept",
         "19-EDO\n19\n" +
             []
             {
                 std::string lines;
                 for (int k = 1; k <= 19; ++k)
                 {
                     char buf[40];
                     std::snprintf (buf, sizeof buf, "%.12f\n", 1200.0 * k / 19.0);
                     lines += buf;
                 }
                 return lines;
             }(),
         "",
         {{60, c4},
          {61, c4 * std::pow (2.0, 1.0 / 19.0)},
          {79, 2 * c4},
          {41, c4 / 2},
          {69, c4 * std::pow (2.0, 9.0 / 19.0)}}},
        {"just intonation, A4 at 440 Hz",
         "JI\n12\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n",
         "0\n0\n127\n60\n69\n440\n0\n",
         {{69, 440.0}, {60, 264.0}, {64, 330.0}, {67, 396.0}, {72, 528.0}, {48, 132.0}, {66, 264.0 * 45 / 32}}},
        {"seven notes on the white keys",
         justMajor,
         whiteKeys,
         {{69, 440.0},
          {60, 264.0},
          {62, 297.0},
          {61, 0.0},
          {63, 0.0},
          {71, 495.0},
          {72, 528.0},
          {59, 247.5},
          {70, 0.0}}},
        {"a mapping's range: keys outside keep their standard pitch",
         justMajor,
         "0\n60\n66\n60\n60\n264\n0\n",
         {{60, 264.0},
          {61, 297.0},
          {66, 495.0},
          {67, 440.0 * std::exp2 (-2.0 / 12.0)},
          {59, 440.0 * std::exp2 (-10.0 / 12.0)}}},
        {"a short pattern leaves its unlisted keys silent",
         justMajor,
         "3\n0\n127\n60\n60\n264\n2\n0\n2\n",
         {{60, 264.0}, {61, 330.0}, {62, 0.0}, {63, 330.0}, {57, 220.0}}},
        // Whole tones on every key, each repeat of twelve keys two octaves up: degrees to 22 of a 12-note scale.
        {"a mapping that repeats every two octaves",
         twelveEqual,
         "12\n0\n127\n60\n60\n261.6255653005986\n24\n0\n2\n4\n6\n8\n10\n12\n14\n16\n18\n20\n22\n",
         {{60, c4},
          {61, c4 * std::exp2 (2.0 / 12.0)},
          {66, 2 * c4},
          {71, c4 * std::exp2 (22.0 / 12.0)},
          {72, 4 * c4},
          {59, c4 * std::exp2 (-2.0 / 12.0)},
          {48, c4 / 4}}},
        // Degrees -1 and -3 of just C major (15/16 and 3/4 of 1/1 = 264 Hz), the reference key on degree 6.
        {"negative degrees",
         justMajor,
         "2\n0\n127\n60\n62\n495\n0\n-1\n-3\n",
         {{60, 247.5}, {61, 198.0}, {62, 495.0}, {63, 396.0}, {59, 99.0}, {58, 123.75}}},
        // Degree 9 of seven notes is the third an octave up.
        {"a degree past the scale",
         justMajor,
         "2\n0\n127\n60\n60\n264\n0\n0\n9\n",
         {{60, 264.0}, {61, 660.0}, {62, 528.0}, {63, 1320.0}, {59, 330.0}, {58, 132.0}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto mapping = c.mapping.empty() ? KeyboardMapping{} : mappingOf (c.mapping);
        Tuning t;
        std::string error;
        ASSERT_TRUE (kav::makeTuning (scaleOf (c.scale), c.mapping.empty() ? nullptr : &mapping, t, error)) << error;
        for (const auto& e : c.notes)
        {
            SCOPED_TRACE (e.note);
            const auto n = (size_t)e.note;
            EXPECT_EQ (t.mapped[n], e.hz > 0.0);
            if (e.hz > 0.0)
            {
                EXPECT_NEAR (t.frequency[n], e.hz, e.hz * 1e-12);
                EXPECT_NEAR (440.0 * std::exp2 (t.semitones[n] / 12.0), e.hz, e.hz * 1e-12);
            }
        }
    }
}

TEST (Tuning, ReadsTheDescriptionCommentsAndTextAfterAPitch)
{
    const auto s = scaleOf (justMajor);
    EXPECT_EQ (s.description, "Just C major");
    ASSERT_EQ (s.cents.size(), 7u);
    EXPECT_NEAR (s.cents[3], 1200.0 * std::log2 (1.5), 1e-12);
    EXPECT_EQ (s.cents[6], 1200.0);

    // The description may be empty; it is still the first line that is not a comment.
    const auto unnamed = scaleOf ("! nameless\n\n 1\n-5.5\n");
    EXPECT_EQ (unnamed.description, "");
    EXPECT_EQ (unnamed.cents, std::vector<double>{-5.5});
}

// Each refusal names the fault it found.
TEST (Tuning, RefusesFilesThatAreNotScalesAndKeepsWhatItHad)
{
    const struct
    {
        const char* name;
        std::string text;
        const char* says;
    } scales[] = {
        {"empty", "", "no description and note count"},
        {"no count", "A scale\n", "no description and note count"},
        {"count not a number", "A scale\ntwelve\n100.0\n", "note count on line 2 is not a number of notes"},
        {"count negative", "A scale\n-3\n", "note count on line 2 is not a number of notes"},
        {"count zero: the 1/1 alone", "A scale\n0\n", "0 notes"},
        {"words for a pitch", "A scale\n1\nfifth\n", "line 3 is not a ratio or a number of cents"},
        {"half a ratio", "A scale\n1\n3/\n", "line 3 is not a ratio"},
        {"a 25-digit ratio", "A scale\n1\n1234567890123456789012345/2\n", "line 3 has a number too large"},
        {"a 25-digit denominator", "A scale\n1\n3/1234567890123456789012345\n", "too large"},
        {"zero denominator", "A scale\n1\n3/0\n", "not positive"},
        {"negative ratio", "A scale\n1\n-3/2\n", "not positive"},
        {"zero", "A scale\n1\n0\n", "not positive"},
        {"cents with an exponent", "A scale\n1\n1.5e3\n", "not a number of cents"},
        {"two points", "A scale\n1\n1.2.3\n", "not a number of cents"},
        {"not a number", "A scale\n1\nnan.\n", "not a number of cents"},
        {"absurd cents", "A scale\n1\n200000.0\n", "out of range"},
        {"fewer pitches than the count", "A scale\n3\n100.0\n200.0\n", "lists 2 pitches but its note count is 3"},
        {"more pitches than the count", "A scale\n1\n100.0\n200.0\n", "more pitches than its note count"},
        {"over 64 KB", "A scale\n1\n2/1\n" + std::string (64 * 1024, '!'), "larger than 64 KB"},
        {"not text", std::string ("A scale\n1\n2/1\0", 14), "not text"},
    };
    for (const auto& c : scales)
    {
        SCOPED_TRACE (c.name);
        Scale s = scaleOf (justMajor);
        std::string error;
        EXPECT_FALSE (kav::parseScale (c.text, s, error));
        EXPECT_NE (error.find (c.says), std::string::npos) << error;
        EXPECT_EQ (s.description, "Just C major");
    }

    const struct
    {
        const char* name;
        std::string text;
        const char* says;
    } mappings[] = {
        {"too short", "12\n0\n127\n60\n69\n", "ends before its reference frequency"},
        {"not a frequency", "0\n0\n127\n60\n69\nA440\n0\n", "reference frequency on line 6 is out of range"},
        {"no frequency", "0\n0\n127\n60\n69\nnan\n0\n", "reference frequency"},
        {"zero hertz", "0\n0\n127\n60\n69\n0.0\n0\n", "reference frequency"},
        {"absurd frequency", "0\n0\n127\n60\n69\n1e9\n0\n", "reference frequency"},
        {"note past 127", "0\n0\n128\n60\n69\n440\n0\n", "last note on line 3 is out of range"},
        {"negative note", "0\n0\n127\n-1\n69\n440\n0\n", "middle note on line 4 is out of range"},
        {"first above last", "0\n100\n20\n60\n69\n440\n0\n", "first note is above its last"},
        {"a key that is neither degree nor x", "1\n0\n127\n60\n69\n440\n0\ny\n", "neither a scale degree nor"},
        {"a degree beyond reach", "1\n0\n127\n60\n69\n440\n0\n-70000\n", "degree -70000, beyond"},
        {"a 25-digit degree", "1\n0\n127\n60\n69\n440\n0\n1234567890123456789012345\n", "beyond"},
        {"more keys than the size", "1\n0\n127\n60\n69\n440\n0\n0\n1\n", "more keys than its size"},
    };
    for (const auto& c : mappings)
    {
        SCOPED_TRACE (c.name);
        KeyboardMapping m = mappingOf (whiteKeys);
        std::string error;
        EXPECT_FALSE (kav::parseKeyboardMapping (c.text, m, error));
        EXPECT_NE (error.find (c.says), std::string::npos) << error;
        EXPECT_EQ (m.keys.size(), 12u);
    }
}

TEST (Tuning, RefusesAMappingWhoseReferenceKeyIsSilent)
{
    const auto mapping = mappingOf ("2\n0\n127\n60\n61\n264\n7\n0\nx\n");
    Tuning t = Tuning::standard();
    std::string error;
    EXPECT_FALSE (kav::makeTuning (scaleOf (justMajor), &mapping, t, error));
    EXPECT_NE (error.find ("reference note 61 silent"), std::string::npos) << error;
    EXPECT_TRUE (t == Tuning::standard());
}

// A scale of seven notes an octave, laid out key by key, climbs past hearing before the top of the keyboard: those
// keys are silent, the others play.
TEST (Tuning, KeysOutOfReachAreSilent)
{
    Tuning t;
    std::string error;
    ASSERT_TRUE (kav::makeTuning (scaleOf (justMajor), nullptr, t, error)) << error;
    EXPECT_NEAR (t.frequency[109], 261.6255653005986 * 128, 1e-6) << "seven keys an octave: seven octaves up";
    EXPECT_TRUE (t.mapped[119]);
    EXPECT_FALSE (t.mapped[120]) << "above 100 kHz";
    EXPECT_FALSE (t.mapped[127]);
    EXPECT_TRUE (t.mapped[0]);
}

TEST (Tuning, SingleNoteTuningChangesRetuneTheNamedNotes)
{
    Tuning t = Tuning::standard();
    // Note 60 to 61 + 8192/16384 semitones, note 62 left alone (7F 7F 7F), note 64 to exactly 69, note 65 to
    // 64 + 16383/16384 (only all three bytes 7F leave a note alone).
    const std::vector<std::uint8_t> change = {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x04, 60, 61,   0x40, 0x00, 62,
                                              0x7F, 0x7F, 0x7F, 64,   69,   0x00, 0x00, 65, 0x40, 0x7F, 0x7F, 0xF7};
    ASSERT_TRUE (kav::applyTuningSysEx (change.data(), change.size(), t));
    EXPECT_NEAR (t.frequency[60], 440.0 * std::exp2 (-7.5 / 12.0), 1e-12);
    EXPECT_EQ (t.semitones[60], -7.5);
    EXPECT_EQ (t.frequency[62], Tuning::standard().frequency[62]);
    EXPECT_EQ (t.frequency[64], 440.0);
    EXPECT_EQ (t.semitones[65], -5.0 + 16383.0 / 16384.0);
    EXPECT_EQ (t.frequency[61], Tuning::standard().frequency[61]);

    // With a bank byte (sub-ID 07), real-time (7F) and non-real-time (7E) alike.
    const std::vector<std::uint8_t> banked = {0xF0, 0x7F, 0x10, 0x08, 0x07, 0x01, 0x02, 0x01, 61, 69, 0, 0, 0xF7};
    ASSERT_TRUE (kav::applyTuningSysEx (banked.data(), banked.size(), t));
    EXPECT_EQ (t.frequency[61], 440.0);
    const std::vector<std::uint8_t> nonRealTime = {0xF0, 0x7E, 0x10, 0x08, 0x07, 0x01, 0x02, 0x01, 63, 57, 0, 0, 0xF7};
    ASSERT_TRUE (kav::applyTuningSysEx (nonRealTime.data(), nonRealTime.size(), t));
    EXPECT_EQ (t.frequency[63], 220.0);

    const Tuning before = t;
    const std::vector<std::vector<std::uint8_t>> refused = {
        {0xF0, 0x7E, 0x7F, 0x08, 0x02, 0x00, 0x01, 60, 61, 0, 0, 0xF7},   // non-real-time without a bank
        {0xF0, 0x7F, 0x7F, 0x08, 0x03, 0x00, 0x01, 60, 61, 0, 0, 0xF7},   // another sub-ID
        {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x02, 60, 61, 0, 0, 0xF7},   // count says two, holds one
        {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 60, 61, 0, 0},         // no end
        {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 60, 0x81, 0, 0, 0xF7}, // a status byte inside
        {0xF0, 0x7F, 0x7F, 0x08},
    };
    for (const auto& m : refused)
        EXPECT_FALSE (kav::applyTuningSysEx (m.data(), m.size(), t));
    EXPECT_TRUE (t == before);
}
} // namespace
