#include "QtHttpClient.h"

#include "Endpoints.h"

#include <QEventLoop>
#include <QNetworkAccessManager>

namespace quorvex {

HttpResponse sendHttpRequest(QNetworkAccessManager& manager, QNetworkRequest request,
                             const QByteArray& verb, const QByteArray& body)
{
    request.setSslConfiguration(endpoints::tlsConfiguration());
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
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    HttpResponse response;
    if (!reply->isFinished()) {
        // The loop was told to end (the program is quitting) before the answer came: an
        // interrupted request must not pass for a success.
        reply->abort();
        response.error = QNetworkReply::OperationCanceledError;
        response.errorText = QStringLiteral("The request was interrupted");
        reply->deleteLater();
        return response;
    }
    response.body = reply->readAll();
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.error = reply->error();
    response.errorText = reply->errorString();
    reply->deleteLater();
    return response;
}

} // namespace quorvex
