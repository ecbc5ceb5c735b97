#pragma once

#include "controls/ImageResampler.h"
#include "controls/ParamControlBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace cmn
{
class PluginEditor;

/** Base of the main panels: fills itself with the theme's toolbar background and reports its
    resizes through onResized. Made opaque, 250 x 250, by the panel factories. */
class PluginPanel : public juce::Component
{
public:
    explicit PluginPanel (PluginEditor* editor);
    ~PluginPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** Called by initialiseEditor on every new main panel; the result is not used. */
    virtual bool initialisePanel() { return true; }

    std::function<void (PluginPanel&, const juce::Rectangle<int>&)> onResized;
    PluginEditor* const editor;
};

/** Base of the control panels: a picture of the device at twice the panel's natural size, with
    the parameter controls placed on it by the fractions their strips carry. The editor shows it
    through the view scale. The seasonal decoration (64031 on 21-31 December, 64032 on 21-31
    October) is chosen when the panel is built. [message thread] */
class PluginControlPanel : public juce::Component, private juce::Timer
{
public:
    PluginControlPanel (PluginEditor* editor, juce::Image background);
    ~PluginControlPanel() override;

    /** Fills the panel; called once by initialiseEditor right after the panel was made. */
    virtual void initialiseControls() = 0;
    virtual void showContextMenu() = 0;
    /** Whether the editor shows its status bar with this panel. */
    virtual bool isStatusBarVisible() { return true; }
    /** Strip kept free above the panel for the main panel's buttons. */
    virtual int getHeaderHeight() { return 0; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The control's bounds on a panel of this size from its strip's fractions: left and top
        floored, right and bottom ceiled; (0, 0, 0, 0) without fractions. */
    static juce::Rectangle<int> placeRelative (const std::optional<juce::Rectangle<double>>& fractions, int width,
                                               int height);
    /** A control's fractions: its strip's relative bounds, none without a strip. */
    static std::optional<juce::Rectangle<double>> fractionsOf (const ParamControlBase& control);

    /** The decoration's image id for a local date (month 0-11, day 1-31); 0 for none. */
    static int decorationImageFor (int month, int dayOfMonth) noexcept;

    /** The local clock the decoration is chosen by (tests set their own day). */
    static std::function<juce::Time()>& decorationClock();

    /** Decodes the background picture again after the panel let it go; set by owners whose
        picture can be decoded again (the full-size picture is then kept only while it is drawn
        enlarged, or until its prescaled copy exists). Null: the picture is kept for good. */
    std::function<juce::Image()> reloadBackground;

    /** The full-size picture as held now (null while let go). */
    const juce::Image& getBackgroundImage() const noexcept { return backgroundImage; }
    const juce::Image& getScaledBackground() const noexcept { return scaledBackground; }
    int getScaledBackgroundBuilds() const noexcept { return scaledBackgroundBuilds; }
    juce::Drawable* getDecoration() const noexcept { return decoration.get(); }
    int getDecorationImageId() const noexcept { return decorationImageId; }

    /** The panel's parameter controls (children of the panel too), in the order added. */
    juce::OwnedArray<ParamControlBase> ownedControls;

protected:
    /** Draws the decoration stretched into (W - 42, 2, 40, 40). */
    void paintDecoration (juce::Graphics& g);

    PluginEditor* const editor;

private:
    void timerCallback() override;
    /** The full-size picture, decoded again through reloadBackground when let go. */
    const juce::Image& fullBackground();
    /** Lets the full-size picture go when it can be decoded again. */
    void releaseFullBackground();

    juce::Point<int> dragStartPosition;
    juce::Image backgroundImage, scaledBackground;
    int backgroundWidth = 0, backgroundHeight = 0;
    int scaledBackgroundBuilds = 0;
    static constexpr float imageScale = 0.5f;
    std::unique_ptr<juce::Drawable> decoration;
    int decorationImageId = 0;
};

/** The embedded picture with this id decoded (PNG, JPEG or GIF); null for a negative id,
    missing bytes or an unknown format. Not cached. */
juce::Image loadEmbeddedImage (int resourceId);

/** A drawable from SVG text; none for null bytes, a document whose outer element is not "svg"
    (any case) or one the framework cannot build. */
std::unique_ptr<juce::Drawable> createDrawableFromSvg (const void* data, size_t numBytes);

/** An image-fitted drawable button from a framework SVG image, with the image's black recoloured
    for each state; without images when the image or drawable is missing. It takes no keyboard
    focus. */
std::unique_ptr<juce::DrawableButton> makeDrawableButton (int imageId, juce::Colour normal, juce::Colour over,
                                                          juce::Colour down, juce::Colour disabled,
                                                          juce::Colour normalOn);
} // namespace cmn
