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
