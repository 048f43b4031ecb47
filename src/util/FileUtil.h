#pragma once

#include "util/Result.h"

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::file_util {

// Text form of a path for files, error details and Qt: the path's bytes, which are UTF-8 here.
std::string pathToUtf8(const std::filesystem::path& path);
std::filesystem::path utf8ToPath(std::string_view text);

// The system's words for an errno value ("No space left on device"), safe on any thread.
std::string errorText(int errorNumber);
// "<path>: <the system's words for errorNumber>", for error details.
std::string describeError(const std::filesystem::path& path, int errorNumber);

// The user's configuration folder: $XDG_CONFIG_HOME when set and absolute, else ~/.config.
std::filesystem::path configHome();

// Creates a directory and its missing parents with mode 0700. Fails with a text that names the
// folder and the cause.
Result<void, std::string> makePrivateDirectories(const std::filesystem::path& dir);

// Checks that files can be made in dir by making one and removing it again (named like our
// temporary files, so one a kill leaves behind goes as stale). Fails with a text that names the
// folder and the cause.
Result<void, std::string> checkWritable(const std::filesystem::path& dir);

enum class WriteMode {
    Replace,   // rename over an existing file
    Exclusive, // fail with EEXIST when the target exists
};

struct WriteFailure {
    enum class Stage {
        Open,  // the temporary file could not be made, or the target's name could not be taken
        Write, // writing, flushing or closing the temporary file failed
    };
    Stage stage = Stage::Open;
    int errorNumber = 0; // errno of the failing call; EEXIST for a taken name in Exclusive mode
    std::string text;
};

// A file's whole content written and flushed under a temporary name in its target's folder, not
// yet in place: the slow half of an atomic write, which may run on another thread than the quick
// one that puts it in place. The temporary file goes with the object unless a Replace placing
// moved it.
class StagedFile {
public:
    StagedFile() = default;
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    // A failure leaves no temporary file behind.
    Result<void, WriteFailure> stage(const std::filesystem::path& target, std::string_view content);
    // Puts the content in place as target, in the same folder. After an Exclusive placing the
    // content stays staged, so that it can be placed under another name when this one is
    // taken or has to go again.
    Result<void, WriteFailure> place(const std::filesystem::path& target,
                                     WriteMode mode = WriteMode::Replace);

private:
    void discard();

    std::filesystem::path temp;
};

// Writes the whole content to a temporary file in the target's folder (a name that never ends in
// the target's extension), flushes it to disk with mode 0600, and only then moves it into place,
// so the target holds either its earlier content or the complete new one.
Result<void, WriteFailure> writeAtomically(const std::filesystem::path& target,
                                           std::string_view content,
                                           WriteMode mode = WriteMode::Replace);

struct FileRead {
    enum class Status {
        Ok,
        OpenFailed, // errorNumber says why
        NotRegular, // a folder, FIFO, socket or device
        TooLarge,   // more than the reader's limit
        ReadFailed, // errorNumber says why
    };
    Status status = Status::Ok;
    int errorNumber = 0;
    struct stat info {}; // of the file that was opened; unset after OpenFailed
    std::string content;
};

// Whether a symbolic link in the file's place is followed or is NotRegular.
enum class Links { Follow, Refuse };

// Reads a whole regular file of at most maxSize bytes, `name` taken relative to dirFd as openat()
// does. The open never blocks (a FIFO or device in a file's place is NotRegular at once), and no
// more than maxSize + 1 bytes are read whatever the file claims, so neither a huge sparse file nor
// one that keeps growing can exhaust memory.
FileRead readRegularFile(int dirFd, const char* name, std::size_t maxSize,
                         Links links = Links::Follow);

// The same for a path, relative to the working folder.
FileRead readRegularFile(const std::filesystem::path& path,
                         std::size_t maxSize = std::numeric_limits<std::size_t>::max(),
                         Links links = Links::Follow);

// The same; nullopt unless the file was read whole.
std::optional<std::string> readFile(const std::filesystem::path& path,
                                    std::size_t maxSize = std::numeric_limits<std::size_t>::max());

// Text for a failed read, for error details: "<path>: <cause>".
std::string describeReadFailure(const std::filesystem::path& path, const FileRead& read,
                                std::size_t maxSize);

// The temporary files writeAtomically leaves when the process dies before it renames them.
bool isTemporaryFileName(std::string_view name);

// How old one of those must be before it is taken for what a killed save left behind: no save
// takes nearly as long.
inline constexpr std::chrono::hours staleTemporaryAge{1};

// Removes, directly in dir, the regular files named like our temporary files that were last
// written longer than maxAge ago. Returns how many were removed; a folder that does not exist has
// none.
int removeStaleTemporaryFiles(const std::filesystem::path& dir, std::chrono::seconds maxAge);

} // namespace quorvex::file_util
