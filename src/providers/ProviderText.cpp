#include "ProviderText.h"

namespace quorvex::provider_text {

std::string redact(std::string text, std::initializer_list<std::string_view> secrets)
{
    static constexpr std::string_view mask = "[redacted]";
    for (const std::string_view secret : secrets) {
        if (secret.empty()) {
            continue;
        }
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + mask.size())) {
            text.replace(at, secret.size(), mask);
        }
    }
    return text;
}

Error redact(Error error, std::initializer_list<std::string_view> secrets)
{
    error.message = redact(std::move(error.message), secrets);
    error.details = redact(std::move(error.details), secrets);
    return error;
}

std::string issueBody(const IssueRequest& request, KeyColon colon)
{
    const char* const keyEnd = colon == KeyColon::AfterBold ? "**: " : ":** ";
    std::string body = request.description + "\n\n---\n**System Information:**\n";
    for (const auto& [key, value] : request.metadata.toMap()) {
        if (!value.empty()) {
            body += "- **" + key + keyEnd + value + "\n";
        }
    }
    return body;
}

} // namespace quorvex::provider_text
