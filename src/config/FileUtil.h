#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::file_util {

// Text form of a path for files, error details and Qt: the path's bytes, which are UTF-8 here.
std::string pathToUtf8(const std::filesystem::path& path);
std::filesystem::path utf8ToPath(std::string_view text);

// The user's configuration folder: $XDG_CONFIG_HOME when set and absolute, else ~/.config.
std::filesystem::path configHome();

// Creates a directory and its missing parents with mode 0700. Returns an error text on failure.
std::optional<std::string> createPrivateDirectories(const std::filesystem::path& dir);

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

// Writes the whole content to a temporary file in the target's folder (a name that never ends in
// the target's extension), flushes it to disk with mode 0600, and only then moves it into place,
// so the target holds either its earlier content or the complete new one.
std::optional<WriteFailure> writeFileAtomically(const std::filesystem::path& target,
                                                std::string_view content,
                                                WriteMode mode = WriteMode::Replace);

// Reads a whole file. Returns nullopt when it cannot be opened or read.
std::optional<std::string> readFile(const std::filesystem::path& path);

} // namespace quorvex::file_util
