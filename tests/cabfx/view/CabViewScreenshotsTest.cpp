// The cabinet view as the product shows it, for review by eye: the Cab page's picture with the
// transparent view at the display's place, and the view drawing its own speakers at 100 % and
// 200 %. Pixel probes fail a page whose microphones or speakers went missing. The running
// application's Cab page gives cabview.png (EditorAppScreenshots); this one is
// cabview-snapshot.png.
#include "controls/layout/ProductLayout.h"
#include "editor/PluginPanels.h"
#include "processor/BrimtorProcessor.h"
#include "product/CabDisplay.h"
#include "tests/cabfx/view/CabViewTestSupport.h"
#include "tests/common/Screenshots.h"

#include <gtest/gtest.h>

using namespace cabviewtest;

namespace
{
constexpr int pageWidth = 960, pageHeight = 312, gap = 16;

const cmn::layout::Row& cabinetDisplayRow()
{
    for (const auto& row : cmn::layout::productLayout())
        if (row.kind == cmn::layout::Kind::cabinetDisplay)
            return row;
    throw std::logic_error ("no cabinet display in the layout");
}

int pixelsDiffering (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return n;
}

void setMic (BrimtorProcessor& p, const char* micId, int bankId, const char* distanceId, float distance,
             const char* positionId, float position)
{
    auto& tree = p.getParameterTree();
    for (auto [id, value] : { std::pair<const char*, float> { micId, (float) p.irMicToMicIndex (bankId) },
                              { distanceId, distance }, { positionId, position } })
    {
        auto* param = tree.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }
}
} // namespace

TEST (CabViewScreenshots, CabPageAndOwnSpeakers)
{
    BrimtorProcessor processor;
    setMic (processor, "cab_mic1", 7, "cab_mic1_distance", 20.0f, "cab_position1", 70.0f);
    setMic (processor, "cab_mic2", 15, "cab_distance2", 85.0f, "cab_position2", 25.0f);

    // The Cab page at 100 %: its picture, the display at its printed place.
    juce::Image background (juce::Image::ARGB, pageWidth, pageHeight, true);
    {
        juce::Graphics g (background);
        g.fillAll (juce::Colour (0xff202020));
        const auto picture = cmn::loadEmbeddedImage (cmn::layout::res::pageCab);
        if (picture.isValid())
            g.drawImage (picture, juce::Rectangle<float> ((float) pageWidth, (float) pageHeight));
    }
    const auto& f = cabinetDisplayRow().unitPage;
    const auto place = cmn::PluginControlPanel::placeRelative (juce::Rectangle<double> (f.x, f.y, f.w, f.h), pageWidth, pageHeight);
    cmn::RackEditor::CabDisplay display (&processor, std::make_unique<cmn::ControlImageStrip> (45, juce::Rectangle<double> (f.x, f.y, f.w, f.h),
                                                                                               juce::Rectangle<int> (0, 0, 24, 24)));
    display.setBounds (place);
    auto* view = display.installViewFor (&processor);
    ASSERT_NE (view, nullptr);
    settle();

    auto cabPage = background.createCopy();
    {
        juce::Graphics g (cabPage);
        g.setOrigin (place.getPosition());
        display.paintEntireComponent (g, false);
    }

    // The view with its own speakers (opaque, as built), at 100 % and at 200 %.
    ircab::IrCabView own (processor.getCabinet());
    own.setBounds (0, 0, 480, 200);
    settle();
    const auto ownAt100 = own.createComponentSnapshot (own.getLocalBounds(), true, 1.0f);
    const auto ownAt200 = own.createComponentSnapshot (own.getLocalBounds(), true, 2.0f);

    // Rows: the Cab page, the view at 200 %, the view at 100 %.
    const auto row2 = pageHeight + gap, row3 = row2 + ownAt200.getHeight() + gap;
    juce::Image page (juce::Image::ARGB, pageWidth, row3 + ownAt100.getHeight(), true);
    {
        juce::Graphics g (page);
        g.fillAll (juce::Colour (0xff101010));
        g.drawImageAt (cabPage, 0, 0);
        g.drawImageAt (ownAt200, 0, row2);
        g.drawImageAt (ownAt100, 0, row3);
    }
    testutil::saveScreenshot (page, "cabview-snapshot.png");

    // Each microphone is drawn inside its component; the transparent view adds nothing else.
    auto masked = cabPage.createCopy();
    for (auto* pane : { view->getLeftPane(), view->getRightPane() })
    {
        const auto mic = pane->getMicComp().getBounds() + pane->getPosition() + place.getPosition();
        EXPECT_GT (pixelsDiffering (cabPage, background, mic), mic.getWidth() * mic.getHeight() / 8) << mic.toString();
        juce::Graphics g (masked);
        g.drawImageAt (background.getClippedImage (mic), mic.getX(), mic.getY());
    }
    EXPECT_EQ (pixelsDiffering (masked, background, place), 0) << "the view drew outside its microphones";

    // Own speakers: grey panes, a speaker in each, the divider between them lighter than the fill.
    const auto fill = juce::Colour (0xff555555);
    EXPECT_EQ (ownAt100.getPixelAt (2, 2), fill);
    EXPECT_EQ (ownAt100.getPixelAt (477, 197), fill);
    const auto leftSpeaker = own.getLeftPane()->getSpeakerArea();
    EXPECT_NE (ownAt100.getPixelAt (leftSpeaker.getCentreX(), leftSpeaker.getCentreY()), fill);
    EXPECT_GT (ownAt100.getPixelAt (240, 3).getBrightness(), fill.getBrightness());
    EXPECT_GT (ownAt200.getPixelAt (480, 6).getBrightness(), fill.getBrightness());
    EXPECT_EQ (ownAt200.getBounds(), juce::Rectangle<int> (960, 400));
}
