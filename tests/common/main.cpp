#include "tests/common/ScopedDataHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // Processors and components expect the framework's message machinery to exist.
    juce::ScopedJuceInitialiser_GUI framework;
    // The player's own sounds, if any, stay out of the lists, counts and pictures the tests expect, and no test
    // writes into the player's folder.
    test::ScopedDataHome noOwnSounds;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
