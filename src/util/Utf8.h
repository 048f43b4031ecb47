#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvex::utf8 {

// The text as valid UTF-8: each byte of a malformed sequence becomes U+FFFD, all else stays. For
// text from outside, which a strict JSON writer would otherwise refuse.
std::string valid(std::string_view bytes);
// Whether the bytes are valid UTF-8 as they are, so that valid would change nothing.
bool isValid(std::string_view bytes);

// Text from another program or a server as it may be stored, shown and logged: valid (see
// valid), on one line (tabs and line breaks, U+0085, U+2028 and U+2029 become a space each),
// and without the characters that could hide or disguise what it says: the other C0 and C1
// controls, DEL, and the bidirectional overrides and isolates (U+202A to U+202E, U+2066 to
// U+2069), which are dropped. The one gate for every such text where it enters.
std::string cleaned(std::string_view bytes);

// The characters cleaned leaves out or turns into a space: C0 and C1 controls, DEL, U+2028,
// U+2029 and the bidirectional overrides and isolates. What is never shown or logged as it is.
constexpr bool isHidden(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The longest prefix of at most maxBytes bytes that does not end inside a UTF-8 sequence, so
// that a cut text stays valid wherever the limit falls.
inline std::string truncate(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    std::size_t cut = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the character that the
    // limit splits.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(text.substr(0, cut));
}

} // namespace quorvex::utf8
