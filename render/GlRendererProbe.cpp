/*
 * Finds out whether this machine can give a usable OpenGL context without loading the driver into
 * the calling process. start() spawns the same executable with one extra argument and keeps the
 * read end of a pipe. In the child, a constructor recognises that argument, makes the context,
 * writes one line to the pipe and exits. poll(), called repeatedly, collects that output without
 * waiting for it. End of output, a timeout or a failed spawn leads to finish(), which reaps the
 * child and stores the outcome that later calls return.
 */
#include "render/GlRendererProbe.h"

#include <GL/gl.h>
#include <GL/glx.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cmn
{
namespace
{
constexpr const char* probeArgument = "--brimtor-gl-probe-child";

#ifndef GLX_CONTEXT_MAJOR_VERSION_ARB
 #define GLX_CONTEXT_MAJOR_VERSION_ARB 0x2091
 #define GLX_CONTEXT_MINOR_VERSION_ARB 0x2092
#endif
#ifndef GLX_CONTEXT_PROFILE_MASK_ARB
 #define GLX_CONTEXT_PROFILE_MASK_ARB 0x9126
 #define GLX_CONTEXT_CORE_PROFILE_BIT_ARB 0x00000001
#endif
constexpr GLenum majorVersionEnum = 0x821B;   // GL_MAJOR_VERSION
constexpr GLenum minorVersionEnum = 0x821C;   // GL_MINOR_VERSION
constexpr GLenum profileMaskEnum = 0x9126;    // GL_CONTEXT_PROFILE_MASK
constexpr GLint coreProfileBit = 0x00000001;  // GL_CONTEXT_CORE_PROFILE_BIT

/** The child's side: the display's 3.2 core context, through the libraries loaded here by name
    (nothing of the framework has started yet). Returns the line to print. */
const char* probeLine (char* buffer, size_t size)
{
    void* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    void* gl = ::dlopen ("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
    // A failed step returns a string literal; buffer is filled only on success. The caller can
    // therefore print the result without knowing which of the two it got.
    if (x11 == nullptr || gl == nullptr)
        return "nocontext\n";

    using OpenDisplay = Display* (*) (const char*);
    using DefaultScreenOf = int (*) (Display*);
    using GetProc = void* (*) (const GLubyte*);
    using ChooseConfig = GLXFBConfig* (*) (Display*, int, const int*, int*);
    using CreateContext = GLXContext (*) (Display*, GLXFBConfig, GLXContext, Bool, const int*);
    using CreatePbuffer = GLXPbuffer (*) (Display*, GLXFBConfig, const int*);
    using MakeCurrent = Bool (*) (Display*, GLXDrawable, GLXDrawable, GLXContext);
    using GetString = const GLubyte* (*) (GLenum);
    using GetIntegerv = void (*) (GLenum, GLint*);

    auto openDisplay = (OpenDisplay) ::dlsym (x11, "XOpenDisplay");
    auto defaultScreen = (DefaultScreenOf) ::dlsym (x11, "XDefaultScreen");
    auto getProc = (GetProc) ::dlsym (gl, "glXGetProcAddressARB");
    if (openDisplay == nullptr || defaultScreen == nullptr || getProc == nullptr)
        return "nocontext\n";

    auto chooseConfig = (ChooseConfig) getProc ((const GLubyte*) "glXChooseFBConfig");
    auto createContext = (CreateContext) getProc ((const GLubyte*) "glXCreateContextAttribsARB");
    auto createPbuffer = (CreatePbuffer) getProc ((const GLubyte*) "glXCreatePbuffer");
    auto makeCurrent = (MakeCurrent) getProc ((const GLubyte*) "glXMakeContextCurrent");
    auto getString = (GetString) ::dlsym (gl, "glGetString");
    auto getIntegerv = (GetIntegerv) ::dlsym (gl, "glGetIntegerv");
    if (chooseConfig == nullptr || createContext == nullptr || createPbuffer == nullptr || makeCurrent == nullptr
        || getString == nullptr || getIntegerv == nullptr)
        return "nocontext\n";

    // A null name makes Xlib take the display from DISPLAY, which the child inherits through the
    // environment passed by start().
    auto* display = openDisplay (nullptr);
    if (display == nullptr)
        return "nocontext\n";

    // The pixel format the manager asks for: 8-bit colour and alpha, 16-bit depth, 8-bit stencil.
    const int configAttributes[] = { GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                                     GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8,
                                     GLX_DEPTH_SIZE, 16, GLX_STENCIL_SIZE, 8, None };
    int numConfigs = 0;
    auto* configs = chooseConfig (display, defaultScreen (display), configAttributes, &numConfigs);
    if (configs == nullptr || numConfigs <= 0)
        return "nocontext\n";

    const int contextAttributes[] = { GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 2,
                                      GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None };
    auto context = createContext (display, configs[0], nullptr, True, contextAttributes);
    if (context == nullptr)
        return "nocontext\n";

    // A context needs a drawable to become current. A 1 by 1 off-screen buffer serves, so no
    // window appears.
    const int pbufferAttributes[] = { GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None };
    const auto pbuffer = createPbuffer (display, configs[0], pbufferAttributes);
    if (pbuffer == 0 || ! makeCurrent (display, pbuffer, pbuffer, context))
        return "nocontext\n";

    GLint major = 0, minor = 0, profile = 0;
    getIntegerv (majorVersionEnum, &major);
    getIntegerv (minorVersionEnum, &minor);
    getIntegerv (profileMaskEnum, &profile);
    // The context that came up is checked, not the one requested: 3.1 is refused, 3.2 and 4.0 pass
    // the version test, and the core profile bit must be set as well.
    if (! (major > 3 || (major == 3 && minor >= 2)) || (profile & coreProfileBit) == 0)
        return "nocontext\n";

    const auto* name = reinterpret_cast<const char*> (getString (GL_RENDERER));
    // A longer name is cut to fit and may lose its newline; parse() then takes the whole text as
    // the line.
    std::snprintf (buffer, size, "renderer %s\n", name != nullptr ? name : "");
    return buffer;
}

/** Runs before main() in every executable that holds the render manager (glibc hands the
    constructors main's arguments); only the probe child has the argument, which the parent alone
    passes: an environment variable would also reach the executable when a user had it set, and
    the application would print a renderer name and end instead of starting. Nothing is torn
    down: the process ends here. */
__attribute__ ((constructor)) void runProbeWhenAsked (int argc, char** argv, char**)
{
    if (argc != 2 || argv == nullptr || argv[1] == nullptr || std::strcmp (argv[1], probeArgument) != 0)
        return;

    // Must outlive the write loop, since line may point into it.
    char buffer[512];
    const char* line = probeLine (buffer, sizeof (buffer));
    const auto length = std::strlen (line);
    for (size_t written = 0; written < length;)
    {
        // write() may accept part of the line, so the loop goes on from the first unwritten byte
        // and gives up on an error.
        const auto n = ::write (STDOUT_FILENO, line + written, length - written);
        if (n <= 0)
            break;
        written += (size_t) n;
    }
    ::_exit (0);
}
} // namespace

//==============================================================================
GlRendererProbe& GlRendererProbe::instance()
{
    static GlRendererProbe probe;
    return probe;
}

GlProbeOutcome GlRendererProbe::parse (const juce::String& text)
{
    // For example, "renderer llvmpipe\n" becomes kind renderer with the name "llvmpipe". An empty
    // name still counts as renderer.
    const auto line = text.upToFirstOccurrenceOf ("\n", false, false);
    if (line.startsWith ("renderer "))
        return { GlProbeOutcome::Kind::renderer, line.fromFirstOccurrenceOf ("renderer ", false, false) };
    if (line == "nocontext")
        return { GlProbeOutcome::Kind::noContext, {} };
    // An unrecognised line yields the default kind, noChild.
    return {};
}

void GlRendererProbe::start()
{
    if (outcome.has_value() || childPid > 0)
        return;

    int fds[2];
    // Close-on-exec keeps both ends out of other programs this process starts. The copy made by
    // dup2 below lacks the flag, so the child's standard output survives.
    if (::pipe2 (fds, O_CLOEXEC) != 0)
    {
        finish ({});
        return;
    }

    // The actions run in the child in the order added: the pipe must be copied to standard output
    // before the descriptors above standard error are closed.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else of this process (its instance lock, its sockets, an audio device) goes along.
    ::posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

    char name[] = "brimtor-gl-probe";
    std::string argument (probeArgument);
    // The name and the argument make argc 2, which runProbeWhenAsked requires.
    char* arguments[] = { name, argument.data(), nullptr };
    pid_t pid = -1;
    // posix_spawn returns its error code directly. The parent's write end is closed afterwards,
    // because while it stayed open poll() would never see end of output.
    const auto spawned = ::posix_spawn (&pid, "/proc/self/exe", &actions, nullptr, arguments, environ);
    ::posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);

    if (spawned != 0)
    {
        ::close (fds[0]);
        finish ({});
        return;
    }

    ::fcntl (fds[0], F_SETFL, ::fcntl (fds[0], F_GETFL) | O_NONBLOCK);
    // A positive childPid marks a running probe for start() and poll() until finish() clears it.
    childPid = pid;
    readFd = fds[0];
    startedAtMs = juce::Time::getMillisecondCounter();
}

std::optional<GlProbeOutcome> GlRendererProbe::poll (juce::uint32 timeoutMs)
{
    if (outcome.has_value() || childPid <= 0)
        return outcome;

    char buffer[256];
    for (;;)
    {
        const auto n = ::read (readFd, buffer, sizeof (buffer));
        if (n > 0)
        {
            // Output gathers across reads and calls, so a line longer than the buffer or arriving
            // in pieces is parsed whole at end of output.
            output.write (buffer, (size_t) n);
            continue;
        }
        if (n == 0)
        {
            // The child closed its end: it has answered (or died without a word).
            const auto text = output.toString();
            finish (text.isEmpty() ? GlProbeOutcome {} : parse (text));
            return outcome;
        }
        if (errno == EINTR)
            continue;
        break;   // EAGAIN: still working
    }

    // Unsigned subtraction survives the counter's wrap: a start at 4294967000 and a reading of 704
    // give 1000 ms.
    if (juce::Time::getMillisecondCounter() - startedAtMs > timeoutMs)
    {
        ::kill (childPid, SIGKILL);
        // The kill comes first because finish() waits for the child to end.
        finish ({ GlProbeOutcome::Kind::noContext, {} });
    }
    return outcome;
}

void GlRendererProbe::finish (GlProbeOutcome result)
{
    if (readFd >= 0)
        ::close (readFd);
    readFd = -1;
    if (childPid > 0)
    {
        int status = 0;
        // Reaps the child so that no zombie remains, retrying when a signal interrupts. The exit
        // status is ignored; the outcome comes from the text or the timeout.
        while (::waitpid (childPid, &status, 0) < 0 && errno == EINTR) {}
    }
    childPid = -1;
    // Once set, it makes start() and poll() return early, so the probe is not repeated.
    outcome = std::move (result);
}
} // namespace cmn
