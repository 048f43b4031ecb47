/*
 * Filesystem helpers for finding the configuration folder, turning errno into text, creating
 * private directories, writing files atomically through a staged temporary, reading regular files
 * up to a size limit, and removing stale temporaries. A write goes through StagedFile: stage()
 * writes, flushes and closes a hidden temporary beside the target, then place() links or renames
 * it onto the target and syncs the directory. The object holds the temporary's path until it is
 * placed or discarded. isTemporaryFileName recognises the temporary naming pattern, so
 * removeStaleTemporaryFiles can delete temporaries whose writers never finished.
 * describeReadFailure turns readRegularFile's status and errno into text.
 */
#include "util/FileUtil.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace quorvex::file_util {

std::filesystem::path configHome()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, so the result never depends on the working directory
    // while HOME is usable.
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        return std::filesystem::path(xdg);
    }
    const char* home = std::getenv("HOME");
    if (home && *home) {
        return std::filesystem::path(home) / ".config";
    }
    std::error_code ec;
    // The last fallback: if current_path fails, it returns an empty path and the result is the
    // relative ".config".
    return std::filesystem::current_path(ec) / ".config";
}

namespace fs = std::filesystem;

std::string errorText(int errorNumber)
{
    // strerror() may share one buffer between threads; the GNU strerror_r does not.
    char buffer[256];
    // The GNU strerror_r returns a pointer to the message, which may or may not be the buffer, so
    // the return value is used rather than the buffer.
    return ::strerror_r(errorNumber, buffer, sizeof buffer);
}

std::string describeError(const fs::path& path, int errorNumber)
{
    return pathToUtf8(path) + ": " + errorText(errorNumber);
}

std::string pathToUtf8(const fs::path& path)
{
    return path.string();
}

fs::path utf8ToPath(std::string_view text)
{
    return fs::path(std::string(text));
}

Result<void, std::string> makePrivateDirectories(const fs::path& dir)
{
    // Refused here because an empty path has no parent to stop the recursion on.
    if (dir.empty()) {
        return std::string("empty directory path");
    }
    std::error_code ec;
    // An existing directory is accepted as it is; its mode is not changed to 0700.
    if (fs::is_directory(dir, ec)) {
        return {};
    }
    const fs::path parent = dir.parent_path();
    // The parent check stops the recursion at the root, where parent_path returns the path itself.
    if (!parent.empty() && parent != dir) {
        if (auto made = makePrivateDirectories(parent); made.isError()) {
            return made;
        }
    }
    // EEXIST is tolerated because another process may create the directory between the check above
    // and this call; the check below then confirms it is really a directory.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return "cannot create directory \"" + pathToUtf8(dir) + "\": " + errorText(errno);
    }
    if (!fs::is_directory(dir, ec)) {
        return "\"" + pathToUtf8(dir) + "\" exists and is not a directory";
    }
    return {};
}

namespace {

constexpr std::int64_t NsPerSecond = 1000000000;

std::int64_t toNs(const timespec& t)
{
    return std::int64_t{t.tv_sec} * NsPerSecond + t.tv_nsec;
}

// Every failure builds its message from the same errno it records, in the form "what "path":
// reason".
WriteFailure failure(const std::string& what, const fs::path& path, int err,
                     WriteFailure::Stage stage = WriteFailure::Stage::Open)
{
    return {stage, err, what + " \"" + pathToUtf8(path) + "\": " + errorText(err)};
}

bool writeAll(int fd, std::string_view content)
{
    const char* data = content.data();
    size_t left = content.size();
    // write() may accept only part of the buffer, so the loop advances by whatever was taken and
    // retries calls interrupted by a signal. On any other error it returns false with errno left
    // as write() set it.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

StagedFile::StagedFile(StagedFile&& other) noexcept : temp(std::move(other.temp))
{
    // The moved-from object is emptied, so its destructor does not unlink the file this one now
    // owns.
    other.temp.clear();
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept
{
    if (this != &other) {
        // Any temporary this object already holds is removed first, so assignment cannot leak it.
        discard();
        temp = std::move(other.temp);
        other.temp.clear();
    }
    return *this;
}

StagedFile::~StagedFile()
{
    discard();
}

void StagedFile::discard()
{
    if (!temp.empty()) {
        ::unlink(temp.c_str());
        temp.clear();
    }
}

Result<void, WriteFailure> StagedFile::stage(const fs::path& target, std::string_view content)
{
    // Staging again removes any earlier temporary that was never placed.
    discard();
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // Leading dot and a suffix after the name: no listing that filters on the extension sees it.
    std::string pattern = pathToUtf8(dir / ("." + pathToUtf8(target.filename()) + ".tmp-XXXXXX"));
    // mkstemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
    // of the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
        return failure("cannot create a temporary file beside", target, errno);
    }
    const fs::path written(buffer.data());
    // Before the path is stored in temp, failures must close and unlink the temporary themselves.
    auto abandon = [&](WriteFailure f) {
        ::close(fd);
        ::unlink(written.c_str());
        return f;
    };
    if (::fchmod(fd, 0600) != 0) {
        return abandon(
            failure("cannot set the mode of", written, errno, WriteFailure::Stage::Write));
    }
    if (!writeAll(fd, content)) {
        return abandon(failure("cannot write", written, errno, WriteFailure::Stage::Write));
    }
    // Data must be on disk before place() links or renames the file, or a crash could leave the
    // target name pointing at empty content.
    if (::fsync(fd) != 0) {
        return abandon(failure("cannot flush", written, errno, WriteFailure::Stage::Write));
    }
    if (::close(fd) != 0) {
        // errno is saved before unlink, which could overwrite it.
        const int err = errno;
        ::unlink(written.c_str());
        return failure("cannot close", written, err, WriteFailure::Stage::Write);
    }
    // The path is stored only once the whole write has succeeded, so place() finds temp empty
    // after any staging failure.
    temp = written;
    return {};
}

Result<void, WriteFailure> StagedFile::place(const fs::path& target, WriteMode mode)
{
    if (temp.empty()) {
        // place() without a successful stage() is reported as EINVAL at the Open stage.
        return failure("nothing written for", target, EINVAL);
    }
    if (mode == WriteMode::Exclusive) {
        // link() refuses an existing name, which makes the final step both exclusive and atomic.
        if (::link(temp.c_str(), target.c_str()) != 0) {
            // On failure, for example EEXIST when the target exists, temp keeps the file so it can
            // be placed again or discarded.
            return failure("cannot create", target, errno);
        }
    } else if (::rename(temp.c_str(), target.c_str()) != 0) {
        return failure("cannot replace", target, errno);
    } else {
        // After a rename the temporary name no longer exists, so it is forgotten. After link()
        // both names exist, and temp stays set so the destructor or discard() removes the
        // temporary name and only the target remains.
        temp.clear();
    }
    // Make the new directory entry itself durable; a failure here loses nothing already written.
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

Result<void, WriteFailure> writeAtomically(const fs::path& target, std::string_view content,
                                           WriteMode mode)
{
    StagedFile staged;
    if (auto written = staged.stage(target, content); written.isError()) {
        return written;
    }
    return staged.place(target, mode);
}

FileRead readRegularFile(int dirFd, const char* name, std::size_t maxSize, Links links)
{
    FileRead out;
    // With Links::Follow off, O_NOFOLLOW makes opening a symbolic link fail instead of reading
    // what it points to.
    const bool follow = links == Links::Follow;
    const int fd = ::openat(
        dirFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        out.errorNumber = errno;
        // A socket cannot be opened at all; it is as much "not a file" as a FIFO, and a link
        // that is not to be followed as much as either.
        const bool notRegular =
            ::fstatat(dirFd, name, &out.info, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(out.info.st_mode);
        out.status = notRegular ? FileRead::Status::NotRegular : FileRead::Status::OpenFailed;
        return out;
    }
    auto finish = [&](FileRead::Status status, int err = 0) {
        out.status = status;
        out.errorNumber = err;
        ::close(fd);
        // Callers can rely on content being empty whenever the status is not Ok.
        if (status != FileRead::Status::Ok) {
            out.content.clear();
        }
        return std::move(out);
    };
    if (::fstat(fd, &out.info) != 0) {
        return finish(FileRead::Status::ReadFailed, errno);
    }
    if (!S_ISREG(out.info.st_mode)) {
        return finish(FileRead::Status::NotRegular);
    }
    // A negative st_size is counted as zero, so the reading loop below still finds the real
    // length.
    const auto claimed = static_cast<std::uint64_t>(std::max<off_t>(out.info.st_size, 0));
    if (claimed > maxSize) {
        return finish(FileRead::Status::TooLarge);
    }
    // Reading stops at one byte past the limit: enough to tell a file that grew too large.
    const std::size_t cap =
        maxSize == std::numeric_limits<std::size_t>::max() ? maxSize : maxSize + 1;
    // One byte more than the size, so that a file read whole needs no second buffer.
    out.content.resize(std::min<std::size_t>(static_cast<std::size_t>(claimed) + 1, cap));
    std::size_t used = 0;
    for (;;) {
        // The buffer is grown only when it is full. For example, with a 1 MiB limit and a 10-byte
        // file, the buffer holds 11 bytes and reads 10 then 0, so it is never grown. If the file
        // grew to 11 bytes, the buffer fills, and since 11 is within the limit it grows to 4096.
        if (used == out.content.size()) {
            // A full buffer larger than the limit can only be the cap of maxSize + 1, which proves
            // the file is over the limit.
            if (used > maxSize) {
                return finish(FileRead::Status::TooLarge);
            }
            out.content.resize(used < cap / 2 ? std::max<std::size_t>(2 * used, 4096) : cap);
        }
        const ssize_t n = ::read(fd, out.content.data() + used, out.content.size() - used);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return finish(FileRead::Status::ReadFailed, errno);
        }
        if (n == 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    out.content.resize(used);
    return finish(FileRead::Status::Ok);
}

FileRead readRegularFile(const fs::path& path, std::size_t maxSize, Links links)
{
    return readRegularFile(AT_FDCWD, path.c_str(), maxSize, links);
}

// Any failure, including a file too large or not regular, becomes nullopt; callers who need the
// cause use readRegularFile.
std::optional<std::string> readFile(const fs::path& path, std::size_t maxSize)
{
    FileRead read = readRegularFile(path, maxSize);
    if (read.status != FileRead::Status::Ok) {
        return std::nullopt;
    }
    return std::move(read.content);
}

std::string describeReadFailure(const fs::path& path, const FileRead& read, std::size_t maxSize)
{
    const std::string where = pathToUtf8(path) + ": ";
    switch (read.status) {
    case FileRead::Status::Ok:
        return where + "read";
    case FileRead::Status::NotRegular:
        return where + "not a regular file";
    case FileRead::Status::TooLarge:
        return where + "larger than the limit of " + std::to_string(maxSize) + " bytes";
    case FileRead::Status::OpenFailed:
    case FileRead::Status::ReadFailed:
        break;
    }
    // Only the open and read failures carry an errno worth showing.
    return where + errorText(read.errorNumber);
}

bool isTemporaryFileName(std::string_view name)
{
    // "." + target name + ".tmp-" + the six characters mkstemp chose.
    constexpr std::string_view marker = ".tmp-";
    constexpr std::size_t randomPart = 6;
    // The minimum of 13 characters is a dot, at least one character of the target name, ".tmp-"
    // and the six random characters.
    if (name.size() < 2 + marker.size() + randomPart || name.front() != '.') {
        return false;
    }
    // The marker is looked for at a fixed distance from the end, since the target name before it
    // may itself contain ".tmp-".
    const std::size_t markerAt = name.size() - randomPart - marker.size();
    if (name.substr(markerAt, marker.size()) != marker) {
        return false;
    }
    return std::all_of(name.end() - randomPart, name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

Result<void, std::string> checkWritable(const fs::path& dir)
{
    // Probe names match isTemporaryFileName, so a probe left behind by a crash is removed later as
    // a stale temporary.
    StagedFile probe; // removed again when it goes
    // The probe is only staged, never placed, so no ".write-check" file is ever created.
    if (auto staged = probe.stage(dir / ".write-check", {}); staged.isError()) {
        return "cannot write in \"" + pathToUtf8(dir) +
               "\": " + errorText(staged.error().errorNumber);
    }
    return {};
}

int removeStaleTemporaryFiles(const fs::path& dir, std::chrono::seconds maxAge)
{
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) {
        // An unreadable or missing directory counts as nothing removed.
        return 0;
    }
    const int dirFd = ::dirfd(handle);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // For example, with maxAge 3600 s, a temporary last modified more than an hour before now is
    // removed.
    const std::int64_t oldestKeptNs = toNs(now) - std::int64_t{maxAge.count()} * NsPerSecond;
    // Collected first: whether readdir still reports a name removed during the walk is unspecified.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(handle)) {
        if (!isTemporaryFileName(entry->d_name)) {
            continue;
        }
        struct stat st {};
        // Symbolic links and other non-regular entries with a matching name are skipped, so only
        // files written through stage() are removed.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode)) {
            continue;
        }
        // Every write moves the modification time, so an old one means no writer is left.
        if (toNs(st.st_mtim) < oldestKeptNs) {
            stale.emplace_back(entry->d_name);
        }
    }
    int removed = 0;
    for (const std::string& name : stale) {
        // Only successful removals are counted; a file another process removed first is silently
        // skipped.
        if (::unlinkat(dirFd, name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    ::closedir(handle);
    return removed;
}

} // namespace quorvex::file_util
