#include "app/services/SafeFileWriter.h"

#include "app/services/GuardedXml.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace cmn
{
namespace
{
constexpr int temporaryNameAttempts = 100;

// A temporary is named ".brimtor-write-PID-N-A.tmp" (its process, a count of this process's
// writes, the attempt): at most some 60 bytes whatever the target is called, so a target whose
// name takes up nearly all the 255 bytes a name may have can be written as well. Earlier versions
// named it after the target (".NAME.tmp-PID-N-A"); those are still recognised as left-overs.
constexpr const char* temporaryPrefix = ".brimtor-write-";
constexpr const char* temporarySuffix = ".tmp";
constexpr const char* oldTemporaryMarker = ".tmp-";

// How deep the clean-up goes below a folder it is given: far more than any preset folder holds.
constexpr int maxCleanupDepth = 32;

juce::String systemError (int code)
{
    return juce::String (std::strerror (code));
}

// The failure a test has asked for, if any. Guarded by a mutex: writers run on the message
// thread and on tool threads, tests set it from theirs.
struct InjectedFailure
{
    std::mutex mutex;
    bool active = false;
    SafeFileWriter::Step step = SafeFileWriter::Step::open;
    int errorCode = 0;
    juce::String pathFragment;
    int failures = 0;
};

InjectedFailure& injectedFailure()
{
    static InjectedFailure failure;
    return failure;
}

/** Whether the write of target should fail at step; sets errno to the injected code when so. */
bool failsHere (SafeFileWriter::Step step, const juce::File& target)
{
    auto& injected = injectedFailure();
    std::lock_guard<std::mutex> guard (injected.mutex);
    if (! injected.active || injected.step != step
        || (injected.pathFragment.isNotEmpty() && ! target.getFullPathName().contains (injected.pathFragment)))
        return false;

    ++injected.failures;
    errno = injected.errorCode;
    return true;
}

/** A file descriptor closed on leaving scope, unless closed (and checked) before. */
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

bool writeAll (int fd, const char* data, size_t count, const juce::File& target)
{
    if (failsHere (SafeFileWriter::Step::write, target))
    {
        // A disk that fills up takes part of the bytes and then refuses the rest.
        const int code = errno;
        if (count > 1)
            (void) ::write (fd, data, count / 2);
        errno = code;
        return false;
    }

    while (count > 0)
    {
        const auto written = ::write (fd, data, count);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            if (written == 0)
                errno = EIO;
            return false;
        }

        data += written;
        count -= (size_t) written;
    }

    return true;
}

juce::File temporaryFileBeside (const juce::File& target, int attempt)
{
    static std::atomic<juce::uint64> counter { 0 };
    return target.getParentDirectory().getChildFile (SafeFileWriter::temporaryName (counter++, attempt));
}

/** The decimal text the writer makes of a number: digits only, without a leading zero ("0"
    itself aside), at most 20 of them (a 64-bit count). */
bool isPlainDecimal (const juce::String& digits)
{
    constexpr int maxDigits = 20;
    return digits.isNotEmpty() && digits.length() <= maxDigits && digits.containsOnly ("0123456789")
           && (digits.length() == 1 || ! digits.startsWithChar ('0'));
}

/** Reads "PID-COUNT-ATTEMPT" exactly as the writer writes it (a process id above 0, a 64-bit
    count, an attempt below temporaryNameAttempts, each as plain decimal text) and gives the
    process id. Another spelling of the same numbers ("0123", "007") is a name the writer never
    makes, so it is no temporary of ours. */
bool readThreeNumbers (const juce::String& text, int& first)
{
    const auto runs = juce::StringArray::fromTokens (text, "-", {});
    if (runs.size() != 3 || ! isPlainDecimal (runs[0]) || ! isPlainDecimal (runs[1]) || ! isPlainDecimal (runs[2]))
        return false;

    // A count of 20 digits fits 64 bits only up to 18446744073709551615.
    if (runs[1].length() == 20 && runs[1].compare ("18446744073709551615") > 0)
        return false;

    if (runs[0].length() > 10 || runs[2].length() > 3 || runs[2].getIntValue() >= temporaryNameAttempts)
        return false;

    const auto value = runs[0].getLargeIntValue();
    if (value <= 0 || value > INT_MAX)
        return false;

    first = (int) value;
    return true;
}

/** Whether a process of that id is alive (or exists and is someone else's). */
bool processIsAlive (int processId)
{
    return ::kill ((pid_t) processId, 0) == 0 || errno == EPERM;
}

/** The stale-temporary clean-up of one folder, opened as folderFd (closed here). */
int removeStaleTemporariesIn (int folderFd, bool subFolders, int depth)
{
    DIR* listing = ::fdopendir (folderFd);
    if (listing == nullptr)
    {
        ::close (folderFd);
        return 0;
    }

    int removed = 0;
    while (const auto* entry = ::readdir (listing))
    {
        const char* rawName = entry->d_name;
        if (std::strcmp (rawName, ".") == 0 || std::strcmp (rawName, "..") == 0)
            continue;

        // Never through a link: the entry itself is looked at, and a link is no file of ours.
        struct stat info {};
        if (::fstatat (::dirfd (listing), rawName, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;

        if (S_ISDIR (info.st_mode))
        {
            if (! subFolders || depth >= maxCleanupDepth)
                continue;
            const int inner = ::openat (::dirfd (listing), rawName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0)
                removed += removeStaleTemporariesIn (inner, true, depth + 1);
            continue;
        }

        // Every temporary's name was made from text, so it is valid UTF-8; a name that is not
        // is no temporary of ours (and would not be safe to read as text).
        if (! S_ISREG (info.st_mode) || ! juce::CharPointer_UTF8::isValidString (rawName, (int) std::strlen (rawName)))
            continue;

        int processId = 0;
        if (SafeFileWriter::isTemporaryName (juce::String (juce::CharPointer_UTF8 (rawName)), processId)
            && ! processIsAlive (processId) && ::unlinkat (::dirfd (listing), rawName, 0) == 0)
            ++removed;
    }

    ::closedir (listing);
    return removed;
}

/** After the rename the folder's entry is what must reach the disk; a failure here cannot undo
    the rename and the bytes themselves are already synced, so it is not reported. */
void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        (void) ::fsync (fd);
        ::close (fd);
    }
}

juce::Result failed (const juce::String& line, SafeFileWriter::Report report)
{
    if (report == SafeFileWriter::Report::standardError)
        std::cerr << "Velunor-Brimtor: " << line << std::endl;
    return juce::Result::fail (line);
}

juce::String cannotWrite (const juce::File& target, int code, bool targetExists)
{
    return "cannot write " + target.getFullPathName() + ": " + systemError (code)
           + (targetExists ? "; the file is left as it was" : "; nothing was written");
}
} // namespace

juce::Result SafeFileWriter::resolveTarget (const juce::File& target, juce::File& resolved)
{
    const auto path = target.getFullPathName();
    struct stat linkInfo {};
    struct stat info {};

    if (::lstat (path.toRawUTF8(), &linkInfo) != 0)
    {
        if (errno != ENOENT)
            return juce::Result::fail ("cannot write " + path + ": " + systemError (errno));

        resolved = target;
        return juce::Result::ok();
    }

    if (::stat (path.toRawUTF8(), &info) != 0)
        return juce::Result::fail ("cannot write " + path + ": it is a link to nothing (" + systemError (errno) + ")");

    if (! S_ISREG (info.st_mode))
        return juce::Result::fail (path + " exists and is not a regular file; it is left as it is");

    resolved = target;

    if (S_ISLNK (linkInfo.st_mode))
    {
        char* real = ::realpath (path.toRawUTF8(), nullptr);
        if (real == nullptr)
            return juce::Result::fail ("cannot write " + path + ": " + systemError (errno));

        resolved = juce::File (juce::String::fromUTF8 (real));
        ::free (real);
    }

    return juce::Result::ok();
}

namespace
{
/** The one write: newFileMode, when given, is the permission bits of a target made fresh. */
juce::Result writeBytes (const juce::File& target, const void* data, size_t numBytes, SafeFileWriter::Report report,
                         std::optional<mode_t> newFileMode)
{
    using Step = SafeFileWriter::Step;

    if (target == juce::File())
        return failed ("cannot write a file without a name", report);

    juce::File resolved;
    if (const auto r = SafeFileWriter::resolveTarget (target, resolved); r.failed())
        return failed (r.getErrorMessage(), report);

    struct stat existing {};
    const bool exists = ::stat (resolved.getFullPathName().toRawUTF8(), &existing) == 0;

    const auto folder = resolved.getParentDirectory();
    if (! folder.isDirectory())
        if (const auto made = folder.createDirectory(); made.failed())
            return failed ("cannot write " + target.getFullPathName() + ": its folder cannot be made ("
                               + made.getErrorMessage() + ")",
                           report);

    juce::File temporary;
    Descriptor out;

    for (int attempt = 0; attempt < temporaryNameAttempts && out.fd < 0; ++attempt)
    {
        temporary = temporaryFileBeside (resolved, attempt);
        if (failsHere (Step::open, target))
            break;

        out.fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out.fd < 0 && errno != EEXIST)
            break;
    }

    if (out.fd < 0)
        return failed (cannotWrite (target, errno, exists), report);

    const bool modeSet = exists ? ::fchmod (out.fd, existing.st_mode & 07777) == 0
                                : (! newFileMode.has_value() || ::fchmod (out.fd, *newFileMode) == 0);
    const bool written = modeSet
                         && writeAll (out.fd, static_cast<const char*> (data), data != nullptr ? numBytes : 0, target)
                         && ! failsHere (Step::sync, target) && ::fsync (out.fd) == 0;
    const int writeError = errno;

    // The close is checked too: some file systems report a failed write-back only here.
    const bool closeInjected = failsHere (Step::close, target);
    const int injectedCloseError = errno;
    const bool closed = ::close (out.fd) == 0 && ! closeInjected;
    const int closeError = closeInjected ? injectedCloseError : errno;
    out.fd = -1;

    bool renamed = false;
    int renameError = 0;
    if (written && closed)
    {
        renamed = ! failsHere (Step::rename, target)
                  && ::rename (temporary.getFullPathName().toRawUTF8(), resolved.getFullPathName().toRawUTF8()) == 0;
        renameError = errno;
    }

    if (! renamed)
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        return failed (cannotWrite (target, ! written ? writeError : (! closed ? closeError : renameError), exists), report);
    }

    syncFolder (folder);
    return juce::Result::ok();
}
} // namespace

juce::Result SafeFileWriter::write (const juce::File& target, const void* data, size_t numBytes, Report report)
{
    return writeBytes (target, data, numBytes, report, std::nullopt);
}

juce::Result SafeFileWriter::writeText (const juce::File& target, const juce::String& text, Report report)
{
    const auto utf8 = text.toUTF8();
    return write (target, utf8.getAddress(), utf8.sizeInBytes() - 1, report);
}

juce::Result SafeFileWriter::copy (const juce::File& source, const juce::File& target, Report report)
{
    juce::MemoryBlock bytes;
    juce::String whyRefused;
    if (! GuardedXml::readFileBytes (source, maxCopyBytes, bytes, &whyRefused))
        return failed ("cannot copy " + source.getFullPathName() + " to " + target.getFullPathName() + ": the source "
                           + whyRefused + "; the copy is left as it was",
                       report);

    // A backup made fresh is as private as the file it copies (a settings file of mode 600 must
    // not get a backup everyone can read).
    std::optional<mode_t> sourceMode;
    struct stat info {};
    if (::stat (source.getFullPathName().toRawUTF8(), &info) == 0)
        sourceMode = info.st_mode & 0777;

    return writeBytes (target, bytes.getData(), bytes.getSize(), report, sourceMode);
}

juce::String SafeFileWriter::temporaryName (juce::uint64 count, int attempt)
{
    return temporaryPrefix + juce::String ((int) ::getpid()) + "-" + juce::String (count) + "-" + juce::String (attempt)
           + temporarySuffix;
}

bool SafeFileWriter::isTemporaryName (const juce::String& fileName, int& processId)
{
    if (fileName.startsWith (temporaryPrefix) && fileName.endsWith (temporarySuffix))
        return readThreeNumbers (fileName.substring ((int) std::strlen (temporaryPrefix),
                                                     fileName.length() - (int) std::strlen (temporarySuffix)),
                                 processId);

    // The earlier form: "." + the target's name + ".tmp-PID-N-A".
    const int marker = fileName.lastIndexOf (oldTemporaryMarker);
    return fileName.startsWithChar ('.') && marker > 1
           && readThreeNumbers (fileName.substring (marker + (int) std::strlen (oldTemporaryMarker)), processId);
}

int SafeFileWriter::removeStaleTemporaries (const juce::File& folder, bool subFolders)
{
    if (folder.getFullPathName().isEmpty())
        return 0;

    // The folder given is the program's own (it writes there through a link as well); below it,
    // no link is followed.
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    return removeStaleTemporariesIn (fd, subFolders, 0);
}

//==============================================================================
SafeFileWriter::ScopedFailure::ScopedFailure (Step step, int errorCode, const juce::String& pathFragment)
{
    auto& injected = injectedFailure();
    std::lock_guard<std::mutex> guard (injected.mutex);
    jassert (! injected.active); // one at a time
    injected.active = true;
    injected.step = step;
    injected.errorCode = errorCode;
    injected.pathFragment = pathFragment;
    injected.failures = 0;
}

SafeFileWriter::ScopedFailure::~ScopedFailure()
{
    auto& injected = injectedFailure();
    std::lock_guard<std::mutex> guard (injected.mutex);
    injected.active = false;
}

int SafeFileWriter::ScopedFailure::getNumFailures() const
{
    auto& injected = injectedFailure();
    std::lock_guard<std::mutex> guard (injected.mutex);
    return injected.failures;
}
} // namespace cmn
