/*
 * Slides a panel in from the left or right edge of its parent, over a layer that darkens the
 * parent, and also defines a simpler right-hand panel that its close button hides. showOrHide()
 * has no effect until parentHierarchyChanged() has adopted a parent. It records the wanted state
 * in shown at once and starts the slide; changeListenerCallback() finishes by syncing the dark
 * layer, reporting and hiding. The dismiss button, a press on the dark layer, Escape and the end
 * of a swipe lead to showOrHide(). While the panel is open, a desktop-wide mouse listener feeds
 * the swipe handling.
 */
#include "editor/PluginSidePanel.h"

#include "editor/PluginPanels.h"
#include "look/Fonts.h"
#include "look/VnLook.h"

namespace cmn
{
PluginSidePanel::PluginSidePanel (const juce::String& title, int width, bool panelOnLeft, juce::Component* newContent,
                                  bool deleteContent)
    : titleLabel ("titleLabel", title), onLeft (panelOnLeft), panelWidth (width)
{
    // JUCE does not call this for a new component, so the title's font and colour are set here.
    lookAndFeelChanged();
    addAndMakeVisible (titleLabel);

    dismissButton = std::make_unique<DismissButton>();
    dismissButton->setWantsKeyboardFocus (false);
    dismissButton->setAlwaysOnTop (true);
    dismissButton->setTooltip ("Dismiss");
    dismissButton->onClick = [this] { showOrHide (false); };
    addAndMakeVisible (*dismissButton);

    setDismissAreaEnabled (true);

    // The desktop-wide mouse listener (for swiping the panel shut) is added only while the panel
    // shows: the desktop looks at the pointer ten times a second while it has one.
    juce::Desktop::getInstance().getAnimator().addChangeListener (this);

    if (newContent != nullptr)
        setContent (newContent, deleteContent);

    setOpaque (false);
    setVisible (false);
    setAlwaysOnTop (true);
    // Escape reaches keyPressed only while the panel (or a child) holds the keyboard focus.
    setWantsKeyboardFocus (true);
}

PluginSidePanel::~PluginSidePanel()
{
    // The desktop and its animator outlive the panel, so the registrations with them are undone
    // first; a running slide is dropped without moving the panel to its end.
    auto& desktop = juce::Desktop::getInstance();
    desktop.removeGlobalMouseListener (this);
    desktop.getAnimator().removeChangeListener (this);
    desktop.getAnimator().cancelAnimation (this, false);

    if (trackedParent != nullptr)
    {
        trackedParent->removeComponentListener (this);
        trackedParent->removeKeyListener (&parentKeys);
    }

    dismissArea.reset();
    dismissButton.reset();

    if (ownsContent)
        delete content;
    if (ownsHeader)
        delete header;
    content = header = nullptr;
    onMoved = nullptr;
    onShownOrHidden = nullptr;
}

//==============================================================================
juce::Rectangle<int> PluginSidePanel::targetBounds (int pw, int ph, bool forShown) const noexcept
{
    // On an 800 x 600 parent with a panelWidth of 300, a right panel is shown at x 500 and hidden
    // at x 800, a left one at 0 and -300. On a parent 200 wide the shown width shrinks to 200,
    // while the hidden rectangle keeps 300.
    if (onLeft)
        return forShown ? juce::Rectangle<int> (0, 0, juce::jmin (pw, panelWidth), ph)
                        : juce::Rectangle<int> (-panelWidth, 0, juce::jmax (panelWidth, 0), ph);

    return forShown ? juce::Rectangle<int> (pw - juce::jmin (pw, panelWidth), 0, juce::jmin (pw, panelWidth), ph)
                    : juce::Rectangle<int> (pw, 0, juce::jmax (panelWidth, 0), ph);
}

void PluginSidePanel::showOrHide (bool show)
{
    if (trackedParent == nullptr)
        return;

    shown = show;
    // A panel closed in the middle of a swipe keeps the listener, because mouseUp() has to arrive
    // to end the swipe.
    listenToDesktopMouse (shown || swiping);
    const auto target = targetBounds (trackedParent->getWidth(), trackedParent->getHeight(), shown);

    if (animated)
        juce::Desktop::getInstance().getAnimator().animateComponent (this, target, 1.0f, slideMs, true, 1.0, 0.0);
    else
        setBounds (target);

    if (shown)
    {
        // The slide runs on a proxy image, and starting it hides the panel itself. It is made
        // visible again here, at its old bounds, because a hidden component cannot take the focus.
        if (! isVisible())
            setVisible (true);
        // Every time it opens, not only when it was hidden: the press on the menu button has
        // just given the focus to the editor.
        if (isShowing() && ! hasKeyboardFocus (true))
            grabKeyboardFocus();
    }

    // Forced, because at the start of the slide the panel still lies outside the parent and the
    // overlap test would leave the layer empty.
    if (shown && dismissArea != nullptr)
        updateDismissAreaBounds (true);
}

//==============================================================================
void PluginSidePanel::setDismissAreaEnabled (bool enabled)
{
    if (! enabled)
    {
        dismissArea.reset();
        return;
    }

    auto area = std::make_unique<DismissComponent> (*this);
    area->setOpaque (false);
    area->setAlwaysOnTop (true);
    dismissArea = std::move (area);

    if (getParentComponent() != nullptr && trackedParent != nullptr)
    {
        trackedParent->addAndMakeVisible (*dismissArea);
        toFront (isShowing());
    }
}

void PluginSidePanel::updateDismissAreaBounds (bool force)
{
    if (dismissArea == nullptr)
        return;

    auto* parent = dismissArea->getParentComponent();
    if (parent == nullptr)
        return;

    const int pw = parent->getWidth(), ph = parent->getHeight();
    // Touching edges don't count as overlap: a right panel hidden at x 800 of an 800-wide parent
    // gives 800 < 800, which is false, and the layer gets empty bounds, which neither draw nor
    // catch clicks.
    const auto b = getBounds();
    const bool overlaps = juce::jmax (0, b.getY()) < juce::jmin (b.getBottom(), ph)
                          && juce::jmax (0, b.getX()) < juce::jmin (b.getRight(), pw);

    dismissArea->setBounds (force || overlaps ? juce::Rectangle<int> (0, 0, pw, ph) : juce::Rectangle<int>());
}

void PluginSidePanel::setTitleBarComponent (juce::Component* newHeader, bool deleteHeader)
{
    if (ownsHeader && header != newHeader)
        delete header;

    header = newHeader;
    ownsHeader = deleteHeader;
    // Read once here, so a header must have its height before it is passed in; later changes to it
    // aren't followed.
    titleHeight = header != nullptr ? header->getHeight() : 30;

    if (header != nullptr)
        addAndMakeVisible (*header);
    if (dismissButton != nullptr)
        dismissButton->toFront (false);

    showDismissButton = true;
    resized();
}

void PluginSidePanel::setContent (juce::Component* newContent, bool deleteContent)
{
    if (ownsContent && content != newContent)
        delete content;

    content = newContent;
    ownsContent = deleteContent;

    if (content != nullptr)
        addAndMakeVisible (*content);
    resized();
}

//==============================================================================
void PluginSidePanel::parentHierarchyChanged()
{
    auto* parent = getParentComponent();
    if (parent == nullptr || parent == trackedParent)
        return;

    if (trackedParent != nullptr)
    {
        trackedParent->removeComponentListener (this);
        trackedParent->removeKeyListener (&parentKeys);
        if (dismissArea != nullptr)
            trackedParent->removeChildComponent (dismissArea.get());
    }

    trackedParent = parent;
    trackedParent->addComponentListener (this);
    trackedParent->addKeyListener (&parentKeys);

    if (dismissArea != nullptr)
    {
        dismissArea->setVisible (true);
        trackedParent->addChildComponent (*dismissArea);
    }

    // Raised after the layer was added, or the layer would cover the panel and take its clicks.
    toFront (isShowing());
}

void PluginSidePanel::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (wasResized && &component == trackedParent)
        setBounds (targetBounds (component.getWidth(), component.getHeight(), shown));
}

void PluginSidePanel::moved()
{
    if (onMoved)
        onMoved();
}

void PluginSidePanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The animator is shared by the whole desktop and also reports when slides start, so this
    // waits until the panel itself is at rest. Another component's slide can trigger the same
    // report again, so onShownOrHidden must tolerate repeats.
    if (juce::Desktop::getInstance().getAnimator().isAnimating (this))
        return;

    // A slide runs on a proxy image; one cut short by the opposite one (Escape right after
    // opening) never moves the panel itself, so its position alone would leave the darkening
    // over the parent for good.
    updateDismissAreaBounds (false);

    if (onShownOrHidden)
        onShownOrHidden (shown);

    // The animator makes the real panel visible again when its proxy is done, so a closed one is
    // hidden here.
    if (isVisible() && ! shown)
        setVisible (false);
}

//==============================================================================
void PluginSidePanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // The shadow takes a strip on the side facing the parent's middle; header, title and content
    // share the remaining cw pixels from x0.
    const int s = juce::jmin (w, shadowWidth);
    const int cw = w - s;
    const int x0 = onLeft ? 0 : s;
    shadowArea = onLeft ? juce::Rectangle<int> (cw, 0, s, h) : juce::Rectangle<int> (0, 0, s, h);

    const int t = juce::jmin (h, titleHeight);
    // Centres the 26-pixel button in the title bar up to a gap of 4: a height of 30 gives 0, 34
    // gives 2, and 40 is held at 4. The button then sits g + 2 from the top and from the body's
    // right edge.
    const int g = t < 32 ? 0 : juce::jmin ((t - 30) / 2, 4);

    if (showDismissButton && dismissButton != nullptr)
        dismissButton->setBounds (x0 + cw - g - 28, g + 2, 26, 26);

    if (header != nullptr)
    {
        header->setBounds (x0, 0, cw, t);
    }
    else
    {
        const int d = showDismissButton ? g + 30 : 0;
        titleLabel.setBounds (x0, 0, juce::jmax (cw - d, 0), t);
    }

    if (content != nullptr)
        content->setBounds (x0, t, cw, h - t);
}

void PluginSidePanel::paint (juce::Graphics& g)
{
    if (! shadowArea.isEmpty())
    {
        const auto shadow = getLookAndFeel().findColour (juce::SidePanel::shadowBaseColour);
        const auto inner = (onLeft ? shadowArea.getTopLeft() : shadowArea.getTopRight()).toFloat();
        const auto outer = (onLeft ? shadowArea.getTopRight() : shadowArea.getTopLeft()).toFloat();
        g.setGradientFill (juce::ColourGradient (shadow.withAlpha ((juce::uint8) 0xb2), inner, shadow.withAlpha ((juce::uint8) 0),
                                                 outer, false));
        g.fillRect (shadowArea);
        // Keeps the body fill off the strip, which has to stay translucent over the parent.
        g.excludeClipRegion (shadowArea);
    }

    g.fillAll (juce::Colour (bodyColour));
}

void PluginSidePanel::lookAndFeelChanged()
{
    titleLabel.setFont (getFontByWeight (1).withHeight (18.0f));
    titleLabel.setColour (juce::Label::textColourId, findColour (juce::SidePanel::titleTextColour));
    titleLabel.setJustificationType (juce::Justification::centred);
}

bool PluginSidePanel::isCloseKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown()
           && ! mods.isAltDown() && ! mods.isCommandDown();
}

// Closing waits for a later message, so the key press can finish its way through the parents
// first; the weak reference covers a panel deleted in the meantime.
void PluginSidePanel::postClose()
{
    juce::WeakReference<PluginSidePanel> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (weak != nullptr)
            weak->showOrHide (false);
    });
}

bool PluginSidePanel::keyPressed (const juce::KeyPress& key)
{
    if (isCloseKey (key))
        postClose();

    // Never consumed: the key goes on to the parents.
    return false;
}

bool PluginSidePanel::ParentKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // A key from inside the panel has passed its own keyPressed on its way up already.
    if (panel.shown && ! panel.hasKeyboardFocus (true) && isCloseKey (key))
        panel.postClose();
    return false;
}

std::unique_ptr<juce::AccessibilityHandler> PluginSidePanel::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group);
}

//==============================================================================
void PluginSidePanel::mouseDrag (const juce::MouseEvent& e)
{
    if (swiping)
    {
        // The desktop listener delivers events from other components too, so the pointer is
        // converted to the parent's coordinates, in which the panel's bounds are given.
        const auto x = trackedParent != nullptr
                           ? trackedParent->getLocalPoint (e.eventComponent, e.getPosition()).x
                           : e.eventComponent->localPointToGlobal (e.getPosition()).x;

        if (onLeft)
        {
            // The panel's edge follows the pointer: with bounds starting at 0 and 300 wide, x 200
            // gives a distance of 100 and moves the left edge to -100. Beyond 300 the distance is
            // negative and the panel stays put.
            swipeDistance = swipeStartBounds.getRight() - x;
            setTopLeftPosition (swipeStartBounds.getX() - juce::jmax (swipeDistance, 0), getY());
        }
        else
        {
            swipeDistance = x - swipeStartBounds.getX();
            setTopLeftPosition (juce::jmax (swipeStartBounds.getX(), x), getY());
        }
    }
    else if (shown)
    {
        const auto down = getLocalPoint (e.eventComponent, e.getMouseDownPosition());
        const auto now = getLocalPoint (e.eventComponent, e.getPosition());

        if (! getLocalBounds().contains (down) && getLocalBounds().contains (now))
        {
            swiping = true;
            swipeStartBounds = getBounds();
        }
    }
}

void PluginSidePanel::mouseUp (const juce::MouseEvent&)
{
    if (swiping)
    {
        // With a panelWidth of 300, a distance of 149 lets it slide back open and 150 closes it.
        showOrHide (swipeDistance < panelWidth / 2);
        swipeDistance = 0;
        swiping = false;
        listenToDesktopMouse (shown);
    }
}

void PluginSidePanel::listenToDesktopMouse (bool listen)
{
    if (listen == listeningToDesktopMouse)
        return;

    listeningToDesktopMouse = listen;
    auto& desktop = juce::Desktop::getInstance();
    if (listen)
        desktop.addGlobalMouseListener (this);
    else
        desktop.removeGlobalMouseListener (this);
}

//==============================================================================
PluginSidePanel::DismissComponent::DismissComponent (PluginSidePanel& owner) : panel (owner)
{
    panel.addComponentListener (this);
}

PluginSidePanel::DismissComponent::~DismissComponent()
{
    panel.removeComponentListener (this);
}

void PluginSidePanel::DismissComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
}

void PluginSidePanel::DismissComponent::mouseDown (const juce::MouseEvent&)
{
    panel.showOrHide (false);
}

void PluginSidePanel::DismissComponent::componentMovedOrResized (juce::Component&, bool, bool)
{
    // Swipe steps move the panel and so come through here, which removes the layer once the panel
    // is wholly outside the parent.
    panel.updateDismissAreaBounds (false);
}

//==============================================================================
PluginRightPanel::PluginRightPanel (juce::Component* ownerEditor) : editor (ownerEditor)
{
    setOpaque (true);
    closeButton = makeDrawableButton (64012, juce::Colour (0xff708499), juce::Colour (0xfffcfcfc), juce::Colour (0xff708499),
                                      juce::Colour (0x80708499), juce::Colour (0xff6ab2f2));
    closeButton->setOpaque (false);
    closeButton->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::red);
    closeButton->onClick = [this] { setVisible (false); };
    addAndMakeVisible (*closeButton);
    // Must come after the button exists: setSize() calls resized(), which uses closeButton without
    // a check.
    setSize (250, 250);
}

PluginRightPanel::~PluginRightPanel() = default;

void PluginRightPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (PluginSidePanel::bodyColour));
}

void PluginRightPanel::resized()
{
    if (closeButton->getEdgeIndent() != 7)
        closeButton->setEdgeIndent (7);
    closeButton->setBounds (getWidth() - 28, 2, 26, 26);
}
} // namespace cmn
