#include "plugin/MidiLearn.h"
#include "plugin/Parameters.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using kav::ControllerBindings;
using Bindings = std::vector<std::pair<int, int>>;

int row (const char* id) { return kav::parameterIndex (id); }

TEST (ControllerBindings, FixedControllersAndUnautomatableParametersCannotBeLearned)
{
    for (int cc = -1; cc <= 128; ++cc)
    {
        const bool fixed = cc == 1 || cc == 64 || cc >= 120 || cc < 0;
        EXPECT_EQ (ControllerBindings::learnable (cc), !fixed) << cc;
    }

    ControllerBindings b;
    b.bind (1, row ("alien"));
    b.bind (121, row ("alien"));
    b.bind (20, row ("factory"));
    b.bind (21, row ("g3"));
    b.bind (22, -1);
    b.bind (23, kav::numParameters);
    EXPECT_EQ (b.list(), Bindings{});
    b.learn (row ("g0"));
    EXPECT_EQ (b.learning(), -1);
}

TEST (ControllerBindings, OneControllerDrivesOneParameterAndLearningAgainMovesIt)
{
    ControllerBindings b;
    const int alien = row ("alien"), matter = row ("matter");
    b.bind (74, alien);
    b.bind (74, matter); // the controller moves to another parameter
    EXPECT_EQ (b.list(), (Bindings{{74, matter}}));
    b.bind (71, alien);
    b.bind (10, matter); // the parameter moves to another controller
    EXPECT_EQ (b.list(), (Bindings{{10, matter}, {71, alien}}));
    EXPECT_EQ (b.controllerOf (alien), 71);
    EXPECT_EQ (b.parameterOf (71), alien);

    b.forgetParameter (alien);
    EXPECT_EQ (b.list(), (Bindings{{10, matter}}));
    b.forgetAll();
    EXPECT_EQ (b.list(), Bindings{});
    EXPECT_EQ (b.controllerOf (matter), -1);
}

TEST (ControllerBindings, TheNextLearnableControllerCompletesALearn)
{
    ControllerBindings b;
    const int bloom = row ("bloom");
    EXPECT_EQ (b.controllerArrived (74), -1);

    b.learn (bloom);
    EXPECT_EQ (b.learning(), bloom);
    EXPECT_EQ (b.controllerArrived (1), -1) << "the mod wheel keeps its meaning";
    EXPECT_EQ (b.controllerArrived (123), -1);
    EXPECT_EQ (b.learning(), bloom);
    EXPECT_EQ (b.controllerArrived (74), bloom);
    EXPECT_EQ (b.learning(), -1);
    EXPECT_EQ (b.controllerArrived (74), bloom);

    // A cancelled learn binds nothing.
    b.learn (row ("space"));
    b.learn (-1);
    EXPECT_EQ (b.controllerArrived (75), -1);
    EXPECT_EQ (b.list(), (Bindings{{74, bloom}}));
}

TEST (ControllerBindings, AControllerSpansTheWholeRangeAndSteppedParametersLandOnAStep)
{
    const auto& table = kav::parameterTable();
    const struct
    {
        const char* id;
        int value;
        float plain;
    } cases[] = {
        {"alien", 0, 0.0f},      {"alien", 127, 1.0f}, {"alien", 64, 64.0f / 127.0f},
        {"tempo", 127, 220.0f},  {"tempo", 0, 70.0f},  {"chord", 127, 3.0f},
        {"chord", 21, 0.0f},     {"chord", 22, 1.0f},  {"chord", 64, 2.0f},
        {"seed", 127, 65535.0f}, {"seed", 0, 1.0f},    {"alien", 300, 1.0f},
        {"alien", -5, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (kav::controllerValue (table[(size_t)row (c.id)], c.value), c.plain) << c.id << " " << c.value;
}

TEST (PendingParameterValues, TheLastValueOfEachParameterIsTakenOnce)
{
    kav::PendingParameterValues pending;
    float v = -1.0f;
    EXPECT_FALSE (pending.take (3, v));
    pending.set (3, 0.25f);
    pending.set (3, 0.75f);
    pending.set (5, 0.5f);
    pending.set (kav::numParameters, 0.5f);
    ASSERT_TRUE (pending.take (3, v));
    EXPECT_EQ (v, 0.75f);
    EXPECT_FALSE (pending.take (3, v));
    ASSERT_TRUE (pending.take (5, v));
    EXPECT_EQ (v, 0.5f);
}
} // namespace
