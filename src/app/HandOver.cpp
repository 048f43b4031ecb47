#include "app/HandOver.h"

#include "app/InstanceLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvex {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int get() const { return fd; }

private:
    int fd;
};

// A word that cannot be written in time is not retried.
void sendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // The instance may go away under us: that is an error here, not a SIGPIPE.
        const ssize_t n =
            ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        sent += n;
    }
}

} // namespace

bool handOverCommandWord(const QByteArray& word, int timeoutMs)
{
    const QByteArray path = QFile::encodeName(InstanceLock::socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // No server can listen at a path that does not fit either.
    if (path.isEmpty() || path.size() >= qsizetype(sizeof(address.sun_path))) {
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        return false;
    }
    // Bounds both the wait for room in a busy server's backlog and each write.
    const timeval timeout{timeoutMs / 1000, suseconds_t{timeoutMs % 1000} * 1000};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int connected = 0;
    do {
        connected =
            ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        return false;
    }
    sendAll(socket.get(), word);
    return true;
}

} // namespace quorvex
