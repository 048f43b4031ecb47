#include "app/SignalExit.h"

#include "app/Logging.h"
#include "providers/RequestCancel.h"

#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvex {

namespace {

// The writing end of the installed pair, -1 while none is. Lock-free, so the handler may read it.
std::atomic<int> handlerFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void forwardSignal(int signalNumber)
{
    const int savedErrno = errno;
    // A transport blocking the main thread would keep the event loop from ever seeing the pair.
    request_cancel::cancelRunning();
    const int fd = handlerFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signalNumber);
        // The end is non-blocking: were the pair ever full, this signal is dropped instead of the
        // handler hanging, and the bytes already waiting end the program anyway.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

SignalExit::SignalExit(QObject* parent) : QObject(parent) {}

SignalExit::~SignalExit()
{
    uninstall();
}

Result<void, QString> SignalExit::install(std::initializer_list<int> signalNumbers)
{
    if (pair[0] >= 0 || handlerFd.load() >= 0) {
        return QStringLiteral("Termination signals are already being caught");
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
        QString error = systemError("Cannot create the signal socket pair");
        pair[0] = pair[1] = -1;
        return error;
    }
    handlerFd.store(pair[1]);

    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    // Blocking calls that the signal interrupts carry on; the exit happens on the event loop.
    action.sa_flags = SA_RESTART;
    for (const int number : signalNumbers) {
        struct sigaction earlier {};
        if (::sigaction(number, nullptr, &earlier) != 0) {
            QString error = systemError("Cannot read a signal's handling");
            uninstall();
            return error;
        }
        if (!(earlier.sa_flags & SA_SIGINFO) && earlier.sa_handler == SIG_IGN) {
            continue;
        }
        if (::sigaction(number, &action, nullptr) != 0) {
            QString error = systemError("Cannot catch a termination signal");
            uninstall();
            return error;
        }
        previous.emplace_back(number, earlier);
    }

    notifier = new QSocketNotifier(pair[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SignalExit::readPending);
    return {};
}

void SignalExit::uninstall()
{
    // Handlers first, so that none runs once the pair is closed.
    for (auto it = previous.rbegin(); it != previous.rend(); ++it) {
        ::sigaction(it->first, &it->second, nullptr);
    }
    previous.clear();
    if (pair[1] >= 0) {
        handlerFd.store(-1);
    }
    delete notifier;
    notifier = nullptr;
    for (int& fd : pair) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

void SignalExit::readPending()
{
    std::vector<int> numbers;
    unsigned char bytes[16];
    for (;;) {
        const ssize_t got = ::read(pair[0], bytes, sizeof bytes);
        if (got > 0) {
            numbers.insert(numbers.end(), bytes, bytes + got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    // A receiver may end this object's life.
    const QPointer<SignalExit> self(this);
    for (const int number : numbers) {
        if (!self) {
            return;
        }
        qCDebug(lcApp, "Received %s", qPrintable(signalName(number)));
        emit received(number);
    }
}

QString SignalExit::signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signalNumber);
    }
}

} // namespace quorvex
