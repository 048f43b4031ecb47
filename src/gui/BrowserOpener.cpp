/*
 * Routes http and https links from QDesktopServices::openUrl to one object owned by the
 * application, which starts the opener as a child process and watches it. Every failure goes
 * through reportFailure, which queues openFailed so listeners hear it only after openUrl has
 * returned. instance creates the object on first use, and install registers it and marks it, so
 * the destructor unregisters both schemes.
 */
#include "gui/BrowserOpener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace quorvex::gui {

namespace {

// What Qt would start too: xdg-open, which knows the desktop's choice, else the browser the
// environment names.
QString openerProgram()
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        const QString named = qEnvironmentVariable("BROWSER");
        if (!named.isEmpty()) {
            // BROWSER is consulted only when xdg-open is absent. A name that cannot be found
            // leaves the program empty, which open reports as a failure.
            program = QStandardPaths::findExecutable(named);
        }
    }
    return program;
}

} // namespace

BrowserOpener::BrowserOpener(QObject* parent) : QObject(parent) {}

BrowserOpener::~BrowserOpener()
{
    // Qt warns of a handler that goes without being unset.
    if (installed) {
        for (const char* scheme : {"http", "https"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
}

BrowserOpener* BrowserOpener::instance()
{
    // QPointer turns null if the application deletes the opener, so a later call makes a fresh
    // one.
    static QPointer<BrowserOpener> opener;
    if (!opener) {
        opener = new BrowserOpener(QCoreApplication::instance());
    }
    return opener;
}

void BrowserOpener::install()
{
    for (const char* scheme : {"http", "https"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), instance(), "open");
    }
    instance()->installed = true;
}

void BrowserOpener::open(const QUrl& url)
{
    const QString program = openerProgram();
    if (program.isEmpty()) {
        reportFailure(url);
        return;
    }
    auto* process = new QProcess(this);
    // As a detached opener would: the browser writes where the program writes.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(process, &QProcess::errorOccurred, this,
            [this, process, url](QProcess::ProcessError error) {
                // Only FailedToStart is handled here, because it is never followed by finished.
                // Other errors, such as a crash, do end in finished, which reports them and
                // deletes the process; handling them here as well would report them twice.
                if (error == QProcess::FailedToStart) {
                    reportFailure(url);
                    process->deleteLater();
                }
            });
    connect(process, &QProcess::finished, this,
            [this, process, url](int exitCode, QProcess::ExitStatus status) {
                // A non-zero exit, as from xdg-open finding no handler, counts as a failure just
                // like a crash.
                if (status != QProcess::NormalExit || exitCode != 0) {
                    reportFailure(url);
                }
                process->deleteLater();
            });
    process->start(program, {url.toString(QUrl::FullyEncoded)});
    process->closeWriteChannel();
}

void BrowserOpener::reportFailure(const QUrl& url)
{
    // Queued even on the synchronous path where no program was found, so openFailed never fires
    // inside openUrl.
    QMetaObject::invokeMethod(
        this, [this, url] { emit openFailed(url); }, Qt::QueuedConnection);
}

} // namespace quorvex::gui
