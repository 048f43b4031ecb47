#include "providers/ProviderText.h"

namespace quorvex::provider_text {

namespace {

// The form-data rule browsers apply to a file name in a quoted header value, so a name can
// never end the header or add one.
std::string quotedFileName(std::string_view name)
{
    std::string quoted;
    for (const char c : name) {
        switch (c) {
        case '"':
            quoted += "%22";
            break;
        case '\r':
            quoted += "%0D";
            break;
        case '\n':
            quoted += "%0A";
            break;
        default:
            quoted += c;
        }
    }
    return quoted;
}

} // namespace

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
            body.append("- **").append(key).append(keyEnd).append(value).append("\n");
        }
    }
    return body;
}

std::string formDataBody(std::string_view boundary, const FormFile& file)
{
    std::string body;
    body.reserve(file.content.size() + 512);
    body.append("--").append(boundary).append("\r\n");
    body.append("Content-Disposition: form-data; name=\"").append(file.name);
    body.append("\"; filename=\"").append(quotedFileName(file.fileName)).append("\"\r\n");
    body.append("Content-Type: ").append(file.contentType).append("\r\n\r\n");
    body.append(file.content);
    body.append("\r\n--").append(boundary).append("--\r\n");
    return body;
}

void appendIdNamePairs(const nlohmann::json& array,
                       std::vector<std::pair<std::string, std::string>>& out)
{
    for (const nlohmann::json& element : array.get_ref<const nlohmann::json::array_t&>()) {
        std::string name = element.at("name").get<std::string>();
        std::string id = element.at("id").get<std::string>();
        out.emplace_back(std::move(id), std::move(name));
    }
}

} // namespace quorvex::provider_text
