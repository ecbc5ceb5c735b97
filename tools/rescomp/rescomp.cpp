// rescomp: builds the embedded-resource tables from resources/manifest.txt.
//
//     rescomp <manifest> <resources folder> <output folder>
//
// Each manifest line is "<index> <plain|zlib> <path>" (index 1..54), "fx<k> <plain|zlib> <path>"
// (effect blob k = 1..5) or "@<name> <plain|zlib> <path>" (a named entry: a letter, then up to
// 63 letters, digits, '.', '_' or '-'), paths relative to the resources folder, '#' starting a
// comment. Named entries hold what has no number: the look's faces and pictures, for instance.
// Entries marked zlib are compressed here (RFC 1950 stream) into <output>/blobs/. The output
// is one C++ source, EmbeddedResourceTables.cpp, whose top-level assembly pulls every blob into
// read-only data with .incbin (so resources of several MB cost nothing to compile) and which
// defines the size and data tables declared in app/services/EmbeddedResources.h.
//
// The build fails (exit code 1) on a malformed line, a duplicate or out-of-range index or name, a
// missing or empty file, or a compressed entry whose stored size equals its final size: the
// loader tells plain from compressed by those two sizes differing, so such an entry would be
// handed out as raw zlib bytes.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int numResources = 54;
constexpr int numEffectBlobs = 5;
constexpr int compressionLevel = 9;

enum class Form { plain, zlib };

constexpr std::size_t maxNameLength = 64;

struct Entry
{
    int slot = 0;              // 0..53 resources, 54..58 effect blobs, -1 a named entry
    std::string name;          // named entries only
    Form form = Form::plain;
    std::string sourcePath;    // absolute or relative to the working folder
    std::string blobPath;      // the file that is embedded
    std::uint32_t finalSize = 0;
    std::int64_t storedSize = 0;
    std::uint32_t crc = 0;
};

[[noreturn]] void fail (const std::string& message)
{
    std::cerr << "rescomp: error: " << message << "\n";
    std::exit (1);
}

std::optional<std::vector<unsigned char>> readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return std::nullopt;
    return std::vector<unsigned char> ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

// Writes only when the content differs, so an unchanged blob keeps its time stamp.
void writeFileIfChanged (const std::string& path, const std::string& content)
{
    if (auto existing = readFile (path))
        if (std::string (existing->begin(), existing->end()) == content)
            return;

    const auto temp = path + ".tmp";
    {
        std::ofstream out (temp, std::ios::binary | std::ios::trunc);
        out.write (content.data(), static_cast<std::streamsize> (content.size()));
        if (! out)
            fail ("cannot write " + temp);
    }
    if (std::rename (temp.c_str(), path.c_str()) != 0)
        fail ("cannot replace " + path);
}

std::string zlibCompress (const std::vector<unsigned char>& data)
{
    auto bound = compressBound (static_cast<uLong> (data.size()));
    std::string out (bound, '\0');
    if (compress2 (reinterpret_cast<Bytef*> (out.data()), &bound, data.data(),
                   static_cast<uLong> (data.size()), compressionLevel) != Z_OK)
        fail ("zlib compression failed");
    out.resize (bound);
    return out;
}

std::string trim (const std::string& s)
{
    const auto first = s.find_first_not_of (" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of (" \t\r");
    return s.substr (first, last - first + 1);
}

int parseSlot (const std::string& token, const std::string& where)
{
    const bool isEffect = token.rfind ("fx", 0) == 0;
    const auto digits = isEffect ? token.substr (2) : token;
    if (digits.empty() || digits.find_first_not_of ("0123456789") != std::string::npos || digits.size() > 3)
        fail (where + ": bad index '" + token + "'");

    const int n = std::stoi (digits);
    if (isEffect)
    {
        if (n < 1 || n > numEffectBlobs)
            fail (where + ": effect blob index out of 1.." + std::to_string (numEffectBlobs));
        return numResources + n - 1;
    }
    if (n < 1 || n > numResources)
        fail (where + ": resource index out of 1.." + std::to_string (numResources));
    return n - 1;
}

std::string parseName (const std::string& name, const std::string& where)
{
    const auto isLetter = [] (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isNameChar = [&] (char c) { return isLetter (c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'; };
    if (name.empty() || name.size() > maxNameLength || ! isLetter (name.front()))
        fail (where + ": bad name '@" + name + "' (a letter, then up to 63 letters, digits, '.', '_' or '-')");
    for (const auto c : name)
        if (! isNameChar (c))
            fail (where + ": bad character in name '@" + name + "'");
    return name;
}

std::vector<Entry> parseManifest (const std::string& manifestPath, const std::string& resourcesDir)
{
    std::ifstream in (manifestPath);
    if (! in)
        fail ("cannot read manifest " + manifestPath);

    std::vector<Entry> entries;
    std::map<int, int> seen;
    std::map<std::string, int> seenNames;
    std::string line;
    for (int lineNumber = 1; std::getline (in, line); ++lineNumber)
    {
        if (const auto hash = line.find ('#'); hash != std::string::npos)
            line.erase (hash);
        line = trim (line);
        if (line.empty())
            continue;

        const auto where = manifestPath + ":" + std::to_string (lineNumber);
        std::istringstream fields (line);
        std::string indexToken, formToken;
        fields >> indexToken >> formToken;
        std::string path;
        std::getline (fields, path);
        path = trim (path);
        if (indexToken.empty() || formToken.empty() || path.empty())
            fail (where + ": expected '<index> <plain|zlib> <path>'");

        Entry e;
        if (indexToken.front() == '@')
        {
            e.slot = -1;
            e.name = parseName (indexToken.substr (1), where);
        }
        else
        {
            e.slot = parseSlot (indexToken, where);
        }
        if (formToken == "plain")
            e.form = Form::plain;
        else if (formToken == "zlib")
            e.form = Form::zlib;
        else
            fail (where + ": form must be plain or zlib, not '" + formToken + "'");

        if (e.slot >= 0)
        {
            if (auto [it, inserted] = seen.emplace (e.slot, lineNumber); ! inserted)
                fail (where + ": index already given on line " + std::to_string (it->second));
        }
        else if (auto [it, inserted] = seenNames.emplace (e.name, lineNumber); ! inserted)
        {
            fail (where + ": name already given on line " + std::to_string (it->second));
        }

        e.sourcePath = path.front() == '/' ? path : resourcesDir + "/" + path;
        entries.push_back (e);
    }
    return entries;
}

void prepare (Entry& e, const std::string& blobDir)
{
    const auto data = readFile (e.sourcePath);
    if (! data)
        fail ("cannot read " + e.sourcePath);
    if (data->empty())
        fail (e.sourcePath + " is empty (an empty slot is one that is not listed)");
    if (data->size() > 0x7fffffffu)
        fail (e.sourcePath + " is too large");

    e.finalSize = static_cast<std::uint32_t> (data->size());
    if (e.form == Form::plain)
    {
        e.blobPath = e.sourcePath;
        e.storedSize = e.finalSize;
        e.crc = static_cast<std::uint32_t> (crc32 (0, data->data(), static_cast<uInt> (data->size())));
        return;
    }

    const auto stored = zlibCompress (*data);
    e.storedSize = static_cast<std::int64_t> (stored.size());
    if (e.storedSize == e.finalSize)
        fail (e.sourcePath + ": compressed size equals the final size (" + std::to_string (e.finalSize)
              + " bytes), which would read as plain; store it plain instead");

    e.crc = static_cast<std::uint32_t> (crc32 (0, reinterpret_cast<const Bytef*> (stored.data()),
                                               static_cast<uInt> (stored.size())));
    e.blobPath = blobDir + (e.slot >= 0 ? "/slot" + std::to_string (e.slot) : "/named-" + e.name) + ".z";
    writeFileIfChanged (e.blobPath, stored);
}

// The path goes into an assembler string inside a C++ string literal; rather than escape it
// twice, refuse the few characters that would need it.
std::string asmQuoted (const std::string& path)
{
    if (path.find_first_of ("\"\\\n") != std::string::npos)
        fail ("path contains a quote, backslash or line break: " + path);
    return path;
}

std::string symbolFor (int slot)
{
    return slot < numResources ? "brimtor_resource_" + std::to_string (slot + 1)
                               : "brimtor_effect_blob_" + std::to_string (slot - numResources + 1);
}

std::string namedSymbolFor (std::size_t position)
{
    return "brimtor_named_resource_" + std::to_string (position);
}

void emitBlob (std::ostringstream& s, const std::string& sym, const Entry& e)
{
    s << "    \".balign 16\\n\"\n"
      << "    \".globl " << sym << "\\n\"\n"
      << "    \".hidden " << sym << "\\n\"\n"
      << "    \"" << sym << ":\\n\"\n"
      << "    \".incbin \\\"" << asmQuoted (e.blobPath) << "\\\"\\n\"\n"
      << "    \".set " << sym << "_crc32, " << e.crc << "\\n\"\n"
      << "    \".set " << sym << "_stored, " << e.storedSize << "\\n\"\n";
}

std::string generateSource (const std::vector<Entry>& entries)
{
    std::map<int, const Entry*> bySlot;
    std::map<std::string, const Entry*> byName; // sorted, so the loader can search it
    for (const auto& e : entries)
    {
        if (e.slot >= 0)
            bySlot[e.slot] = &e;
        else
            byName[e.name] = &e;
    }
    std::vector<const Entry*> named;
    for (const auto& [name, e] : byName)
        named.push_back (e);

    std::ostringstream s;
    s << "// Generated by tools/rescomp from resources/manifest.txt. Do not edit.\n"
         "#include \"app/services/EmbeddedResources.h\"\n\n";

    if (! entries.empty())
    {
        // The checksum symbols make the text differ whenever a blob's bytes differ, so a
        // compiler cache never serves an object that embeds stale data.
        s << "__asm__ (\n    \".pushsection .rodata.brimtor_resources,\\\"a\\\"\\n\"\n";
        for (const auto& [slot, e] : bySlot)
            emitBlob (s, symbolFor (slot), *e);
        for (std::size_t i = 0; i < named.size(); ++i)
            emitBlob (s, namedSymbolFor (i), *named[i]);
        s << "    \".popsection\\n\");\n\n";

        for (const auto& [slot, e] : bySlot)
            s << "extern \"C\" __attribute__ ((visibility (\"hidden\"))) const unsigned char " << symbolFor (slot) << "[];\n";
        for (std::size_t i = 0; i < named.size(); ++i)
            s << "extern \"C\" __attribute__ ((visibility (\"hidden\"))) const unsigned char " << namedSymbolFor (i) << "[];\n";
        s << "\n";
    }

    const auto dataOf = [&] (int slot) { return bySlot.count (slot) ? symbolFor (slot) : std::string ("nullptr"); };
    const auto finalOf = [&] (int slot) { return bySlot.count (slot) ? std::to_string (bySlot[slot]->finalSize) + "u" : std::string ("0u"); };
    const auto storedOf = [&] (int slot) { return bySlot.count (slot) ? std::to_string (bySlot[slot]->storedSize) : std::string ("0"); };

    s << "const unsigned char* const embeddedResourceData[numEmbeddedResources + numEffectBlobs] = {\n";
    for (int slot = 0; slot < numResources + numEffectBlobs; ++slot)
        s << "    " << dataOf (slot) << ",\n";
    s << "};\n\nconst std::uint32_t embeddedResourceSizes[numEmbeddedResources] = {\n";
    for (int slot = 0; slot < numResources; ++slot)
        s << "    " << finalOf (slot) << ",\n";
    s << "};\n\nconst std::int32_t embeddedResourceStoredSizes[numEmbeddedResources] = {\n";
    for (int slot = 0; slot < numResources; ++slot)
        s << "    " << storedOf (slot) << ",\n";
    s << "};\n\nconst std::uint32_t effectBlobSizes[numEffectBlobs] = {\n";
    for (int slot = numResources; slot < numResources + numEffectBlobs; ++slot)
        s << "    " << finalOf (slot) << ",\n";
    s << "};\n\nconst std::int32_t effectBlobStoredSizes[numEffectBlobs] = {\n";
    for (int slot = numResources; slot < numResources + numEffectBlobs; ++slot)
        s << "    " << storedOf (slot) << ",\n";
    s << "};\n\n";

    // Named entries, sorted by name (byte order).
    if (named.empty())
    {
        s << "const EmbeddedNamedResource* const embeddedNamedResources = nullptr;\n";
    }
    else
    {
        s << "static const EmbeddedNamedResource namedResourceTable[] = {\n";
        for (std::size_t i = 0; i < named.size(); ++i)
            s << "    { \"" << named[i]->name << "\", " << namedSymbolFor (i) << ", " << named[i]->storedSize
              << ", " << named[i]->finalSize << "u },\n";
        s << "};\n\nconst EmbeddedNamedResource* const embeddedNamedResources = namedResourceTable;\n";
    }
    s << "const int numEmbeddedNamedResources = " << named.size() << ";\n";
    return s.str();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: rescomp <manifest> <resources folder> <output folder>\n";
        return 2;
    }

    const std::string manifest = argv[1], resourcesDir = argv[2], outDir = argv[3];
    const auto blobDir = outDir + "/blobs";
    std::error_code ec;
    std::filesystem::create_directories (blobDir, ec);
    if (ec)
        fail ("cannot create " + blobDir);

    auto entries = parseManifest (manifest, resourcesDir);
    for (auto& e : entries)
        prepare (e, blobDir);

    writeFileIfChanged (outDir + "/EmbeddedResourceTables.cpp", generateSource (entries));
    return 0;
}
