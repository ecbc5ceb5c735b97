// Test main shared by every test executable: JUCE is initialised on this thread (which becomes
// the message thread) and HOME points at a fresh temporary folder, so no test touches the real
// home folder and every test process starts as a first start.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("brimtor-test-home", {}, false);
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        result = RUN_ALL_TESTS();
    }

    if (std::getenv ("BRIMTOR_KEEP_TEST_HOME") == nullptr)
        home.deleteRecursively();

    return result;
}
