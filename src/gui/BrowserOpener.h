#pragma once

#include <QObject>
#include <QUrl>

namespace quorvex::gui {

// Opens web pages in the user's browser for QDesktopServices::openUrl once installed, and tells
// when the browser did not start: no opener was found, it could not be run, or it exited with an
// error. Qt's own opener starts xdg-open detached, so it counts all of these as opened.
class BrowserOpener : public QObject {
    Q_OBJECT

public:
    ~BrowserOpener() override;

    // The one opener, owned by the application. It exists without being installed, so a dialog
    // can listen for failures whatever opened its page.
    static BrowserOpener* instance();
    // Makes it the handler of http and https links.
    static void install();

signals:
    // Always from the event loop, after QDesktopServices::openUrl has returned.
    void openFailed(const QUrl& url);

public slots:
    void open(const QUrl& url);

private:
    explicit BrowserOpener(QObject* parent);
    void reportFailure(const QUrl& url);

    bool installed = false;
};

} // namespace quorvex::gui
