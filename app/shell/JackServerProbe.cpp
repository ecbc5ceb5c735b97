#include "app/shell/JackServerProbe.h"

#include "app/services/DetachedProgram.h"

#include <jack/jack.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cmn
{
namespace
{
/** The asking process is this executable started afresh, as app/services/DetachedProgram.cpp
    starts its middle process: a fork of a threaded process may only make async-signal-safe
    calls, and opening a JACK client is far from that. It is recognised by this argument and by
    the answer pipe on descriptor answerFd; its second argument is the id of the process that
    asks, which it must still be the child of. */
constexpr const char* probeArgument = "--brimtor-ask-jack-server";
constexpr int answerFd = STDERR_FILENO + 1;

/** What the asking process writes: "asking" once it runs (the time limit for the server starts
    then: starting a process can take long on a loaded machine), then "none", or "server", one
    line per client and direction ("in" + tab + name: a client with output ports), and "end" once
    the list is whole. */
constexpr const char* askingLine = "asking";
constexpr const char* noServerLine = "none";
constexpr const char* serverLine = "server";
constexpr const char* endLine = "end";

/** Bounds on an answer (a server's names are untrusted): JACK itself limits a client name to
    64 bytes; an answer longer than maxAnswerBytes is no answer. */
constexpr size_t maxAnswerBytes = 256 * 1024;
constexpr int maxNameBytes = 256;
constexpr int maxNamesPerDirection = 512;
constexpr int pollSliceMs = 20;
/** How long the asking process may take to start (loading this executable's libraries). */
constexpr int startLimitMs = 10000;

void ignoreJackMessage (const char*) {}

void writeAll (int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        const auto n = ::write (fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += (size_t) n;
    }
}

/** The client part ("client:port") of each port with the flag, each client once, in order. */
void appendClients (std::string& out, const char* const* ports, const char* direction)
{
    std::vector<std::string> seen;
    for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i)
    {
        const std::string port (ports[i]);
        const auto client = port.substr (0, port.find (':'));
        if (client == ownJackClientName || std::find (seen.begin(), seen.end(), client) != seen.end())
            continue;
        seen.push_back (client);
        out += std::string (direction) + "\t" + client + "\n";
    }
}

/** The asking process's whole life: it runs before main() (glibc hands constructors main's
    arguments) and never returns from here. */
[[noreturn]] void askAndEnd (pid_t asker)
{
    // It must not outlive the process that asks, whatever ends that one: a server that never
    // answers would keep it waiting for ever.
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != asker)
        ::_exit (1);
    writeAll (answerFd, std::string (askingLine) + "\n");

    void* jack = ::dlopen ("libjack.so.0", RTLD_LAZY);
    if (jack == nullptr)
        jack = ::dlopen ("libjack.so", RTLD_LAZY);

    using OpenFn = jack_client_t* (*) (const char*, jack_options_t, jack_status_t*, ...);
    using PortsFn = const char** (*) (jack_client_t*, const char*, const char*, unsigned long);
    using FreeFn = void (*) (void*);
    using CloseFn = int (*) (jack_client_t*);
    using MessageFn = void (*) (void (*) (const char*));

    const auto find = [jack] (const char* name) { return jack != nullptr ? ::dlsym (jack, name) : nullptr; };
    const auto open = reinterpret_cast<OpenFn> (find ("jack_client_open"));
    const auto getPorts = reinterpret_cast<PortsFn> (find ("jack_get_ports"));
    const auto freePorts = reinterpret_cast<FreeFn> (find ("jack_free"));
    const auto close = reinterpret_cast<CloseFn> (find ("jack_client_close"));

    // The library's complaints about a missing server would land on the application's
    // standard error once a second.
    for (const char* name : { "jack_set_error_function", "jack_set_info_function" })
        if (auto setter = reinterpret_cast<MessageFn> (find (name)))
            setter (ignoreJackMessage);

    jack_status_t status {};
    jack_client_t* client = open != nullptr && getPorts != nullptr && freePorts != nullptr && close != nullptr
                                ? open ("brimtor-probe", JackNoStartServer, &status)
                                : nullptr;
    if (client == nullptr)
    {
        writeAll (answerFd, std::string (noServerLine) + "\n");
        ::_exit (0);
    }

    std::string out = std::string (serverLine) + "\n";
    for (const auto& [flag, direction] : { std::pair { JackPortIsOutput, "in" }, std::pair { JackPortIsInput, "out" } })
    {
        const char** ports = getPorts (client, nullptr, nullptr, flag);
        appendClients (out, ports, direction);
        if (ports != nullptr)
            freePorts (ports);
    }
    out += std::string (endLine) + "\n";

    // The answer is whole before the client is closed: a server that stops now costs no answer.
    writeAll (answerFd, out);
    close (client);
    ::_exit (0);
}

__attribute__ ((constructor)) void askJackServerWhenAsked (int argc, char** argv, char**)
{
    if (argc < 3 || argv == nullptr || argv[1] == nullptr || std::strcmp (argv[1], probeArgument) != 0)
        return;
    struct stat info {};
    if (::fstat (answerFd, &info) != 0 || ! S_ISFIFO (info.st_mode))
        return;
    askAndEnd ((pid_t) std::atol (argv[2]));
}

pid_t startAskingProcess (int answerWriteFd)
{
    const std::string asker = std::to_string ((long) ::getpid());
    std::vector<std::string> arguments { "brimtor-ask-jack", probeArgument, asker };
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2 (&actions, answerWriteFd, answerFd);
    ::posix_spawn_file_actions_addclosefrom_np (&actions, answerFd + 1);

    posix_spawnattr_t attributes;
    ::posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    ::posix_spawnattr_setsigmask (&attributes, &none);
    ::posix_spawnattr_setsigdefault (&attributes, &all);
    ::posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    const auto spawned = ::posix_spawn (&child, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy (&actions);
    ::posix_spawnattr_destroy (&attributes);
    return spawned == 0 ? child : -1;
}

bool isAcceptableName (const std::string& name)
{
    if (name.empty() || name.size() > (size_t) maxNameBytes)
        return false;
    if (std::any_of (name.begin(), name.end(), [] (char c) { return (unsigned char) c < 0x20 || c == 0x7f; }))
        return false;
    return juce::CharPointer_UTF8::isValidString (name.c_str(), (int) name.size());
}

/** False only when the JACK library would find nothing to connect to: no socket where a server
    of that name (JACK_DEFAULT_SERVER, else "default") listens for this user. Anything else (a
    socket, or a set-up this check does not read, such as a promiscuous server) is asked. */
bool mayHaveJackServerSocket()
{
    if (std::getenv ("JACK_PROMISCUOUS_SERVER") != nullptr)
        return true;
    const char* name = std::getenv ("JACK_DEFAULT_SERVER");
    const std::string serverName = name != nullptr && *name != 0 ? name : "default";
    const std::string path = "/dev/shm/jack_" + serverName + "_" + std::to_string ((long) ::geteuid()) + "_0";
    struct stat entry {};
    if (::lstat (path.c_str(), &entry) != 0)
        return errno != ENOENT && errno != ENOTDIR;
    return true;
}

JackServerAnswer parseAnswer (const std::string& text)
{
    JackServerAnswer answer;
    if (text == std::string (noServerLine) + "\n")
    {
        answer.kind = JackServerAnswer::Kind::noServer;
        return answer;
    }

    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();)
    {
        const auto end = text.find ('\n', start);
        if (end == std::string::npos)
            return {}; // cut short
        lines.push_back (text.substr (start, end - start));
        start = end + 1;
    }
    if (lines.size() < 2 || lines.front() != serverLine || lines.back() != endLine)
        return {};

    for (size_t i = 1; i + 1 < lines.size(); ++i)
    {
        const auto tab = lines[i].find ('\t');
        if (tab == std::string::npos)
            return {};
        const auto direction = lines[i].substr (0, tab);
        const auto name = lines[i].substr (tab + 1);
        auto* list = direction == "in" ? &answer.inputs : direction == "out" ? &answer.outputs : nullptr;
        if (list == nullptr)
            return {};
        // A name that is no text (or absurdly long) is left out rather than shown garbled.
        if (isAcceptableName (name) && list->size() < maxNamesPerDirection)
            list->addIfNotAlreadyThere (juce::String::fromUTF8 (name.c_str(), (int) name.size()));
    }
    answer.kind = JackServerAnswer::Kind::listed;
    return answer;
}
} // namespace

JackServerAnswer askJackServer (int timeLimitMs, const std::function<bool()>& cancelled)
{
    // Most of the time no JACK server runs at all (an ALSA user): that is told by the missing
    // socket alone, without starting a process every few seconds.
    if (! mayHaveJackServerSocket())
    {
        JackServerAnswer answer;
        answer.kind = JackServerAnswer::Kind::noServer;
        return answer;
    }

    int fds[2];
    if (! makePipeForChildDescriptor (fds, answerFd))
        return {};

    const pid_t child = startAskingProcess (fds[1]);
    ::close (fds[1]);
    if (child <= 0)
    {
        ::close (fds[0]);
        return {};
    }

    using Clock = std::chrono::steady_clock;
    const std::string asking = std::string (askingLine) + "\n";
    auto deadline = Clock::now() + std::chrono::milliseconds (startLimitMs);
    bool serverAsked = false;
    std::string text;
    bool whole = false;

    while (! whole && text.size() <= maxAnswerBytes && Clock::now() < deadline && ! (cancelled && cancelled()))
    {
        pollfd p { fds[0], POLLIN, 0 };
        const auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        const int ready = ::poll (&p, 1, (int) std::clamp<long long> (leftMs, 0, pollSliceMs));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;

        char buffer[4096];
        const auto n = ::read (fds[0], buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            whole = true; // the asking process closed its end: it said all it will
        else
            text.append (buffer, (size_t) n);

        if (! serverAsked && text.size() >= asking.size())
        {
            if (text.compare (0, asking.size(), asking) != 0)
                break; // not the asking process's words
            serverAsked = true;
            text.erase (0, asking.size());
            deadline = Clock::now() + std::chrono::milliseconds (std::max (0, timeLimitMs));
        }
    }
    ::close (fds[0]);

    // A process that has not ended by now is waiting on the server (or is closing its client on
    // one that stopped after answering): it goes, and what it said counts only when whole.
    if (! whole)
        ::kill (child, SIGKILL);
    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }

    return serverAsked && text.size() <= maxAnswerBytes ? parseAnswer (text) : JackServerAnswer {};
}
} // namespace cmn
