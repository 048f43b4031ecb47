#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace quorvex::json_text {

// The on-disk form shared by config.json and the sidecar records: keys in ascending byte order,
// two-space indentation, UTF-8 without BOM, CR LF line ends, no line end after the closing brace.
// Throws nlohmann::json::exception for text that is not valid UTF-8.
std::string serialize(const nlohmann::json& value);

// Parses one JSON value; a leading UTF-8 BOM is accepted and whatever follows the value is
// ignored. Throws nlohmann::json::exception on a syntax error.
nlohmann::json parse(std::string_view text);

} // namespace quorvex::json_text
