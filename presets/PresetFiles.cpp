#include "presets/PresetFiles.h"

#include "controls/FullClientDialog.h"

#include "app/services/AppAdapter.h"
#include "app/services/GuardedXml.h"
#include "app/services/SafeFileWriter.h"

#include "presets/Md5.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

namespace cmn
{
namespace
{
constexpr const char* uidSalt = "_hashpepr";

bool writeElement (const juce::XmlElement& element, const juce::File& file)
{
    // Whole or not at all: a preset cut short by a full disk would no longer load.
    return SafeFileWriter::writeText (file, element.toString (juce::XmlElement::TextFormat())).wasOk();
}
} // namespace

juce::String cleanPresetName (const juce::String& name)
{
    return name.removeCharacters ("\"#@,;:<>*^|?\\/").replaceCharacter (' ', '_');
}

juce::String presetRootTag()
{
    return cleanPresetName (IAppAdapter::getInstance()->getProductName());
}

bool hasPresetExtension (const juce::File& file)
{
    return file.getFileExtension().equalsIgnoreCase (IAppAdapter::getInstance()->getPresetFileExtension());
}

namespace
{
/** The length of the valid UTF-8 sequence at bytes (at most numBytes long), or 0: no overlong
    form, no surrogate, nothing above U+10FFFF. */
size_t validSequenceLength (const unsigned char* bytes, size_t numBytes) noexcept
{
    const auto lead = bytes[0];
    if (lead < 0x80)
        return 1;

    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // the allowed range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf)      length = 2;
    else if (lead == 0xe0)                 { length = 3; low = 0xa0; }
    else if (lead == 0xed)                 { length = 3; high = 0x9f; }
    else if (lead >= 0xe1 && lead <= 0xef) length = 3;
    else if (lead == 0xf0)                 { length = 4; low = 0x90; }
    else if (lead == 0xf4)                 { length = 4; high = 0x8f; }
    else if (lead >= 0xf1 && lead <= 0xf3) length = 4;
    else                                   return 0;

    if (numBytes < length || bytes[1] < low || bytes[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((bytes[i] & 0xc0) != 0x80)
            return 0;
    return length;
}
} // namespace

juce::String withUnreadableBytesReplaced (const char* bytes, size_t numBytes)
{
    constexpr juce::juce_wchar replacementCharacter = 0xfffd;
    const auto* b = reinterpret_cast<const unsigned char*> (bytes);
    juce::String text;

    for (size_t i = 0; i < numBytes;)
    {
        const auto length = validSequenceLength (b + i, numBytes - i);
        if (length == 0)
        {
            text += juce::String::charToString (replacementCharacter);
            ++i;
            continue;
        }
        text += juce::String (juce::CharPointer_UTF8 (bytes + i), juce::CharPointer_UTF8 (bytes + i + length));
        i += length;
    }
    return text;
}

juce::StringArray presetNamesThatAreNotUtf8In (const juce::File& folder)
{
    juce::StringArray names;
    DIR* listing = ::opendir (folder.getFullPathName().toRawUTF8());
    if (listing == nullptr)
        return names;

    const auto extension = IAppAdapter::getInstance()->getPresetFileExtension().toStdString();
    while (const auto* entry = ::readdir (listing))
    {
        const char* rawName = entry->d_name;
        const auto length = std::strlen (rawName);
        if (GuardedXml::isValidUtf8 (rawName, length))
            continue;

        // Looked at without opening it: stat says what the scan would make of it.
        struct stat info {};
        if (::fstatat (::dirfd (listing), rawName, &info, 0) != 0)
            continue;

        const auto ending = rawName + length - std::min (length, extension.size());
        const bool presetFile = S_ISREG (info.st_mode) && length > extension.size()
                                && ::strncasecmp (ending, extension.c_str(), extension.size()) == 0;
        if (presetFile || S_ISDIR (info.st_mode))
            names.add (withUnreadableBytesReplaced (rawName, length));
    }
    ::closedir (listing);
    names.sort (false);
    return names;
}

juce::String makePresetUid (const juce::String& text)
{
    // The salted text must outlive its UTF-8 pointer: a temporary would be freed before hashing.
    const juce::String salted = text + uidSalt;
    const auto utf8 = salted.toUTF8();
    const auto digest = md5Digest (utf8.getAddress(), std::strlen (utf8.getAddress()));
    const auto hex = juce::String::toHexString (digest.data(), (int) digest.size(), 0); // lower case, high nibble first

    return "{" + hex.substring (0, 8) + "-" + hex.substring (8, 12) + "-" + hex.substring (12, 16) + "-"
           + hex.substring (16, 20) + "-" + hex.substring (20, 32) + "}";
}

bool isWellFormedPresetUid (const juce::String& text)
{
    if (text.length() != 38 || text[0] != '{' || text[37] != '}')
        return false;

    for (int i = 1; i < 37; ++i)
    {
        const auto c = text[i];
        if (i == 9 || i == 14 || i == 19 || i == 24)
        {
            if (c != '-')
                return false;
        }
        else if (juce::CharacterFunctions::getHexDigitValue (c) < 0)
        {
            return false;
        }
    }
    return true;
}

juce::String removeControlCharacters (const juce::String& text)
{
    juce::String kept;
    kept.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (const auto c = *p; c >= 0x20 && c != 0x7f && ! (c >= 0x80 && c < 0xa0))
            kept += juce::String::charToString (c);
    return kept;
}

juce::String presetFileNameBase (const juce::String& name)
{
    // Control characters (a pasted or dropped newline) have no place in a file name, and a
    // leading dot would hide the file (".." gave a hidden "...bt_preset").
    auto base = juce::File::createLegalFileName (removeControlCharacters (name)).trim();
    while (base.startsWithChar ('.'))
        base = base.substring (1).trimStart();
    return base;
}

juce::File makePresetFileIn (const juce::File& folder, const juce::String& name)
{
    constexpr int maxFileNameBytes = 255;
    constexpr int maxNumberTries = 10000;
    // Room for "(" + ten digits + ")": a name's own number (up to nine digits) counted on.
    constexpr int numberReserveBytes = 12;
    constexpr int maxOwnNumberDigits = 9;

    const auto extension = IAppAdapter::getInstance()->getPresetFileExtension();
    auto base = presetFileNameBase (name);

    // A name that ends in a number in brackets ("Lead(5)") goes on from that number when taken
    // ("Lead(6)"), as preset names do, rather than growing a second one ("Lead(5)(2)").
    juce::String ownDigits;
    if (base.endsWithChar (')'))
    {
        const int open = base.lastIndexOfChar ('(');
        const auto digits = base.substring (open + 1, base.length() - 1);
        if (open > 0 && digits.isNotEmpty() && digits.length() <= maxOwnNumberDigits && digits.containsOnly ("0123456789"))
        {
            ownDigits = digits;
            base = base.substring (0, open);
        }
    }

    const int budget = maxFileNameBytes - (int) extension.getNumBytesAsUTF8() - numberReserveBytes;
    while (base.isNotEmpty() && (int) base.getNumBytesAsUTF8() > budget)
        base = base.dropLastCharacters (1); // whole characters, so the UTF-8 stays valid

    // No name is left (blank, only dots or only characters a file name cannot hold): a file named
    // by its extension alone would be hidden.
    const auto folderPath = folder.getFullPathName();
    if (folderPath.isEmpty() || (base.isEmpty() && ownDigits.isEmpty()))
        return {};

    // The name as given first, then the numbers after its own (or after 1).
    const int firstNumber = ownDigits.isNotEmpty() ? ownDigits.getIntValue() + 1 : 2;
    for (int tries = 0; tries <= maxNumberTries; ++tries)
    {
        const auto suffix = tries == 0 ? (ownDigits.isNotEmpty() ? "(" + ownDigits + ")" : juce::String())
                                       : "(" + juce::String (firstNumber + tries - 1) + ")";
        const auto fileName = base + suffix + extension;

        // The segment is appended as text: getChildFile() would read a leading "~" as a home folder.
        const juce::File candidate (folderPath + juce::File::getSeparatorString() + fileName);

        if (candidate.getParentDirectory() != folder || candidate.getFileName() != fileName)
            return {};

        // A link counts as taken even when it leads nowhere: writing through it would make a
        // file wherever it points.
        if (! candidate.exists() && ! candidate.isSymbolicLink())
            return candidate;
    }
    return {};
}

bool writePresetFile (const juce::XmlElement& element, const juce::File& file)
{
    if (file.getFullPathName().isNotEmpty() && file.exists())
        return false;

    return writeElement (element, file);
}

bool replacePresetFile (const juce::XmlElement& element, const juce::File& file)
{
    return writeElement (element, file);
}

void writePresetFileAsking (const juce::XmlElement& element, const juce::File& file, juce::Component* editor,
                            std::function<void (bool written)> onDone)
{
    auto copy = std::make_shared<juce::XmlElement> (element);
    juce::Component::SafePointer<juce::Component> safeEditor (editor);

    auto finish = [copy, file, onDone, safeEditor]
    {
        const bool written = writeElement (*copy, file);
        if (! written && safeEditor != nullptr)
            showFullClientDialog (safeEditor.getComponent(), "Write error!",
                                  new FullClientDialog::MessageBox ("Unable to write file '" + file.getFileName() + "'",
                                                                    { { "OK", 1 } }, "G"),
                                  true, false, 0.5f);
        if (onDone)
            onDone (written);
    };

    if (file.getFullPathName().isEmpty() || ! file.exists())
    {
        juce::MessageManager::callAsync (finish);
        return;
    }

    if (editor == nullptr)
    {
        juce::MessageManager::callAsync ([onDone] { if (onDone) onDone (false); });
        return;
    }

    auto* box = new FullClientDialog::MessageBox (
        "A file or folder with the same name already exists. Replacing it will overwrite its current contents.",
        { { "OK", 1 }, { "Cancel", 0 } }, "H");
    // Any ending but "OK" (Cancel, the dismiss cross) leaves the file alone.
    struct Answer : juce::ModalComponentManager::Callback
    {
        std::function<void (int)> onAnswer;
        bool answered = false;
        void modalStateFinished (int result) override
        {
            answered = true;
            onAnswer (result);
        }
        ~Answer() override
        {
            if (! answered)
                onAnswer (0);
        }
    };
    auto* answer = new Answer();
    answer->onAnswer = [copy, file, onDone, finish] (int choice)
    {
        if (choice != 1)
        {
            juce::MessageManager::callAsync ([onDone] { if (onDone) onDone (false); });
            return;
        }

        // A replaced preset keeps its identifier.
        juce::String uid;
        if (auto existing = GuardedXml::parseFile (file))
            uid = existing->getStringAttribute ("uid");
        copy->setAttribute ("uid", uid);
        juce::MessageManager::callAsync (finish);
    };
    box->setCallback (answer);
    showFullClientDialog (editor, "'" + file.getFileName() + "'" + "already exists. Do you want to replace it?", box,
                          true, false, 0.5f);
}
} // namespace cmn
