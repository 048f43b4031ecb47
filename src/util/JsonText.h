#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvex::json_text {

// The on-disk form shared by config.json and the sidecar records: keys in ascending byte order,
// two-space indentation, UTF-8 without BOM, CR LF line ends, no line end after the closing brace.
// Throws nlohmann::json::exception for text that is not valid UTF-8.
std::string serialize(const nlohmann::json& value);

// Deeper than any file of ours goes, shallow enough that a hostile file is refused before it
// costs memory.
inline constexpr int MaxDepth = 64;

// Why a text is not one JSON value: the line and column and what was wrong there. It never quotes
// the text, which may hold a token.
class SyntaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses one JSON value; a leading UTF-8 BOM is accepted and whatever follows the value is
// ignored. Throws SyntaxError on a syntax error and on nesting deeper than MaxDepth.
nlohmann::json parse(std::string_view text);

} // namespace quorvex::json_text
