#pragma once

#include "util/FileUtil.h"

#include <QImage>

#include <cstddef>
#include <filesystem>
#include <string_view>

// The one way a stored image or thumbnail is read back. Its file is opened without blocking and
// read only when it is a regular file of a sane size, and it is decoded from those bytes with a
// bounded allocation: a FIFO, socket, device, folder, dangling link or huge file in an image's
// place, or a symbolic link, is "not a usable image" at once, never a reader blocked for ever or a
// process out of memory.
namespace quorvex::image_file {

// Far above any capture: an uncompressed 8K frame takes 127 MiB, and a PNG or JPEG of a desktop
// a small part of that.
constexpr std::size_t MaxFileSize = std::size_t{256} << 20;
// The pixels one decode may allocate: the image library's own default limit, which an 8K
// desktop fits twice over. Checked against the size the file claims before anything is
// allocated, so that a small file claiming huge dimensions costs nothing.
constexpr qint64 MaxDecodeBytes = qint64{256} << 20;

// The whole file, when it is a regular file (not a link to one) of at most MaxFileSize bytes.
file_util::FileRead readBytes(const std::filesystem::path& path);

// The image the bytes hold, its format told by the content unless `format` names it; null when
// they hold none, or one larger than MaxDecodeBytes. Never throws.
QImage decode(std::string_view bytes, const char* format = nullptr);

// readBytes, then decode; null when either fails.
QImage read(const std::filesystem::path& path, const char* format = nullptr);

} // namespace quorvex::image_file
