#include "app/shell/UserInstanceLock.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace cmn
{
namespace
{
constexpr int requestReadTimeoutMs = 500;
constexpr int listenBacklog = 8;
/** How often a start retries a connection the holder's full queue refused. */
constexpr int connectRetryMs = 20;
/** How often a start looks again for the socket of a holder that is still starting. */
constexpr int listenPollMs = 50;

juce::String describeErrno (const juce::String& what)
{
    return what + ": " + juce::String (std::strerror (errno));
}

/** The socket's address: its full path, or (when that is longer than an address holds) the same
    file reached through the folder's open descriptor. */
bool makeAddress (sockaddr_un& address, int folderFd, const juce::File& socketFile)
{
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;

    auto path = socketFile.getFullPathName().toStdString();
    if (path.size() >= sizeof (address.sun_path))
        path = "/proc/self/fd/" + std::to_string (folderFd) + "/" + socketFile.getFileName().toStdString();
    if (path.size() >= sizeof (address.sun_path))
        return false;

    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool peerIsThisUser (int fd)
{
    ucred credentials {};
    socklen_t length = sizeof (credentials);
    return ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::geteuid();
}

/** Reads until a newline, the buffer is full, the peer closes or the deadline (a millisecond
    counter value) passes. */
std::string readLineUntil (int fd, juce::uint32 end)
{
    std::string text;
    while (text.size() < 64 && text.find ('\n') == std::string::npos)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= end)
            break;
        pollfd p { fd, POLLIN, 0 };
        if (::poll (&p, 1, (int) (end - now)) <= 0)
            break;
        char buffer[64];
        const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
        if (n <= 0)
            break;
        text.append (buffer, (size_t) n);
    }
    return text;
}

std::string readLine (int fd, int timeoutMs)
{
    return readLineUntil (fd, juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs);
}

/** Connects the non-blocking socket fd before the deadline; 0 once connected, otherwise why not
    (an errno value, ETIMEDOUT when the deadline passed). A Unix socket whose listener has a
    full queue refuses at once (EAGAIN) instead of queueing the caller, and no readiness tells
    when room comes free, so the connection is retried until the deadline. */
int connectUntil (int fd, const sockaddr_un& address, juce::uint32 end)
{
    for (;;)
    {
        if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
            return 0;
        if (errno == EINPROGRESS)
        {
            const auto now = juce::Time::getMillisecondCounter();
            pollfd p { fd, POLLOUT, 0 };
            int error = 0;
            socklen_t length = sizeof (error);
            if (now >= end || ::poll (&p, 1, (int) (end - now)) != 1)
                return ETIMEDOUT;
            if (::getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                return errno;
            return error;
        }
        if (errno != EAGAIN && errno != EINTR)
            return errno;

        const auto now = juce::Time::getMillisecondCounter();
        if (now >= end)
            return ETIMEDOUT;
        juce::Thread::sleep (juce::jmin (connectRetryMs, (int) (end - now)));
    }
}

bool sendAll (int fd, const char* text)
{
    const auto length = std::strlen (text);
    return ::send (fd, text, length, MSG_NOSIGNAL) == (ssize_t) length;
}
} // namespace

UserInstanceLock::UserInstanceLock (const juce::File& lockFolder, const juce::String& lockName)
    : folder (lockFolder), name (lockName)
{
    if (! folder.isDirectory() && ! folder.createDirectory())
    {
        problem = "cannot create " + folder.getFullPathName();
        return;
    }

    folderFd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (folderFd < 0 || ::fstat (folderFd, &info) != 0)
    {
        problem = describeErrno ("cannot open the settings folder");
        return;
    }
    if (info.st_uid != ::geteuid())
    {
        problem = folder.getFullPathName() + " belongs to another user";
        return;
    }

    const auto lockName8 = getLockFile().getFileName().toStdString();
    lockFd = ::openat (folderFd, lockName8.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd < 0 || ::fstat (lockFd, &info) != 0)
    {
        problem = describeErrno ("cannot open the lock file");
        return;
    }
    if (! S_ISREG (info.st_mode) || info.st_uid != ::geteuid())
    {
        problem = getLockFile().getFullPathName() + " is not a file of this user";
        return;
    }

    if (::flock (lockFd, LOCK_EX | LOCK_NB) == 0)
        state = State::running;
    else if (errno == EWOULDBLOCK)
        state = State::anotherIsRunning;
    else
        problem = describeErrno ("cannot lock the lock file");
}

UserInstanceLock::~UserInstanceLock()
{
    stopListening();
    if (lockFd >= 0)
        ::close (lockFd); // releases the lock
    if (folderFd >= 0)
        ::close (folderFd);
}

bool UserInstanceLock::listen (std::function<bool()> callback)
{
    if (state != State::running || listenFd >= 0)
        return false;

    onComeForward = std::move (callback);
    const auto socketName = getSocketFile().getFileName().toStdString();

    // Only this process holds the lock, so a socket (or a link) under the name is left from a
    // run that ended without removing it. Anything else there is not ours to remove.
    struct stat info {};
    if (::fstatat (folderFd, socketName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
    {
        if (! S_ISSOCK (info.st_mode) && ! S_ISLNK (info.st_mode))
        {
            problem = getSocketFile().getFullPathName() + " is in the way";
            return false;
        }
        ::unlinkat (folderFd, socketName.c_str(), 0);
    }

    sockaddr_un address {};
    if (! makeAddress (address, folderFd, getSocketFile()))
    {
        problem = "the socket's path is too long";
        return false;
    }

    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        problem = describeErrno ("cannot make a socket");
        return false;
    }

    // Mode 0600 before listen(): until then nobody can connect.
    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::fchmodat (folderFd, socketName.c_str(), 0600, 0) != 0
        || ::fstatat (folderFd, socketName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0
        || ::listen (fd, listenBacklog) != 0)
    {
        problem = describeErrno ("cannot listen on " + getSocketFile().getFullPathName());
        ::close (fd);
        return false;
    }

    listenFd = fd;
    socketInode = (unsigned long long) info.st_ino;
    juce::LinuxEventLoop::registerFdCallback (listenFd, [this] (int) { serveOneRequest(); });
    return true;
}

void UserInstanceLock::serveOneRequest()
{
    for (;;)
    {
        const int client = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return; // nothing more waiting (the socket is non-blocking)

        // Only another start of the same user may ask, and it hears "came forward" only when a
        // window was raised: otherwise it says that the window could not be reached.
        if (peerIsThisUser (client) && readLine (client, requestReadTimeoutMs) == comeForwardRequest
            && onComeForward && onComeForward())
            sendAll (client, cameForwardAnswer);
        ::close (client);
    }
}

void UserInstanceLock::stopListening()
{
    if (listenFd < 0)
        return;

    juce::LinuxEventLoop::unregisterFdCallback (listenFd);
    ::close (listenFd);
    listenFd = -1;

    // Remove the socket only while it is still the one this process made.
    const auto socketName = getSocketFile().getFileName().toStdString();
    struct stat info {};
    if (::fstatat (folderFd, socketName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK (info.st_mode)
        && (unsigned long long) info.st_ino == socketInode)
        ::unlinkat (folderFd, socketName.c_str(), 0);
}

bool UserInstanceLock::holderIsGone() const
{
    // The lock is free once its holder has ended; it is let go again at once, so that a start
    // after this one is not turned away by a process that is about to end.
    if (::flock (lockFd, LOCK_EX | LOCK_NB) != 0)
        return false;
    ::flock (lockFd, LOCK_UN);
    return true;
}

UserInstanceLock::Ask UserInstanceLock::askOnce (juce::uint32 end) const
{
    const auto socketName = getSocketFile().getFileName().toStdString();
    struct stat info {};
    if (::fstatat (folderFd, socketName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISSOCK (info.st_mode)
        || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return Ask::notListening;

    sockaddr_un address {};
    if (! makeAddress (address, folderFd, getSocketFile()))
        return Ask::refused;

    // Non-blocking: a blocking connect() to a holder that does not accept (stopped, or its queue
    // full of earlier starts) would wait for as long as the holder does.
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Ask::refused;

    // A socket left by a crashed run refuses; one removed just now by the holder's own start
    // is gone: both mean that nobody listens yet.
    auto outcome = Ask::refused;
    if (const auto error = connectUntil (fd, address, end); error != 0)
        outcome = (error == ECONNREFUSED || error == ENOENT) ? Ask::notListening : Ask::refused;
    else if (peerIsThisUser (fd) && sendAll (fd, comeForwardRequest) && readLineUntil (fd, end) == cameForwardAnswer)
        outcome = Ask::cameForward;
    ::close (fd);
    return outcome;
}

bool UserInstanceLock::askRunningInstanceToComeForward (int timeoutMs) const
{
    if (state != State::anotherIsRunning)
        return false;

    // A holder that is still starting has the lock but no socket yet (or only the one a crashed
    // run left, which refuses): its window comes a moment later, so the ask is repeated until
    // the holder listens, ends, or the time is up.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    for (;;)
    {
        const auto outcome = askOnce (end);
        if (outcome != Ask::notListening)
            return outcome == Ask::cameForward;

        const auto now = juce::Time::getMillisecondCounter();
        if (now >= end || holderIsGone())
            return false;
        juce::Thread::sleep (juce::jmin (listenPollMs, (int) (end - now)));
    }
}
} // namespace cmn
