/*
 * Draws the editor's panels and supplies helpers that decode embedded pictures. A control panel
 * takes half its picture's size when it is built; resized() then places the controls by their
 * fractions, and paint() picks between the editor's own drawing, a plain colour, the full picture
 * and a prescaled copy. The full picture may be dropped and decoded again between paints, so the
 * drawing code reaches it through fullBackground(). The mouse handlers share one timer that turns
 * a long touch into the context menu.
 */
#include "editor/PluginPanels.h"

#include "app/services/EmbeddedResources.h"
#include "app/services/GuardedXml.h"
#include "editor/PluginEditor.h"
#include "look/ImageStore.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <limits>

namespace cmn
{
namespace
{
// Converting an out-of-range double to int is undefined, so values are clamped first: 3e9 gives
// 2147483647. The first test is negated so that NaN, which fails the comparison, also ends at the
// minimum.
int toIntRange (double v) noexcept
{
    if (! (v > (double) std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (v >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return (int) v;
}

bool mainInputIsTouch()
{
    // Asked once and kept for the life of the process, so a later change of input device doesn't
    // alter the press handling.
    static const bool touch = juce::Desktop::getInstance().getMainMouseSource().isTouch();
    return touch;
}

std::unique_ptr<juce::Drawable> loadFrameworkDrawable (int imageId)
{
    juce::MemoryBlock block;
    if (! loadResourceBytes (imageId, block))
        return {};
    return createDrawableFromSvg (block.getData(), block.getSize());
}
} // namespace

//==============================================================================
PluginPanel::PluginPanel (PluginEditor* ownerEditor) : editor (ownerEditor) {}
PluginPanel::~PluginPanel() = default;

void PluginPanel::paint (juce::Graphics& g)
{
    g.setColour (findColour (PluginEditor::toolbarBackgroundColourId));
    g.fillRect (getLocalBounds());
}

void PluginPanel::resized()
{
    if (onResized)
        onResized (*this, getLocalBounds());
}

//==============================================================================
PluginControlPanel::PluginControlPanel (PluginEditor* ownerEditor, juce::Image background)
    : editor (ownerEditor)
{
    // Whole seconds, then the local calendar date.
    const auto now = decorationClock()();
    const juce::Time day ((now.toMilliseconds() / 1000) * 1000);
    decorationImageId = decorationImageFor (day.getMonth(), day.getDayOfMonth());
    if (decorationImageId != 0)
        decoration = loadFrameworkDrawable (decorationImageId);

    setOpaque (false);

    if (editor != nullptr && editor->getProcessor().viewMode == 0)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    // Only a valid picture sets a size: 501 x 301 pixels give 250 x 150, since 250.5 and 150.5
    // both round to their even neighbour.
    if (background.isValid())
    {
        // The sizes are kept apart from the picture because paint() still needs them after the
        // full-size picture has been let go.
        backgroundImage = background;
        backgroundWidth = background.getWidth();
        backgroundHeight = background.getHeight();
        // Halves to the nearest integer, ties to even.
        setSize ((int) std::nearbyint (backgroundWidth * imageScale), (int) std::nearbyint (backgroundHeight * imageScale));
    }
}

PluginControlPanel::~PluginControlPanel()
{
    stopTimer();
    while (! ownedControls.isEmpty())
        ownedControls.removeLast();
    decoration.reset();
}

int PluginControlPanel::decorationImageFor (int month, int dayOfMonth) noexcept
{
    if (month == 11 && dayOfMonth >= 21)
        return 64031;
    if (month == 9 && dayOfMonth >= 21)
        return 64032;
    return 0;
}

std::function<juce::Time()>& PluginControlPanel::decorationClock()
{
    static std::function<juce::Time()> clock = [] { return juce::Time::getCurrentTime(); };
    return clock;
}

juce::Rectangle<int> PluginControlPanel::placeRelative (const std::optional<juce::Rectangle<double>>& fractions, int width,
                                                        int height)
{
    if (! fractions.has_value())
        return {};

    const double w = width, h = height;
    const auto& f = *fractions;
    // Rounds outwards, so the rectangle covers the whole fractional area. With x 0.125 and width
    // 0.25 on a panel 250 wide, the edges 31.25 and 93.75 become 31 and 94, a width of 63.
    const int left = toIntRange (std::floor (f.getX() * w));
    const int top = toIntRange (std::floor (f.getY() * h));
    const int right = toIntRange (std::ceil (f.getX() * w + f.getWidth() * w));
    const int bottom = toIntRange (std::ceil (f.getY() * h + f.getHeight() * h));
    return { left, top, right - left, bottom - top };
}

std::optional<juce::Rectangle<double>> PluginControlPanel::fractionsOf (const ParamControlBase& control)
{
    if (auto* strip = control.getStrip())
        return strip->relativeBounds;
    return std::nullopt;
}

void PluginControlPanel::resized()
{
    for (auto* control : ownedControls)
        control->setBounds (placeRelative (fractionsOf (*control), getWidth(), getHeight()));
}

void PluginControlPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();

    if (editor != nullptr && editor->paintCtrlPanelBackground && editor->paintCtrlPanelBackground (g, bounds))
    {
        // The editor draws a picture of its own over the whole panel: the full-size one here
        // is not needed while it does.
        releaseFullBackground();
        return;
    }

    if (backgroundWidth <= 0 || backgroundHeight <= 0)
    {
        g.fillAll (juce::Colour (0xff17212b));
        return;
    }

    if (g.getClipBounds().isEmpty() || bounds.isEmpty())
        return;

    // The root of the determinant is the transform's mean scale: 1.5 in both directions gives
    // 2.25, hence 1.5. It decides between the two drawing routes, with exactly 1 going to the
    // prescaled one.
    const float s = std::sqrt (std::abs (getTransform().getDeterminant()));

    if (s > 1.0f)
    {
        // Enlarged: the full-resolution picture with the context's best resampling.
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (fullBackground(),
                                juce::AffineTransform::scale ((float) bounds.getWidth() / (float) backgroundWidth,
                                                              (float) bounds.getHeight() / (float) backgroundHeight));
        return;
    }

    // Shrunk: a copy resampled once per size, drawn at its own size; the full-size picture is
    // let go once the copy exists (a new size decodes it again).
    if (! scaledBackground.isValid() || scaledBackground.getWidth() != bounds.getWidth()
        || scaledBackground.getHeight() != bounds.getHeight())
    {
        // The copy depends on the panel's local size alone, so changing the view scale without
        // going above 1 reuses it.
        scaledBackground = resizeImageHighQuality (fullBackground(), bounds.getWidth(), bounds.getHeight());
        ++scaledBackgroundBuilds;
        releaseFullBackground();
    }

    if (scaledBackground.isValid())
        g.drawImageAt (scaledBackground, 0, 0);
}

const juce::Image& PluginControlPanel::fullBackground()
{
    if (! backgroundImage.isValid() && reloadBackground)
        backgroundImage = reloadBackground();
    return backgroundImage;
}

void PluginControlPanel::releaseFullBackground()
{
    // Dropping the picture without a way to decode it again would lose it for good.
    if (reloadBackground)
        backgroundImage = {};
}

void PluginControlPanel::paintDecoration (juce::Graphics& g)
{
    if (decoration != nullptr)
        decoration->drawWithin (g, juce::Rectangle<float> ((float) getWidth() - 42.0f, 2.0f, 40.0f, 40.0f),
                                juce::RectanglePlacement::stretchToFit, 1.0f);
}

void PluginControlPanel::mouseDown (const juce::MouseEvent& e)
{
    toFront (true);
    // The drag works on the panel's centre on screen as it was at the press; mouseDrag() adds the
    // total offset to it, so small steps cannot accumulate errors.
    dragStartPosition = localPointToGlobal (juce::Point<int> (getWidth() / 2, getHeight() / 2));

    // Touch has no right button, so a 750 ms hold takes its place; mouseDrag() and mouseUp() can
    // cancel the hold.
    if (mainInputIsTouch())
        startTimer (750);
    else if (e.mods.isPopupMenu())
        showContextMenu();
}

void PluginControlPanel::mouseDrag (const juce::MouseEvent& e)
{
    // Small finger movements are tolerated: an offset of (2, 5) is 5.39 long, rounds to 5 and
    // keeps the hold, while (4, 4) rounds to 6 and cancels it.
    if (mainInputIsTouch() && juce::roundToInt (e.getOffsetFromDragStart().toFloat().getDistanceFromOrigin()) > 5)
        stopTimer();

    if (e.mods.isPopupMenu())
        return;

    if (editor != nullptr)
        editor->moveCtrlPanel (dragStartPosition + e.getOffsetFromDragStart());
}

void PluginControlPanel::mouseUp (const juce::MouseEvent&)
{
    if (mainInputIsTouch())
    {
        stopTimer();
        // The callback captures nothing, so it may run after the panel has been deleted.
        juce::Timer::callAfterDelay (250, [] { juce::PopupMenu::dismissAllActiveMenus(); });
    }
}

void PluginControlPanel::timerCallback()
{
    // JUCE timers repeat, so without this the menu would be asked for again every 750 ms.
    stopTimer();
    showContextMenu();
}

//==============================================================================
juce::Image loadEmbeddedImage (int resourceId)
{
    if (resourceId < 0)
        return {};

    juce::MemoryBlock block;
    if (! loadResourceBytes (resourceId, block) || block.isEmpty())
        return {};

    // The stored bytes were copied into the block: their pages need not stay resident.
    releaseEmbeddedResourcePages();

    // The stream reads straight from block without copying it, so block must outlive the decoding.
    juce::MemoryInputStream stream (block, false);
    if (auto* format = juce::ImageFileFormat::findImageFormatForStream (stream))
    {
        stream.setPosition (0);
        return format->decodeImage (stream);
    }
    return {};
}

std::unique_ptr<juce::Drawable> createDrawableFromSvg (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    auto svg = GuardedXml::parse (data, numBytes);
    if (svg == nullptr || ! svg->getTagName().equalsIgnoreCase ("svg"))
        return {};
    return juce::Drawable::createFromSVG (*svg);
}

std::unique_ptr<juce::DrawableButton> makeDrawableButton (int imageId, juce::Colour normal, juce::Colour over,
                                                          juce::Colour down, juce::Colour disabled, juce::Colour normalOn)
{
    auto button = std::make_unique<juce::DrawableButton> (juce::String(), juce::DrawableButton::ImageFitted);
    // The images have no focused state: after a click, Return would press it again unseen.
    button->setWantsKeyboardFocus (false);

    if (auto drawable = loadFrameworkDrawable (imageId))
    {
        const juce::Colour black (0xff000000);
        // Copies are taken before any recolouring: once black has been replaced in the source, a
        // later copy would have no black left to find.
        auto overImage = drawable->createCopy();
        auto downImage = drawable->createCopy();
        auto disabledImage = drawable->createCopy();
        auto onImage = drawable->createCopy();
        drawable->replaceColour (black, normal);
        overImage->replaceColour (black, over);
        downImage->replaceColour (black, down);
        disabledImage->replaceColour (black, disabled);
        onImage->replaceColour (black, normalOn);
        button->setImages (drawable.get(), overImage.get(), downImage.get(), disabledImage.get(), onImage.get());
    }

    return button;
}
} // namespace cmn
