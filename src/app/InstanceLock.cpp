#include "InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quorvex {

namespace {

const char* const instanceName = "QuorvexSingleInstance";

// The process-wide handle; -1 when this process holds no lock.
int lockFd = -1;

} // namespace

QString InstanceLock::runtimeDirectory()
{
    const QString fromEnv = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!fromEnv.isEmpty() && QDir::isAbsolutePath(fromEnv)) {
        return fromEnv;
    }
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString InstanceLock::socketPath()
{
    return runtimeDirectory() + QLatin1Char('/') + QLatin1String(instanceName);
}

QString InstanceLock::lockFilePath()
{
    return socketPath() + QLatin1String(".lock");
}

bool InstanceLock::acquire()
{
    if (lockFd >= 0) {
        return true;
    }
    const QByteArray path = QFile::encodeName(lockFilePath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return false;
        }
    }
    lockFd = fd;
    return true;
}

void InstanceLock::release()
{
    if (lockFd >= 0) {
        ::close(lockFd);
        lockFd = -1;
    }
}

bool InstanceLock::isHeld()
{
    return lockFd >= 0;
}

} // namespace quorvex
