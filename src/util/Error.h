#pragma once

#include <cstdint>
#include <string>

namespace quorvex {

// The codes an Error carries. Callers compare Error::code with these numbers, so the values are
// part of the contract between subsystems.
enum class ErrorCode : std::int32_t {
    NotFound = 100,
    InvalidData = 101,
    WriteFailed = 102,
    ReadFailed = 103,
    StorageWriteFailed = 202,
    ProviderNotConfigured = 300,
    ProviderValidationFailed = 301,
    ProviderRequestFailed = 302,
    ProviderInvalidResponse = 303,
    ProviderUploadFailed = 304,
    NotAttempted = 900,
    NotImplemented = 901,
};

struct Error {
    std::int32_t code = 0;
    std::string message;
    std::string details;

    Error() = default;
    Error(std::int32_t code, std::string message, std::string details = {})
        : code(code), message(std::move(message)), details(std::move(details))
    {
    }
    Error(ErrorCode code, std::string message, std::string details = {})
        : Error(static_cast<std::int32_t>(code), std::move(message), std::move(details))
    {
    }

    bool is(ErrorCode c) const { return code == static_cast<std::int32_t>(c); }

    // What a notice or a status line shows: the message, then the details (the tracker's own
    // words, the transport's cause) in parentheses when there are any.
    std::string withDetails() const
    {
        return details.empty() ? message : message + " (" + details + ")";
    }
};

} // namespace quorvex
