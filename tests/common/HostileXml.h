#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace testutil
{
/** Texts that the framework's own XML parser mishandles (hang, stack overflow, quadratic time,
    reading past the end) or that a reader must refuse for other reasons. Every loader of XML
    runs its tests over this table: each must be refused quickly, without a crash. */
struct HostileXml
{
    const char* name;
    std::string bytes;
};

inline std::vector<HostileXml> hostileXmlCases()
{
    std::string deep;
    for (int i = 0; i < 40000; ++i)
        deep += "<a>";

    std::string bareAmpersands = "<a>" + std::string (160000, '&') + "</a>";

    std::string manyEntities = "<a b=\"";
    for (int i = 0; i < 160000; ++i)
        manyEntities += "&amp;";
    manyEntities += "\"/>";

    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">"
                         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><l>&d;&d;&d;&d;</l>";

    return {
        { "unterminated processing instruction", std::string ("<a><?" "?>\"") },
        { "40000 nested elements", deep },
        { "160000 bare ampersands", bareAmpersands },
        { "160000 entities in one attribute", manyEntities },
        { "ends inside a UTF-8 character", std::string ("<e>\xc7") },
        { "overlong UTF-8 inside a valid document", std::string ("<a b=\"\xc0\xaf\"/>") },
        { "UTF-16 text", std::string ("\xff\xfe<\0a\0/\0>\0", 10) },
        { "NUL byte", std::string ("<a>\0</a>", 8) },
        { "unterminated line", std::string ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n<VALUE name=\"x\" val=\"") },
        { "entity expansion", laughs },
        { "external entity", std::string ("<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>") },
        { "empty", std::string() },
        { "only a declaration", std::string ("<?xml version=\"1.0\"?>") },
    };
}
/** Writes bytes as the whole file (an empty text gives an empty file, which
    juce::File::replaceWithData would delete instead). */
inline bool writeWholeFile (const char* path, const std::string& bytes)
{
    auto* f = std::fopen (path, "wb");
    if (f == nullptr)
        return false;
    const bool written = std::fwrite (bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose (f) == 0 && written;
}
} // namespace testutil
