#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace cmn
{
/** The command line as the framework may be given it. The framework reads every argument as
    UTF-8 without checking it, and bytes that are not UTF-8 (a Latin-1 file name from a file
    manager, random bytes) corrupt its heap before any window opens. An argument that is not
    valid UTF-8 is left out, with one line on problems naming it (its bytes escaped): read as
    another encoding it would name another file, so converting it would be a guess. The program
    name (the first entry) is kept; when it is not UTF-8 it is replaced by /proc/self/exe, which
    names the same executable. The result ends with a null entry, as argv does, and points into
    argv, which must outlive it. [before the framework starts] */
std::vector<const char*> argumentsForTheFramework (int argc, const char* const* argv, std::ostream& problems);

/** bytes with everything but printable ASCII written as \xNN (and a backslash as \\), cut after
    maxBytes input bytes with "..." so that a huge argument gives a line of reasonable length. */
std::string escapedBytes (const std::string& bytes, size_t maxBytes = 200);
} // namespace cmn
