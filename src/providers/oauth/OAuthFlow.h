#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <string>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace quorvex {

class OAuthLoopbackServer;

enum class OAuthTracker { Github, Jira };

// What a finished authorization yields. The refresh token (Jira, for offline_access) and the
// app's client credentials are what it takes to renew the access token later.
struct OAuthTokens {
    std::string accessToken;
    std::string refreshToken;
    std::string clientId;
    std::string clientSecret;
};

// The authorization-code flow with a loopback redirect, for the user's own OAuth app: opens the
// tracker's page in the browser, takes the redirect on OAuthLoopbackServer and exchanges the code
// at the token endpoint. Progress and failures come as status texts that never carry a secret.
// A browser that never comes back does not hold the flow for ever: without its callback the flow
// ends after timeoutMs().
class OAuthFlow : public QObject {
    Q_OBJECT

public:
    explicit OAuthFlow(OAuthTracker tracker, QObject* parent = nullptr);
    ~OAuthFlow() override;

    // How long a flow waits for the browser's callback: 5 minutes, or what
    // QUORVEX_OAUTH_TIMEOUT_MS says (1 to 300000 ms; for tests), read at every start.
    static int timeoutMs();

    // A fresh flow: the previous listener goes first, and a new state is made.
    void startOAuth(const QString& clientId, const QString& clientSecret);
    // The page of the running flow, for opening by hand when no browser started.
    QUrl authorizationUrl() const { return authUrl; }
    // Waiting for the browser or for the token endpoint; false once the flow has reported its
    // end (a token or a failure).
    bool isRunning() const;

signals:
    void statusChanged(const QString& text, bool success);
    // The browser could not be started (no status text: what to do instead is the caller's);
    // the flow keeps listening.
    void browserUnavailable();
    void tokenReceived(const quorvex::OAuthTokens& tokens);
    // The flow ended without a token.
    void failed();

private:
    void handleCallbackRequest(const QString& code);
    void exchangeCodeForToken(const QString& code);
    void handleTokenResponse(QNetworkReply* reply, QNetworkAccessManager* manager,
                             const QString& code);
    QUrl buildAuthorizationUrl(const QString& clientId) const;
    void closeListener();
    void fail(const QString& text);
    void onTimeout();

    OAuthTracker tracker;
    QPointer<OAuthLoopbackServer> callbackServer;
    QTimer* callbackTimer = nullptr;
    bool exchanging = false;
    QString oauthState;
    QString clientId;
    QString clientSecret;
    QUrl authUrl;
};

} // namespace quorvex
