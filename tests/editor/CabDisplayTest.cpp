// The cabinet view inside the product: the rack processor's cabinet, its parameters and the
// display control that hosts the view.
#include "controls/ImageResampler.h"
#include "processor/BrimtorProcessor.h"
#include "product/CabDisplay.h"
#include "tests/cabfx/view/CabViewTestSupport.h"

#include <gtest/gtest.h>

using namespace cabviewtest;
using cmn::RackEditor;

namespace
{
std::unique_ptr<cmn::ControlImageStrip> placeholderStrip()
{
    return std::make_unique<cmn::ControlImageStrip> (45, juce::Rectangle<double> (0.3, 0.45, 0.4, 0.52), juce::Rectangle<int> (0, 0, 24, 24));
}

float parameterValue (BrimtorProcessor& p, const char* id)
{
    auto* param = p.getParameterTree().getParameter (id);
    return param->convertFrom0to1 (param->getValue());
}

/** The product's processor with its cabinet shown in a display the size of the Cab page's. */
struct ProductRig
{
    ProductRig()
    {
        display.setBounds (0, 0, productWidth, productHeight);
        view = display.installViewFor (&processor);
        settle();
    }

    void selectMic (const char* id, int bankId)
    {
        auto* param = processor.getParameterTree().getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 ((float) processor.irMicToMicIndex (bankId)));
        settle();
    }

    BrimtorProcessor processor;
    RackEditor::CabDisplay display { &processor, placeholderStrip() };
    ircab::IrCabView* view = nullptr;
};
} // namespace

TEST (CabDisplay, HoldsOneTransparentViewOfTheRacksCabinet)
{
    ProductRig rig;
    ASSERT_NE (rig.view, nullptr);
    EXPECT_EQ (rig.view->getFilter(), rig.processor.getCabinet());
    EXPECT_FALSE (rig.view->isOpaque());
    EXPECT_TRUE (rig.view->isVisible());
    EXPECT_EQ (rig.view->getParentComponent(), &rig.display);
    EXPECT_EQ (rig.view->getBounds(), rig.display.getLocalBounds());
    ASSERT_NE (rig.view->getRightPane(), nullptr);
    // Transparent: the microphone spans a sixth of the pane, not a quarter of a speaker picture.
    EXPECT_EQ (rig.view->getLeftPane()->getMicComp().getWidth(), (productWidth / 2) / 6);

    rig.display.setSize (200, 100);
    EXPECT_EQ (rig.view->getBounds(), juce::Rectangle<int> (200, 100));

    // A second view replaces and deletes the first; a processor without a cabinet changes nothing.
    juce::Component::SafePointer<ircab::IrCabView> first (rig.view);
    auto* second = rig.display.installViewFor (&rig.processor);
    EXPECT_EQ (first.getComponent(), nullptr);
    EXPECT_EQ (rig.display.getNumChildComponents(), 1);
    EXPECT_EQ (rig.display.installViewFor (nullptr), second);
    rig.display.setView (nullptr);
    EXPECT_EQ (rig.display.getView(), nullptr);
    EXPECT_EQ (rig.display.getNumChildComponents(), 0);

    // An opaque view that already has the display's size is laid out again as a transparent one.
    auto own = std::make_unique<ircab::IrCabView> (rig.processor.getCabinet());
    own->setBounds (rig.display.getLocalBounds());
    const auto opaqueMicWidth = own->getLeftPane()->getMicComp().getWidth();
    rig.display.setView (std::move (own));
    EXPECT_NE (rig.display.getView()->getLeftPane()->getMicComp().getWidth(), opaqueMicWidth);
    EXPECT_EQ (rig.display.getView()->getLeftPane()->getMicComp().getWidth(), 100 / 6);
}

TEST (CabDisplay, ChannelCoverDimsFaintlyAndTakesClicks)
{
    RackEditor::CabChannelDisabler cover (nullptr, placeholderStrip());
    cover.setOpaque (false);
    cover.setBounds (0, 0, 40, 20);
    juce::Image canvas (juce::Image::ARGB, 40, 20, true);
    {
        juce::Graphics g (canvas);
        g.fillAll (juce::Colours::white);
        cover.paintEntireComponent (g, false);
    }
    EXPECT_EQ (canvas.getPixelAt (20, 10).getRed(), 255 - 13); // 0x0d black over white
    EXPECT_GT (canvas.getPixelAt (0, 0).getRed(), canvas.getPixelAt (20, 10).getRed()); // rounded corner
    bool clicksSelf = false, clicksChildren = false;
    cover.getInterceptsMouseClicks (clicksSelf, clicksChildren);
    EXPECT_TRUE (clicksSelf);
}

TEST (IrCabViewDrag, MovesTheRackParametersButNotItsOwnPane)
{
    struct Case
    {
        int mic;
        const char* distanceId;
        const char* positionId;
        int outwards; // the x direction that raises the position
    };
    for (const auto& c : { Case { 0, "cab_mic1_distance", "cab_position1", -1 }, Case { 1, "cab_distance2", "cab_position2", 1 } })
    {
        SCOPED_TRACE (c.distanceId);
        ProductRig rig;
        auto* cabinet = rig.processor.getCabinet();
        RecordingListener others;
        cabinet->addListener (&others);

        auto& pane = c.mic == 0 ? *rig.view->getLeftPane() : *rig.view->getRightPane();
        auto& comp = pane.getMicComp();
        const auto startDistance = cabinet->getDistance (c.mic), startPosition = cabinet->getPosition (c.mic);
        {
            Drag drag (comp);
            drag.by (c.outwards * 7, 5);
        }
        const auto dragged = comp.getBounds();
        settle();

        const auto distance = cabinet->getDistance (c.mic), position = cabinet->getPosition (c.mic);
        EXPECT_NE (distance, startDistance);
        EXPECT_GT (position, startPosition);
        EXPECT_FLOAT_EQ (parameterValue (rig.processor, c.distanceId), (float) distance);
        EXPECT_FLOAT_EQ (parameterValue (rig.processor, c.positionId), (float) position);
        EXPECT_EQ (others.calls, (std::vector<std::string> { "distance " + std::to_string (c.mic) + " " + std::to_string (distance),
                                                              "position " + std::to_string (c.mic) + " " + std::to_string (position) }));

        // Had the pane heard its own change, it would hold position / 100 and have moved the
        // microphone to that value's pixel; it keeps the dragged pixel's exact fraction.
        EXPECT_NE (pane.getPositionFraction() * 100.0, (double) position);
        EXPECT_EQ (comp.getBounds(), dragged);
        cabinet->removeListener (&others);
    }
}

TEST (IrCabView, MicrophoneTypeSelectsItsStripFrame)
{
    ProductRig rig;
    auto& comp = rig.view->getLeftPane()->getMicComp();
    const auto& images = rig.view->getImages();
    const auto snapshotOf = [&comp] { return comp.createComponentSnapshot (comp.getLocalBounds(), false); };

    for (int bankId : { 15, 7 })
    {
        SCOPED_TRACE (bankId);
        rig.selectMic ("cab_mic1", bankId);
        ASSERT_EQ (rig.processor.getCabinet()->getMic (0), bankId);
        const auto shot = snapshotOf();
        EXPECT_EQ (comp.getPictureMicId(), bankId);

        const auto& picture = comp.getScaledPicture();
        ASSERT_TRUE (picture.isValid());
        const auto expected = cmn::resizeImageHighQuality (images.getMicFrame (bankId), picture.getWidth(), picture.getHeight());
        const auto other = cmn::resizeImageHighQuality (images.getMicFrame (bankId == 7 ? 15 : 7), picture.getWidth(), picture.getHeight());
        ASSERT_FALSE (sameImages (expected, other)) << "the two frames should differ";
        EXPECT_TRUE (sameImages (picture, expected));
        // Drawn centred at the top of the component.
        const auto x0 = (comp.getWidth() - picture.getWidth()) / 2;
        int drawn = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                drawn += shot.getPixelAt (x0 + x, y) == picture.getPixelAt (x, y) && picture.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        EXPECT_GT (drawn, picture.getWidth() * picture.getHeight() / 10);
    }
    // The second microphone's box has its own microphone.
    rig.selectMic ("cab_mic2", 5);
    auto& right = rig.view->getRightPane()->getMicComp();
    right.createComponentSnapshot (right.getLocalBounds(), false);
    snapshotOf();
    EXPECT_EQ (right.getPictureMicId(), 5);
    EXPECT_EQ (comp.getPictureMicId(), 7);
}
