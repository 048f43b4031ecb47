#include "providers/QtHttpClient.h"

#include "providers/Endpoints.h"
#include "providers/ProvidersLog.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QSslError>
#include <QStringList>
#include <QUrl>

namespace quorvex {

namespace {

QString seconds(int ms)
{
    return QString::number(ms / 1000.0) + QStringLiteral(" seconds");
}

// Errors below the HTTP layer: the connection, TLS, a redirect, a timeout. Content and protocol
// errors come from an HTTP status, which the server's own body explains.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

QString origin(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                        QUrl::RemoveFragment);
}

QString causeOf(const QNetworkReply& reply, const QStringList& tlsErrors)
{
    switch (reply.error()) {
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        // Nothing but the transfer timeout cancels a reply that finishes by itself.
        return QStringLiteral("No progress for %1").arg(seconds(endpoints::stallTimeoutMs()));
    default:
        break;
    }
    QString cause = reply.errorString();
    // The reply's text names the first TLS error at most.
    QStringList more;
    for (const QString& error : tlsErrors) {
        if (!cause.contains(error)) {
            more.append(error);
        }
    }
    if (!more.isEmpty()) {
        cause += QStringLiteral(" (") + more.join(QStringLiteral("; ")) + QLatin1Char(')');
    }
    return cause;
}

} // namespace

void prepareRequest(QNetworkRequest& request)
{
    request.setSslConfiguration(endpoints::tlsConfiguration());
    // Qt follows a redirect to any https host by default, Authorization header and body too,
    // and may send a redirected POST twice: none is followed, and the 3xx answer fails.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Restarted by every byte that moves, so a slow but living server is waited for.
    request.setTransferTimeout(endpoints::stallTimeoutMs());
}

HttpResponse awaitReply(QNetworkReply* reply)
{
    QStringList tlsErrors;
    const QMetaObject::Connection collecting = QObject::connect(
        reply, &QNetworkReply::sslErrors, reply, [&tlsErrors](const QList<QSslError>& errors) {
            for (const QSslError& error : errors) {
                tlsErrors.append(error.errorString());
            }
        });
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QObject::disconnect(collecting); // it refers to this frame's list
    HttpResponse response;
    if (!reply->isFinished()) {
        // The loop was told to end (the program is quitting) before the answer came: an
        // interrupted request must not pass for a success.
        reply->abort();
        response.error = QNetworkReply::OperationCanceledError;
        response.errorText = QStringLiteral("The request was interrupted");
        response.cause = response.errorText;
        reply->deleteLater();
        return response;
    }
    if (reply->isOpen()) { // not after the stall timeout aborted it
        response.body = reply->readAll();
    }
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = reply->rawHeaderPairs();
    response.error = reply->error();
    response.errorText = reply->errorString();
    const QUrl url = reply->request().url();
    if (response.error == QNetworkReply::NoError && response.status >= 300 &&
        response.status < 400) {
        // An answer that only points elsewhere is not the answer asked for.
        const QUrl target = url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        response.error = QNetworkReply::InsecureRedirectError;
        response.errorText = QStringLiteral("Redirect not followed");
        response.cause = QStringLiteral("Redirect not followed: %1 sent it to %2")
                             .arg(origin(url), origin(target));
    } else if (isTransportError(response.error)) {
        response.cause = causeOf(*reply, tlsErrors);
    }
    if (response.failedInTransport()) {
        qCWarning(lcProviders, "Request to %s:%d failed: %s", qUtf8Printable(url.host()),
                  url.port(443), qUtf8Printable(response.cause));
    }
    reply->deleteLater();
    return response;
}

HttpResponse sendHttpRequest(QNetworkAccessManager& manager, QNetworkRequest request,
                             const QByteArray& verb, const QByteArray& body)
{
    prepareRequest(request);
    QNetworkReply* reply = nullptr;
    if (verb == "GET") {
        reply = manager.get(request);
    } else if (verb == "POST") {
        reply = manager.post(request, body);
    } else if (verb == "PUT") {
        reply = manager.put(request, body);
    } else {
        reply = manager.sendCustomRequest(request, verb, body);
    }
    return awaitReply(reply);
}

} // namespace quorvex
