#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace cmn
{
/** What a short-lived child process found when it made the kind of OpenGL context the render
    manager asks for (3.2 core profile, on the display of DISPLAY).

    The manager asks before it creates a context of its own: the driver behind the first context
    stays loaded in a process for good, and Mesa's software rasterizer brings about 45 MB of
    compiler code and 13 MB of heap with it that a manager which turns itself off there would
    carry for nothing. The child is this executable again, started with one argument only the
    parent passes: a constructor that runs before main() does the probe, writes one line to
    standard output and ends the process. */
struct GlProbeOutcome
{
    enum class Kind
    {
        noChild,       // the probe could not run (spawn failed, or it gave no answer): ask in process
        noContext,     // no 3.2 core context came up
        renderer       // a usable context; rendererName is its GL_RENDERER string
    };

    Kind kind = Kind::noChild;
    juce::String rendererName;
};

/** The one probe of the process: started once, its outcome kept for every later manager.
    [message thread] */
class GlRendererProbe
{
public:
    static GlRendererProbe& instance();

    /** Starts the child unless it runs or has answered already. */
    void start();

    /** The outcome once the child has answered, ended or overrun timeoutMs after its start (it
        is then killed and counts as noContext); nothing while it still works. Never blocks. */
    std::optional<GlProbeOutcome> poll (juce::uint32 timeoutMs);

    /** Parses the child's output line (exposed for tests). */
    static GlProbeOutcome parse (const juce::String& output);

private:
    GlRendererProbe() = default;
    void finish (GlProbeOutcome outcome);

    int childPid = -1;
    int readFd = -1;
    juce::uint32 startedAtMs = 0;
    juce::MemoryOutputStream output;
    std::optional<GlProbeOutcome> outcome;
};
} // namespace cmn
