#include "app/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvex {

namespace {

const char* const instanceName = "QuorvexSingleInstance";

// The process-wide handle; -1 when this process holds no lock.
int lockFd = -1;
QString lockError;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isOwnFolder(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid();
}

// Makes `path` a folder that only this user can use, or says why it cannot be one. A name in a
// shared folder may have been taken by someone else first: such a folder, or a link planted
// there, is never used.
QString makePrivateFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        return path + QStringLiteral(": ") + errnoText(errno);
    }
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        return path + QStringLiteral(": ") + errnoText(errno);
    }
    if (S_ISLNK(st.st_mode)) {
        return path + QStringLiteral(" is a symbolic link");
    }
    if (!S_ISDIR(st.st_mode)) {
        return path + QStringLiteral(" is not a folder");
    }
    if (st.st_uid != ::geteuid()) {
        return path + QStringLiteral(" belongs to another user (uid %1)").arg(st.st_uid);
    }
    // Checked again on the open folder itself, which cannot be swapped under us.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return path + QStringLiteral(": ") + errnoText(errno);
    }
    QString problem;
    // NOLINTNEXTLINE(bugprone-branch-clone): fstat and fchmod fail apart, each telling errno why
    if (::fstat(fd, &st) != 0) {
        problem = path + QStringLiteral(": ") + errnoText(errno);
    } else if (st.st_uid != ::geteuid()) {
        problem = path + QStringLiteral(" belongs to another user (uid %1)").arg(st.st_uid);
    } else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        // Ours, but open to others: closed again before anything of ours goes in.
        problem = path + QStringLiteral(": ") + errnoText(errno);
    }
    ::close(fd);
    return problem;
}

struct RuntimeFolder {
    QString path;
    QString problem;
};

RuntimeFolder findRuntimeFolder()
{
    QStringList candidates;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isOwnFolder(runtime)) {
        candidates << runtime + QStringLiteral("/quorvex");
    }
    candidates << QDir::tempPath() + QStringLiteral("/quorvex-%1").arg(::geteuid());
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cache)) {
        const QString home = qEnvironmentVariable("HOME");
        cache = QDir::isAbsolutePath(home) ? home + QStringLiteral("/.cache") : QString();
    }
    if (!cache.isEmpty()) {
        // Nobody else can put anything in a user's own cache folder; it is the last resort only
        // because it may live on a network file system.
        candidates << cache + QStringLiteral("/quorvex-runtime");
    }

    QStringList problems;
    for (const QString& candidate : candidates) {
        if (candidate == candidates.last() && !cache.isEmpty()) {
            QDir().mkpath(cache);
        }
        const QString problem = makePrivateFolder(candidate);
        if (problem.isEmpty()) {
            return {candidate, {}};
        }
        problems << problem;
    }
    return {{},
            QStringLiteral("no private runtime folder can be had (") +
                problems.join(QStringLiteral("; ")) + QLatin1Char(')')};
}

const RuntimeFolder& runtimeFolder()
{
    static const RuntimeFolder folder = findRuntimeFolder();
    return folder;
}

} // namespace

QString InstanceLock::runtimeDirectory()
{
    return runtimeFolder().path;
}

QString InstanceLock::socketPath()
{
    const QString folder = runtimeDirectory();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(instanceName);
}

QString InstanceLock::lockFilePath()
{
    const QString socket = socketPath();
    return socket.isEmpty() ? QString() : socket + QLatin1String(".lock");
}

InstanceLock::Outcome InstanceLock::acquire()
{
    if (lockFd >= 0) {
        return Outcome::Acquired;
    }
    const QString path = lockFilePath();
    if (path.isEmpty()) {
        lockError = runtimeFolder().problem;
        return Outcome::Failed;
    }
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        lockError = path + QStringLiteral(": ") + errnoText(errno);
        return Outcome::Failed;
    }
    // Someone else's file could be locked by its owner for ever.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || !S_ISREG(st.st_mode)) {
        ::close(fd);
        lockError = path + QStringLiteral(" is not a file of this user");
        return Outcome::Failed;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return Outcome::HeldElsewhere;
        }
        lockError = path + QStringLiteral(": ") + errnoText(error);
        return Outcome::Failed;
    }
    lockFd = fd;
    return Outcome::Acquired;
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

QString InstanceLock::errorString()
{
    return lockError;
}

} // namespace quorvex
