#pragma once

#include "gui/adapters/SetupDialogFrame.h"
#include "providers/Provider.h"
#include "providers/RequestCancel.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QListWidget;
class QLineEdit;
class QPushButton;

namespace quorvex {
class TrelloProvider;
}

namespace quorvex::gui {

// Sets up a Trello profile: the user pastes an API key and a token (the browser helps get both),
// tests them, and picks the board, the list new cards go to and labels every card gets.
class TrelloAdapterDialog : public SetupDialogFrame {
    Q_OBJECT

public:
    explicit TrelloAdapterDialog(QWidget* parent = nullptr);
    ~TrelloAdapterDialog() override;

    // Edit mode: shows the stored profile and, when it has a key and a token, tests them and
    // chooses the stored board, list and labels again.
    void loadProfile(const quorvex::ProfileConfig& profile) override;

private slots:
    void onTestConnection();
    void onBoardSelected(int index);
    void onSave() override;
    void onCopyProfileChanged(int index);
    void onGetApiKey();
    void onGetToken();

private:
    void setupUi();
    void populateCopyFromProfiles();
    void setBoardControlsEnabled(bool enabled);
    // Boards, lists and labels of an earlier test, which a failed one no longer vouches for.
    void forgetBoardChoices();
    void loadBoards();
    // Fills the box from one listing and enables it; false when the listing failed (the status
    // line says why) or the dialog went away meanwhile.
    bool fillFromListing(QComboBox* combo, const QString& failure,
                         std::function<ListingResult(quorvex::TrelloProvider&)> listing);
    void loadLists();
    void loadLabels();
    void onListSelected(int index);
    // False when no browser could be started; the status line then offers the link to copy.
    bool openInBrowser(const QUrl& page);
    void showNeutralStatus(const QString& text);
    void showFailure(const QString& text);
    void stopListings() override;

    // Runs one request to Trello on a worker thread while the dialog waits in a local event loop
    // that paints but takes no input except Escape and Cancel, which leave the dialog and break
    // the request off. Empty when the dialog was destroyed or done meanwhile.
    template <typename T>
    std::optional<T> callTrello(std::function<T(quorvex::TrelloProvider&)> call);

    QComboBox* copyFromCombo = nullptr;
    QLineEdit* apiKeyEdit = nullptr;
    QPushButton* getKeyButton = nullptr;
    QLineEdit* tokenEdit = nullptr;
    QPushButton* loginButton = nullptr;
    QPushButton* testConnectionButton = nullptr;
    QComboBox* boardCombo = nullptr;
    QComboBox* listCombo = nullptr;
    QListWidget* labelList = nullptr;
    QPushButton* copyLinkButton = nullptr;
    QUrl unopenedLink;

    // Shared with the worker of a running request, which keeps it alive until it returns.
    std::shared_ptr<quorvex::TrelloProvider> provider;
    // Raised once the dialog is done: the request on its way breaks off and no other starts.
    std::shared_ptr<quorvex::request_cancel::Stop> stop;
    bool callRunning = false;
    bool connectionTested = false;
    // The key and token of the last successful test: Save takes only these.
    std::string testedKey;
    std::string testedToken;
    std::string boardId;
    std::string listId;
    std::vector<std::string> selectedLabelIds;
};

} // namespace quorvex::gui
