/*
 * Runs a browser OAuth authorization-code sign-in against GitHub or Atlassian and hands the
 * resulting tokens on through tokenReceived. startOAuth creates a random state, starts a loopback
 * listener and a single-shot timeout, then opens the authorization URL in the browser. The
 * listener's callback closes the listener and posts the code with the client id and secret to the
 * tracker's token endpoint. handleTokenResponse then either emits the tokens or fails with text
 * cleaned of the secret, the code and any echoed token. callbackServer and exchanging are the
 * shared state, and isRunning reports either of them.
 */
#include "providers/oauth/OAuthFlow.h"

#include "providers/Endpoints.h"
#include "providers/oauth/OAuthLoopbackServer.h"
#include "providers/ProviderText.h"
#include "providers/QtHttpClient.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

#include <array>
#include <string>
#include <vector>

namespace quorvex {

namespace {

// Eight 32-bit words are 32 random bytes, which become 43 base64url characters once the one
// padding "=" is dropped, so the state needs no escaping in a URL.
QString newState()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()),
                           static_cast<qsizetype>(words.size() * sizeof(quint32)));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// What the token endpoint or the network layer said, for the status line: a server may echo
// the client secret or the code, or hand out a token with its refusal. `secrets` go before the
// text is cleaned and cut, so no piece of one is left.
QString shownText(const QString& text, const std::vector<std::string>& secrets)
{
    std::string shown = text.toStdString();
    // Each secret is redacted in its own call, in the order given.
    for (const std::string& secret : secrets) {
        shown = provider_text::redact(std::move(shown), {secret});
    }
    return QString::fromStdString(provider_text::trackerMessage(shown));
}

QString hostOf(const std::string& url)
{
    return QUrl(QString::fromStdString(url)).host();
}

} // namespace

OAuthFlow::OAuthFlow(OAuthTracker tracker, QObject* parent)
    : QObject(parent), tracker(tracker), callbackTimer(new QTimer(this))
{
    // Single-shot, so each sign-in gets exactly one timeout, and startOAuth rearms it.
    callbackTimer->setSingleShot(true);
    connect(callbackTimer, &QTimer::timeout, this, &OAuthFlow::onTimeout);
}

OAuthFlow::~OAuthFlow()
{
    // Stops the timer and closes any listener still waiting.
    closeListener();
}

int OAuthFlow::timeoutMs()
{
    // Five minutes, 300000 ms, unless the environment variable supplies another value through
    // timeoutFromEnv.
    constexpr int standard = 5 * 60 * 1000;
    return endpoints::timeoutFromEnv("QUORVEX_OAUTH_TIMEOUT_MS", standard);
}

bool OAuthFlow::isRunning() const
{
    return callbackServer || exchanging;
}

void OAuthFlow::closeListener()
{
    // The timer stops first so that no timeout fires for a listener that is already gone.
    callbackTimer->stop();
    if (callbackServer) {
        callbackServer->close();
        // deleteLater rather than delete, because this runs from inside the server's own
        // callbackHandled signal.
        callbackServer->deleteLater();
    }
    callbackServer = nullptr;
}

void OAuthFlow::onTimeout()
{
    // A timeout that arrives after the listener closed is ignored.
    if (!callbackServer) {
        return;
    }
    closeListener();
    fail("Sign-in timed out: no answer came from the browser. Press Connect to try again.");
}

void OAuthFlow::fail(const QString& text)
{
    emit statusChanged(text, false);
    emit failed();
}

void OAuthFlow::startOAuth(const QString& newClientId, const QString& newClientSecret)
{
    // A repeated Connect tears down the earlier listener and timer before a new state replaces the
    // old one.
    closeListener();
    oauthState = newState();
    clientId = newClientId.trimmed();
    clientSecret = newClientSecret.trimmed();

    auto* server = new OAuthLoopbackServer(oauthState, this);
    if (!server->listen()) {
        delete server;
        // Cleared so that no stale URL from an earlier attempt is offered.
        authUrl = QUrl();
        fail(QStringLiteral("Failed to start local server on port %1")
                 .arg(OAuthLoopbackServer::port));
        return;
    }
    callbackServer = server;
    connect(server, &OAuthLoopbackServer::callbackHandled, this, &OAuthFlow::handleCallbackRequest);
    callbackTimer->start(timeoutMs());

    authUrl = buildAuthorizationUrl(clientId);
    if (QDesktopServices::openUrl(authUrl)) {
        emit statusChanged("Please authenticate in your browser...", true);
    } else {
        // The listener and timer stay up, so the user can still finish by opening authUrl by hand.
        emit browserUnavailable();
    }
}

QUrl OAuthFlow::buildAuthorizationUrl(const QString& id) const
{
    QUrlQuery query;
    QUrl url;
    if (tracker == OAuthTracker::Github) {
        url = QUrl(QString::fromStdString(endpoints::githubWebUrl()) + "/login/oauth/authorize");
        query.addQueryItem("client_id", id);
        query.addQueryItem("redirect_uri", OAuthLoopbackServer::redirectUri());
        query.addQueryItem("scope", "repo");
        query.addQueryItem("state", oauthState);
    } else {
        url = QUrl(QString::fromStdString(endpoints::atlassianAuthUrl()) + "/authorize");
        query.addQueryItem("audience", hostOf(endpoints::atlassianApiUrl()));
        query.addQueryItem("client_id", id);
        // offline_access asks Atlassian for a refresh token, and prompt=consent shows the consent
        // page every time.
        query.addQueryItem("scope", "read:jira-user read:jira-work write:jira-work offline_access");
        query.addQueryItem("redirect_uri", OAuthLoopbackServer::redirectUri());
        query.addQueryItem("state", oauthState);
        query.addQueryItem("response_type", "code");
        query.addQueryItem("prompt", "consent");
    }
    // Every reserved character of a value is encoded, so "&", "=", "+" or "#" in a client id
    // stay inside their item.
    QString encoded;
    // Values are fully decoded and then percent-encoded again, so a client id "a&b" goes out as
    // "a%26b".
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!encoded.isEmpty()) {
            encoded += QLatin1Char('&');
        }
        encoded += key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    // StrictMode keeps setQuery from reinterpreting the already encoded text.
    url.setQuery(encoded, QUrl::StrictMode);
    return url;
}

void OAuthFlow::handleCallbackRequest(const QString& code)
{
    // The listener answered its one request; it goes now.
    closeListener();
    if (code.isEmpty()) {
        fail("Authorization failed: No code received");
        return;
    }
    exchangeCodeForToken(code);
}

void OAuthFlow::exchangeCodeForToken(const QString& code)
{
    emit statusChanged("Exchanging code for token...", true);
    exchanging = true;
    // Each exchange gets its own manager, and handleTokenResponse frees it.
    auto* manager = new QNetworkAccessManager(this);

    nlohmann::json body = nlohmann::json::object();
    body["client_id"] = clientId.toStdString();
    body["client_secret"] = clientSecret.toStdString();
    body["code"] = code.toStdString();
    QUrl url;
    if (tracker == OAuthTracker::Github) {
        url = QUrl(QString::fromStdString(endpoints::githubWebUrl()) + "/login/oauth/access_token");
    } else {
        url = QUrl(QString::fromStdString(endpoints::atlassianAuthUrl()) + "/oauth/token");
        // Only Atlassian is sent grant_type and a redirect_uri matching the one in the
        // authorization request.
        body["grant_type"] = "authorization_code";
        body["redirect_uri"] = OAuthLoopbackServer::redirectUri().toStdString();
    }
    QNetworkRequest request(url);
    // The body carries the client secret: no redirect takes it elsewhere, no stall lasts.
    prepareRequest(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (tracker == OAuthTracker::Github) {
        // Without this Accept header GitHub answers in form encoding, which the JSON parse below
        // would reject.
        request.setRawHeader("Accept", "application/json");
    }
    // nlohmann's object keeps its keys sorted; dump() writes it compactly.
    QNetworkReply* reply = manager->post(request, QByteArray::fromStdString(body.dump()));
    limitReply(reply);
    // The code is captured so the handler can redact it from any error text.
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, manager, code] { handleTokenResponse(reply, manager, code); });
}

void OAuthFlow::handleTokenResponse(QNetworkReply* reply, QNetworkAccessManager* manager,
                                    const QString& code)
{
    reply->deleteLater();
    manager->deleteLater();
    // Cleared before any exit, so isRunning turns false on success and on every failure alike.
    exchanging = false;
    std::vector<std::string> secrets{clientSecret.toStdString(), code.toStdString()};
    if (reply->error() != QNetworkReply::NoError) {
        // The network layer's error string is shown, cleaned of secrets, only when limitCause
        // yields nothing.
        const QString cut = limitCause(*reply);
        fail("Token exchange failed: " +
             (cut.isEmpty() ? shownText(reply->errorString(), secrets) : cut));
        return;
    }
    const QByteArray data = reply->readAll();
    // Parses without throwing, and invalid JSON comes back as a discarded value.
    const nlohmann::json parsed = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (parsed.is_discarded()) {
        fail("Failed to parse token response");
        return;
    }
    // Returns null when the answer is not an object or lacks the key. Callers check the type
    // themselves.
    const auto stringAt = [&parsed](const char* key) -> const nlohmann::json* {
        if (!parsed.is_object() || !parsed.contains(key)) {
            return nullptr;
        }
        return &parsed.at(key);
    };
    if (const nlohmann::json* token = stringAt("access_token")) {
        const nlohmann::json* refresh = stringAt("refresh_token");
        // refresh_token is optional: an answer without one gives an empty refreshToken, but a
        // non-string value fails the whole parse.
        if (!token->is_string() || (refresh && !refresh->is_string())) {
            fail("Failed to parse token response");
            return;
        }
        OAuthTokens tokens;
        tokens.accessToken = token->get<std::string>();
        tokens.refreshToken = refresh ? refresh->get<std::string>() : std::string();
        tokens.clientId = clientId.toStdString();
        tokens.clientSecret = clientSecret.toStdString();
        emit tokenReceived(tokens);
        return;
    }
    QString message = "Unknown error";
    if (const nlohmann::json* description = stringAt("error_description")) {
        if (!description->is_string()) {
            fail("Failed to parse token response");
            return;
        }
        // Any string field named "token" or ending in "_token" joins the secrets, so a refusal
        // that also carries a token never shows it.
        for (const auto& [key, value] : parsed.items()) {
            if ((key == "token" || key.ends_with("_token")) && value.is_string()) {
                secrets.push_back(value.get<std::string>());
            }
        }
        message = shownText(QString::fromStdString(description->get<std::string>()), secrets);
    }
    // Without an error_description the message stays "Unknown error".
    fail("Token error: " + message);
}

} // namespace quorvex
