/*
 * Filters the command line so that only UTF-8 arguments reach the framework, and reports each one
 * it drops in escaped form. The result borrows the argv strings, so those must outlive it.
 */
#include "app/shell/CommandLineArguments.h"

#include "app/services/GuardedXml.h"

#include <cstdio>
#include <cstring>
#include <ostream>

namespace cmn
{
namespace
{
constexpr const char* ownExecutable = "/proc/self/exe";

bool isUtf8 (const char* text)
{
    return GuardedXml::isValidUtf8 (text, std::strlen (text));
}
} // namespace

std::string escapedBytes (const std::string& bytes, size_t maxBytes)
{
    std::string out;
    // maxBytes limits the input bytes shown, not the output length: one byte can become four
    // characters, as 0xff becomes \xff.
    const auto shown = bytes.size() > maxBytes ? maxBytes : bytes.size();
    for (size_t i = 0; i < shown; ++i)
    {
        const auto c = (unsigned char) bytes[i];
        if (c == '\\')
            out += "\\\\";
        else if (c >= 0x20 && c < 0x7f)
            out += (char) c;
        else
        {
            char hex[5];
            std::snprintf (hex, sizeof (hex), "\\x%02x", c);
            out += hex;
        }
    }
    if (shown < bytes.size())
        out += "...";
    return out;
}

std::vector<const char*> argumentsForTheFramework (int argc, const char* const* argv, std::ostream& problems)
{
    std::vector<const char*> kept;
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i)
    {
        if (isUtf8 (argv[i]))
            kept.push_back (argv[i]);
        else if (i == 0)
            kept.push_back (ownExecutable);
        else
            problems << "Velunor-Brimtor: ignoring an argument that is not UTF-8 text: \"" << escapedBytes (argv[i])
                     << "\"" << std::endl;
    }
    if (kept.empty())
        kept.push_back (ownExecutable);
    // The closing null follows the argv convention, so the argument count is size() - 1.
    kept.push_back (nullptr);
    return kept;
}
} // namespace cmn
