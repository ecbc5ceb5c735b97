// The editor's layout, its size rules around the scaled control panel and the view scale.
#include "editor/PluginEditor.h"

#include "app/services/AppAdapter.h"
#include "app/shell/NativeWindowSetting.h"
#include "app/shell/StndlPluginFrameWnd.h"
#include "editor/PluginPanels.h"
#include "editor/PluginSidePanel.h"
#include "editor/PluginStatusBar.h"
#include "editor/PluginToolbar.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <limits>

namespace cmn
{
namespace
{
/** Nearest integer, ties to even. */
int roundEven (double v) noexcept
{
    return (int) std::nearbyint (v);
}

int truncated (double v) noexcept
{
    if (! (v > (double) std::numeric_limits<int>::min()) || v >= (double) std::numeric_limits<int>::max())
        return 0;
    return (int) v;
}

/** The editor's height at a width: the bars and the control panel scaled to that width, to the
    nearest pixel. The size rule during a resize and the editor's own fit both end on it, so that a
    window shaped by the rule is taken by the editor as it is (no pixel lost or gained between
    them, which moved the edge across from a dragged one). */
int shapedHeight (int width, int bars, double cw, double ch) noexcept
{
    return bars + roundEven (ch * ((double) width / cw));
}

/** A control panel the layout can scale: one with a real size. A panel without its picture is
    0 x 0 and would make every ratio below a division by zero. */
bool hasUsableSize (const PluginControlPanel* panel) noexcept
{
    return panel != nullptr && panel->getWidth() > 0 && panel->getHeight() > 0;
}

/** The framework's on-screen amounts along one axis: a box that lies further before the limits'
    start than minimumOffStart allows, or further past their end than minimumOffEnd allows, moves
    back; while that side is being dragged, its edge is cut at the limit instead. An amount of 0
    or less leaves that side free. */
juce::Range<int> keepOnScreen (juce::Range<int> span, juce::Range<int> limits, int minimumOffStart, int minimumOffEnd,
                               bool stretchingStart, bool stretchingEnd) noexcept
{
    if (minimumOffStart > 0)
    {
        const int limit = limits.getStart() + juce::jmin (minimumOffStart - span.getLength(), 0);
        if (span.getStart() < limit)
            span = stretchingStart ? span.withStart (limits.getStart()) : span.movedToStartAt (limit);
    }
    if (minimumOffEnd > 0)
    {
        const int limit = limits.getEnd() - juce::jmin (minimumOffEnd, span.getLength());
        if (span.getStart() > limit)
            span = stretchingEnd ? span.withEnd (limits.getEnd()) : span.movedToStartAt (limit);
    }
    return span;
}
} // namespace

bool isViewScaleEqual (float a, float b) noexcept
{
    if (std::isinf (a) || std::isinf (b))
        return a == b;
    const float diff = std::abs (a - b);
    return diff == 0.0f || diff <= 0.001f * std::max (std::abs (a), std::abs (b));
}

juce::ComponentBoundsConstrainer& PluginEditor::getEditorConstrainer() noexcept
{
    return *constrainer;
}

double PluginEditor::getDialogAspectRatio() const noexcept
{
    return constrainer != nullptr ? constrainer->getFixedAspectRatio() : 0.0;
}

juce::Component* PluginEditor::getResizer() const noexcept
{
    return borderResizer != nullptr ? borderResizer.get() : cornerResizer.get();
}

int PluginEditor::getBarsHeight() const
{
    int bars = 0;
    if (toolbar != nullptr && toolbar->isVisible())
        bars += toolbarHeight;
    if (statusBar != nullptr && statusBar->isVisible())
        bars += statusBarHeight;
    if (ctrlPanel != nullptr)
        bars += ctrlPanel->getHeaderHeight();
    return bars;
}

void PluginEditor::parentSizeChanged()
{
    if (isStandalone())
        resized();
}

//==============================================================================
void PluginEditor::resized()
{
    if (layoutInProgress)
        return;

    auto& p = pluginProcessor;
    const bool scalable = hasUsableSize (ctrlPanel.get());

    // 1. Compact fitting: the editor takes the shape of the bars and the scaled panel.
    if (scalable && ! dialogShowing)
    {
        const double cw = ctrlPanel->getWidth(), ch = ctrlPanel->getHeight();
        const int bars = getBarsHeight();
        const double s = p.viewScale;
        const int barsInPanelUnits = roundEven (bars / s);
        constrainer->setFixedAspectRatio (cw / (ch + barsInPanelUnits));

        const float k = std::min ((float) getWidth() / (float) cw, (float) barsInPanelUnits + (float) getHeight() / (float) ch);
        const juce::ScopedValueSetter<bool> inLayout (layoutInProgress, true);
        p.setViewScale (k);
        const int w = roundEven (cw * k);
        setBounds (getX(), getY(), w, shapedHeight (w, bars, cw, ch));
    }

    const int W = getWidth(), H = getHeight();

    // 2. The size is recorded only while the view mode asks for it.
    if (initialised && p.viewMode <= 0)
    {
        p.editorWidth = W;
        p.editorHeight = H;
    }

    // 3. Without the system's title bar the toolbar leaves the window's buttons their slot.
    const bool custom = isStandalone() && ! isNativeWindowEnabled();

    int top = 0, rest = H, width = W;
    if (toolbar != nullptr && toolbar->isVisible())
    {
        top = juce::jmin (H, toolbarHeight);
        rest = H - top;
        toolbar->setBounds (custom ? juce::Rectangle<int> (80, 0, W - 95, toolbarHeight)
                                   : juce::Rectangle<int> (15, 0, W - 110, toolbarHeight));
    }

    if (statusBar != nullptr && statusBar->isVisible())
    {
        const int h = juce::jmin (rest, statusBarHeight);
        rest -= h;
        statusBar->setBounds (0, top + rest, W, h);
    }

    if (rightPanel != nullptr)
    {
        const int pw = rightPanel->getWidth();
        rightPanel->setBounds (W - pw, top, pw, rest);
        if (rightPanel->isVisible())
            width = W - juce::jmin (W, pw);
    }

    adjustStandaloneWindowButtons();

    layoutMainPanel ({ 0, top, width, rest });

    if (scalable)
    {
        const int header = juce::jmin (rest, ctrlPanel->getHeaderHeight());
        const int panelTop = top + header;
        const int rest2 = rest - header;
        const float cw = (float) ctrlPanel->getWidth(), ch = (float) ctrlPanel->getHeight();
        const float k = std::min ((float) width / cw, (float) rest2 / ch);

        if (k > 0.0f && std::isfinite (k))
        {
            ctrlPanel->setBounds (0, roundEven (panelTop / k), (int) cw, (int) ch);
            p.setViewScale (k);
            ctrlPanel->setTransform (juce::AffineTransform::scale (k));
            ctrlPanel->setVisible (true);
        }
        else
        {
            // No room at all: nothing of the panel to show.
            ctrlPanel->setVisible (false);
        }
    }

    if (borderResizer != nullptr && isStandalone())
        borderResizer->setBounds (0, 0, W, H);
    else if (cornerResizer != nullptr)
        cornerResizer->setBounds (W - 17, H - 17, 18, 18);

    repaint();
}

//==============================================================================
void PluginEditor::updateCompactSize()
{
    // A control panel without a size (its picture is missing) counts as none: the editor keeps
    // its size and gets no resizer.
    if (! hasUsableSize (ctrlPanel.get()) || compactSizeUpdateInProgress)
        return;

    const juce::ScopedValueSetter<bool> updating (compactSizeUpdateInProgress, true);

    const int bars = getBarsHeight();
    const double s = pluginProcessor.viewScale;
    const int cw = ctrlPanel->getWidth(), ch = ctrlPanel->getHeight();

    // The view scale a restore accepts is the range these limits allow around the panel.
    constrainer->setSizeLimits (std::max (900, (int) ((float) cw * PluginProcessor::minViewScale)), 150,
                                (int) ((float) cw * PluginProcessor::maxViewScale),
                                bars + (int) ((float) ch * PluginProcessor::maxViewScale));
    const double ratio = (double) cw / (double) (ch + roundEven (bars / s));
    constrainer->setFixedAspectRatio (ratio > 0.0 ? ratio : 0.0);

    checkBoundsHook = [this] (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                              const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right)
    {
        return compactViewRule (bounds, previous, limits, top, left, bottom, right);
    };

    setSize (truncated (cw * s), bars + truncated (ch * s));

    if (isStandalone())
    {
        updateBorderResizer();
        borderResizer->setVisible (true);
    }
    else
    {
        if (cornerResizer == nullptr)
        {
            cornerResizer = std::make_unique<juce::ResizableCornerComponent> (this, constrainer.get());
            cornerResizer->setAlwaysOnTop (true);
            addAndMakeVisible (*cornerResizer);
        }
        cornerResizer->setVisible (true);
    }

    resized();
}

void PluginEditor::updateBorderResizer()
{
    // The border resizer works on the outermost parent: the window is what it resizes. The editor
    // is sized and laid out before its window takes it in, so a resizer made then would resize
    // the editor itself, moving it inside the window (a drag of the top edge left a band above
    // it and cut off its status bar): it is made again for the window once the editor is in it.
    auto* target = getTopLevelComponent();
    if (borderResizer != nullptr && borderResizerTarget == target)
        return;

    const bool visible = borderResizer == nullptr || borderResizer->isVisible();
    borderResizer = std::make_unique<juce::ResizableBorderComponent> (target, constrainer.get());
    borderResizerTarget = target;
    borderResizer->setAlwaysOnTop (true);
    borderResizer->setBounds (getLocalBounds());
    addChildComponent (*borderResizer);
    borderResizer->setVisible (visible);
}

void PluginEditor::setCompactViewScale (float scale)
{
    pluginProcessor.setViewScale (scale);

    juce::WeakReference<PluginEditor> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (weak == nullptr)
            return;
        {
            // One pixel more in each direction, without a layout, so the next one sees a change.
            const juce::ScopedValueSetter<bool> inLayout (weak->layoutInProgress, true);
            weak->setBounds (weak->getBounds().withSize (weak->getWidth() + 1, weak->getHeight() + 1));
        }
        weak->layoutInProgress = false;
        weak->updateCompactSize();
        weak->resized();
    });
}

void PluginEditor::setCompactViewScaleAsync (float scale)
{
    juce::WeakReference<PluginEditor> weak (this);
    juce::MessageManager::callAsync ([weak, scale]
    {
        if (weak != nullptr)
            weak->setCompactViewScale (scale);
    });
}

//==============================================================================
bool PluginEditor::compactViewRule (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& old,
                                    const juce::Rectangle<int>& limits, bool stretchingTop, bool stretchingLeft,
                                    bool stretchingBottom, bool stretchingRight)
{
    if (! hasUsableSize (ctrlPanel.get()))
        return false;

    auto& c = *constrainer;
    const int minW = c.getMinimumWidth(), maxW = c.getMaximumWidth();
    const int minH = c.getMinimumHeight(), maxH = c.getMaximumHeight();

    // 1. Size limits and on-screen amounts, as the framework's rule applies them.
    if (stretchingLeft)
        bounds.setLeft (juce::jlimit (old.getRight() - maxW, old.getRight() - minW, bounds.getX()));
    else
        bounds.setWidth (juce::jlimit (minW, maxW, bounds.getWidth()));

    if (stretchingTop)
        bounds.setTop (juce::jlimit (old.getBottom() - maxH, old.getBottom() - minH, bounds.getY()));
    else
        bounds.setHeight (juce::jlimit (minH, maxH, bounds.getHeight()));

    if (! bounds.isEmpty())
    {
        const auto vertical = keepOnScreen (bounds.getVerticalRange(), limits.getVerticalRange(),
                                            c.getMinimumWhenOffTheTop(), c.getMinimumWhenOffTheBottom(),
                                            stretchingTop, stretchingBottom);
        const auto horizontal = keepOnScreen (bounds.getHorizontalRange(), limits.getHorizontalRange(),
                                              c.getMinimumWhenOffTheLeft(), c.getMinimumWhenOffTheRight(),
                                              stretchingLeft, stretchingRight);
        bounds.setVerticalRange (vertical);
        bounds.setHorizontalRange (horizontal);
    }

    // 2.
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
        return true;

    // 3. The shape of bars + scaled panel. The edges across from the dragged ones stay where the
    // drag has them (the resizer keeps them where they were when the drag began).
    if (c.getFixedAspectRatio() > 0.0)
    {
        const auto asked = bounds;
        const int bars = getBarsHeight();
        const double cw = ctrlPanel->getWidth(), ch = ctrlPanel->getHeight();
        auto clampW = [&] (int v) { return juce::jlimit (minW, maxW, v); };
        auto clampH = [&] (int v) { return juce::jlimit (minH, maxH, v); };

        const bool vertical = stretchingTop || stretchingBottom;
        const bool horizontal = stretchingLeft || stretchingRight;
        int w = 0, h = 0;
        double k = 0.0;

        if (vertical && ! horizontal)
        {
            h = clampH (bounds.getHeight());
            k = (h - bars) / ch;
            w = clampW (roundEven (k * cw));
            k = w / cw;
            h = shapedHeight (w, bars, cw, ch);
            bounds.setSize (w, h);
            pluginProcessor.setViewScale ((float) k);
            bounds.setX (old.getX() + (old.getWidth() - w) / 2);
            // The width's whole pixels and its limits change the height the drag asked for.
            if (stretchingTop)
                bounds.setY (asked.getBottom() - h);
        }
        else if (horizontal && ! vertical)
        {
            w = clampW (bounds.getWidth());
            k = w / cw;
            h = shapedHeight (w, bars, cw, ch);
            if (clampH (h) != h)
            {
                h = clampH (h);
                k = (h - bars) / ch;
                w = roundEven (cw * k);
            }
            bounds.setSize (w, h);
            pluginProcessor.setViewScale ((float) k);
            bounds.setY (old.getY() + (old.getHeight() - h) / 2);
            if (stretchingLeft)
                bounds.setX (asked.getRight() - w);
        }
        else
        {
            w = clampW (bounds.getWidth());
            h = clampH (bounds.getHeight());
            // A size that has the shape already (a window the rule has shaped, handed on to the
            // editor) is kept as it is.
            if (h != shapedHeight (w, bars, cw, ch))
            {
                k = std::min (w / cw, (h - bars) / ch);
                w = clampW (roundEven (k * cw));
                h = shapedHeight (w, bars, cw, ch);
            }
            k = w / cw;
            bounds.setSize (w, h);
            pluginProcessor.setViewScale ((float) k);
            if (stretchingLeft)
                bounds.setX (asked.getRight() - w);
            if (stretchingTop)
                bounds.setY (asked.getBottom() - h);
        }
    }

    // 4.
    return bounds.getWidth() > 0 && bounds.getHeight() > 0;
}

void PluginEditor::EditorBoundsConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                                         const juce::Rectangle<int>& limits, bool top, bool left,
                                                         bool bottom, bool right)
{
    if (editor.checkBoundsHook && editor.checkBoundsHook (bounds, previous, limits, top, left, bottom, right))
        return;

    juce::ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, top, left, bottom, right);
}

//==============================================================================
void dragNativeWindow (const juce::Point<int>& dragStart, juce::Component* window, const juce::MouseEvent& e)
{
    if (window == nullptr)
        return;

    auto* peer = window->getPeer();
    if (peer == nullptr)
        return;

    const auto size = peer->getBounds();
    // The pointer in the window's coordinates (through its outermost parent when it has one).
    const auto inWindow = window->getLocalPoint (nullptr, e.source.getScreenPosition());
    const auto position = window->getPosition() + inWindow.roundToInt() - dragStart;

    const double scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    auto toInt = [] (double v)
    {
        v = std::floor (v);
        if (! (v >= (double) std::numeric_limits<int>::min() && v <= (double) std::numeric_limits<int>::max()))
            return std::numeric_limits<int>::min();
        return (int) v;
    };

    peer->setBounds ({ toInt (position.x * scale), toInt (position.y * scale), size.getWidth(), size.getHeight() }, false);
}
} // namespace cmn
