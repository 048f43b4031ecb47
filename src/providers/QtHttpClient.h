#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

class QNetworkAccessManager;

namespace quorvex {

struct HttpResponse {
    int status = 0; // 0 when no HTTP status arrived
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
};

// One blocking HTTP exchange on Qt's network stack: waits for the reply in a local event loop
// (the calling thread keeps handling its other events), with the extra CA certificates applied.
// The caller has checked the verb; GET sends no body.
HttpResponse sendHttpRequest(QNetworkAccessManager& manager, QNetworkRequest request,
                             const QByteArray& verb, const QByteArray& body = {});

} // namespace quorvex
