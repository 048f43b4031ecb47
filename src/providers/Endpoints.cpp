#include "providers/Endpoints.h"

#include "providers/ProvidersLog.h"

#include <QFile>
#include <QSslCertificate>

#include <cstdlib>

namespace quorvex::endpoints {

namespace {

std::string fromEnv(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    std::string url = (value && *value) ? value : fallback;
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

} // namespace

std::string githubApiUrl()
{
    return fromEnv("QUORVEX_GITHUB_API_URL", "https://api.github.com");
}

std::string githubWebUrl()
{
    return fromEnv("QUORVEX_GITHUB_WEB_URL", "https://github.com");
}

std::string atlassianApiUrl()
{
    return fromEnv("QUORVEX_ATLASSIAN_API_URL", "https://api.atlassian.com");
}

std::string atlassianAuthUrl()
{
    return fromEnv("QUORVEX_ATLASSIAN_AUTH_URL", "https://auth.atlassian.com");
}

std::string trelloApiUrl()
{
    return fromEnv("QUORVEX_TRELLO_API_URL", "https://api.trello.com");
}

std::string trelloWebUrl()
{
    return fromEnv("QUORVEX_TRELLO_WEB_URL", "https://trello.com");
}

std::string extraCaFile()
{
    const char* value = std::getenv("QUORVEX_EXTRA_CA_FILE");
    return value ? value : "";
}

void warnNoExtraCertificates(const std::string& caFile)
{
    qCWarning(lcProviders, "no CA certificate could be read from QUORVEX_EXTRA_CA_FILE (%s)",
              caFile.c_str());
}

QSslConfiguration tlsConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const std::string caFile = extraCaFile();
    if (caFile.empty()) {
        return config;
    }
    const auto extra = QSslCertificate::fromPath(QString::fromStdString(caFile), QSsl::Pem);
    if (extra.isEmpty()) {
        warnNoExtraCertificates(caFile);
        return config;
    }
    config.addCaCertificates(extra);
    return config;
}

int stallTimeoutMs()
{
    static const int timeout = [] {
        constexpr int standard = 60000;
        const char* value = std::getenv("QUORVEX_STALL_TIMEOUT_MS");
        if (!value || !*value) {
            return standard;
        }
        char* end = nullptr;
        const long ms = std::strtol(value, &end, 10);
        return (*end == '\0' && ms > 0 && ms <= standard) ? static_cast<int>(ms) : standard;
    }();
    return timeout;
}

std::string percentEncode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string pathSegment(std::string_view id)
{
    // "." and ".." survive plain percent-encoding and would be folded into the parent path on the
    // way out, so their dots are encoded too.
    if (id == "." || id == "..") {
        return id == "." ? "%2E" : "%2E%2E";
    }
    return percentEncode(id);
}

} // namespace quorvex::endpoints
