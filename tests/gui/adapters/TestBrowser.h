#pragma once

#include "EnvOverride.h"
#include "gui/BrowserOpener.h"
#include "providers/Endpoints.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace quorvex::test {

// Plays the user's browser for the setup dialogs: takes the pages they open, follows the
// tracker's authorization page to its redirect and speaks HTTP to the loopback listener as
// raw bytes, so a test can split, spare or replace requests. Everything waits in the event loop,
// since the dialog under test runs on the same thread.
class TestBrowser : public QObject {
    Q_OBJECT

public:
    TestBrowser()
    {
        QDesktopServices::setUrlHandler("http", this, "openUrl");
        QDesktopServices::setUrlHandler("https", this, "openUrl");
    }
    ~TestBrowser() override
    {
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
    }

    QList<QUrl> opened;

    // The redirect the tracker's authorization page answers with (not followed).
    QUrl authorize(const QUrl& page)
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(page);
        request.setSslConfiguration(endpoints::tlsConfiguration());
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = manager.get(request);
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000)) {
            return {};
        }
        QUrl location = reply->header(QNetworkRequest::LocationHeader).toUrl();
        delete reply;
        return location;
    }

    // Sends the chunks to the listener, a pause between them, and returns all it answered before
    // it closed. Empty when the connection was refused.
    static QByteArray send(const QList<QByteArray>& chunks)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, 12321);
        if (!QTest::qWaitFor(
                [&] {
                    return socket.state() != QAbstractSocket::ConnectingState &&
                           socket.state() != QAbstractSocket::HostLookupState;
                },
                5000) ||
            socket.state() != QAbstractSocket::ConnectedState) {
            return {};
        }
        for (const QByteArray& chunk : chunks) {
            socket.write(chunk);
            QTest::qWait(50);
        }
        QByteArray answer;
        (void)QTest::qWaitFor(
            [&] {
                answer += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            5000);
        return answer + socket.readAll();
    }

    static QByteArray requestFor(const QUrl& callback)
    {
        return "GET " + callback.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
               " HTTP/1.1\r\nHost: 127.0.0.1:12321\r\nAccept: text/html\r\n\r\n";
    }

    // Approves the last page opened and returns the listener's answer to the redirect.
    QByteArray approveLast()
    {
        if (opened.isEmpty()) {
            return {};
        }
        return send({requestFor(authorize(opened.last()))});
    }

public slots:
    void openUrl(const QUrl& url) { opened << url; }
};

// A machine whose browser does not work: the program's own opener runs xdg-open, which finds no
// browser and exits with an error, as it does where none is installed.
class BrokenBrowser {
public:
    BrokenBrowser()
    {
        QFile opener(bin.filePath("xdg-open"));
        if (opener.open(QIODevice::WriteOnly)) {
            opener.write(
                "#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n");
            opener.close();
            opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        gui::BrowserOpener::install();
    }
    ~BrokenBrowser()
    {
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
    }
    BrokenBrowser(const BrokenBrowser&) = delete;
    BrokenBrowser& operator=(const BrokenBrowser&) = delete;

private:
    QTemporaryDir bin;
    EnvOverride path{"PATH", bin.path().toLocal8Bit()};
    EnvOverride browser{"BROWSER", ""};
};

} // namespace quorvex::test
