#include "providers/Endpoints.h"

#include "providers/ProvidersLog.h"

#include <QFile>
#include <QSslCertificate>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

namespace quorvex::endpoints {

namespace {

// True the first time a variable is met with this value: a refusal is said once, not at every read.
bool firstRefusal(const char* name, const std::string& value)
{
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> warned;
    const std::lock_guard lock(mutex);
    return warned.emplace(name, value).second;
}

// The value itself may carry credentials in its user part, so only the variable is named.
void warnRefused(const char* name, const std::string& value, const char* why, const char* fallback)
{
    if (firstRefusal(name, value)) {
        qCWarning(lcProviders, "%s %s and is ignored; using %s", name, why, fallback);
    }
}

// False for a port that no connection can use; the transports would otherwise drop it, or wrap
// it round, and send the token to the scheme's own port. No port, or an empty one, is the
// scheme's.
bool portInRange(std::string_view url)
{
    const std::size_t start = url.find("://") + 3;
    std::string_view authority = url.substr(start, url.find_first_of("/?#", start) - start);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    // An IPv6 literal holds colons of its own.
    const std::size_t hostEnd = authority.starts_with('[') ? authority.find(']') : 0;
    const std::size_t colon = authority.find(':', hostEnd == std::string_view::npos ? 0 : hostEnd);
    if (colon == std::string_view::npos || colon + 1 == authority.size()) {
        return true;
    }
    const std::string_view port = authority.substr(colon + 1);
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    const long number = std::strtol(std::string(port).c_str(), nullptr, 10);
    return number >= 1 && number <= 65535;
}

std::string fromEnv(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    std::string url = (value && *value) ? value : fallback;
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    // Every request to a tracker carries a token: an address that would send it in clear
    // text, or that cannot be told apart from one, is not used.
    if (url == fallback) {
        return url;
    }
    if (!isHttps(url)) {
        warnRefused(name, url, "is not an https:// address", fallback);
        return fallback;
    }
    if (!portInRange(url)) {
        warnRefused(name, url, "has a port outside 1-65535", fallback);
        return fallback;
    }
    return url;
}

std::string secondsText(int ms)
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", ms / 1000.0);
    return std::string(seconds) + " seconds";
}

} // namespace

int timeoutFromEnv(const char* name, int standard)
{
    const char* value = std::getenv(name);
    if (!value || !*value) {
        return standard;
    }
    char* end = nullptr;
    errno = 0;
    const long ms = std::strtol(value, &end, 10);
    if (*end == '\0' && errno == 0 && ms > 0 && ms <= standard) {
        return static_cast<int>(ms);
    }
    if (firstRefusal(name, value)) {
        qCWarning(lcProviders,
                  "%s is not a number of milliseconds from 1 to %d and is ignored; using %d", name,
                  standard, standard);
    }
    return standard;
}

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
    static const int timeout = timeoutFromEnv("QUORVEX_STALL_TIMEOUT_MS", 60000);
    return timeout;
}

int requestTimeoutMs()
{
    static const int timeout = timeoutFromEnv("QUORVEX_REQUEST_TIMEOUT_MS", 300000);
    return timeout;
}

std::string stalledText()
{
    return "No progress for " + secondsText(stallTimeoutMs());
}

std::string incompleteText()
{
    return "No complete answer within " + secondsText(requestTimeoutMs());
}

std::string redirectedText(const QUrl& from, int status, const QUrl& to)
{
    const auto origin = [](const QUrl& url) {
        return url
            .toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                      QUrl::RemoveFragment)
            .toStdString();
    };
    if (to.isEmpty()) {
        return origin(from) + " answered " + std::to_string(status) + " without a Location";
    }
    if (!to.isValid()) {
        return origin(from) + " sent it to an address that is not valid";
    }
    return origin(from) + " sent it to " + origin(to);
}

bool isHttps(std::string_view url)
{
    // Only the scheme and the presence of a host are judged here: an address that is broken
    // otherwise fails in the transport, which says so.
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) {
            return false;
        }
    }
    const char first = url[scheme.size()];
    return first != '/' && first != '?' && first != '#';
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
