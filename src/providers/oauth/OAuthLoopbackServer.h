#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace quorvex {

// The listener the browser is sent back to at the end of an authorization: 127.0.0.1 only,
// port 12321, path "/callback". Every complete request gets a short page. Only the callback that
// carries the state the flow sent counts: it is reported with its code (empty when the user
// declined) and ends the listening. Anything else (another path, a wrong or missing state, a
// request line too long to read) gets the failure page and changes nothing, so no other local
// program can end the flow. Nothing it does can outlive it: its waiting sockets are its children.
class OAuthLoopbackServer : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 port = 12321;
    // Longest request line read before a connection counts as a bad request.
    static constexpr qsizetype maxRequestLine = 8192;

    static QString redirectUri();
    static QByteArray successPage();
    static QByteArray failurePage();

    explicit OAuthLoopbackServer(const QString& expectedState, QObject* parent = nullptr);
    ~OAuthLoopbackServer() override;

    bool listen();
    // Stops listening and drops every connection; nothing is reported afterwards.
    void close();

signals:
    // Once per server, for the callback of the flow, after its page went out; code is empty
    // when the callback carried none.
    void callbackHandled(const QString& code);

private:
    // What a request line says to the flow.
    struct Callback {
        bool ofThisFlow = false; // the callback path with the flow's state
        QString code;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handleRequest(QTcpSocket* socket, const QByteArray& requestLine);
    Callback callbackFrom(const QByteArray& requestLine) const;
    void answer(QTcpSocket* socket, const QByteArray& page);

    QTcpServer* server = nullptr;
    QHash<QTcpSocket*, QByteArray> pending;
    QString expectedState;
    bool closed = false;
};

} // namespace quorvex
