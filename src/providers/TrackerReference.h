#pragma once

// What a tracker names in its answers (an issue's number, key, id or address) is checked here
// before it is stored, shown or put into a request: it is bounded and must look like what it is.

#include "util/Result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::tracker_reference {

// Far more than any id, key or address the trackers make, and small enough for a record, a
// notice and a log line.
constexpr std::size_t MaxBytes = 2048;

// An absolute http or https address with a host and without user info, at most MaxBytes: no
// white space, control, bidi or invisible formatting character, nor U+FFFD, which stands where
// the tracker sent bytes that are not UTF-8.
bool isHttpUrl(std::string_view text);

// PROJECT-NUMBER: ASCII letters, digits and underscores, a hyphen, then digits.
bool isJiraKey(std::string_view text);

// A positive decimal number below 2^31, without sign or leading zero.
bool isIssueNumber(std::string_view text);

// What Trello's ids and short links are: 1 to 64 ASCII letters and digits.
bool isTrelloId(std::string_view text);

// The answer to a create that the tracker accepted (2xx), read leniently: the issue exists
// whatever the answer holds, so each member is taken if it can be used, and what cannot be is
// noted in plain words, never with the answer's own text.
class CreateAnswer {
public:
    // `tracker` names the tracker in the texts of problem().
    CreateAnswer(std::string tracker, std::string_view body);

    // The string member as it is when `usable` accepts it, else empty (and noted as `what`).
    std::string text(const char* member, bool (*usable)(std::string_view), const char* what,
                     const char* expected);
    // A positive number below 2^31 given as a JSON number or as digits in a string.
    std::string number(const char* member, const char* what);

    bool isObject() const { return m_document.is_object(); }

    // Nothing when the answer was whole. Otherwise an answer that named no usable reference
    // (`referenced` false) is one that "could not be read"; one that did is "partly usable".
    std::optional<Error> problem(bool referenced) const;

private:
    void note(const char* what, const char* member, const std::string& fault);

    std::string m_tracker;
    nlohmann::json m_document;
    std::vector<std::string> m_faults;
};

// Why a screenshot could not be attached to an issue whose answer named none.
Error noIssueToAttachTo(const std::string& tracker);

} // namespace quorvex::tracker_reference
