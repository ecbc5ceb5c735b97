/*
 * Loads the embedded typefaces, shares one set of them and hands out fonts by slot. getOrCreate()
 * finds or builds the set under the holder's spin lock; the holder refers to it only weakly, so
 * the set dies with its last owner. Font bytes are unpacked, checked with FreeType and only then
 * given to JUCE. applyDefaultFont() can later replace slot 0 and the look's sans-serif face
 * together.
 */
#include "look/Fonts.h"

#include "app/services/EmbeddedResources.h"
#include "look/VnLook.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace cmn
{
namespace
{
// Both pointers refer to the same set without owning it: current serves quick look-ups, weak lets
// getOrCreate() hand out further shares. The lock guards all the other fields.
struct FontsHolder
{
    juce::SpinLock lock;
    Fonts* current = nullptr;
    std::weak_ptr<Fonts> weak;
    int builds = 0;
};

FontsHolder& holder()
{
    static FontsHolder h;
    return h;
}

juce::Typeface::Ptr loadNamedFace (const char* name)
{
    if (const auto* entry = findNamedResource (name))
        return createTypefaceFromZlib (entry->data, entry->storedSize, entry->finalSize);
    return nullptr;
}
} // namespace

// juce::SpinLock is not re-entrant, so nothing called from here may use getCurrent() or
// getSharedFont(): the thread would wait for itself for ever.
Fonts::Fonts()
{
    // Called with the holder's lock held (getOrCreate).
    juce::Typeface::setTypefaceCacheSize (8);

    faces[interRegular] = loadNamedFace (interRegularResource);
    // Both slots share one reference-counted face, so a failed load leaves both null.
    faces[defaultFace] = faces[interRegular];

    juce::MemoryBlock iconBytes;
    if (loadEmbeddedResource (iconFontResource, iconBytes))
        faces[iconFont] = createTypefaceFromFontData (iconBytes.getData(), iconBytes.getSize());

    faces[interBold] = loadNamedFace (interBoldResource);
    faces[interSemiBold] = loadNamedFace (interSemiBoldResource);
    faces[interTabular] = loadNamedFace (interTabularResource);
}

Fonts::~Fonts()
{
    auto& h = holder();
    const juce::SpinLock::ScopedLockType lock (h.lock);
    // The weak pointer expires before this destructor runs, so another thread may already have
    // built a new set and made it current. Only a pointer to this set is cleared.
    if (h.current == this)
        h.current = nullptr;
}

Fonts* Fonts::getCurrent() noexcept
{
    auto& h = holder();
    const juce::SpinLock::ScopedLockType lock (h.lock);
    return h.current;
}

std::shared_ptr<Fonts> Fonts::getOrCreate()
{
    auto& h = holder();
    const juce::SpinLock::ScopedLockType lock (h.lock);
    if (auto live = h.weak.lock())
        return live;

    // The constructor is private, which std::make_shared could not call, so the set is created
    // with new.
    std::shared_ptr<Fonts> created (new Fonts());
    ++h.builds;
    h.current = created.get();
    h.weak = created;
    return created;
}

int Fonts::getBuildCount() noexcept
{
    auto& h = holder();
    const juce::SpinLock::ScopedLockType lock (h.lock);
    return h.builds;
}

juce::Typeface::Ptr Fonts::getTypeface (int slot) const
{
    return slot >= 0 && slot < numSlots ? faces[slot] : nullptr;
}

// An index out of range is ignored; a null face empties the slot, and getFont() then falls back.
void Fonts::setTypeface (int slot, juce::Typeface::Ptr face)
{
    if (slot >= 0 && slot < numSlots)
        faces[slot] = std::move (face);
}

juce::Font Fonts::getFont (int slot, float heightPixels) const
{
    if (auto face = getTypeface (slot))
        return juce::Font (face).withHeight (heightPixels);
    return juce::Font (heightPixels);
}

juce::Font getSharedFont (int slot, float heightPixels)
{
    if (auto* fonts = Fonts::getCurrent())
        return fonts->getFont (slot, heightPixels);
    return juce::Font (heightPixels);
}

bool isUsableFontData (const void* data, size_t size)
{
    if (data == nullptr || size < 12)
        return false;

    FT_Library library = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return false;

    bool usable = false;
    FT_Face face = nullptr;
    // Opens only the first face (index 0). FreeType reads from data in place without copying, so
    // the bytes must stay valid until FT_Done_Face.
    if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), static_cast<FT_Long> (size), 0, &face) == 0)
    {
        // The descender is normally negative, so the difference is the full height: 1900 and -500
        // give 2400. A height of zero or less is refused.
        usable = FT_IS_SCALABLE (face) && face->num_glyphs > 0 && face->ascender - face->descender > 0
                 && FT_Select_Charmap (face, FT_ENCODING_UNICODE) == 0;

        FT_Done_Face (face);
    }
    // Each call has its own FreeType library, released whether or not the face opened.
    FT_Done_FreeType (library);
    return usable;
}

juce::Typeface::Ptr createTypefaceFromFontData (const void* data, size_t size)
{
    if (! isUsableFontData (data, size))
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data, size);
}

juce::Typeface::Ptr createTypefaceFromZlib (const void* data, std::int64_t storedSize, std::uint32_t finalSize)
{
    juce::MemoryBlock bytes;
    if (! decodeStoredBlock (data, storedSize, finalSize, bytes))
        return nullptr;
    return createTypefaceFromFontData (bytes.getData(), bytes.getSize());
}

void applyDefaultFont (const juce::String& familyName)
{
    auto* look = dynamic_cast<VnLook*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    auto* fonts = Fonts::getCurrent();
    // Without both there is no place to install a face, so the setting has no effect.
    if (look == nullptr || fonts == nullptr)
        return;

    juce::Typeface::Ptr face;
    if (familyName.isEmpty() || familyName == "Inter")
        face = fonts->getTypeface (Fonts::interRegular);
    else
        face = juce::Font (familyName, "Regular", 15.0f).getTypefacePtr();

    // A family the system does not have resolves to a face without glyphs here: take the
    // system's own sans-serif face in its place, so text never goes blank.
    // (JUCE answers an unknown family with a nameless face that draws nothing.)
    if (face != nullptr && face != fonts->getTypeface (Fonts::interRegular)
        && (face->getName().isEmpty() || face->getStringWidth ("A") <= 0.0f))
        face = juce::Font::getDefaultTypefaceForFont (juce::Font (15.0f));

    // The same face goes to slot 0 and to the look, so text drawn through either matches. A null
    // face, as when Inter failed to load, is passed on too and leaves slot 0 empty.
    fonts->setTypeface (Fonts::defaultFace, face);
    look->setDefaultSansSerifTypeface (face);
}
} // namespace cmn
