#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstddef>

namespace cmn
{
/** The one way the program puts bytes into a file: the settings files and their backups, the
    standalone properties files, presets and the tools' WAV files all go through here.

    The bytes go to a new temporary file beside the target (same folder, so the rename below
    cannot cross file systems), and every write, the fsync and the close are checked before a
    rename puts the temporary in the target's place in one step. On any failure the temporary is
    removed and the target is left exactly as it was (or absent, when it was): a full disk cannot
    turn a good file into an empty or cut one. The framework's own writers do not promise that: a
    short write of a buffered stream is not an error to them, and their replace-with-text renames
    the temporary over the target even when writing it failed.

    A link is written through (the file it names is replaced); a replaced file keeps its
    permission bits, and a copy made fresh takes its source's; missing parent folders are made.
    The temporary's name has a bounded length of its own, whatever the target's name: any name
    that fits the file system can be written. An existing target that is not a regular
    file (a folder, a FIFO, a device) or a link to nothing is refused and left alone.

    A failure is said in one line on standard error that names the file, unless the caller says
    it itself (Report::toCallerOnly); the returned result carries the same line.

    Threading: any thread but the audio thread (file I/O, allocation). */
class SafeFileWriter
{
public:
    enum class Report
    {
        standardError, // one line on standard error for a failed write
        toCallerOnly   // only the result says it: the caller reports (tools, a summary line)
    };

    /** Replaces target's content with numBytes bytes at data (nullptr with 0: an empty file). */
    [[nodiscard]] static juce::Result write (const juce::File& target, const void* data, size_t numBytes,
                                             Report report = Report::standardError);

    /** Replaces target's content with text as UTF-8, without a byte-order mark and with its line
        ends as they are. */
    [[nodiscard]] static juce::Result writeText (const juce::File& target, const juce::String& text,
                                                 Report report = Report::standardError);

    /** Replaces target's content with a whole copy of source (a regular file of at most
        maxCopyBytes), so that a backup is only ever refreshed from a copy that was written whole.
        A target made fresh takes the source's permission bits (a private file gets no readable
        backup); an existing one keeps its own. A source that cannot be read fails like a write,
        and target is left as it was. */
    [[nodiscard]] static juce::Result copy (const juce::File& source, const juce::File& target,
                                            Report report = Report::standardError);

    static constexpr size_t maxCopyBytes = (size_t) 256 * 1024 * 1024;

    /** The file a write to target goes to: target itself, or the file a link names. Fails (with
        the line a write would give) when target exists and is not a regular file, or is a link
        to nothing. */
    [[nodiscard]] static juce::Result resolveTarget (const juce::File& target, juce::File& resolved);

    /** Removes the temporaries that writes of this program left in folder (and with subFolders
        in every folder below it) when the process that made them is gone: a write cut short by a
        crash or a kill. Only regular files whose name has exactly a temporary's form (this
        writer's, or the longer one of earlier versions, ".NAME.tmp-PID-N-N") are removed, and
        only when no process of that id is alive; a running write keeps its own. No link inside
        folder is followed, neither to a file nor to a folder. Returns how many were removed.
        [any thread but the audio thread] */
    static int removeStaleTemporaries (const juce::File& folder, bool subFolders);

    /** The name of this process's temporary for its count-th write, at the attempt-th try:
        ".brimtor-write-PID-COUNT-ATTEMPT.tmp", at most some 60 bytes. */
    [[nodiscard]] static juce::String temporaryName (juce::uint64 count, int attempt);

    /** Whether fileName has the form of a temporary of this writer (this version's or an earlier
        one's); processId receives the id of the process that made it. */
    [[nodiscard]] static bool isTemporaryName (const juce::String& fileName, int& processId);

    /** The places a write can fail. */
    enum class Step
    {
        open,   // making the temporary file
        write,  // its bytes (a failure writes half of them first, as a filling disk does)
        sync,   // fsync
        close,
        rename  // putting it in the target's place
    };

    /** Test seam: while one is alive, every write whose target's full path contains
        pathFragment (every write when it is empty) fails at step with errorCode, exactly where
        the system call would have failed. One at a time; [any thread]. */
    class ScopedFailure
    {
    public:
        explicit ScopedFailure (Step step, int errorCode = ENOSPC, const juce::String& pathFragment = {});
        ~ScopedFailure();

        /** How many writes this seam has made fail so far. */
        int getNumFailures() const;

        JUCE_DECLARE_NON_COPYABLE (ScopedFailure)
    };
};
} // namespace cmn
