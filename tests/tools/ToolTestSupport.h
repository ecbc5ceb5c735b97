#pragma once

// Inputs and a runner shared by the tests that run the command-line tools.
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tooltest
{
/** 0.1 s of silence at 48 kHz, 16-bit mono. */
inline bool writeSilence (const juce::File& file)
{
    juce::AudioBuffer<float> silence (1, 4800);
    silence.clear();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
}

/** A character device to give a tool as its output: one of the test's own in folder (a second
    /dev/null), where the test may make one (root, as in CI), else /dev/null itself. A tool that
    wrongly replaced it then takes only the test's node: a root test run must never leave the
    machine without /dev/null, and without root the machine's cannot be replaced. */
inline juce::File makeDeviceNode (const juce::File& folder)
{
    const auto own = folder.getChildFile ("device");
    if (::mknod (own.getFullPathName().toRawUTF8(), S_IFCHR | 0666, ::makedev (1, 3)) == 0)
        return own;
    return juce::File ("/dev/null");
}

struct ToolRun
{
    int exitCode = -1;    // -1 when killed or timed out
    int signal = 0;       // the signal that ended it, when one did (not the deadline's kill)
    bool timedOut = false;
    double seconds = 0.0; // from start to end (or to the deadline's kill)
    juce::StringArray errorLines;
};

/** Limits a tool runs under, so that a runaway tool fails its case instead of the machine. */
struct ToolLimits
{
    rlim_t fileSizeBytes = 0;    // > 0: writes past it fail with EFBIG
    rlim_t addressSpaceBytes = 0; // > 0: allocations past it fail
};

/** Runs an executable in folder with the arguments, standard output to /dev/null, standard error
    to a file, killing it (SIGKILL) at the deadline. */
inline ToolRun runTool (const std::vector<std::string>& args, const juce::File& folder, int deadlineMs,
                        const ToolLimits& limits)
{
    ToolRun run;
    const auto errFile = folder.getNonexistentChildFile ("stderr", ".txt");
    const auto errPath = errFile.getFullPathName().toStdString();
    const auto workPath = folder.getFullPathName().toStdString();

    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int err = ::open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int nul = ::open ("/dev/null", O_RDWR);
        if (err < 0 || nul < 0 || ::chdir (workPath.c_str()) != 0)
            ::_exit (127);
        ::dup2 (err, 2);
        ::dup2 (nul, 1);
        ::dup2 (nul, 0);

        if (limits.fileSizeBytes > 0)
        {
            ::signal (SIGXFSZ, SIG_IGN);
            const rlimit limit { limits.fileSizeBytes, limits.fileSizeBytes };
            ::setrlimit (RLIMIT_FSIZE, &limit);
        }
        if (limits.addressSpaceBytes > 0)
        {
            const rlimit limit { limits.addressSpaceBytes, limits.addressSpaceBytes };
            ::setrlimit (RLIMIT_AS, &limit);
        }

        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    const auto deadline = start + std::chrono::milliseconds (deadlineMs);
    int status = 0;

    for (;;)
    {
        if (::waitpid (pid, &status, WNOHANG) == pid)
            break;

        if (std::chrono::steady_clock::now() > deadline)
        {
            run.timedOut = true;
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            break;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    run.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    if (! run.timedOut && WIFEXITED (status))
        run.exitCode = WEXITSTATUS (status);
    if (! run.timedOut && WIFSIGNALED (status))
        run.signal = WTERMSIG (status);

    run.errorLines = juce::StringArray::fromLines (errFile.loadFileAsString().trimEnd());
    run.errorLines.removeEmptyStrings();
    errFile.deleteFile();
    return run;
}

/** runTool with a cap on the files the tool may write only (0: none). */
inline ToolRun runTool (const std::vector<std::string>& args, const juce::File& folder, int deadlineMs,
                        rlim_t fileSizeLimitBytes = 0)
{
    ToolLimits limits;
    limits.fileSizeBytes = fileSizeLimitBytes;
    return runTool (args, folder, deadlineMs, limits);
}
} // namespace tooltest
