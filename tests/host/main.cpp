#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // The framework's LV2 host always scans ~/.lv2, where an installed copy of the instrument would shadow
    // the bundle under test; a home of our own keeps the build's bundle the only one.
    setenv ("HOME", KAV_HOST_TEST_HOME, 1);

    // A host is a standalone application, and only for one does the framework ready Xlib for threads and
    // install its X error handlers, which hosted editors need. No application object is ever created.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    // Hosting and the hosted editors need the framework's message machinery on this thread.
    juce::ScopedJuceInitialiser_GUI framework;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
