#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace cmn
{
/** What the guarded XML reader accepts. The defaults are far above anything the program writes
    (settings, processor state, presets) and low enough that no input can make a parse take
    long, run deep or use much memory. */
struct XmlReadLimits
{
    /** Largest text accepted, in bytes. */
    size_t maxBytes = 32u * 1024u * 1024u;
    /** Deepest element nesting accepted (the root is depth 1). */
    int maxDepth = 256;
    /** Most attributes one element may carry. */
    int maxAttributesPerElement = 4096;
    /** Most distinct attribute names in one document (each becomes a pooled identifier). */
    int maxDistinctAttributeNames = 10000;
    /** Bound on (entity references x length) summed over every stretch of text between two
        '<': the framework's own parser copies an attribute value once per entity in it, so text
        that passes this check is also cheap for that parser. */
    size_t maxEntityWork = size_t { 1 } << 28;
};

/** The one way the program reads XML: settings, the standalone properties file, processor state,
    presets and dropped files.

    The text is checked before anything is built from it: size, strict UTF-8 (no overlong forms,
    surrogates or truncated characters), then a well-formedness pass by expat that also bounds
    nesting depth and attribute counts and refuses document type declarations (no entity
    definitions, no external entities). The element tree is then built from expat's events, so
    the framework's own XML parser (which can hang, overflow the stack, take quadratic time or
    read past the end of its input on hostile text) never sees it. A refused text gives nullptr
    and a one-line reason; callers treat it exactly like any other damaged file.

    The tree matches what juce::parseXML gives for well-formed text: elements with their
    attributes in order, text runs that hold more than white space as text elements (CDATA
    joins the run it stands in), comments and processing instructions dropped. An element that
    holds both text and elements is refused: nothing here writes that, and the framework's
    single-line writer crashes on some of it.

    Threading: any thread (nothing shared but the framework's identifier pool). Allocates: never
    call it on the audio thread.
*/
class GuardedXml
{
public:
    /** Parses UTF-8 text (a leading byte-order mark is allowed). */
    static std::unique_ptr<juce::XmlElement> parse (const void* utf8, size_t numBytes,
                                                    juce::String* whyRefused = nullptr,
                                                    const XmlReadLimits& limits = {});

    /** Parses a string (its UTF-8 form). */
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text,
                                                    juce::String* whyRefused = nullptr,
                                                    const XmlReadLimits& limits = {});

    /** Reads and parses a file; a missing, unreadable or oversized file is refused without
        reading more than the size limit. */
    static std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file,
                                                        juce::String* whyRefused = nullptr,
                                                        const XmlReadLimits& limits = {});

    /** As parse, and also refused (with a reason) when the root element's tag is not
        requiredTag (compared ignoring case, as juce::parseXMLIfTagMatches does). */
    static std::unique_ptr<juce::XmlElement> parseIfTagMatches (const void* utf8, size_t numBytes,
                                                                juce::StringRef requiredTag,
                                                                juce::String* whyRefused = nullptr,
                                                                const XmlReadLimits& limits = {});

    /** True when text passes every check above, so the framework's parser may be given it (the
        standalone properties file, which the framework reads itself). */
    static bool check (const void* utf8, size_t numBytes, juce::String* whyRefused = nullptr,
                       const XmlReadLimits& limits = {});

    /** True when bytes are strict UTF-8. */
    static bool isValidUtf8 (const void* bytes, size_t numBytes) noexcept;

    /** Reads at most maxBytes + 1 bytes of a file into dest; false when the file cannot be
        read, is not a regular file (a FIFO, a device, a socket: never opened in a way that could
        wait) or is larger than maxBytes (the reason goes to whyRefused). */
    static bool readFileBytes (const juce::File& file, size_t maxBytes, juce::MemoryBlock& dest,
                               juce::String* whyRefused = nullptr);

    /** True when the path names a regular file (links followed): the only kind of file the
        program reads or copies, since opening a FIFO for reading waits for a writer. */
    static bool isRegularFile (const juce::File& file);

    /** True when something stands at the path that is not a regular file nor a link to one: a
        folder, a FIFO, a device, a socket, or a link to one of them, to nothing or round in a
        loop. Looked at without opening it or following it further than stat does. */
    static bool isSomethingOtherThanAFile (const juce::File& file);
};
} // namespace cmn
