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

TEST (LearnedValues, PlayUntilHandedOnAndTheLastValueIsTakenOnce)
{
    kav::LearnedValues values;
    std::vector<std::pair<int, float>> played;
    const auto play = [&]
    {
        played.clear();
        values.playPending ([&] (int p, float plain) { played.emplace_back (p, plain); });
        return played;
    };
    using Played = std::vector<std::pair<int, float>>;

    float v = -1.0f;
    EXPECT_FALSE (values.take (3, v));
    values.set (3, 0.25f, 25.0f);
    values.set (3, 0.75f, 75.0f);
    values.set (5, 0.5f, 50.0f);
    EXPECT_EQ (play(), (Played{{3, 75.0f}, {5, 50.0f}}));

    ASSERT_TRUE (values.take (3, v));
    EXPECT_EQ (v, 0.75f);
    EXPECT_FALSE (values.take (3, v));
    values.handedOnTaken (3);
    EXPECT_EQ (play(), (Played{{5, 50.0f}}));

    // A value that arrives after the take plays on until it is handed on too.
    ASSERT_TRUE (values.take (5, v));
    values.set (5, 0.125f, 12.5f);
    values.handedOnTaken (5);
    EXPECT_EQ (play(), (Played{{5, 12.5f}}));
    ASSERT_TRUE (values.take (5, v));
    EXPECT_EQ (v, 0.125f);
    values.handedOnTaken (5);
    EXPECT_EQ (play(), Played{});

    values.set (7, 1.0f, 1.0f);
    values.clear();
    EXPECT_EQ (play(), Played{});
    EXPECT_FALSE (values.take (kav::numParameters, v));
}
} // namespace
