#include "providers/QtHttpClient.h"

#include "providers/Endpoints.h"
#include "providers/ProvidersLog.h"
#include "providers/ProviderText.h"
#include "providers/RequestCancel.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QSslError>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>

namespace quorvex {

namespace {

// Enough for a repository renamed and then moved, few enough that a loop ends soon.
constexpr int maxRedirects = 5;

// Set by prepareRequest on a request it refused to send, with the address it was meant for.
constexpr auto refusedUrlAttribute =
    static_cast<QNetworkRequest::Attribute>(QNetworkRequest::User + 17);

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
        return QString::fromStdString(endpoints::stalledText());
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

void fail(HttpResponse& response, QNetworkReply::NetworkError error, const QString& text,
          const QString& cause)
{
    response.error = error;
    response.errorText = text;
    response.cause = cause;
}

void logFailure(const QUrl& url, const HttpResponse& response)
{
    if (response.failedInTransport()) {
        qCWarning(lcProviders, "Request to %s:%d failed: %s", qUtf8Printable(url.host()),
                  url.port(443), qUtf8Printable(response.cause));
    }
}

// What this side ended a transfer for, kept on the reply; the reply itself only says it was
// cancelled.
constexpr const char* cutoffProperty = "quorvexCutoff";
enum class Cutoff { None, TooLarge, TooLong, Stopped };

// Set on a manager by stopRequests.
constexpr const char* stoppedProperty = "quorvexStopped";

bool isStopped(const QNetworkAccessManager& manager)
{
    return manager.property(stoppedProperty).toBool();
}

QString stoppedText()
{
    return QString::fromLatin1(request_cancel::stoppedText);
}

void failStopped(HttpResponse& response)
{
    fail(response, QNetworkReply::OperationCanceledError, stoppedText(), stoppedText());
}

Cutoff cutoffOf(const QNetworkReply& reply)
{
    return static_cast<Cutoff>(reply.property(cutoffProperty).toInt());
}

QString tooLargeText()
{
    return QString::fromLatin1(endpoints::answerTooLargeText);
}

QString tooLongText()
{
    return QString::fromStdString(endpoints::incompleteText());
}

void limit(QNetworkReply* reply, std::chrono::milliseconds timeLeft)
{
    const auto cut = [reply](Cutoff why) {
        if (cutoffOf(*reply) == Cutoff::None && !reply->isFinished()) {
            reply->setProperty(cutoffProperty, static_cast<int>(why));
            reply->abort();
        }
    };
    // Qt keeps every byte of an answer until it is read: an endless or huge one is ended here,
    // and what it had sent goes with the reply. The read buffer's bound stops the network
    // thread from racing ahead of this one while it is busy: an answer that fills it is past
    // the cap already.
    reply->setReadBufferSize(2 * endpoints::maxAnswerBytes);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cut] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() >
            endpoints::maxAnswerBytes) {
            cut(Cutoff::TooLarge);
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, cut] {
        if (reply->bytesAvailable() > endpoints::maxAnswerBytes) {
            cut(Cutoff::TooLarge);
        }
    });
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [cut] { cut(Cutoff::TooLong); });
    timer->start(timeLeft);
}

// Waits for the reply and reads it, the answer's size and the deadline watched all the while;
// a redirect comes back as it is, for the caller to follow or refuse.
HttpResponse collect(QNetworkReply* reply, const QDeadlineTimer& deadline)
{
    HttpResponse response;
    const QUrl url = reply->request().url();
    const QVariant refused = reply->request().attribute(refusedUrlAttribute);
    if (refused.isValid()) {
        reply->abort();
        reply->deleteLater();
        fail(response, QNetworkReply::ProtocolUnknownError,
             QStringLiteral("Refused to send a request in clear text"),
             QStringLiteral("Refused to send a request in clear text to %1: only https is used")
                 .arg(origin(refused.toUrl())));
        logFailure(refused.toUrl(), response);
        return response;
    }

    limit(reply, std::chrono::milliseconds(deadline.remainingTime()));
    QStringList tlsErrors;
    {
        // The context of the connection below: it ends with this block.
        const QObject watching;
        QObject::connect(reply, &QNetworkReply::sslErrors, &watching,
                         [&tlsErrors](const QList<QSslError>& errors) {
                             for (const QSslError& error : errors) {
                                 tlsErrors.append(error.errorString());
                             }
                         });
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
    if (!reply->isFinished()) {
        // The loop was told to end (the program is quitting) before the answer came: an
        // interrupted request must not pass for a success.
        reply->abort();
        reply->deleteLater();
        fail(response, QNetworkReply::OperationCanceledError,
             QStringLiteral("The request was interrupted"),
             QStringLiteral("The request was interrupted"));
        return response;
    }
    if (reply->isOpen()) { // not after a timeout or the size cap aborted it
        response.body = reply->readAll();
        if (auto text = provider_text::utf8Body(
                std::string_view(response.body.constData(), std::size_t(response.body.size())),
                reply->rawHeader("Content-Type").toStdString())) {
            response.body = QByteArray::fromStdString(*text);
        }
    }
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = reply->rawHeaderPairs();
    response.error = reply->error();
    response.errorText = reply->errorString();
    const Cutoff cutoff = cutoffOf(*reply);
    if (cutoff == Cutoff::TooLarge) {
        fail(response, QNetworkReply::UnknownContentError, tooLargeText(),
             tooLargeText() + QStringLiteral(": more than %1 MiB")
                                  .arg(endpoints::maxAnswerBytes / (qint64(1024) * 1024)));
    } else if (cutoff == Cutoff::TooLong) {
        fail(response, QNetworkReply::TimeoutError, tooLongText(), tooLongText());
    } else if (cutoff == Cutoff::Stopped) {
        failStopped(response);
    } else if (isTransportError(response.error)) {
        response.cause = causeOf(*reply, tlsErrors);
    }
    logFailure(url, response);
    reply->deleteLater();
    return response;
}

bool isRedirect(const HttpResponse& response)
{
    return response.error == QNetworkReply::NoError && response.status >= 300 &&
           response.status < 400;
}

// Where the Location header points, resolved against the request; empty when there is none.
QUrl locationOf(const QUrl& from, const HttpResponse& response)
{
    const QByteArray location = response.header("Location");
    return location.isEmpty() ? QUrl() : from.resolved(QUrl::fromEncoded(location));
}

QString redirectedTo(const QUrl& from, const HttpResponse& response)
{
    return QString::fromStdString(
        endpoints::redirectedText(from, response.status, locationOf(from, response)));
}

// An answer that only points elsewhere is not the answer asked for.
void refuseRedirect(HttpResponse& response, const QUrl& from, const QString& why)
{
    fail(response, QNetworkReply::InsecureRedirectError, QStringLiteral("Redirect not followed"),
         QStringLiteral("Redirect not followed: %1").arg(why));
    logFailure(from, response);
}

QNetworkReply* send(QNetworkAccessManager& manager, const QNetworkRequest& request,
                    const QByteArray& verb, const QByteArray& body)
{
    if (verb == "GET") {
        return manager.get(request);
    }
    if (verb == "POST") {
        return manager.post(request, body);
    }
    if (verb == "PUT") {
        return manager.put(request, body);
    }
    return manager.sendCustomRequest(request, verb, body);
}

} // namespace

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(443) == b.port(443);
}

void prepareRequest(QNetworkRequest& request)
{
    const QUrl url = request.url();
    // An address Qt cannot read fails by itself, before any connection.
    if (url.isValid() && url.scheme() != QLatin1String("https")) {
        // Not sent at all: the reply fails as soon as it is awaited, and an address Qt cannot
        // reach keeps a hurried caller from sending it anyway.
        request.setAttribute(refusedUrlAttribute, url);
        request.setUrl(QUrl());
    }
    request.setSslConfiguration(endpoints::tlsConfiguration());
    // Qt follows a redirect to any https host by default, Authorization header and body too,
    // and turns a redirected POST into a GET: sendHttpRequest follows only those it may.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Restarted by every byte that moves, so a slow but living server is waited for.
    request.setTransferTimeout(endpoints::stallTimeoutMs());
}

void limitReply(QNetworkReply* reply)
{
    limit(reply, std::chrono::milliseconds(endpoints::requestTimeoutMs()));
}

QString limitCause(const QNetworkReply& reply)
{
    switch (cutoffOf(reply)) {
    case Cutoff::TooLarge:
        return tooLargeText();
    case Cutoff::TooLong:
        return tooLongText();
    case Cutoff::Stopped:
        return stoppedText();
    case Cutoff::None:
        break;
    }
    return {};
}

HttpResponse awaitReply(QNetworkReply* reply)
{
    const QUrl url = reply->request().url();
    HttpResponse response = collect(reply, QDeadlineTimer(endpoints::requestTimeoutMs()));
    if (isRedirect(response)) {
        refuseRedirect(response, url, redirectedTo(url, response));
    }
    return response;
}

HttpResponse sendHttpRequest(QNetworkAccessManager& manager, QNetworkRequest request,
                             const QByteArray& verb, const QByteArray& body)
{
    prepareRequest(request);
    const QDeadlineTimer deadline(endpoints::requestTimeoutMs());
    for (int hops = 0;; ++hops) {
        const QUrl url = request.url();
        if (isStopped(manager)) {
            HttpResponse response;
            failStopped(response);
            return response;
        }
        HttpResponse response = collect(send(manager, request, verb, body), deadline);
        if (!isRedirect(response)) {
            return response;
        }
        const QUrl target = locationOf(url, response);
        // A renamed repository answers with its new address on the same host; anywhere else
        // would be handed the Authorization header and the body.
        if (!target.isValid() || !sameOrigin(url, target)) {
            refuseRedirect(response, url, redirectedTo(url, response));
            return response;
        }
        // 307 and 308 repeat the request as it was; the others would turn it into a GET, which
        // is not what was asked unless it was one.
        if (response.status != 307 && response.status != 308 && verb != "GET") {
            refuseRedirect(response, url,
                           QStringLiteral("a %1 answered with %2 is not repeated as a GET")
                               .arg(QString::fromLatin1(verb))
                               .arg(response.status));
            return response;
        }
        if (hops == maxRedirects) {
            fail(response, QNetworkReply::TooManyRedirectsError,
                 QStringLiteral("Too many redirects"),
                 QStringLiteral("Too many redirects: more than %1 from %2")
                     .arg(maxRedirects)
                     .arg(origin(url)));
            logFailure(url, response);
            return response;
        }
        request.setUrl(target);
    }
}

void stopRequests(QNetworkAccessManager& manager)
{
    manager.setProperty(stoppedProperty, true);
    for (QNetworkReply* reply : manager.findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly)) {
        if (!reply->isFinished() && cutoffOf(*reply) == Cutoff::None) {
            reply->setProperty(cutoffProperty, static_cast<int>(Cutoff::Stopped));
            reply->abort();
        }
    }
}

} // namespace quorvex
