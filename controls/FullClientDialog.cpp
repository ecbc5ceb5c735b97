/*
 * Shows a component as a modal panel over a whole editor: dims the editor, draws a shadowed frame
 * round the content, lets the user drag it, and enlarges the editor when the content would not
 * fit. showFullClientDialog creates the dialog, shows it and makes it modal; closing goes through
 * a posted command, and the modal manager deletes the dialog later. The size and flag taken from
 * the editor are kept in the dialog until its destructor gives them back or hands them to another
 * dialog still open on that editor. Message boxes are one such content, and the processor reaches
 * all of it through the registered dialog services.
 */
#include "controls/FullClientDialog.h"

#include "app/services/AppAdapter.h"
#include "controls/DialogHost.h"
#include "look/Fonts.h"
#include "processor/DialogServices.h"

#include <algorithm>
#include <cmath>

namespace cmn
{
namespace
{
// Theme colour ids ("Toolbar hover", "Popup menu outline", "Dialog background", "Panel text").
constexpr int toolbarHoverId = 4, popupMenuOutlineId = 16, dialogBackgroundId = 23, panelTextId = 32;

constexpr int frameMargin = 20;       // the panel's frame around the content, and its least x / y
constexpr int enlargeMargin = 50;     // an editor smaller than content + this grows
constexpr int dismissButtonSize = 28;

/** Round to nearest, ties to even (the default floating-point rounding mode). */
int roundHalfEven (double value) noexcept
{
    // Ties go to the even neighbour: 127.5 becomes 128, and 2.5 becomes 2.
    return static_cast<int> (std::nearbyint (value));
}

// Looks at direct children only, and also counts a dialog that is closing but not yet deleted. It
// has to be asked before the new dialog is added to the parent, or that one would be found too.
bool hasOpenDialog (const juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (dynamic_cast<FullClientDialog*> (child) != nullptr)
            return true;
    return false;
}
} // namespace

//==============================================================================
AppShapeButton::AppShapeButton (int shapeType)
    : juce::Button ({})
{
    juce::String word;
    constexpr float thickness = 0.2f;

    // Shapes are drawn in whatever units suit them, since paintButton scales the path to fit. Any
    // other type leaves both paths empty and the name blank, so only the background disc is
    // painted.
    switch (shapeType)
    {
        case 1:
            word = "minimise";
            shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, thickness);
            toggledShape = shape;
            break;

        case 2:
        {
            word = "maximise";
            shape.addLineSegment ({ 0.5f, 0.0f, 0.5f, 1.0f }, thickness);
            shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, thickness);

            // Two overlapping window frames.
            juce::Path frames;
            // An open outline from (45, 100) round to (100, 45) leaves out the corner that the
            // front frame, from (45, 45) to (145, 145), covers.
            frames.startNewSubPath (45.0f, 100.0f);
            frames.lineTo (0.0f, 100.0f);
            frames.lineTo (0.0f, 0.0f);
            frames.lineTo (100.0f, 0.0f);
            frames.lineTo (100.0f, 45.0f);
            frames.addRectangle (45.0f, 45.0f, 100.0f, 100.0f);
            juce::PathStrokeType (30.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
                .createStrokedPath (toggledShape, frames);
            break;
        }

        case 4:
            word = "close";
            shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, thickness);
            shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, thickness);
            toggledShape = shape;
            break;

        default:
            break;
    }

    setName (word);
    setTooltip (word);
}

AppShapeButton::~AppShapeButton() = default;

// Drops the pressed or hover look as soon as the click is handled, without waiting for the pointer
// to leave.
void AppShapeButton::clicked()
{
    if (getState() != buttonNormal)
        setState (buttonNormal);
    repaint();
}

void AppShapeButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto w = getWidth(), h = getHeight();

    auto background = findColour (toolbarHoverId);
    if (shouldDrawButtonAsHighlighted)
        background = background.contrasting (0.04f);
    if (! isEnabled()) // also false when a parent is disabled
        background = background.interpolatedWith (juce::Colours::black, 0.5f);

    g.setColour (background);
    // The disc is 8 pixels narrower than the button and centred in its height: for 28 by 40 it is
    // 20 wide and starts at y = (40 - 28 + 8) / 2 = 10.
    g.fillEllipse (4.0f, static_cast<float> ((h - w + 8) / 2), static_cast<float> (w - 8), static_cast<float> (w - 8));

    const auto alpha = shapeAlpha >= 1.0f ? juce::uint8 (255)
                     : shapeAlpha <= 0.0f ? juce::uint8 (0)
                                          : static_cast<juce::uint8> (juce::roundToInt (shapeAlpha * 255.0f));
    const auto iconColour = findColour (juce::TextButton::textColourOffId).withAlpha (alpha);

    // Works on a copy: the transform below changes the path, and the stored one must stay as built
    // for the next paint.
    auto icon = getToggleState() ? toggledShape : shape;
    if (icon.isEmpty())
        return;

    // The icon gets a centred square of 0.3 times the height, with 0.35 of the height above and
    // below. A 28 by 28 button has an 8.4 pixel icon at 9.8, 9.8.
    const auto side = 0.3f * static_cast<float> (h);
    const juce::Rectangle<float> square (static_cast<float> (w - h) / 2.0f + 0.35f * static_cast<float> (h),
                                         0.35f * static_cast<float> (h), side, side);
    icon.applyTransform (icon.getTransformToScaleToFit (square, true, juce::Justification::centred));
    g.setColour (iconColour);
    g.fillPath (icon);
}

//==============================================================================
FullClientDialog::FullClientDialog (juce::Component* parentComponent, const juce::String& title,
                                    juce::Component* contentComponent, const Options& options)
    : juce::Component (title),
      parent (parentComponent),
      content (contentComponent),
      dimAlpha (options.dimAlpha),
      showDismissButton (options.showDismissButton)
{
    // Amounts larger than the content could ever be mean that all of it has to stay within the
    // dialog while it is dragged.
    dragConstrainer.setMinimumOnscreenAmounts (65536, 65536, 65536, 65536);
}

FullClientDialog::~FullClientDialog()
{
    // Set before anything else, because giving up focus and hiding can call back into other code:
    // from here on the parent's key listener ignores this dialog and no other dialog picks it as
    // successor.
    destroying = true;
    // The timer's function captures this, so it must not fire during or after the teardown.
    outsideClickTimer.stopTimer();
    giveAwayKeyboardFocus();
    setVisible (false);

    auto* parentComponent = parent.get();
    if (parentComponent != nullptr)
    {
        // The listener is a member of this dialog, so the parent must forget it before it dies.
        // Leaving the child list here also keeps the later size change of the editor from reaching
        // this dialog.
        parentComponent->removeKeyListener (&parentKeys);
        parentComponent->removeChildComponent (this);
    }

    // Only while the editor lives: a dialog can outlive the editor it covered (the modal manager
    // deletes it later), and the flag is a member of that editor.
    FullClientDialog* successor = nullptr;
    // The last match wins, which is the frontmost of the dialogs that remain, as children are
    // ordered back to front.
    if (parentComponent != nullptr)
        for (auto* child : parentComponent->getChildren())
            if (auto* other = dynamic_cast<FullClientDialog*> (child); other != nullptr && ! other->destroying)
                successor = other;

    if (parentComponent != nullptr && savedDialogShowing.has_value())
    {
        auto* host = dynamic_cast<FullClientDialogHost*> (parentComponent);
        // A successor that saved no flag found the editor big enough. It inherits the value from
        // before the enlargement, and its own destructor puts that back.
        if (successor != nullptr && ! successor->savedDialogShowing.has_value() && savedEditorWidth > 0
            && savedEditorHeight > 0)
            successor->savedDialogShowing = savedDialogShowing; // the editor stays enlarged for it
        else if (host != nullptr)
            host->setDialogShowing (*savedDialogShowing);
    }

    // Positive sizes mean that this dialog enlarged the editor; otherwise both are still -1 and
    // there is nothing to give back.
    if (parentComponent != nullptr && savedEditorWidth > 0 && savedEditorHeight > 0)
    {
        if (successor != nullptr)
        {
            // A dialog that saved no size (-1) takes this one's, so the editor's size always
            // comes back when the last one closes.
            auto handOver = [] (int& theirs, int ours) { theirs = theirs > 0 ? std::min (theirs, ours) : ours; };
            // The smaller size is the one from before the first enlargement. If this dialog saved
            // 400 by 300 and grew the editor to 700 by 500, and the successor then saved 700 by
            // 500, the successor ends up with 400 by 300.
            handOver (successor->savedEditorWidth, savedEditorWidth);
            handOver (successor->savedEditorHeight, savedEditorHeight);
        }
        else
        {
            // The flag went back above, so the editor is no longer marked as enlarged when its
            // resize runs. The position stays; only the size was borrowed.
            parentComponent->setBounds (parentComponent->getX(), parentComponent->getY(), savedEditorWidth,
                                        savedEditorHeight);
            if (auto* host = dynamic_cast<FullClientDialogHost*> (parentComponent))
                host->updateCompactSize();
        }
    }

    shadowImage = {};
    framePath.clear();
    dismissButton.reset();
    content.reset();
}

// Turns a 0 to 1 opacity into an 8-bit alpha, clamped at both ends: 0.5 gives 127.5, which rounds
// to 128.
juce::uint8 FullClientDialog::veilAlphaFor (float alpha) noexcept
{
    if (alpha >= 1.0f)
        return 255;
    if (alpha <= 0.0f)
        return 0;
    return static_cast<juce::uint8> (roundHalfEven (static_cast<double> (alpha) * 255.0));
}

// Puts the dialog on screen but does not make it modal; the caller does that next. It joins the
// parent hidden and turns visible only after the editor, the dialog and the content have their
// final bounds.
void FullClientDialog::show (juce::Component& parentComponent, const Options& requested)
{
    savedEditorWidth = savedEditorHeight = -1;

    if (requested.closeOnOutsideClick)
    {
        // Outside clicks do not close the dialog until the delay has run, so a click left over
        // from opening it cannot dismiss it at once. The interval is at least 1 ms.
        closeOnOutsideClick = false;
        outsideClickTimer.fire = [this] { closeOnOutsideClick = true; };
        outsideClickTimer.startTimer (juce::jmax (1, outsideClickDelayMs));
    }

    setOpaque (false);
    parentComponent.addChildComponent (this);
    parentComponent.addKeyListener (&parentKeys);

    if (showDismissButton)
    {
        dismissButton = std::make_unique<DismissButton>();
        dismissButton->setTooltip ("Dismiss");
        dismissButton->setWantsKeyboardFocus (false);
        // The click only posts the command, so closing starts after the button's own click
        // handling has returned. The safe pointer covers a dialog that is gone by then.
        juce::Component::SafePointer<FullClientDialog> safeThis (this);
        dismissButton->onClick = [safeThis]
        {
            if (auto* d = safeThis.getComponent())
                d->postCommandMessage (closeDialogCommand);
        };
        // The content is added after the button and would otherwise lie over it.
        dismissButton->setAlwaysOnTop (true);
        dismissButton->setVisible (true);
        addChildComponent (dismissButton.get());
    }

    // Has to come before the dialog takes the parent's size below. The dialog is already a child,
    // so a size change here also reaches it through parentSizeChanged.
    enlargeEditor (parentComponent);

    content->setVisible (true);
    addAndMakeVisible (content.get());
    setBounds (0, 0, parentComponent.getWidth(), parentComponent.getHeight());
    content->setTopLeftPosition ((getWidth() - content->getWidth()) / 2, (getHeight() - content->getHeight()) / 2);
    keepContentInside();

    setAlwaysOnTop (true);
    setVisible (true);
    content->setVisible (true);
    // Only a component that is showing can take the keyboard focus, so this follows making the
    // dialog visible.
    content->grabKeyboardFocus();
    content->repaint();
}

// Grows the editor to the content plus the margin when either dimension is too small. With a fixed
// ratio the width follows from the height alone: content of 600 by 400 in a 500 by 350 editor
// gives height 450, and width 675 at ratio 1.5 or 650 without a ratio.
void FullClientDialog::enlargeEditor (juce::Component& editor)
{
    const auto w = editor.getWidth(), h = editor.getHeight();
    const auto cw = content->getWidth(), ch = content->getHeight();
    // Returning here leaves the saved sizes at -1 and the saved flag empty, which tells the
    // destructor that nothing was borrowed.
    if (w >= cw + enlargeMargin && h >= ch + enlargeMargin)
        return;

    savedEditorWidth = w;
    savedEditorHeight = h;
    const auto newHeight = std::max (h, ch + enlargeMargin);
    auto newWidth = std::max (w, cw + enlargeMargin);

    if (auto* host = dynamic_cast<FullClientDialogHost*> (&editor))
    {
        if (const auto ratio = host->getDialogAspectRatio(); ratio > 0.0)
            newWidth = roundHalfEven (static_cast<double> (newHeight) * ratio);

        // Remember the old value first, then set the flag before the bounds change, so the
        // editor's layout already sees it during the resize.
        savedDialogShowing = host->isDialogShowing();
        host->setDialogShowing (true);
    }

    editor.setBounds (editor.getX(), editor.getY(), newWidth, newHeight);
}

void FullClientDialog::recomputeFrame()
{
    if (content == nullptr)
        return;

    const auto newFrame = content->getBounds().expanded (frameMargin);
    // The shadow depends on the size alone, so moving the content keeps the rendered image and
    // only a new size discards it.
    if (newFrame.getWidth() != frame.getWidth() || newFrame.getHeight() != frame.getHeight())
        shadowImage = {};
    frame = newFrame;
}

void FullClientDialog::rebuildFramePath()
{
    framePath.clear();
    if (content == nullptr)
        return;

    // The half pixel puts the 1 pixel outline on whole pixels: for content at x = 20 the path runs
    // at 15.5 and the stroke fills 15 to 16.
    const auto b = content->getBounds().toFloat();
    framePath.addRoundedRectangle (b.getX() - 4.5f, b.getY() - 4.5f, std::max (0.0f, b.getWidth() + 9.0f),
                                   std::max (0.0f, b.getHeight() + 9.0f), 9.0f);
}

void FullClientDialog::layoutDismissButton()
{
    recomputeFrame();
    if (dismissButton == nullptr || content == nullptr)
        return;

    // Normally the button fills the content's top right corner. When the content is smaller than
    // the button, the button is centred over it instead: at 10 pixels wide, x is right - 10 - 9,
    // so it sticks out 9 pixels on each side.
    const auto c = content->getBounds();
    const auto cw = std::min (dismissButtonSize, std::max (0, c.getWidth()));
    const auto ch = std::min (dismissButtonSize, std::max (0, c.getHeight()));
    dismissButton->setBounds (c.getRight() - cw - (dismissButtonSize - cw) / 2, c.getY() - (dismissButtonSize - ch) / 2,
                              dismissButtonSize, dismissButtonSize);
}

// Limits the left and top edges only, so content too big for the dialog still shows its top left
// corner with room for the frame.
void FullClientDialog::keepContentInside()
{
    if (content == nullptr)
        return;

    const auto x = std::max (frameMargin, content->getX());
    const auto y = std::max (frameMargin, content->getY());
    // Moving the content calls childBoundsChanged, which comes back here; moving only on a real
    // difference ends that loop.
    if (x != content->getX() || y != content->getY())
        content->setTopLeftPosition (x, y);
}

void FullClientDialog::resized()
{
    if (content == nullptr)
        return;

    // Centre again only when the dialog's bounds really changed, so any other call of resized
    // leaves dragged content where the user put it.
    if (getBounds() != lastBounds)
    {
        lastBounds = getBounds();
        content->setTopLeftPosition ((getWidth() - content->getWidth()) / 2, (getHeight() - content->getHeight()) / 2);
        keepContentInside();
    }

    layoutDismissButton();
    repaint();
    rebuildFramePath();
}

// Follows the content when it is dragged or resizes itself, without centring it again. The dismiss
// button must be ignored, since this method moves it.
void FullClientDialog::childBoundsChanged (juce::Component* child)
{
    if (child == nullptr || child != content.get())
        return;

    keepContentInside();
    layoutDismissButton();
    repaint();
    rebuildFramePath();
}

// Keeps the dialog covering the whole parent; the new bounds then centre the content through
// resized.
void FullClientDialog::parentSizeChanged()
{
    if (auto* p = getParentComponent())
        setBounds (0, 0, p->getWidth(), p->getHeight());
}

void FullClientDialog::paint (juce::Graphics& g)
{
    if (dimAlpha > 0.0f)
        g.fillAll (juce::Colours::black.withAlpha (veilAlphaFor (dimAlpha)));

    if (content == nullptr)
        return;

    recomputeFrame();
    const auto cw = content->getWidth(), ch = content->getHeight();
    // The shadow is rendered once and reused until recomputeFrame discards it. Content of 300 by
    // 200 needs a 340 by 240 image: the shape reaches 10 pixels past the content on each side,
    // which leaves another 10 for the blur.
    if (shadowImage.isNull() && cw + 2 * frameMargin > 0 && ch + 2 * frameMargin > 0)
    {
        shadowImage = juce::Image (juce::Image::ARGB, cw + 2 * frameMargin, ch + 2 * frameMargin, true);
        juce::Graphics sg (shadowImage);
        juce::Path rounded;
        rounded.addRoundedRectangle (10.0f, 10.0f, static_cast<float> (cw + 20), static_cast<float> (ch + 20), 12.0f);
        juce::DropShadow (juce::Colours::black.withAlpha (juce::uint8 (0x80)), 10, { 0, 2 }).drawForPath (sg, rounded);
    }

    if (shadowImage.isValid())
    {
        g.setOpacity (1.0f);
        g.drawImageAt (shadowImage, content->getX() - frameMargin, content->getY() - frameMargin);
    }

    // The panel goes over the shadow, so only the part outside the frame path stays visible.
    g.setColour (findColour (dialogBackgroundId));
    g.fillPath (framePath);
    g.setColour (findColour (popupMenuOutlineId));
    g.strokePath (framePath, juce::PathStrokeType (1.0f));
}

// A press in the band around the content starts a drag; one farther out counts as an outside
// click. The frame is recomputed first so that the test uses the content's current place.
void FullClientDialog::mouseDown (const juce::MouseEvent& e)
{
    recomputeFrame();
    if (content != nullptr && frame.contains (e.getPosition()))
    {
        dragger.startDraggingComponent (content.get(), e.getEventRelativeTo (content.get()));
        dragging = true;
        return;
    }

    closeFromOutside();
}

void FullClientDialog::mouseDrag (const juce::MouseEvent& e)
{
    // The constrainer keeps the content within the dialog, and the move then arrives in
    // childBoundsChanged, which applies the frame margin and moves the button and the path along.
    if (dragging && content != nullptr)
        dragger.dragComponent (content.get(), e.getEventRelativeTo (content.get()), &dragConstrainer);
}

void FullClientDialog::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void FullClientDialog::mouseExit (const juce::MouseEvent&)
{
    dragging = false;
}

bool FullClientDialog::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        // Escape follows the same rule as an outside click, so it may only bring the dialog to the
        // front. The key is used up either way.
        inputAttemptWhenModal();
        return true;
    }
    return false;
}

// A closed dialog is hidden at once but lives on until the modal manager deletes it; the
// visibility test keeps it from swallowing Escape in that time.
bool FullClientDialog::ParentKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // The parent's listeners hear the newest dialog first; one that is closing passes the key on.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || dialog.destroying || ! dialog.isVisible())
        return false;
    return dialog.keyPressed (key);
}

void FullClientDialog::inputAttemptWhenModal()
{
    closeFromOutside();
}

// Closes only when the dialog has a dismiss button and outside clicks are enabled, which may still
// be waiting for the timer. In every other case the modal components come to the front, so the
// user sees what blocks the input.
void FullClientDialog::closeFromOutside()
{
    if (showDismissButton && closeOnOutsideClick)
        postCommandMessage (closeDialogCommand);
    else
        juce::ModalComponentManager::getInstance()->bringModalComponentsToFront (true);
}

void FullClientDialog::handleCommandMessage (int commandId)
{
    if (commandId != closeDialogCommand)
        return;

    // Ends the modal state with result 0 whatever closed the dialog; a message box reports its
    // button's own result separately. Hiding makes the dialog vanish now, although its deletion
    // comes later.
    exitModalState (0);
    setVisible (false);
}

// JUCE asks this before it blocks input to a component outside the modal dialog. Alert windows and
// draggable components get through in any case, the editor itself only while an outside click may
// close the dialog.
bool FullClientDialog::canModalEventBeSentToComponent (const juce::Component* target)
{
    if (target == nullptr)
        return false;
    if (showDismissButton && closeOnOutsideClick && dynamic_cast<const FullClientDialogHost*> (target) != nullptr)
        return true;
    return dynamic_cast<const juce::AlertWindow*> (target) != nullptr
        || dynamic_cast<const IDraggableComponent*> (target) != nullptr;
}

//==============================================================================
juce::WeakReference<FullClientDialog> showFullClientDialog (juce::Component* parent, const juce::String& title,
                                                            juce::Component* content, bool showDismissButton,
                                                            bool closeOnOutsideClick, float dimAlpha)
{
    // The content belongs to this function from the call on, whatever the outcome; without content
    // there is nothing to show and the reference returned is null.
    if (content == nullptr)
        return {};

    if (parent == nullptr)
    {
        // Nothing to cover: the content is ours now and goes at once.
        delete content;
        return {};
    }

    registerDialogServices();

    FullClientDialog::Options options;
    // Only the first dialog dims the editor. A second veil of 0.5 over the first would darken it
    // to about 75 percent.
    options.dimAlpha = hasOpenDialog (*parent) ? 0.0f : dimAlpha;
    options.showDismissButton = showDismissButton;
    options.closeOnOutsideClick = closeOnOutsideClick;

    auto* callback = new FullClientDialog::Callback (parent, title, content, options);
    auto& dialog = callback->dialog;
    dialog.show (*parent, options);
    // The last argument is false because the dialog is part of the callback: the modal manager
    // deletes the callback when the modal state is over, and the dialog goes with it. The weak
    // reference returned turns null at that point.
    dialog.enterModalState (true, callback, false);
    return juce::WeakReference<FullClientDialog> (&dialog);
}

//==============================================================================
FullClientDialog::MessageBox::MsgTextButton::~MsgTextButton() = default;

FullClientDialog::MessageBox::MessageBox (const juce::String& messageText,
                                          const std::vector<std::pair<juce::String, int>>& buttonPairs,
                                          const juce::String& glyphText)
    : message (messageText), glyph (glyphText), look (getSharedLook())
{
    // Must come first: the colours looked up below are resolved through this look.
    setLookAndFeel (look.get());

    juce::AttributedString text;
    text.setJustification (juce::Justification::centredTop);
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (messageText, textFont(), findColour (panelTextId));
    textLayout.createLayout (text, textWidth);

    const auto base = findColour (dialogBackgroundId);
    // Built in reverse because resized stacks the buttons from the bottom up, so the first pair
    // ends up on top. For a question, Cancel is built first and lies lowest.
    for (auto it = buttonPairs.rbegin(); it != buttonPairs.rend(); ++it)
    {
        auto* button = new MsgTextButton (it->first);
        button->setButtonText (it->first);
        button->setColour (juce::TextButton::buttonColourId, base.contrasting (0.05f));
        button->setColour (juce::TextButton::buttonOnColourId, base.contrasting (0.1f));
        button->setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (button);
        buttons.add (button);
        button->result = it->second;
        button->onClick = [this, button] { exitMessageBox (button); };
    }

    // Margins, icon band and gap take 32 + 56 + 12 = 100 of the 160, so the text area is 60 pixels
    // higher than the laid out text, which also covers the fraction lost in the cast.
    const auto height = 160 + (buttonHeight + 6) * buttons.size() + static_cast<int> (textLayout.getHeight());
    setBounds (getX(), getY(), 270, height);
    setOpaque (false);
}

juce::Font FullClientDialog::MessageBox::textFont()
{
    return getSharedFont (Fonts::interBold, 14.0f);
}

// Fills lines greedily with pieces that end after each '/'. If ten equally wide characters fit,
// "abc/defg/hij" becomes "abc/defg/" and "hij", because adding the last piece would make twelve.
juce::String FullClientDialog::MessageBox::breakIntoLines (const juce::String& unspacedText)
{
    // The layout wraps only at spaces: a long path or address would run out of the box.
    const auto font = textFont();
    const auto fits = [&font] (const juce::String& line) { return font.getStringWidthFloat (line) <= textWidth; };

    juce::StringArray lines;
    juce::String line;
    const auto addPiece = [&] (const juce::String& piece)
    {
        // An empty line takes any piece, so even a single character wider than the box is placed
        // and no empty line is written ahead of it.
        if (line.isEmpty() || fits (line + piece))
        {
            line += piece;
            return;
        }
        lines.add (line);
        line = piece;
    };

    juce::String piece;
    for (auto p = unspacedText.getCharPointer(); ! p.isEmpty(); ++p)
    {
        // A piece too long for a line on its own is cut where it reaches the edge.
        if (! piece.isEmpty() && ! fits (piece + juce::String::charToString (*p)))
        {
            addPiece (piece);
            piece.clear();
        }
        piece += juce::String::charToString (*p);
        if (*p == '/')
        {
            addPiece (piece);
            piece.clear();
        }
    }
    addPiece (piece);
    if (line.isNotEmpty())
        lines.add (line);
    return lines.joinIntoString ("\n");
}

FullClientDialog::MessageBox::~MessageBox()
{
    callback.reset(); // never called from here

    // The look must not die while a component still uses it.
    setLookAndFeel (nullptr);
    for (int i = buttons.size(); --i >= 0;)
        buttons.remove (i);
    releaseSharedLook (look);
}

// Takes ownership and deletes a callback set earlier. One that no button has fired is deleted with
// the box.
void FullClientDialog::MessageBox::setCallback (juce::ModalComponentManager::Callback* newCallback)
{
    callback.reset (newCallback);
}

void FullClientDialog::MessageBox::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto innerWidth = std::max (0, w - 32);
    // Each part takes its height from what is left, so a box that is too low gives zero heights,
    // never negative ones. At height 90, 58 remain: the band takes 56, the gap 2, and buttons and
    // text get nothing.
    auto rest = std::max (0, h - 32);

    const auto band = std::min (rest, 56);
    rest -= band;
    const auto gap = std::min (rest, 12);
    rest -= gap;
    const auto textTop = 16 + band + gap;

    auto bottom = textTop + rest;
    // Goes upwards from the bottom margin; the text gets whatever the buttons leave.
    for (auto* button : buttons)
    {
        const auto bh = std::min (rest, buttonHeight);
        button->setBounds (16, bottom - bh, innerWidth, bh);
        bottom -= bh;
        rest -= bh;
        const auto between = std::min (rest, 6);
        bottom -= between;
        rest -= between;
    }

    textArea = juce::Rectangle<int> (16, textTop, innerWidth, rest).toFloat();
}

void FullClientDialog::MessageBox::paint (juce::Graphics& g)
{
    juce::AttributedString icon;
    icon.setJustification (juce::Justification::centred);
    icon.append (glyph, getSharedFont (Fonts::iconFont, 52.0f), findColour (panelTextId));
    icon.draw (g, juce::Rectangle<int> (0, 0, getWidth(), std::min (getHeight(), 90)).toFloat());

    textLayout.draw (g, textArea);
}

// Answers in a later message, after the button's click handling is over. The box may be deleted in
// between, and the button with it, so the button pointer is used only once the weak reference has
// shown that the box is alive.
void FullClientDialog::MessageBox::exitMessageBox (MsgTextButton* button)
{
    juce::WeakReference<MessageBox> weakBox (this);
    juce::MessageManager::callAsync ([weakBox, button]
    {
        auto* box = weakBox.get();
        if (box == nullptr)
            return;

        auto* dialog = button->findParentComponentOfClass<FullClientDialog>();
        if (dialog == nullptr)
            return;

        dialog->postCommandMessage (closeDialogCommand);
        // Moving the callback out first means a second queued press finds none, so it is called at
        // most once. The local owner also keeps it alive if the box is deleted during the call.
        if (auto told = std::move (box->callback))
            told->modalStateFinished (button->result);
    });
}

//==============================================================================
namespace
{
void showBox (juce::Component* editor, const juce::String& text, juce::ModalComponentManager::Callback* callback,
              std::vector<std::pair<juce::String, int>> pairs, const char* glyph)
{
    // Owned from the first line, so the early return below deletes the callback instead of leaking
    // it.
    std::unique_ptr<juce::ModalComponentManager::Callback> owned (callback);
    if (editor == nullptr)
        return; // nothing to show over: the callback goes uncalled

    auto box = std::make_unique<FullClientDialog::MessageBox> (text, pairs, glyph);
    box->setCallback (owned.release());
    // Ownership moves along a chain: the box owns the callback, and the dialog takes the box.
    showFullClientDialog (editor, IAppAdapter::getInstance()->getProductName(), box.release(), true, false, 0.5f);
}

/** The processor's dialog services, drawn by these dialogs. */
class ControlsDialogServices : public DialogServices
{
public:
    // Returns true once the content has been handed over, and false only for null content.
    bool showDialog (juce::Component& editor, const juce::String& title, juce::Component* content,
                     bool showDismissButton, bool closeOnOutsideClick, float dimAlpha) override
    {
        if (content == nullptr)
            return false;
        showFullClientDialog (&editor, title, content, showDismissButton, closeOnOutsideClick, dimAlpha);
        return true;
    }

    void askUser (juce::Component& editor, const juce::String& question, juce::ModalComponentManager::Callback* cb,
                  const juce::String& buttonText) override
    {
        askUserBox (&editor, question, cb, buttonText);
    }

    void showMessage (juce::Component& editor, const juce::String& message, juce::ModalComponentManager::Callback* cb,
                      const juce::String& buttonText) override
    {
        showMessageBox (&editor, message, cb, buttonText);
    }
};

// Any program that links the dialogs offers them to its processor from the start.
[[maybe_unused]] const bool servicesRegistered = (registerDialogServices(), true);
} // namespace

// The callback gets 1 when the button is pressed. Closing the box with its dismiss button calls
// nothing.
void showMessageBox (juce::Component* editor, const juce::String& message,
                     juce::ModalComponentManager::Callback* callback, const juce::String& buttonText)
{
    showBox (editor, message, callback, { { buttonText, 1 } }, "G");
}

void askUserBox (juce::Component* editor, const juce::String& question,
                 juce::ModalComponentManager::Callback* callback, const juce::String& buttonText)
{
    // The callback gets 1 for the given button and 0 for Cancel. Dismissing the box is not an
    // answer: the callback is then deleted uncalled.
    showBox (editor, question, callback, { { buttonText, 1 }, { "Cancel", 0 } }, "H");
}

void registerDialogServices()
{
    // Created on the first call, so it exists even when that call comes during static
    // initialisation. Later calls register the same object again.
    static ControlsDialogServices services;
    setDialogServices (&services);
}
} // namespace cmn
