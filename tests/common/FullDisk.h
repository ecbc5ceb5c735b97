#pragma once

// Full-disk tests: a real small file system to fill, and the before-and-after view of a folder.
//
// ScopedTmpfs: a tmpfs mounted over a folder in a mount
// namespace of the calling thread's own, so that neither the machine nor other test processes
// ever see it (the threads and processes the calling thread starts afterwards do). Mounting
// needs the right to (root, as in CI); where it is missing, isMounted() is false and
// getProblem() says why, for a one-line skip.

#include <juce_core/juce_core.h>

#include <map>
#include <string>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace testutil
{
class ScopedTmpfs
{
public:
    ScopedTmpfs (const juce::File& folder, size_t sizeBytes) : mountPoint (folder)
    {
        if (! mountPoint.isDirectory() && mountPoint.createDirectory().failed())
        {
            problem = "cannot make " + mountPoint.getFullPathName();
            return;
        }

        // A namespace of our own keeps the mount away from the machine; private propagation
        // keeps it from leaking back through shared mounts.
        if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        {
            problem = "no mount namespace of its own (" + juce::String (std::strerror (errno)) + ")";
            return;
        }

        const auto options = "size=" + std::to_string (sizeBytes) + ",mode=0755";
        if (::mount ("tmpfs", mountPoint.getFullPathName().toRawUTF8(), "tmpfs", 0, options.c_str()) != 0)
        {
            problem = "cannot mount a tmpfs (" + juce::String (std::strerror (errno)) + ")";
            return;
        }
        mounted = true;
    }

    ~ScopedTmpfs()
    {
        if (mounted)
            ::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool isMounted() const noexcept { return mounted; }
    const juce::String& getProblem() const noexcept { return problem; }

    /** Fills the file system to its last byte with the file "filler" in its root; returns it. */
    juce::File fill() const
    {
        const auto filler = mountPoint.getChildFile ("filler");
        const int fd = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return filler;

        // Ever smaller chunks, so that the last partly used page is taken as well.
        std::vector<char> chunk (1 << 16, 'f');
        for (size_t size = chunk.size(); size > 0; size /= 2)
            while (::write (fd, chunk.data(), size) == (ssize_t) size)
            {
            }
        ::close (fd);
        return filler;
    }

    JUCE_DECLARE_NON_COPYABLE (ScopedTmpfs)

private:
    juce::File mountPoint;
    juce::String problem;
    bool mounted = false;
};
/** Every file below folder (hidden ones too), by path relative to it, with its size and a
    64-bit FNV-1a hash of its bytes: equal snapshots mean the same bytes, and a difference
    prints readably. */
inline std::map<juce::String, juce::String> snapshotFiles (const juce::File& folder)
{
    std::map<juce::String, juce::String> files;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
    {
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        juce::uint64 hash = 14695981039346656037ull;
        for (size_t i = 0; i < bytes.getSize(); ++i)
            hash = (hash ^ (juce::uint8) bytes[i]) * 1099511628211ull;
        files[f.getRelativePathFrom (folder)] = juce::String ((juce::int64) bytes.getSize()) + " bytes, "
                                                + juce::String::toHexString ((juce::int64) hash);
    }
    return files;
}

/** The non-empty lines of captured text. */
inline juce::StringArray nonEmptyLines (const std::string& text)
{
    juce::StringArray lines;
    lines.addLines (juce::String (text));
    lines.removeEmptyStrings();
    return lines;
}

/** How many lines name file itself (followed by ":" or a space: not a longer path). */
inline int countLinesNaming (const juce::StringArray& lines, const juce::File& file)
{
    int n = 0;
    for (const auto& l : lines)
        if (l.contains (file.getFullPathName() + ":") || l.contains (file.getFullPathName() + " "))
            ++n;
    return n;
}
} // namespace testutil
