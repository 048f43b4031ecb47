#include "providers/oauth/OAuthLoopbackServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace quorvex {

namespace {

// Long enough for a browser to read a page of a few hundred bytes from loopback.
constexpr int writeTimeoutMs = 1000;

} // namespace

QString OAuthLoopbackServer::redirectUri()
{
    // The literal address the listener binds: a name could resolve to another program's ::1.
    return QStringLiteral("http://127.0.0.1:%1/callback").arg(port);
}

QByteArray OAuthLoopbackServer::successPage()
{
    return "<html><body><h1>Authorization Successful</h1><p>You can close this window and return "
           "to Quorvex.</p><script>window.close()</script></body></html>";
}

QByteArray OAuthLoopbackServer::failurePage()
{
    return "<html><body><h1>Authorization Failed</h1><p>No code received.</p></body></html>";
}

OAuthLoopbackServer::OAuthLoopbackServer(const QString& expectedState, QObject* parent)
    : QObject(parent), server(new QTcpServer(this)), expectedState(expectedState)
{
    connect(server, &QTcpServer::newConnection, this, &OAuthLoopbackServer::onNewConnection);
}

OAuthLoopbackServer::~OAuthLoopbackServer()
{
    close();
}

bool OAuthLoopbackServer::listen()
{
    return server->listen(QHostAddress::LocalHost, port);
}

void OAuthLoopbackServer::close()
{
    closed = true;
    server->close();
    const QList<QTcpSocket*> sockets = pending.keys();
    pending.clear();
    for (QTcpSocket* socket : sockets) {
        socket->abort();
        socket->deleteLater();
    }
}

void OAuthLoopbackServer::onNewConnection()
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        if (closed) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        pending.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // A connection that ends before its request line is simply forgotten.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (pending.remove(socket)) {
                socket->deleteLater();
            }
        });
    }
}

void OAuthLoopbackServer::onReadyRead(QTcpSocket* socket)
{
    const auto entry = pending.find(socket);
    if (closed || entry == pending.end()) {
        return;
    }
    QByteArray& buffer = entry.value();
    buffer += socket->read(maxRequestLine + 2 - buffer.size());
    const qsizetype end = buffer.indexOf("\r\n");
    if (end < 0 && buffer.size() <= maxRequestLine) {
        return;
    }
    // An over-long line is a request that is not the callback.
    const QByteArray requestLine = end < 0 ? QByteArray() : buffer.left(end);
    handleRequest(socket, requestLine);
}

OAuthLoopbackServer::Callback OAuthLoopbackServer::callbackFrom(const QByteArray& requestLine) const
{
    const QString line = QString::fromUtf8(requestLine);
    const qsizetype start = line.indexOf(QStringLiteral("/callback?"));
    if (start < 0) {
        return {};
    }
    const qsizetype space = line.indexOf(QLatin1Char(' '), start);
    const QString target = line.mid(start, space < 0 ? -1 : space - start);
    const QUrl url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)).resolved(QUrl(target));
    const QUrlQuery query(url);
    const QString state = query.queryItemValue("state", QUrl::FullyDecoded);
    if (expectedState.isEmpty() || state != expectedState) {
        return {};
    }
    return {true, query.queryItemValue("code", QUrl::FullyDecoded)};
}

void OAuthLoopbackServer::handleRequest(QTcpSocket* socket, const QByteArray& requestLine)
{
    const Callback callback = callbackFrom(requestLine);
    pending.remove(socket);
    if (!callback.ofThisFlow) {
        // Whoever sent it (a favicon request, another local program) learns nothing and ends
        // nothing: the flow goes on waiting for its own callback.
        answer(socket, failurePage());
        return;
    }
    close();
    answer(socket, callback.code.isEmpty() ? failurePage() : successPage());
    emit callbackHandled(callback.code);
}

void OAuthLoopbackServer::answer(QTcpSocket* socket, const QByteArray& page)
{
    const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                             QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" +
                             page;
    // The answered socket leaves the server's tree: the server may be deleted as soon as it has
    // reported, and the page must still reach the browser.
    socket->setParent(nullptr);
    socket->disconnect(this);
    socket->write(reply);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(writeTimeoutMs, socket, [guard] {
        if (guard) {
            guard->abort();
            guard->deleteLater();
        }
    });
    socket->disconnectFromHost();
}

} // namespace quorvex
