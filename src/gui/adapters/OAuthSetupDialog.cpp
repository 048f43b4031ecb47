#include "gui/adapters/OAuthSetupDialog.h"

#include "gui/BrowserOpener.h"

#include <QClipboard>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace quorvex::gui {

OAuthSetupDialog::OAuthSetupDialog(OAuthTracker tracker, QWidget* parent)
    : SetupDialogFrame(parent), flow(new OAuthFlow(tracker, this))
{
    connect(flow, &OAuthFlow::statusChanged, this, &OAuthSetupDialog::setStatus);
    connect(flow, &OAuthFlow::failed, this, [this] {
        // The link of an ended flow leads nowhere.
        copyLinkButton->hide();
        // A listing that still waits ends the work itself.
        if (!listingRunning) {
            endWork();
        }
    });
    connect(flow, &OAuthFlow::browserUnavailable, this, &OAuthSetupDialog::onBrowserFailed);
    // A browser whose opener started and then failed is learnt of only later.
    connect(BrowserOpener::instance(), &BrowserOpener::openFailed, this, [this](const QUrl& url) {
        if (flow->isRunning() && url == flow->authorizationUrl()) {
            onBrowserFailed();
        }
    });
    connect(flow, &OAuthFlow::tokenReceived, this, [this](const OAuthTokens& tokens) {
        copyLinkButton->hide();
        onTokenReceived(tokens);
    });
}

void OAuthSetupDialog::addClientRows(QFormLayout* form, const QString& clientIdPlaceholder,
                                     QWidget* besideClientId)
{
    clientIdEdit = new QLineEdit(this);
    clientIdEdit->setPlaceholderText(clientIdPlaceholder);
    if (besideClientId) {
        auto* row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(clientIdEdit);
        row->addWidget(besideClientId);
        form->addRow("Client ID:", row);
        setTabOrder(clientIdEdit, besideClientId);
    } else {
        form->addRow("Client ID:", clientIdEdit);
    }
    clientSecretEdit = new QLineEdit(this);
    clientSecretEdit->setEchoMode(QLineEdit::Password);
    clientSecretEdit->setPlaceholderText("Client Secret");
    form->addRow("Client Secret:", clientSecretEdit);
}

void OAuthSetupDialog::addConnectRows(QFormLayout* form, const QString& connectText)
{
    connectButton = new QPushButton(connectText, this);
    connectButton->setObjectName("primaryButton");
    connect(connectButton, &QPushButton::clicked, this, &OAuthSetupDialog::onConnect);
    form->addRow(connectButton);
    QHBoxLayout* statusRow = addStatusRow(form);
    // The link carries the state: it goes to the clipboard, never onto the screen.
    copyLinkButton = new QPushButton("Copy Link", this);
    copyLinkButton->setToolTip("Copy the authorization link to open it in a browser by hand");
    copyLinkButton->hide();
    connect(copyLinkButton, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(
            flow->authorizationUrl().toString(QUrl::FullyEncoded));
        setStatus("Authorization link copied. Open it in your browser.", true);
    });
    statusRow->addWidget(copyLinkButton);
}

void OAuthSetupDialog::onBrowserFailed()
{
    showBrowserFailed();
    copyLinkButton->show();
}

void OAuthSetupDialog::onConnect()
{
    if (clientIdEdit->text().isEmpty() || clientSecretEdit->text().isEmpty()) {
        setStatus("Please enter Client ID and Secret", false);
        return;
    }
    setStatus("Starting OAuth flow...", true);
    startBusy();
    disableConnect();
    copyLinkButton->hide();
    flow->startOAuth(clientIdEdit->text(), clientSecretEdit->text());
    // A browser that was started may still show nothing: the link is offered while the flow
    // waits, not only when no browser could be started.
    if (flow->isRunning() && flow->authorizationUrl().isValid()) {
        copyLinkButton->show();
    }
}

void OAuthSetupDialog::endWork()
{
    if (flow->isRunning()) {
        return;
    }
    stopBusy();
    enableConnect();
}

void OAuthSetupDialog::disableConnect()
{
    // Turned off again while it is off already (a listing during the sign-in), it keeps the
    // control that had the focus first.
    QWidget* const connect[] = {connectButton};
    if (const QPointer<QWidget> held = holdFocus(connect)) {
        focusBeforeWork = held;
    }
    connectButton->setEnabled(false);
}

void OAuthSetupDialog::enableConnect()
{
    connectButton->setEnabled(true);
    giveFocusBack(focusBeforeWork);
    focusBeforeWork = nullptr;
}

void OAuthSetupDialog::runListing(QWidget* cascade, const QString& what, std::function<void()> step)
{
    if (listingsStopped) {
        return;
    }
    if (listingRunning) {
        // The latest request wins; it runs with the state the dialog has by then.
        pendingListing = std::move(step);
        pendingListingName = what;
        return;
    }
    listingRunning = true;
    runningListingName = what;
    disableConnect();
    QWidget* const lists[] = {cascade};
    const QPointer<QWidget> focused = holdFocus(lists);
    cascade->setEnabled(false);
    step();
    cascade->setEnabled(true);
    giveFocusBack(focused);
    listingRunning = false;
    if (pendingListing) {
        std::function<void()> next = std::move(pendingListing);
        pendingListing = nullptr;
        runListing(cascade, pendingListingName, std::move(next));
    }
}

void OAuthSetupDialog::stopListings()
{
    listingsStopped = true;
    pendingListing = nullptr;
}

bool OAuthSetupDialog::saveWaitsForListing()
{
    if (!listingRunning) {
        return false;
    }
    setStatus("Please wait until the " + runningListingName + " have loaded.", true);
    return true;
}

} // namespace quorvex::gui
