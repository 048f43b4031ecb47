#pragma once

#include <QByteArray>

#include <optional>
#include <string_view>

class QImage;

// The one way a screenshot becomes the bytes of an image file.
namespace quorvex::image_encoder {

// A PNG of the image, 8 bits per channel (RGB, or RGBA when the image has an alpha channel), that
// decodes to exactly the image's pixels. Compressed in strips on several threads at a cheap level:
// a 4K desktop takes a fraction of the image library's default PNG writer and comes out about as
// large. Images with more than 8 bits per channel go to the image library's writer, which keeps
// them whole. nullopt for a null image.
std::optional<QByteArray> encodePng(const QImage& image);

// The image in `format` (the file extension, any case, "jpg" as well as "jpeg"): PNG through
// encodePng, anything else through the image library's writer at its default quality. nullopt
// when the image is null or the format cannot be written.
std::optional<QByteArray> encode(const QImage& image, std::string_view format);

} // namespace quorvex::image_encoder
