#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

class QNetworkAccessManager;
class QUrl;

namespace quorvex {

struct HttpResponse {
    int status = 0; // 0 when no HTTP status arrived
    // In UTF-8 when the answer declared another charset; else as it came.
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    // Why a transfer failed below HTTP (the TLS errors, a stall, a refused redirect), for error
    // details and the log; empty on success and for an error status.
    QString cause;
    // The answer's headers as they came, for paging (Link) and rate limits.
    QList<QNetworkReply::RawHeaderPair> headers;

    bool failedInTransport() const { return !cause.isEmpty(); }
    // The first value of a header, its name compared ignoring case; empty when absent.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                return value;
            }
        }
        return {};
    }
};

// Whether two addresses have the same scheme, host and port: where a request may be sent on
// with the Authorization header it carries.
bool sameOrigin(const QUrl& a, const QUrl& b);

// What every request to a tracker gets: the extra CA certificates; no redirect followed by Qt
// itself; and the end of a transfer that has made no progress for the stall timeout. A request
// to an address that is not https is not sent: its reply fails when awaited.
void prepareRequest(QNetworkRequest& request);

// For a reply that is not awaited: ends it, as awaitReply does, when its answer grows past
// endpoints::maxAnswerBytes or it is not complete within endpoints::requestTimeoutMs(). It then
// finishes as cancelled, and limitCause says why; empty for a reply not ended so.
void limitReply(QNetworkReply* reply);
QString limitCause(const QNetworkReply& reply);

// Waits for the reply in a local event loop (the calling thread keeps handling its other
// events), reads it, logs a failed transfer with its cause and schedules the reply's deletion.
// An answer larger than endpoints::maxAnswerBytes or not complete within
// endpoints::requestTimeoutMs() is cut off and fails; a redirect fails, as it cannot be repeated
// here.
HttpResponse awaitReply(QNetworkReply* reply);

// One blocking HTTP exchange on Qt's network stack: prepareRequest, send, awaitReply. Redirects
// to the same scheme, host and port are followed, a few hops at most: 307 and 308 with the same
// verb and body, the others for a GET only; so the Authorization header and the body never
// reach another host. The time limit covers all hops. The caller has checked the verb; GET
// sends no body.
HttpResponse sendHttpRequest(QNetworkAccessManager& manager, QNetworkRequest request,
                             const QByteArray& verb, const QByteArray& body = {});

// Breaks off the manager's requests that are on their way and refuses every later one, for the
// requests of a dialog the user has left: they fail as "The request was cancelled".
void stopRequests(QNetworkAccessManager& manager);

} // namespace quorvex
