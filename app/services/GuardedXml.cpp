/*
 * Reads XML through expat into the framework's element tree while holding the input to size, depth
 * and work limits. The raw bytes are checked first (size, UTF-8, entity references); only then
 * does the parser run, and its callbacks drive a TreeBuilder that stops at the first broken rule.
 * The public functions are thin entries to run(), which either builds a tree or only checks.
 * Reading a file is a separate step that bounds the bytes before they are parsed.
 */
#include "app/services/GuardedXml.h"

#include <expat.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace cmn
{
namespace
{
// Bound on sum over elements of (attributes x (attributes - 1) / 2): the framework's setAttribute
// looks for an existing name before appending, so building an element costs that many compares.
constexpr size_t maxAttributeWork = size_t { 1 } << 25;
// Elements (text runs included) in one document: bounds the memory a tree may take.
constexpr size_t maxElements = 1u << 20;

// Callers that do not want a reason pass null.
void setReason (juce::String* whyRefused, const juce::String& reason)
{
    if (whyRefused != nullptr)
        *whyRefused = reason;
}

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF, no character cut
// off by the end of the text. Returns the offset of the first bad byte, or numBytes.
size_t firstInvalidUtf8 (const unsigned char* s, size_t n) noexcept
{
    size_t i = 0;
    while (i < n)
    {
        const auto c = s[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }

        size_t length = 0;
        // Only the second byte ever has a narrower range than 80 to bf. It shuts out overlong
        // forms (e0 80 80), surrogates (ed a0 80) and values above U+10FFFF (f4 90 80 80). Lead
        // bytes c0, c1 and f5 upwards, and stray continuation bytes, match no case and are
        // refused.
        unsigned lowest = 0x80, highest = 0xbf; // allowed range of the second byte
        if (c >= 0xc2 && c <= 0xdf)
            length = 2;
        else if (c == 0xe0)
            length = 3, lowest = 0xa0;
        else if (c == 0xed)
            length = 3, highest = 0x9f;
        else if (c >= 0xe1 && c <= 0xef)
            length = 3;
        else if (c == 0xf0)
            length = 4, lowest = 0x90;
        else if (c >= 0xf1 && c <= 0xf3)
            length = 4;
        else if (c == 0xf4)
            length = 4, highest = 0x8f;
        else
            return i;

        // Must come before the bytes after s[i] are read: a three-byte character with two bytes
        // left ends here.
        if (n - i < length)
            return i;
        if (s[i + 1] < lowest || s[i + 1] > highest)
            return i;
        for (size_t k = 2; k < length; ++k)
            if ((s[i + k] & 0xc0) != 0x80)
                return i;
        i += length;
    }
    return n;
}

// Sum over the stretches between two '<' of (entity references x stretch length).
size_t entityWork (const unsigned char* s, size_t n) noexcept
{
    size_t total = 0, ampersands = 0, start = 0;
    // The loop runs one step past the end so that the last stretch is counted too. In <a>&amp;</a>
    // the stretch "<a>&amp;" has 8 bytes and one ampersand, which adds 8; "</a>" adds 0.
    for (size_t i = 0; i <= n; ++i)
    {
        if (i == n || s[i] == '<')
        {
            total += ampersands * (i - start);
            ampersands = 0;
            start = i;
        }
        else if (s[i] == '&')
        {
            ++ampersands;
        }
    }
    return total;
}

bool isXmlWhitespace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Receives expat's callbacks for one document. The stack holds the open elements, outermost first;
// an element moves into its parent's frame, or into root, when its end tag arrives. The parser is
// borrowed: run() creates and frees it.
struct TreeBuilder
{
    // One open element. Its children wait in a vector and are linked into the element only at the
    // end tag.
    struct Frame
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
        bool hasText = false, hasElements = false;
    };

    // The framework's writer dereferences a null line end when, in single-line form, an element
    // with children follows a text run (as the properties file writes its nested values), and
    // nothing the program writes mixes the two: an element holds text or elements, never both.
    void refuseMixedContent()
    {
        refuse ("text mixed with elements");
    }

    XML_Parser parser = nullptr;
    const XmlReadLimits& limits;
    // When false, the frames carry no element, but the depth, count, attribute and mixed content
    // rules apply just the same.
    bool buildTree = true;

    std::vector<Frame> stack;
    std::unique_ptr<juce::XmlElement> root;
    // Expat may deliver one text run in several pieces; they gather here until the next start or
    // end tag.
    std::string text;
    // Distinct names over the whole document, not per element.
    std::unordered_set<std::string> attributeNames;
    size_t attributeWork = 0;
    size_t elements = 0;
    // Empty as long as nothing has been refused; run() reads it after the parse.
    juce::String refusal;

    explicit TreeBuilder (const XmlReadLimits& l) : limits (l) {}

    // Keeps the first reason, because expat can still make a callback after being stopped and a
    // later refusal would hide the real cause. XML_FALSE makes the stop final, so XML_Parse
    // returns an error.
    void refuse (const juce::String& reason)
    {
        if (refusal.isEmpty())
            refusal = reason;
        XML_StopParser (parser, XML_FALSE);
    }

    // Elements and text runs draw on the same count, also when no tree is built.
    bool countElement()
    {
        if (++elements <= maxElements)
            return true;
        refuse ("more than " + juce::String ((juce::int64) maxElements) + " elements");
        return false;
    }

    // Runs at each start and end tag, before the stack changes, so the text goes to the element
    // that was open while it arrived. A run of whitespace alone is dropped, so indentation does
    // not count as mixed content; a run with other characters keeps its surrounding whitespace.
    void flushText()
    {
        bool hasContent = false;
        for (auto c : text)
            if (! isXmlWhitespace (c))
            {
                hasContent = true;
                break;
            }

        if (hasContent && ! stack.empty())
        {
            auto& parent = stack.back();
            // Set for the elements that follow: <a>x<b/></a> is refused in startElement because of
            // this flag, while <a><b/>x</a> is refused just below.
            parent.hasText = true;
            if (parent.hasElements)
                refuseMixedContent();
            else if (countElement() && buildTree)
                parent.children.emplace_back (juce::XmlElement::createTextElement (
                    juce::String::fromUTF8 (text.data(), (int) text.size())));
        }
        text.clear();
    }

    // Applies the rules before anything is built, so a refused element creates no XmlElement and
    // pushes no frame.
    void startElement (const char* name, const char** attributes)
    {
        flushText();
        // The stack size is the number of elements already open: with a maxDepth of 3, a fourth
        // level is refused.
        if ((int) stack.size() >= limits.maxDepth)
            return refuse ("elements nested deeper than " + juce::String (limits.maxDepth));
        if (! stack.empty())
        {
            stack.back().hasElements = true;
            if (stack.back().hasText)
                return refuseMixedContent();
        }
        if (! countElement())
            return;

        size_t count = 0;
        // Expat passes names and values in turn, ended by a null pointer, hence the steps of two.
        for (auto** a = attributes; *a != nullptr; a += 2)
        {
            // insert() reports true only for a name not seen before, so the size is compared only
            // when the set has grown.
            if (attributeNames.insert (a[0]).second && (int) attributeNames.size() > limits.maxDistinctAttributeNames)
                return refuse ("more than " + juce::String (limits.maxDistinctAttributeNames) + " distinct attribute names");
            ++count;
        }
        if (count > (size_t) limits.maxAttributesPerElement)
            return refuse ("an element with more than " + juce::String (limits.maxAttributesPerElement) + " attributes");
        // 4 attributes add 4 x 3 / 2 = 6 compares. A single element with 8192 attributes adds
        // 33,550,336, just under the bound of 33,554,432; the sum carries on over the document.
        attributeWork += count * (count - (count > 0 ? 1 : 0)) / 2;
        if (attributeWork > maxAttributeWork)
            return refuse ("too many attributes");

        Frame frame;
        if (buildTree)
        {
            frame.element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
            for (auto** a = attributes; *a != nullptr; a += 2)
                frame.element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), juce::String::fromUTF8 (a[1]));
        }
        stack.push_back (std::move (frame));
    }

    // Closes the innermost element: takes its frame off the stack, links its children and hands it
    // to its parent.
    void endElement()
    {
        flushText();
        // Expat may report the end of an empty element even after its start was refused and never
        // pushed, so the stack can be empty here.
        if (stack.empty())
            return;

        auto frame = std::move (stack.back());
        stack.pop_back();
        if (! buildTree)
            return;

        // Prepending from the back keeps the order and costs one step per child; appending
        // would walk the whole list each time.
        for (auto it = frame.children.rbegin(); it != frame.children.rend(); ++it)
            frame.element->prependChildElement (it->release());

        // No frame left means this was the outermost element. Otherwise the parent's frame owns it
        // until the parent ends in turn.
        if (stack.empty())
            root = std::move (frame.element);
        else
            stack.back().children.push_back (std::move (frame.element));
    }

    static void XMLCALL onStart (void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<TreeBuilder*> (self)->startElement (name, attributes);
    }

    static void XMLCALL onEnd (void* self, const XML_Char*)
    {
        static_cast<TreeBuilder*> (self)->endElement();
    }

    // s is not null-terminated; only length tells where the piece ends.
    static void XMLCALL onText (void* self, const XML_Char* s, int length)
    {
        auto& builder = *static_cast<TreeBuilder*> (self);
        if (! builder.stack.empty() && length > 0)
            builder.text.append (s, (size_t) length);
    }

    // Refusing the declaration itself leaves a document no place to define entities, so only XML's
    // predefined ones and character references can occur.
    static void XMLCALL onDoctype (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<TreeBuilder*> (self)->refuse ("a document type declaration");
    }

    static void XMLCALL onEntityDeclaration (void* self, const XML_Char*, int, const XML_Char*, int,
                                             const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<TreeBuilder*> (self)->refuse ("an entity declaration");
    }
};

// The path shared by parsing and checking. accepted carries the verdict separately because a check
// returns null even for a good document.
std::unique_ptr<juce::XmlElement> run (const void* data, size_t numBytes, juce::String* whyRefused,
                                       const XmlReadLimits& limits, bool buildTree, bool& accepted)
{
    accepted = false;
    if (data == nullptr && numBytes > 0)
    {
        setReason (whyRefused, "no data");
        return nullptr;
    }
    if (numBytes == 0)
    {
        setReason (whyRefused, "empty");
        return nullptr;
    }
    // The second bound is there because XML_Parse takes its length as an int.
    if (numBytes > limits.maxBytes || numBytes > (size_t) INT_MAX)
    {
        setReason (whyRefused, "larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes");
        return nullptr;
    }

    const auto* bytes = static_cast<const unsigned char*> (data);
    // This and the entity count are single passes over the raw bytes, done before the parser
    // exists, so these early returns have nothing to free.
    if (const auto bad = firstInvalidUtf8 (bytes, numBytes); bad != numBytes)
    {
        setReason (whyRefused, "not valid UTF-8 at byte " + juce::String ((juce::int64) bad));
        return nullptr;
    }
    if (entityWork (bytes, numBytes) > limits.maxEntityWork)
    {
        setReason (whyRefused, "too many entity references");
        return nullptr;
    }

    TreeBuilder builder (limits);
    builder.buildTree = buildTree;

    auto* parser = XML_ParserCreate ("UTF-8");
    if (parser == nullptr)
    {
        setReason (whyRefused, "out of memory");
        return nullptr;
    }
    builder.parser = parser;
    // The callbacks get the builder back through this pointer, so it must stay at the same address
    // until the parse is over.
    XML_SetUserData (parser, &builder);
    XML_SetElementHandler (parser, TreeBuilder::onStart, TreeBuilder::onEnd);
    XML_SetCharacterDataHandler (parser, TreeBuilder::onText);
    XML_SetStartDoctypeDeclHandler (parser, TreeBuilder::onDoctype);
    XML_SetEntityDeclHandler (parser, TreeBuilder::onEntityDeclaration);

    // XML_TRUE says that this is the whole document, so an element left open at the end is an
    // error and not a wait for more input.
    const auto status = XML_Parse (parser, static_cast<const char*> (data), (int) numBytes, XML_TRUE);
    juce::String reason;
    // A refusal goes first: stopping the parser also makes the status an error, whose text would
    // only say that parsing was aborted. The error code and line number have to be fetched before
    // the parser is freed.
    if (builder.refusal.isNotEmpty())
        reason = builder.refusal;
    else if (status != XML_STATUS_OK)
        reason = juce::String (XML_ErrorString (XML_GetErrorCode (parser))) + " at line "
                 + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser));
    XML_ParserFree (parser);

    // A check never sets root, so its absence means something only when a tree was asked for.
    if (reason.isEmpty() && buildTree && builder.root == nullptr)
        reason = "no root element";

    if (reason.isNotEmpty())
    {
        setReason (whyRefused, reason);
        return nullptr;
    }

    accepted = true;
    return std::move (builder.root);
}
} // namespace

std::unique_ptr<juce::XmlElement> GuardedXml::parse (const void* utf8, size_t numBytes, juce::String* whyRefused,
                                                     const XmlReadLimits& limits)
{
    bool accepted = false;
    return run (utf8, numBytes, whyRefused, limits, true, accepted);
}

std::unique_ptr<juce::XmlElement> GuardedXml::parse (const juce::String& text, juce::String* whyRefused,
                                                     const XmlReadLimits& limits)
{
    // The pointer refers to text's own storage. strlen measures bytes, not characters, which is
    // what the limits and the parser count in.
    const auto* utf8 = text.toRawUTF8();
    return parse (utf8, std::strlen (utf8), whyRefused, limits);
}

std::unique_ptr<juce::XmlElement> GuardedXml::parseFile (const juce::File& file, juce::String* whyRefused,
                                                         const XmlReadLimits& limits)
{
    juce::MemoryBlock bytes;
    // The same maxBytes limits the reading, so an oversized file is given up before it is held in
    // full.
    if (! readFileBytes (file, limits.maxBytes, bytes, whyRefused))
        return nullptr;
    return parse (bytes.getData(), bytes.getSize(), whyRefused, limits);
}

std::unique_ptr<juce::XmlElement> GuardedXml::parseIfTagMatches (const void* utf8, size_t numBytes,
                                                                 juce::StringRef requiredTag,
                                                                 juce::String* whyRefused,
                                                                 const XmlReadLimits& limits)
{
    // The whole document is parsed before the root's name is compared, without regard to case. If
    // parsing fails, its own reason stays in whyRefused.
    auto xml = parse (utf8, numBytes, whyRefused, limits);
    if (xml != nullptr && ! xml->getTagName().equalsIgnoreCase (requiredTag))
    {
        setReason (whyRefused, "the root element is <" + xml->getTagName() + ">, not <" + juce::String (requiredTag) + ">");
        return nullptr;
    }
    return xml;
}

bool GuardedXml::check (const void* utf8, size_t numBytes, juce::String* whyRefused, const XmlReadLimits& limits)
{
    bool accepted = false;
    run (utf8, numBytes, whyRefused, limits, false, accepted);
    return accepted;
}

// A null pointer counts as valid only together with a length of 0.
bool GuardedXml::isValidUtf8 (const void* bytes, size_t numBytes) noexcept
{
    return bytes != nullptr ? firstInvalidUtf8 (static_cast<const unsigned char*> (bytes), numBytes) == numBytes
                            : numBytes == 0;
}

// stat follows symbolic links, so a link to a regular file counts as one.
bool GuardedXml::isRegularFile (const juce::File& file)
{
    struct stat info {};
    return file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
           && S_ISREG (info.st_mode);
}

// lstat looks at the link itself, so a dangling link gives true although stat fails on it. A
// directory also gives true; a path where nothing exists gives false.
bool GuardedXml::isSomethingOtherThanAFile (const juce::File& file)
{
    struct stat linkInfo {};
    return file.getFullPathName().isNotEmpty() && ::lstat (file.getFullPathName().toRawUTF8(), &linkInfo) == 0
           && ! isRegularFile (file);
}

// Leaves dest empty whenever it returns false. An empty file is a success with no bytes, which
// parse() then refuses as "empty".
bool GuardedXml::readFileBytes (const juce::File& file, size_t maxBytes, juce::MemoryBlock& dest, juce::String* whyRefused)
{
    dest.reset();
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
    {
        setReason (whyRefused, "not a file");
        return false;
    }

    // Opened without blocking and checked on the open descriptor: a FIFO would otherwise hold
    // the opening thread until some writer came along (for ever, at start-up), and a device
    // could hand out endless bytes. Only a regular file is read.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        setReason (whyRefused, "cannot be read");
        return false;
    }
    // Closes the descriptor on each of the returns below.
    struct Closer
    {
        int fd;
        ~Closer() { ::close (fd); }
    } closer { fd };

    struct stat info {};
    if (::fstat (fd, &info) != 0)
    {
        setReason (whyRefused, "cannot be read");
        return false;
    }
    if (! S_ISREG (info.st_mode))
    {
        setReason (whyRefused, "not a regular file");
        return false;
    }

    // Reads in pieces up to one byte past the limit: the size the file claims may change under
    // us.
    constexpr size_t chunk = 1u << 16;
    std::vector<char> buffer (chunk);
    size_t total = 0;
    for (;;)
    {
        // With a maxBytes of 100,000 the first read asks for 65,536 bytes and, if it gets them,
        // the next for 34,465. Receiving that one extra byte proves the file too large without
        // reading the rest.
        const auto wanted = std::min (chunk, maxBytes + 1 - total);
        const auto got = ::read (fd, buffer.data(), wanted);
        // A signal interrupted the read before any data came; nothing is lost by asking again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            // Pieces already appended are thrown away, so a caller does not mistake part of a file
            // for the whole.
            dest.reset();
            setReason (whyRefused, "cannot be read");
            return false;
        }
        if (got == 0)
            break;
        dest.append (buffer.data(), (size_t) got);
        total += (size_t) got;
        if (total > maxBytes)
        {
            dest.reset();
            setReason (whyRefused, "larger than " + juce::String ((juce::int64) maxBytes) + " bytes");
            return false;
        }
    }
    return true;
}
} // namespace cmn
