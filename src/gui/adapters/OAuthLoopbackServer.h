#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace quorvex::gui {

// The listener the browser is sent back to at the end of an authorization: 127.0.0.1 only,
// port 12321, path "/callback". It answers exactly one complete request with a short page and
// reports the code it carried, when its state is the one the flow sent; every other connection
// is closed. Nothing it does can outlive it: its sockets are its children.
class OAuthLoopbackServer : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 port = 12321;
    // Longest request line read before a connection counts as a bad request.
    static constexpr qsizetype maxRequestLine = 8 * 1024;

    static QString redirectUri();
    static QByteArray successPage();
    static QByteArray failurePage();

    explicit OAuthLoopbackServer(const QString& expectedState, QObject* parent = nullptr);
    ~OAuthLoopbackServer() override;

    bool listen();
    // Stops listening and drops every connection; nothing is reported afterwards.
    void close();

signals:
    // Once per server, after the answer page went out; code is empty when none counted.
    void callbackHandled(const QString& code);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handleRequest(QTcpSocket* socket, const QByteArray& requestLine);
    QString codeFrom(const QByteArray& requestLine) const;

    QTcpServer* server = nullptr;
    QHash<QTcpSocket*, QByteArray> pending;
    QString expectedState;
    bool handled = false;
};

} // namespace quorvex::gui
