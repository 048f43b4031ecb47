#pragma once

#include "gui/adapters/SetupDialogFrame.h"
#include "providers/oauth/OAuthFlow.h"

#include <QPointer>

#include <functional>
#include <string>

class QFormLayout;
class QLineEdit;
class QPushButton;

namespace quorvex::gui {

// A setup dialog that authorizes through the user's own OAuth app in the browser (GitHub, Jira):
// the client ID and secret rows, the connect button, the flow, and the "Copy Link" button shown
// when no browser could be started. The dialog adds its listings in onTokenReceived.
class OAuthSetupDialog : public SetupDialogFrame {
    Q_OBJECT

protected:
    OAuthSetupDialog(OAuthTracker tracker, QWidget* parent);

    // The client ID row (with an optional widget beside the field) and the secret row.
    void addClientRows(QFormLayout* form, const QString& clientIdPlaceholder,
                       QWidget* besideClientId = nullptr);
    // The spanning connect button and, under it, the status row with the copy button.
    void addConnectRows(QFormLayout* form, const QString& connectText);

    // The flow delivered a token: keep it and start the dialog's listings.
    virtual void onTokenReceived(const OAuthTokens& tokens) = 0;
    // A listing or the flow ended: the busy indicator stops and Connect works again, unless a
    // flow still waits for the browser or the token, which keeps them as they are until it ends.
    void endWork();
    // Runs a listing step now, or once the step that waits for its answer has returned, so a
    // provider is never replaced under a call. Connect and the cascade are disabled meanwhile.
    // what names the list it loads ("repositories"), for a Save pressed meanwhile.
    void runListing(QWidget* cascade, const QString& what, std::function<void()> step);
    // While a listing waits for its answer Save cannot take the lists: the status line says what
    // it waits for, and true is returned.
    bool saveWaitsForListing();
    // No listing step runs after this; a dialog stops its provider's requests too.
    void stopListings() override;

    bool listingRunning = false;

    QLineEdit* clientIdEdit = nullptr;
    QLineEdit* clientSecretEdit = nullptr;
    QPushButton* connectButton = nullptr;
    // Connect turned off while it has the focus would hand the focus on down the form, and the
    // scroll area would follow it there: the dialog holds it until Connect is back.
    void disableConnect();
    void enableConnect();
    QPointer<QWidget> focusBeforeWork;
    QPushButton* copyLinkButton = nullptr;
    OAuthFlow* flow = nullptr;
    std::string accessToken;

private:
    // The page of the running flow did not open: the status line says so, the link is offered.
    void onBrowserFailed();

    std::function<void()> pendingListing;
    bool listingsStopped = false;
    QString pendingListingName;
    QString runningListingName;

protected slots:
    void onConnect();
};

} // namespace quorvex::gui
