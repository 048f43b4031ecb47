#pragma once

#include "config/Error.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace quorvex::provider_text {

// Replaces every occurrence of each non-empty secret, in the order given, with "[redacted]". A
// server or a network layer that echoes a request must not carry a credential into an error
// text, a log line or the screen.
std::string redact(std::string text, std::initializer_list<std::string_view> secrets);
Error redact(Error error, std::initializer_list<std::string_view> secrets);

} // namespace quorvex::provider_text
