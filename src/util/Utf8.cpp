#include "util/Utf8.h"

#include <QByteArrayView>
#include <QString>

namespace quorvex::utf8 {

namespace {

enum class Kind { Keep, Space, Drop };

// How cleaned treats the character starting at text[i] of a valid text; `length` is its length
// in bytes when it is not kept.
Kind kindAt(std::string_view text, std::size_t i, std::size_t& length)
{
    const auto byte = static_cast<unsigned char>(text[i]);
    // Only these bytes start a character that is not kept.
    if (byte >= 0x20 && byte != 0x7F && byte != 0xC2 && byte != 0xE2) {
        length = 1;
        return Kind::Keep;
    }
    const auto at = [&](std::size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
    };
    length = 1;
    if (byte < 0x20 || byte == 0x7F) {
        if (byte == '\r' && at(1) == '\n') {
            length = 2; // one line break, one space
        }
        return byte == '\t' || byte == '\n' || byte == '\r' ? Kind::Space : Kind::Drop;
    }
    if (byte == 0xC2 && at(1) >= 0x80 && at(1) <= 0x9F) {
        length = 2;
        return at(1) == 0x85 ? Kind::Space : Kind::Drop;
    }
    if (byte == 0xE2 && at(1) == 0x80 && (at(2) == 0xA8 || at(2) == 0xA9)) {
        length = 3;
        return Kind::Space;
    }
    if (byte == 0xE2 && ((at(1) == 0x80 && at(2) >= 0xAA && at(2) <= 0xAE) ||
                         (at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9))) {
        length = 3;
        return Kind::Drop;
    }
    return Kind::Keep;
}

} // namespace

std::string valid(std::string_view bytes)
{
    if (isValid(bytes)) {
        return std::string(bytes);
    }
    return QString::fromUtf8(QByteArrayView(bytes.data(), qsizetype(bytes.size()))).toStdString();
}

bool isValid(std::string_view bytes)
{
    return QByteArrayView(bytes.data(), qsizetype(bytes.size())).isValidUtf8();
}

std::string cleaned(std::string_view bytes)
{
    std::string text = valid(bytes);
    std::size_t length = 0;
    std::size_t i = 0;
    // Most texts hold nothing to clean: they are left as they are, uncopied.
    while (i < text.size() && kindAt(text, i, length) == Kind::Keep) {
        ++i;
    }
    if (i == text.size()) {
        return text;
    }
    std::string out(text, 0, i);
    out.reserve(text.size());
    while (i < text.size()) {
        switch (kindAt(text, i, length)) {
        case Kind::Keep:
            out += text[i];
            break;
        case Kind::Space:
            out += ' ';
            break;
        case Kind::Drop:
            break;
        }
        i += length;
    }
    return out;
}

} // namespace quorvex::utf8
