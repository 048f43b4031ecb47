#pragma once

#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <string>
#include <string_view>

namespace quorvex::endpoints {

// Each tracker host is the real service unless its environment variable points elsewhere (tests,
// self-hosted installs). Values carry no trailing slash and may carry a port. A value that is
// not an https:// address, or whose port is outside 1-65535, is refused with one warning naming
// the variable, and the default stays in force.
std::string githubApiUrl();     // QUORVEX_GITHUB_API_URL, https://api.github.com
std::string githubWebUrl();     // QUORVEX_GITHUB_WEB_URL, https://github.com
std::string atlassianApiUrl();  // QUORVEX_ATLASSIAN_API_URL, https://api.atlassian.com
std::string atlassianAuthUrl(); // QUORVEX_ATLASSIAN_AUTH_URL, https://auth.atlassian.com
std::string trelloApiUrl();     // QUORVEX_TRELLO_API_URL, https://api.trello.com
std::string trelloWebUrl();     // QUORVEX_TRELLO_WEB_URL, https://trello.com

// QUORVEX_EXTRA_CA_FILE: a PEM file of CA certificates trusted in addition to the system's.
// Empty when unset.
std::string extraCaFile();

// Logs that the extra CA file gave no certificate; requests then trust the system's CAs only.
void warnNoExtraCertificates(const std::string& caFile);

// The TLS settings every Qt request uses: the system's CAs plus the extra ones. Verification
// stays on.
QSslConfiguration tlsConfiguration();

// A time limit in milliseconds from the environment variable `name` (tests shorten limits so):
// from 1 to `standard`. Unset, it is `standard`; so is any other value, with one warning naming
// the variable.
int timeoutFromEnv(const char* name, int standard);

// How long a transfer may make no progress at all (connecting, sending or receiving) before it
// is given up: 60 s. Tests shorten it through QUORVEX_STALL_TIMEOUT_MS, read on first use.
int stallTimeoutMs();

// How long one request may take from start to its last byte, however steadily it moves: 5 min.
// Tests shorten it through QUORVEX_REQUEST_TIMEOUT_MS, read on first use.
int requestTimeoutMs();

// The most an answer body may hold. A page of a hundred repositories is well under 1 MiB; an
// answer far beyond any real one is a broken or hostile server, and is not kept in memory.
inline constexpr qint64 maxAnswerBytes = qint64(16) * 1024 * 1024;

// What both transports say when they end a transfer at one of the limits above.
inline constexpr char answerTooLargeText[] = "The tracker's answer is too large";
std::string stalledText();    // "No progress for 60 seconds"
std::string incompleteText(); // "No complete answer within 300 seconds"

// Why a redirect was not followed, for both transports: "https://a sent it to https://b", or that
// it named no place at all. Only origins are named: a path or query may carry a token.
std::string redirectedText(const QUrl& from, int status, const QUrl& to);

// The only kind of address a request to a tracker may go to: https with a host.
bool isHttps(std::string_view url);

// Percent-encodes every byte outside the unreserved characters of RFC 3986 (letters, digits and
// "-._~"), for query values and path segments alike.
std::string percentEncode(std::string_view text);

// Percent-encodes one URL path segment, so an id can never add path segments or a query.
std::string pathSegment(std::string_view id);

} // namespace quorvex::endpoints
