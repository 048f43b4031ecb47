#pragma once

#include "providers/Provider.h"
#include "util/Error.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex::provider_text {

// Replaces every occurrence of each non-empty secret, in the order given, with "[redacted]". A
// server or a network layer that echoes a request must not carry a credential into an error
// text, a log line or the screen.
std::string redact(std::string text, std::initializer_list<std::string_view> secrets);
Error redact(Error error, std::initializer_list<std::string_view> secrets);

// Where the colon of a system-information line stands: "- **key**: value" or "- **key:** value".
enum class KeyColon { AfterBold, InsideBold };

// The Markdown text of an issue: the description unchanged (also when empty), a rule, a bold
// "System Information:" heading and one list line per non-empty entry in ascending key order.
// The values come from other programs (a window title is any web page's title), so each is one
// inert code span on its line: see codeSpan.
std::string issueBody(const IssueRequest& request, KeyColon colon);

// The text as one Markdown code span that renders as the text and nothing else: control
// characters and line breaks become spaces, and the fence is one backtick longer than the
// longest run of backticks inside.
std::string codeSpan(std::string_view text);

// A tracker's own explanation made fit for a notice, a status line or a record: cleaned as
// utf8::cleaned cleans (valid UTF-8, one line, no controls or bidirectional overrides), runs of
// white space one space, and the text is cut (on a character boundary, marked "...") at
// maxBytes. Callers redact secrets before: a cut could leave a piece of one behind.
std::string trackerMessage(std::string_view text, std::size_t maxBytes = 300);

// An answer's body in UTF-8 when its Content-Type declares another charset (ISO-8859-1,
// windows-1252, UTF-16 with or without a byte-order mark...); a charset that is not known gives
// the body made valid (malformed bytes become U+FFFD). Nothing when the body is to stay as it
// came: no charset, or UTF-8 declared.
std::optional<std::string> utf8Body(std::string_view body, std::string_view contentType);

// One file field of a multipart/form-data body.
struct FormFile {
    std::string_view name;
    std::string_view fileName; // quotes and line breaks are percent-encoded, as browsers do
    std::string_view contentType;
    std::string_view content;
};

// The whole multipart/form-data body holding only that field, delimited by the boundary.
std::string formDataBody(std::string_view boundary, const FormFile& file);

// The text on one line: every control character and line break becomes a space, nothing else
// changes. For values from other programs placed where a line break would be structure.
std::string singleLine(std::string_view text);

// How a screenshot file is named and typed when it is uploaded.
struct ImageKind {
    std::string_view extension; // without the dot
    std::string_view mimeType;
};

// The screenshot's real format: the file's own suffix when it names one, else the attachment's
// format ("jpg" and "jpeg" are JPEG), else PNG.
ImageKind imageKind(const ScreenshotAttachment& screenshot);

} // namespace quorvex::provider_text
