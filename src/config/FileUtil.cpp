/*
 * Finds the per-user configuration folder and does the low-level file work: private directory
 * creation, whole-file reads, and writes that go through a flushed temporary file which is then
 * renamed or hard-linked onto the target. Failures come back as optional error texts or as
 * WriteFailure records carrying errno and the stage that failed.
 */
#include "FileUtil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace quorvex::file_util {

std::filesystem::path configHome()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored; when neither variable helps and the working folder
    // cannot be found, the empty path joined with ".config" leaves a relative ".config".
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        return std::filesystem::path(xdg);
    }
    const char* home = std::getenv("HOME");
    if (home && *home) {
        return std::filesystem::path(home) / ".config";
    }
    std::error_code ec;
    return std::filesystem::current_path(ec) / ".config";
}

namespace fs = std::filesystem;

std::string pathToUtf8(const fs::path& path)
{
    return path.string();
}

fs::path utf8ToPath(std::string_view text)
{
    return fs::path(std::string(text));
}

std::optional<std::string> createPrivateDirectories(const fs::path& dir)
{
    if (dir.empty()) {
        return std::string("empty directory path");
    }
    std::error_code ec;
    if (fs::is_directory(dir, ec)) {
        return std::nullopt;
    }
    const fs::path parent = dir.parent_path();
    // Parents are made first by recursing upward; the recursion stops at a relative path's first
    // part, whose parent is empty, or at the root, which is its own parent.
    if (!parent.empty() && parent != dir) {
        if (auto failure = createPrivateDirectories(parent)) {
            return failure;
        }
    }
    // EEXIST is tolerated for a folder made meanwhile, and the check below still rejects a file of
    // that name; the umask can narrow the mode, and folders that already exist keep theirs.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return "cannot create directory \"" + pathToUtf8(dir) + "\": " + std::strerror(errno);
    }
    if (!fs::is_directory(dir, ec)) {
        return "\"" + pathToUtf8(dir) + "\" exists and is not a directory";
    }
    return std::nullopt;
}

namespace {

WriteFailure failure(const std::string& what, const fs::path& path, int err,
                     WriteFailure::Stage stage = WriteFailure::Stage::Open)
{
    return {stage, err, what + " \"" + pathToUtf8(path) + "\": " + std::strerror(err)};
}

bool writeAll(int fd, std::string_view content)
{
    const char* data = content.data();
    size_t left = content.size();
    // write may take fewer bytes than asked, so the loop carries on from where it stopped; EINTR
    // retries, and any other error leaves errno for the caller.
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

std::optional<WriteFailure> writeFileAtomically(const fs::path& target, std::string_view content,
                                                WriteMode mode)
{
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // Leading dot and a suffix after the name: no listing that filters on the extension sees it.
    std::string pattern = pathToUtf8(dir / ("." + pathToUtf8(target.filename()) + ".tmp-XXXXXX"));
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
        return failure("cannot create a temporary file beside", target, errno);
    }
    const fs::path temp(buffer.data());
    auto abandon = [&](WriteFailure f) {
        ::close(fd);
        ::unlink(temp.c_str());
        return f;
    };
    if (::fchmod(fd, 0600) != 0) {
        return abandon(failure("cannot set the mode of", temp, errno, WriteFailure::Stage::Write));
    }
    if (!writeAll(fd, content)) {
        return abandon(failure("cannot write", temp, errno, WriteFailure::Stage::Write));
    }
    // The data is flushed before the move, so a crash cannot leave the target naming a file whose
    // content never reached the disk.
    if (::fsync(fd) != 0) {
        return abandon(failure("cannot flush", temp, errno, WriteFailure::Stage::Write));
    }
    // After a failed close the descriptor is not closed a second time, which is why abandon is not
    // used here.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return failure("cannot close", temp, err, WriteFailure::Stage::Write);
    }
    if (mode == WriteMode::Exclusive) {
        // link() refuses an existing name, which makes the final step both exclusive and atomic.
        const int rc = ::link(temp.c_str(), target.c_str());
        // errno is saved before unlink can change it; the temporary name goes whether or not link
        // worked, leaving the content only under the target's name.
        const int err = errno;
        ::unlink(temp.c_str());
        if (rc != 0) {
            return failure("cannot create", target, err);
        }
    } else if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return failure("cannot replace", target, err);
    }
    // Make the new directory entry itself durable; a failure here loses nothing already written.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return std::nullopt;
}

std::optional<std::string> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        return std::nullopt;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only bad() counts as failure; reaching the end of the file is the normal way this read
    // finishes.
    if (in.bad()) {
        return std::nullopt;
    }
    return content;
}

} // namespace quorvex::file_util
