/*
 * Manages the life of the application's one shared look and draws plain text and icons in its
 * typefaces. A holder keeps a weak and a raw pointer under a spin lock: getSharedLook builds the
 * look when no share is alive and otherwise hands out another share, while getDefaultLook lends
 * the raw pointer. Component-specific looks colour themselves from the current theme as they are
 * built. The text helpers pick a shared face, set font and colour, then draw.
 */
#include "look/VnLook.h"

#include "app/services/SettingsFile.h"
#include "look/Themes.h"

namespace cmn
{
VnLook::VnLook()
    : fonts (Fonts::getOrCreate())
{
    // Every look colours itself from the settings' themes: their repair must be in place.
    installThemeSettingsRepair();
}

VnLook::~VnLook() = default;

LookWithCurrentTheme::LookWithCurrentTheme()
{
    auto settings = SettingsFile::getInstance();
    auto shared = getSharedLook();

    applyThemeTree (*this, findThemeTree (*settings, currentThemeName()));

    // The setting below is read straight from the tree, so the file has to be loaded by now; a
    // loaded one is not read again.
    if (! settings->isLoaded())
        settings->load();
    applyDefaultFont (settings->tree["default_font"].toString());
}

LookWithCurrentTheme::~LookWithCurrentTheme() = default;

namespace
{
struct LookHolder
{
    juce::SpinLock lock;
    // Not cleared when the look dies, so it is valid only while weakShare has not expired.
    VnLook* current = nullptr;
    std::weak_ptr<VnLook> weakShare;
};

LookHolder& lookHolder()
{
    static LookHolder h;
    return h;
}
} // namespace

std::shared_ptr<VnLook> getSharedLook()
{
    auto& h = lookHolder();
    const juce::SpinLock::ScopedLockType lock (h.lock);
    // Locking the weak pointer tests it and takes a share in one step, so the look cannot be
    // deleted between the check and the return.
    if (auto live = h.weakShare.lock(); live != nullptr && h.current != nullptr)
        return live;

    // Built with the spin lock held. That lock is not re-entrant: if the VnLook constructor came
    // to call getSharedLook or getDefaultLook, the thread would wait for itself.
    auto created = std::make_shared<VnLook>();
    h.current = created.get();
    h.weakShare = created;
    return created;
}

void releaseSharedLook (std::shared_ptr<VnLook>& share)
{
    share.reset();
}

VnLook* getDefaultLook()
{
    auto& h = lookHolder();
    const juce::SpinLock::ScopedLockType lock (h.lock);
    // Only while an owner keeps it: building one here would hand out a look that dies at once.
    return h.weakShare.expired() ? nullptr : h.current;
}

void deleteDialogs (juce::Component& component)
{
    const auto children = component.getChildren(); // a copy: the list changes below
    for (auto* child : children)
    {
        if (auto* dialog = dynamic_cast<Dialog*> (child))
        {
            const auto index = component.getIndexOfChildComponent (dialog);
            if (index >= 0)
                component.removeChildComponent (index);
            // The dialog must have been made with new and have no other owner, because it is
            // destroyed here.
            delete dialog;
        }
        else if (child != nullptr)
        {
            deleteDialogs (*child);
        }
    }
}

void drawIconGlyph (juce::Graphics& g, const juce::String& glyph, juce::Rectangle<int> area, juce::Colour colour,
                    int heightPixels)
{
    // An area 24 high with heightPixels -1 gives a font height of 20; 0 does not count as "use the
    // area".
    const auto height = heightPixels < 0 ? static_cast<float> (area.getHeight()) / 1.2f : static_cast<float> (heightPixels);
    g.setFont (getSharedFont (Fonts::iconFont, height));
    g.setColour (colour);
    g.drawText (glyph, area, juce::Justification::centred, false);
}

void drawCentredText (juce::Graphics& g, const juce::String& text, juce::Colour colour, juce::Rectangle<float> area)
{
    g.setFont (getSharedFont (Fonts::defaultFace, 14.0f));
    g.setColour (colour);
    g.drawText (text, area, juce::Justification::centred, true);
}

void drawCentredText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour)
{
    drawCentredText (g, text, colour, area);
}

void drawRegularText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
                      juce::Justification justification)
{
    g.setFont (getSharedFont (Fonts::defaultFace, 15.0f));
    g.setColour (colour);
    g.drawText (text, area, justification, true);
}
juce::Font getFontByWeight (int weightIndex)
{
    // The position in this table is the weight index, so the range check below must change with
    // its length.
    static constexpr int slots[] { Fonts::defaultFace, Fonts::interBold, Fonts::interSemiBold };
    auto* fonts = Fonts::getCurrent();
    if (fonts == nullptr || weightIndex < 0 || weightIndex > 2)
        return juce::Font();
    if (auto face = fonts->getTypeface (slots[weightIndex]))
        return juce::Font (face);
    return juce::Font();
}

void drawFittedRegularText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
                            int maximumLines, float fontHeight, juce::Justification justification)
{
    g.setFont (getFontByWeight (0).withHeight (fontHeight));
    g.setColour (colour);
    g.drawFittedText (text, area, justification, maximumLines, 1.0f);
}

void drawWeightedText (juce::Graphics& g, const juce::String& text, int x, int y, int width, int height, float fontHeight,
                       juce::Colour colour, int weightIndex, juce::Justification justification)
{
    g.setFont (getFontByWeight (weightIndex).withHeight (fontHeight));
    g.setColour (colour);
    g.drawText (text, juce::Rectangle<float> (static_cast<float> (x), static_cast<float> (y), static_cast<float> (width),
                                              static_cast<float> (height)),
                justification, true);
}
} // namespace cmn
