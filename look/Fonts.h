#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>

namespace cmn
{
/** The shared typefaces, one set per process while any look (cmn::VnLook) holds it.

    Slot 0 is the default face: Inter Regular until applyDefaultFont picks another family.
    A slot whose data is missing or was refused stays null; getFont then answers with the
    framework's default face at the asked height, so text still draws (a juce::Font made from
    a null typeface would crash). [message thread] */
class Fonts
{
public:
    enum Slot
    {
        defaultFace = 0,
        interRegular = 1,
        iconFont = 2,
        interBold = 3,
        interSemiBold = 4,
        interTabular = 5,
        numSlots = 6
    };

    ~Fonts();

    /** The live set, or null when no look exists. Non-owning: drawing code may use it only while
        a look exists (painting always happens while one does). */
    static Fonts* getCurrent() noexcept;

    /** A share of the live set, building it (inflating every face) when none is alive. Only the
        look constructor calls this. Any thread; a spin lock serialises finding and building. */
    static std::shared_ptr<Fonts> getOrCreate();

    /** How many sets were built in this process (diagnostics and tests). */
    static int getBuildCount() noexcept;

    juce::Typeface::Ptr getTypeface (int slot) const;
    void setTypeface (int slot, juce::Typeface::Ptr face);

    /** A font of the slot's face at heightPixels; the framework's default face when the slot is
        empty. */
    juce::Font getFont (int slot, float heightPixels) const;

    /** Names of the named embedded entries that hold the Inter streams. */
    static constexpr const char* interRegularResource = "look.font.inter-regular";
    static constexpr const char* interBoldResource = "look.font.inter-bold";
    static constexpr const char* interSemiBoldResource = "look.font.inter-semibold";
    static constexpr const char* interTabularResource = "look.font.inter-tabular";
    /** The icon font is embedded resource 16. */
    static constexpr int iconFontResource = 16;

private:
    Fonts();

    juce::Typeface::Ptr faces[numSlots];
};

/** A font of the live Fonts set's slot at heightPixels, or the framework's default face when no
    set is alive or the slot is empty. */
juce::Font getSharedFont (int slot, float heightPixels);

/** True when FreeType opens bytes as a scalable face with glyphs, a usable em and a Unicode
    character map. JUCE 7.0.5 on Linux crashes on data FreeType refuses, so nothing reaches
    Typeface::createSystemTypefaceFor without passing this first. */
bool isUsableFontData (const void* data, size_t size);

/** Typeface::createSystemTypefaceFor on data that passes isUsableFontData, else null. */
juce::Typeface::Ptr createTypefaceFromFontData (const void* data, size_t size);

/** Inflates a zlib (RFC 1950) stream that must give exactly finalSize bytes and makes a typeface
    of them; null when the stream is damaged, of another length, or no usable font. Stored data
    of exactly finalSize bytes is taken as plain font bytes. */
juce::Typeface::Ptr createTypefaceFromZlib (const void* data, std::int64_t storedSize, std::uint32_t finalSize);

/** Chooses the default face by family name and installs it as the default sans-serif face of
    the framework's default look: "" or exactly "Inter" give the embedded Inter Regular (slot 1),
    any other name the system's face of that family (or its substitute). Stores the face in
    slot 0. Does nothing unless the framework's default look is a cmn::VnLook (the editor
    installs the shared look first) and a Fonts set is alive. [message thread] */
void applyDefaultFont (const juce::String& familyName);
} // namespace cmn
