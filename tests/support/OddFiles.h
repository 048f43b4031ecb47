#pragma once

// Things no program of ours wrote, put where one of our files is expected: a FIFO (a plain open
// of it waits for a writer for ever), a socket, a folder, a link to nothing, and a terabyte-long
// sparse file that starts like a PNG and takes no room on disk.

#include <QtGlobal>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvex::test {

enum class OddFile { Fifo, Socket, Folder, DanglingLink, HugeSparse };

inline constexpr off_t OneTerabyte = off_t(1) << 40;

struct OddFileKind {
    OddFile kind;
    const char* name;
};

inline constexpr OddFileKind OddFileKinds[] = {
    {OddFile::Fifo, "FIFO"},
    {OddFile::Socket, "socket"},
    {OddFile::Folder, "folder"},
    {OddFile::DanglingLink, "dangling link"},
    {OddFile::HugeSparse, "1 TB sparse file"},
};

namespace detail {

inline bool bindSocketAt(const std::filesystem::path& path)
{
    // Through the folder's descriptor: the full path may be longer than a socket address holds.
    const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    const std::string address =
        "/proc/self/fd/" + std::to_string(dir) + "/" + path.filename().string();
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    bool bound = false;
    if (address.size() < sizeof where.sun_path) {
        address.copy(where.sun_path, address.size());
        const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bound =
            sock >= 0 && ::bind(sock, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
        if (sock >= 0) {
            ::close(sock); // the socket file stays
        }
    }
    ::close(dir);
    return bound;
}

} // namespace detail

// Replaces whatever is at `path` (a file, or an empty folder) with an odd file of this kind;
// false when it could not be made.
inline bool plantOddFile(const std::filesystem::path& path, OddFile kind)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::remove(path, ec);
    fs::create_directories(path.parent_path(), ec);
    switch (kind) {
    case OddFile::Fifo:
        return ::mkfifo(path.c_str(), 0600) == 0;
    case OddFile::Socket:
        return detail::bindSocketAt(path);
    case OddFile::Folder:
        return fs::create_directory(path, ec);
    case OddFile::DanglingLink:
        fs::create_symlink(path.parent_path() / "nothing-here", path, ec);
        return !ec;
    case OddFile::HugeSparse: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
        const bool made =
            ::write(fd, signature.data(), signature.size()) == ssize_t(signature.size()) &&
            ::ftruncate(fd, OneTerabyte) == 0;
        ::close(fd);
        return made;
    }
    }
    return false;
}

} // namespace quorvex::test
