#include <gtest/gtest.h>
#include "look/themes/ThemeColours.h"

TEST (Smoke, FallbackThemeNames)
{
    EXPECT_EQ (cmn::defaultThemeNames()[0], juce::String ("Default"));
}
