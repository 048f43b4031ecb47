#include "util/JsonText.h"

#include <sstream>

namespace quorvex::json_text {

std::string serialize(const nlohmann::json& value)
{
    // nlohmann's objects are std::maps, so keys already come out in byte order. Raw line feeds
    // only appear between tokens (strings escape theirs), so widening them is safe.
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

nlohmann::json parse(std::string_view text)
{
    // The stream extractor parses one value and stops there, leaving any trailing text alone.
    std::istringstream stream{std::string(text)};
    nlohmann::json value;
    stream >> value;
    return value;
}

} // namespace quorvex::json_text
