#pragma once

#include "util/Result.h"

#include <string>
#include <string_view>

namespace quorvex::trello {

enum class HttpVerb { Get, Post, Put, Delete };

// Ordinary calls fail with code 302; the screenshot upload fails with 304 and leaves the details
// of a few steps empty.
enum class FailureKind { Request, Upload };

struct HttpExchange {
    HttpVerb verb = HttpVerb::Get;
    std::string url;         // carries the key and the token, so it never appears in any output
    std::string contentType; // POST and PUT only
    std::string body;        // POST and PUT only
};

// One HTTPS exchange on a libcurl handle of its own. libcurl blocks its thread, so on the main
// thread it runs on a worker while the caller waits in a local event loop; there, a loop told to
// end (the program exits) breaks it off as failed. On other threads it runs right there. A 2xx
// status gives the answer body; any other status gives "HTTP error: <status>" with the body as
// details, or for a redirect, which is never followed, where it pointed (without its query);
// a failed step gives its own message with the curl code as details.
// A raised request_cancel::Stop of the calling thread refuses the request or breaks it off.
Result<std::string> sendRequest(const HttpExchange& exchange, FailureKind kind);

// How the message of an error status begins; every other failure is the transport's own.
inline constexpr std::string_view httpErrorPrefix = "HTTP error: ";

} // namespace quorvex::trello
