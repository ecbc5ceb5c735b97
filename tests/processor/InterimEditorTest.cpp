/*
 * The test renders the processor's editor to an image and compares its top 40 pixels with a title
 * strip drawn here from the theme table and the Inter font. It also follows the shared look, which
 * must be the default while the editor exists and gone once it is destroyed.
 */
#include "app/services/SettingsFile.h"
#include "look/Fonts.h"
#include "look/VnLook.h"
#include "look/themes/ThemeColours.h"
#include "processor/BrimtorProcessor.h"
#include "tests/common/TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
juce::Colour tableColour (int id)
{
    // The table keeps colours as hexadecimal ARGB text, and entry 0 is the Default theme's. The id
    // must be in the table, as the lookup result is dereferenced unchecked.
    return juce::Colour (static_cast<juce::uint32> (juce::String (cmn::findColourDefinition (id)->defaultArgb[0]).getHexValue32()));
}

// The title strip as the editor should draw it, with the given font.
juce::Image referenceStrip (const juce::String& title, const juce::Font& font, int width)
{
    juce::Image image (juce::Image::RGB, width, 40, true);
    juce::Graphics g (image);
    g.fillAll (tableColour (0));
    g.setColour (tableColour (1));
    g.setFont (font);
    // The height of 40, the inset of 14 and the justification must match the editor's own drawing,
    // because the comparison allows no differing pixel.
    g.drawText (title, juce::Rectangle<int> (0, 0, width, 40).withTrimmedLeft (14), juce::Justification::centredLeft);
    return image;
}

// Walks the first image's area, so both images should have the same size.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return differing;
}
} // namespace

TEST (InterimEditor, DrawsInInterWithTheDefaultThemesColours)
{
    cmn::SettingsFile::setScaleApplier ([] (float) {});
    BrimtorProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (cmn::getDefaultLook(), nullptr);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), cmn::getDefaultLook());

    // At scale 1.0 one image pixel is one component unit, as in the reference strip.
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto strip = snapshot.getClippedImage ({ 0, 0, snapshot.getWidth(), 40 });

    // Probes: the strip's corner and the area below it carry the Default theme's colours.
    EXPECT_EQ (snapshot.getPixelAt (2, 2), tableColour (0));
    EXPECT_EQ (snapshot.getPixelAt (snapshot.getWidth() - 3, 20), tableColour (0));

    // The title is exactly the Inter Regular rendering, and not the system face's.
    const auto& fonts = cmn::getDefaultLook()->getFonts();
    const auto title = processor.getName();
    const auto inInter = referenceStrip (title, fonts.getFont (cmn::Fonts::interRegular, 16.0f), snapshot.getWidth());
    const auto inSystemFace = referenceStrip (title, juce::Font ("DejaVu Sans", 16.0f, juce::Font::plain), snapshot.getWidth());
    // If both fonts resolved to the same face, the exact match below would prove nothing about
    // which one the editor used.
    ASSERT_GT (differingPixels (inInter, inSystemFace), 50) << "the probe must tell the faces apart";
    EXPECT_EQ (differingPixels (strip, inInter), 0);

    // The fonts reference belongs to the look, so it must not be used from here on.
    editor.reset();
    EXPECT_EQ (cmn::getDefaultLook(), nullptr) << "the editor's share was the last";
    EXPECT_EQ (dynamic_cast<cmn::VnLook*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    cmn::SettingsFile::setScaleApplier (nullptr);
}
