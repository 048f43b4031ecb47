#pragma once

#include "OAuthFlow.h"
#include "SetupDialogFrame.h"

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
    // A listing or the flow ended: the busy indicator stops and Connect works again.
    void endWork();
    // Runs a listing step now, or once the step that waits for its answer has returned, so a
    // provider is never replaced under a call. Connect and the cascade are disabled meanwhile.
    void runListing(QWidget* cascade, std::function<void()> step);

    bool listingRunning = false;

    QLineEdit* clientIdEdit = nullptr;
    QLineEdit* clientSecretEdit = nullptr;
    QPushButton* connectButton = nullptr;
    QPushButton* copyLinkButton = nullptr;
    OAuthFlow* flow = nullptr;
    std::string accessToken;

private:
    std::function<void()> pendingListing;

protected slots:
    void onConnect();
};

} // namespace quorvex::gui
