#include "util/JsonText.h"

#include <sstream>
#include <string>

namespace quorvex::json_text {

namespace {

// Where the first bracket past MaxDepth opens, as "line L, column C"; empty when none does. Only
// the value itself is scanned: what follows it is ignored by the parser too.
std::string tooDeepAt(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    std::size_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            lineStart = i + 1;
        } else if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MaxDepth) {
                return "line " + std::to_string(line) + ", column " +
                       std::to_string(i - lineStart + 1);
            }
        } else if ((c == ']' || c == '}') && --depth <= 0) {
            break;
        }
    }
    return {};
}

// nlohmann's text without its exception id and without the part that quotes the input.
std::string withoutInput(const nlohmann::json::exception& e)
{
    std::string text = e.what();
    if (text.rfind("[json.exception.", 0) == 0) {
        if (const auto end = text.find("] "); end != std::string::npos) {
            text.erase(0, end + 2);
        }
    }
    for (const char* quoting : {"; last read: '", " parsing '"}) {
        if (const auto at = text.find(quoting); at != std::string::npos) {
            text.erase(at);
        }
    }
    return text;
}

} // namespace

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
    // The parser's memory grows with the nesting, so a deep text is refused before it is parsed.
    if (const std::string at = tooDeepAt(text); !at.empty()) {
        throw SyntaxError("parse error at " + at + ": nested deeper than " +
                          std::to_string(MaxDepth) + " levels");
    }
    // The stream extractor parses one value and stops there, leaving any trailing text alone.
    std::istringstream stream{std::string(text)};
    nlohmann::json value;
    try {
        stream >> value;
    } catch (const nlohmann::json::exception& e) {
        throw SyntaxError(withoutInput(e));
    }
    return value;
}

} // namespace quorvex::json_text
