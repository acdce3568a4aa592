#include "../soundstate/SoundTesting.h"
#include "plugin/Parameters.h"
#include "plugin/Plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>

namespace
{
using namespace std::string_literals;

std::string textOf (KaveluneProcessor& p) { return p.parameters.copyState().createXml()->toString().toStdString(); }

// Valid sounds written by the instrument itself, plus the rarer shapes a reader must accept.
std::vector<std::string> seedSounds()
{
    std::vector<std::string> seeds;
    KaveluneProcessor p;
    for (const int i : {0, 48, 95})
    {
        p.loadFactoryPreset (i, false);
        seeds.push_back (textOf (p));
    }
    p.setPhysical ("x", 0.8f, false);
    p.captureSound();
    seeds.push_back (textOf (p));
    seeds.push_back ("<?xml version=\"1.0\"?>\n<KAVELUNE_V1><PARAM id=\"seed\" value=\"4242\"/></KAVELUNE_V1>");
    seeds.push_back ("<!-- a comment --><?pi x?><KAVELUNE_V1>\r\n<PARAM id='engine' value='1'/><!---->"
                     "<PARAM id=\"x\" value=\"&#x30;.25\"><![CDATA[<junk>]]></PARAM>"
                     "<PARAM id=\"pattern\" value=\"1e1\"/>text &amp; more</KAVELUNE_V1>");
    return seeds;
}

const std::string tokens[] = {"<",
                              ">",
                              "/>",
                              "</",
                              "</PARAM>",
                              "</KAVELUNE_V1>",
                              "<PARAM id=\"x\" value=\"0.5\"/>",
                              "<PARAM id=\"engine\" value=\"1\"/>",
                              "\"",
                              "'",
                              "=",
                              " ",
                              "&",
                              "&amp;",
                              "&lt;",
                              "&#x41;",
                              "&#0;",
                              "&#x110000;",
                              "&#99999999999999;",
                              "&bogus;",
                              "<!--",
                              "-->",
                              "<![CDATA[",
                              "]]>",
                              "<?",
                              "?>",
                              "<!DOCTYPE KAVELUNE_V1 [<!ENTITY e \"<a><a>\">]>",
                              "&e;",
                              "base64:",
                              "inf",
                              "-inf",
                              "nan",
                              "1e39",
                              "1e-45",
                              "1e99999",
                              "0x1F",
                              "99999",
                              "+",
                              "-",
                              "e",
                              ".",
                              "\xEF\xBB\xBF",
                              "\xC3",
                              "\xF0\x9F",
                              "\xFF\xFE",
                              "\0"s,
                              "KAVELUNE_V1",
                              "PARAM",
                              "id",
                              "value",
                              "g23",
                              "factory",
                              "seed"};

class Mutator
{
public:
    explicit Mutator (const std::vector<std::string>& seedTexts) : seeds (seedTexts) {}

    std::string next()
    {
        auto text = seeds[below (seeds.size())];
        const int steps = 1 + (int)below (4);
        for (int i = 0; i < steps; ++i)
            mutate (text);
        return text;
    }

    size_t below (size_t n) { return n == 0 ? 0 : (size_t)(rng() % n); }

private:
    const std::vector<std::string>& seeds;
    std::mt19937 rng{20260611u};

    void mutate (std::string& t)
    {
        const size_t at = below (t.size() + 1);
        switch (below (11))
        {
        case 0:
            if (!t.empty())
                t[below (t.size())] = (char)below (256);
            break;
        case 1:
            t.insert (at, 1, (char)below (256));
            break;
        case 2:
            t.erase (at, 1 + below (16));
            break;
        case 3:
        {
            const auto from = below (t.size() + 1);
            const auto piece = t.substr (from, 1 + below (64));
            t.insert (below (t.size() + 1), piece);
            break;
        }
        case 4:
        case 5:
            t.insert (at, tokens[below (std::size (tokens))]);
            break;
        case 6:
        {
            // A value replaced by a hostile number.
            const auto v = t.find ("value=\"", at);
            if (v != std::string::npos)
            {
                const auto end = t.find ('"', v + 7);
                const char* numbers[] = {"inf", "nan", "-0", "1e39", "5", "-3", "abc", "", "0.5 ", "1e-400"};
                t.replace (v + 7, end == std::string::npos ? 0 : end - v - 7, numbers[below (std::size (numbers))]);
            }
            break;
        }
        case 7:
        {
            const auto& other = seeds[below (seeds.size())];
            t = t.substr (0, at) + other.substr (below (other.size() + 1));
            break;
        }
        case 8:
            t.resize (at);
            break;
        case 9:
        {
            // Deep nesting, sometimes far deeper than any parser's stack allows.
            std::string nest;
            for (size_t n = below (8) == 0 ? 200000 : below (40); n > 0; --n)
                nest += "<a>";
            t.insert (at, nest);
            break;
        }
        default:
        {
            const auto p = t.find ("<PARAM", at);
            const auto e = p == std::string::npos ? p : t.find ("/>", p);
            if (e != std::string::npos)
                t.insert (e + 2, t.substr (p, e + 2 - p));
            break;
        }
        }
    }
};

::testing::AssertionResult legal (const Sound& s)
{
    for (size_t i = 0; i < s.size(); ++i)
    {
        const auto& spec = kav::parameterTable()[i];
        if (!std::isfinite (s[i]) || s[i] < spec.min || s[i] > spec.max)
            return ::testing::AssertionFailure() << "\"" << spec.id << "\" is " << s[i];
    }
    return ::testing::AssertionSuccess();
}

std::string shown (const std::string& input) { return ::testing::PrintToString (input.substr (0, 400)); }

bool startsWithByteOrderMark (const std::string& t)
{
    return t.rfind ("\xEF\xBB\xBF", 0) == 0 || t.rfind ("\xFF\xFE", 0) == 0 || t.rfind ("\xFE\xFF", 0) == 0;
}

// Text that may hold a value that is not finite: NaN or an infinity by name, or a number with an exponent.
bool mayHoldNonFinite (const std::string& text)
{
    auto lower = text;
    std::transform (lower.begin(), lower.end(), lower.begin(), [] (unsigned char c) { return (char)std::tolower (c); });
    if (lower.find ("nan") != std::string::npos || lower.find ("inf") != std::string::npos)
        return true;
    for (size_t i = 1; i < lower.size(); ++i)
        if (lower[i] == 'e' && std::isdigit ((unsigned char)lower[i - 1]))
            return true;
    return false;
}

// Mutated sounds go to the file loader and, in the host's container, to the state restore: neither
// may crash, both must come to the same sound, and a refused file must leave the sound untouched.
TEST (LoaderFuzz, MutatedSoundsNeverCrashNorHalfApply)
{
    const char* requested = std::getenv ("KAV_FUZZ_ITERATIONS");
    const int iterations = requested != nullptr ? std::atoi (requested) : 3000;

    const auto seeds = seedSounds();
    Mutator mutator (seeds);
    KaveluneProcessor viaFile, viaHost, raw;
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kav_fuzz_" + juce::Uuid().toString() + ".kavelune");
    int loaded = 0;

    for (int i = 0; i < iterations; ++i)
    {
        if (i % 101 == 0)
        {
            viaFile.loadFactoryPreset (i % 96, false);
            viaHost.loadFactoryPreset (i % 96, false);
        }
        const auto input = mutator.next();
        const auto before = soundOf (viaFile);
        ASSERT_EQ (before, soundOf (viaHost));

        ASSERT_TRUE (file.replaceWithData (input.data(), input.size()));
        const bool ok = viaFile.loadPatchFile (file);
        const auto blob = blobOf (input);
        viaHost.setStateInformation (blob.getData(), (int)blob.getSize());

        const auto afterFile = soundOf (viaFile);
        ASSERT_TRUE (legal (afterFile)) << shown (input);
        if (!ok)
        {
            ASSERT_EQ (afterFile, before) << shown (input);
        }
        loaded += ok ? 1 : 0;

        // A file may carry a byte-order mark that the host's container never has.
        if (startsWithByteOrderMark (input))
        {
            viaHost.restorePatch (viaFile.parameters.copyState(), false);
        }
        else if (soundOf (viaHost) != afterFile)
        {
            // Only a value that is not finite parts the two: a file holding one is refused, a project reopens
            // with that parameter at its default.
            ASSERT_FALSE (ok) << shown (input);
            ASSERT_TRUE (mayHoldNonFinite (input)) << shown (input);
            viaHost.restorePatch (viaFile.parameters.copyState(), false);
        }

        // The container itself damaged: never a crash, never an illegal value.
        auto damaged = blob;
        damaged[mutator.below (std::min<size_t> (damaged.getSize(), 12))] = (char)mutator.below (256);
        raw.setStateInformation (damaged.getData(), (int)(1 + mutator.below (damaged.getSize())));
        ASSERT_TRUE (legal (soundOf (raw)));
    }
    file.deleteFile();

    // The run means little if every input was refused, or none.
    EXPECT_GT (loaded, 0);
    EXPECT_LT (loaded, iterations);
}
} // namespace
