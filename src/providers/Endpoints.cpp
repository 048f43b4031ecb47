#include "Endpoints.h"

#include <QFile>
#include <QSslCertificate>
#include <QUrl>

#include <cstdio>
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

QSslConfiguration tlsConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const std::string caFile = extraCaFile();
    if (caFile.empty()) {
        return config;
    }
    const auto extra = QSslCertificate::fromPath(QString::fromStdString(caFile), QSsl::Pem);
    if (extra.isEmpty()) {
        std::fprintf(stderr,
                     "Warning: no CA certificate could be read from QUORVEX_EXTRA_CA_FILE (%s)\n",
                     caFile.c_str());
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

QString pathSegment(const std::string& id)
{
    // "." and ".." would be read as steps in the path, so their dots are encoded too.
    const bool dotSegment = id == "." || id == "..";
    return QString::fromLatin1(QUrl::toPercentEncoding(
        QString::fromStdString(id), QByteArray(), dotSegment ? QByteArray(".") : QByteArray()));
}

} // namespace quorvex::endpoints
