// A stored "global_scale" too large for the screen: the real executable opens its window inside
// the display, at the largest scale that fits, and says so once.
#include "tests/common/AppProcess.h"
#include "tests/common/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// The two bounds checks work as a pair: the window must lie within the display's user area, yet be
// wider than 960, its width at scale 1. A fall back to scale 1 would therefore fail just as a
// window that is too large would.
TEST (GlobalScaleFit, AScaleTooLargeForTheScreenIsLoweredUntilTheWindowFits)
{
    // The config goes into this home before the process starts, and the process gets the same
    // home, so it meets scale 4 at its first start.
    testutil::ScopedFreshHome home;
    const auto config = home.getHome().getChildFile ("Velunor/Velunor-Brimtor_plugin.config");
    ASSERT_TRUE (config.create().wasOk());
    ASSERT_TRUE (config.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GlobalSettings global_scale=\"4\">"
                                         "<RecentPaths/><Colours/><ActiveThemes first=\"Default\" second=\"Dark\"/></GlobalSettings>"));

    testutil::AppProcess app (BRIMTOR_APP_EXECUTABLE, home.getHome(), "scaled");
    const auto window = testutil::waitForOneShownWindow ("Velunor-Brimtor");
    ASSERT_TRUE (window.has_value()) << app.stderrLines().joinIntoString ("\n");

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    EXPECT_TRUE (display->userArea.contains (window->bounds)) << window->bounds.toString() << " on " << display->userArea.toString();
    EXPECT_GT (window->bounds.getWidth(), 960) << "lowered only as far as needed: still above scale 1 on this screen";

    // The process has ended before its lines are counted and the config is read, so a second
    // message or a rewritten setting during the quit is caught too.
    app.terminate();
    ASSERT_TRUE (app.waitForExit (20000).has_value());

    juce::StringArray scaleLines;
    for (const auto& line : app.stderrLines())
        if (line.contains ("scale"))
            scaleLines.add (line);
    ASSERT_EQ (scaleLines.size(), 1) << app.stderrLines().joinIntoString ("\n");
    EXPECT_TRUE (scaleLines[0].contains ("does not fit the screen at scale 4")) << scaleLines[0];
    EXPECT_TRUE (config.loadFileAsString().contains ("global_scale=\"4\"")) << "the stored setting is the user's: kept";
}
