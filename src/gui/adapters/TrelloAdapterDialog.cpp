/*
 * Runs the Trello setup dialog on top of SetupDialogFrame: the user fills in or copies a key and
 * token, tests them, and then picks a board, a list and optional labels, each listing filling the
 * next box in turn. Every request goes through callTrello, which turns the request-starting
 * controls off, blocks all input but leaving, waits for the shared TrelloProvider, and restores
 * them; callRunning marks that time, and handlers reached meanwhile return at once. The shared
 * stop flag, raised when the dialog is done or destroyed, ends the cascade after any request.
 * loadProfile replays the same chain with the stored ids to reopen an existing profile.
 */
#include "gui/adapters/TrelloAdapterDialog.h"

#include "config/ConfigManager.h"
#include "gui/adapters/EditableCombo.h"
#include "gui/adapters/ScrollCaptureFilter.h"
#include "gui/BrowserOpener.h"
#include "gui/ElidingComboBox.h"
#include "gui/LoadingIndicator.h"
#include "gui/NoticeBox.h"
#include "gui/Palette.h"
#include "providers/Endpoints.h"
#include "providers/ProviderText.h"
#include "providers/trello/TrelloProvider.h"
#include "util/WorkerWait.h"

#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace quorvex::gui {

namespace {

const char* const instructionsHtml =
    "<p style='margin:0;'><b>Setting up Trello Integration:</b></p>"
    "<ol style='margin-top:5px; margin-bottom:5px; padding-left:20px;'>"
    "<li>Click <b>Get Key</b> to generate a Power-Up API Key on Trello.</li>"
    "<li>Paste the key into the <b>API Key</b> field.</li>"
    "<li>Click <b>Login</b> (or 'Get Token') to authorize Quorvex using that key.</li>"
    "<li>Copy the generated token and paste it into the <b>Token</b> field.</li></ol>";

const char* const trelloRules = R"(
QLineEdit:disabled, QComboBox:disabled {
    background-color: @panel; color: @textMuted; border-color: @field;
}
QComboBox QAbstractItemView::item:hover { background-color: @borderHover; }
QComboBox QAbstractItemView::item:selected { background-color: @border; }
QPushButton { font-size: 14px; font-weight: 600; padding: 10px 20px; }
QPushButton:disabled { background-color: @field; color: @text; border-color: @border; }
QListWidget {
    background-color: @field; border: 2px solid @border; border-radius: 6px; color: @text;
    outline: none; padding: 4px;
}
QListWidget::item { padding: 10px 12px; border-radius: 6px; margin: 2px 0px; }
QListWidget::item:selected { background-color: @accent; color: @windowBackground; }
QListWidget::item:hover:!selected { background-color: @border; }
#statusLabel {
    color: @textSecondary; font-size: 13px; padding: 8px; background-color: @panel; border-radius: 6px;
    font-style: normal;
}
)";

// The token page: a token that never expires and may read and write, made for the typed key.
QUrl authorizationUrl(const std::string& key)
{
    // The key is URL-encoded before it is appended, so the whole string is already in encoded
    // form.
    const std::string url = endpoints::trelloWebUrl() +
                            "/1/authorize?expiration=never&name=Quorvex&scope=read,write"
                            "&response_type=token&key=" +
                            TrelloProvider::urlEncode(key);
    // StrictMode on an already encoded string keeps the escapes as they are instead of encoding
    // them a second time.
    return QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode);
}

// A server's answer can quote what it was sent; the key and the token never reach the screen.
QString withoutSecrets(const QString& text, std::initializer_list<std::string_view> secrets)
{
    // Passes the text through provider_text::redact with each given secret.
    return QString::fromStdString(provider_text::redact(text.toStdString(), secrets));
}

std::string trimmed(const QLineEdit* edit)
{
    // Leading and trailing whitespace is dropped, so a pasted key with a stray space still matches
    // what was tested.
    return edit->text().trimmed().toStdString();
}

std::string itemData(const QComboBox* combo, int index)
{
    // An item without data gives an empty string, which callers treat as "no choice".
    return combo->itemData(index).toString().toStdString();
}

// While Trello answers, the program takes no input but what leaves the dialog: Escape, and a
// click on Cancel. The window's close button is no widget input and passes anyway. Once the
// dialog is done, everything passes again: the request breaks off within a moment, and nothing
// here may hold up a window opened meanwhile.
class LeaveOnlyInput : public QObject {
public:
    LeaveOnlyInput(const QWidget* cancel, const request_cancel::Stop& done)
        : cancel(cancel), done(done)
    {
        // Filters every object of the application, not just this dialog, for as long as the object
        // lives; the destructor removes the filter again.
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~LeaveOnlyInput() override { QCoreApplication::instance()->removeEventFilter(this); }
    LeaveOnlyInput(const LeaveOnlyInput&) = delete;
    LeaveOnlyInput& operator=(const LeaveOnlyInput&) = delete;

protected:
    // Returning true swallows the event; false lets it go on. Once done is raised nothing is
    // swallowed.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (done.raised()) {
            return false;
        }
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            // Only Escape passes, in all three key phases, so the dialog can still be rejected by
            // key.
            return static_cast<const QKeyEvent*>(event)->key() != Qt::Key_Escape;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            // A window hands its mouse events on to the widget under the pointer, which decides.
            return !watched->isWindowType() && watched != cancel;
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::NativeGesture:
            // Every other kind of pointer, wheel, touch, tablet and text input is swallowed
            // outright.
            return true;
        default:
            return false;
        }
    }

private:
    const QWidget* cancel;
    // A reference into the dialog's shared stop object, read on every event.
    const request_cancel::Stop& done;
};

} // namespace

TrelloAdapterDialog::TrelloAdapterDialog(QWidget* parent)
    : SetupDialogFrame(parent), provider(std::make_shared<TrelloProvider>()),
      stop(std::make_shared<request_cancel::Stop>())
{
    setupUi();
    // The stylesheet is set before the buttons are measured below, so their size hints use its
    // 14px font and padding.
    setStyleSheet(styleSheetText() + palette::themed(trelloRules));
    // The two buttons beside the key and the token share a width, at least 100 and as wide as
    // the wider caption in the style's font: 100 cut "Get Key" short.
    int buttonWidth = 100;
    for (QPushButton* button : {getKeyButton, loginButton}) {
        // Polishing applies the stylesheet now, before the button is shown; without it sizeHint
        // would reflect the default style.
        button->ensurePolished();
        buttonWidth = std::max(buttonWidth, button->sizeHint().width());
    }
    getKeyButton->setFixedWidth(buttonWidth);
    loginButton->setFixedWidth(buttonWidth);
    setWindowTitle("Configure Trello Adapter");
    resize(650, 750);
}

TrelloAdapterDialog::~TrelloAdapterDialog()
{
    // Raising the stop on destruction makes a request still waiting in callTrello return nothing
    // to a dialog that is gone.
    stop->raise();
}

void TrelloAdapterDialog::stopListings()
{
    stop->raise();
}

void TrelloAdapterDialog::setupUi()
{
    buildFrame(QStringLiteral("Save Adapter"));

    QFormLayout* nameForm = addGroup("Profile Name");
    auto* nameRow = new QHBoxLayout();
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(8);
    profileNameEdit = new QLineEdit(this);
    profileNameEdit->setPlaceholderText("Enter a name for this profile (e.g., 'Project A Trello')");
    nameRow->addWidget(profileNameEdit);
    nameRow->addWidget(addInstructionsToggle());
    nameForm->addRow("Name:", nameRow);
    // The panel starts hidden; the chevron button added to the name row opens it.
    addInstructionsPanel(nameForm, QString::fromUtf8(instructionsHtml), 300)->hide();

    QFormLayout* credentialsForm = addGroup("Trello Credentials");
    copyFromCombo = new QComboBox(this);
    copyFromCombo->setObjectName("copyFromCombo");
    copyFromCombo->setPlaceholderText("Choose an existing profile...");
    // Filled before the signal is connected, so the initial "None" entry does not run the copy
    // handler.
    populateCopyFromProfiles();
    connect(copyFromCombo, &QComboBox::currentIndexChanged, this,
            &TrelloAdapterDialog::onCopyProfileChanged);
    credentialsForm->addRow("Copy From:", copyFromCombo);

    // Builds one credential row: a masked line edit and a button beside it, returned to the caller
    // through the two reference parameters.
    const auto secretRow = [this, credentialsForm](const QString& label, QLineEdit*& edit,
                                                   const QString& placeholder, QPushButton*& button,
                                                   const QString& caption, const QString& toolTip) {
        auto* row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        edit = new QLineEdit(this);
        edit->setEchoMode(QLineEdit::Password);
        edit->setPlaceholderText(placeholder);
        row->addWidget(edit);
        button = new QPushButton(caption, this);
        // Provisional width; the constructor widens both buttons afterwards to fit the wider
        // caption.
        button->setFixedWidth(100);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(toolTip);
        row->addWidget(button);
        credentialsForm->addRow(label, row);
    };
    secretRow("API Key:", apiKeyEdit, "Enter your Trello API key", getKeyButton, "Get Key",
              "Open Trello page to generate an API Key");
    connect(getKeyButton, &QPushButton::clicked, this, &TrelloAdapterDialog::onGetApiKey);
    secretRow("Token:", tokenEdit, "Enter your Trello token", loginButton, "Login",
              "Authorize Quorvex and get a Token");
    connect(loginButton, &QPushButton::clicked, this, &TrelloAdapterDialog::onGetToken);

    testConnectionButton = new QPushButton("Test Connection", this);
    testConnectionButton->setObjectName("primaryButton");
    testConnectionButton->setFixedHeight(40);
    connect(testConnectionButton, &QPushButton::clicked, this,
            &TrelloAdapterDialog::onTestConnection);
    credentialsForm->addRow(testConnectionButton);
    QHBoxLayout* statusRow = addStatusRow(credentialsForm);
    // The token page's link carries the key: it goes to the clipboard, never onto the screen.
    copyLinkButton = new QPushButton("Copy Link", this);
    copyLinkButton->setToolTip("Copy the link to open it in a browser by hand");
    copyLinkButton->hide();
    connect(copyLinkButton, &QPushButton::clicked, this, [this] {
        // FullyEncoded keeps the key's escaping intact when the link is pasted into a browser.
        QGuiApplication::clipboard()->setText(unopenedLink.toString(QUrl::FullyEncoded));
        setStatus("Link copied. Open it in your browser.", true);
    });
    statusRow->addWidget(copyLinkButton);
    // A browser whose opener started and then failed is learnt of only later.
    connect(BrowserOpener::instance(), &BrowserOpener::openFailed, this, [this](const QUrl& url) {
        // Only the failure of the link this dialog last tried to open is shown.
        if (url == unopenedLink) {
            showBrowserFailed();
        }
    });

    QFormLayout* boardForm = addGroup("Board Configuration");
    boardCombo = new ElidingComboBox(this);
    boardCombo->setPlaceholderText("Select a board...");
    // The board, list and label controls stay off until a connection test succeeds.
    boardCombo->setEnabled(false);
    connect(boardCombo, &QComboBox::currentIndexChanged, this,
            &TrelloAdapterDialog::onBoardSelected);
    boardForm->addRow("Board:", boardCombo);
    listCombo = new ElidingComboBox(this);
    listCombo->setPlaceholderText("Select a list...");
    listCombo->setEnabled(false);
    connect(listCombo, &QComboBox::currentIndexChanged, this, &TrelloAdapterDialog::onListSelected);
    boardForm->addRow("List:", listCombo);
    auto* labelsLabel = new QLabel("Labels (optional):", this);
    labelsLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    labelList = new QListWidget(this);
    // A list is not named by a label beside it.
    labelList->setAccessibleName("Labels");
    labelList->setEnabled(false);
    labelList->setSelectionMode(QAbstractItemView::MultiSelection);
    labelList->setMaximumHeight(150);
    boardForm->addRow(labelsLabel, labelList);

    finishFrame();
    // Lets the label list keep the wheel for itself.
    installScrollCaptureFilter(labelList);
}

void TrelloAdapterDialog::showNeutralStatus(const QString& text)
{
    statusLabel->setText(text);
    // Unlike setStatus, which is green or red, this keeps the status line in the secondary text
    // colour.
    statusLabel->setStyleSheet(palette::themed("color: @textSecondary;"));
}

void TrelloAdapterDialog::showFailure(const QString& text)
{
    // The listings run with the tested pair, which the fields may no longer hold.
    setStatus(
        withoutSecrets(text, {testedKey, testedToken, trimmed(apiKeyEdit), trimmed(tokenEdit)}),
        false);
}

template <typename T>
std::optional<T> TrelloAdapterDialog::callTrello(std::function<T(TrelloProvider&)> call)
{
    // A done dialog starts no new request at all.
    if (stop->raised()) {
        return std::nullopt;
    }
    // Nothing may start another request, or change what this one is about, until it returns.
    const std::array<QWidget*, 6> controls = {
        testConnectionButton, copyFromCombo, boardCombo, listCombo, labelList, saveButton};
    std::array<bool, 6> wasEnabled{};
    const QPointer<QWidget> focused = holdFocus(controls);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        wasEnabled[i] = controls[i]->isEnabled();
        // Each control's earlier state is kept in wasEnabled, so afterwards only the ones that
        // were on come back on.
        controls[i]->setEnabled(false);
    }
    callRunning = true;

    std::optional<T> outcome;
    QPointer<TrelloAdapterDialog> alive(this);
    {
        // Leaving the dialog raises the stop, which breaks the request off; so does the
        // program's exit. Either way the wait past that is short.
        const LeaveOnlyInput leaveOnly(cancelButton, *stop);
        // The provider and the stop are captured as shared pointers, so both outlive the dialog if
        // it is deleted while the call runs.
        runWhileWaiting([shared = provider, stopping = stop, &outcome, &call] {
            // The scope ties the request to the stop flag, so raising it reaches the call under
            // way.
            const request_cancel::StopScope scope(*stopping);
            outcome = call(*shared);
        });
    }
    // A dialog that is done goes no further down its cascade.
    if (!alive || stop->raised()) {
        // On this return the controls stay off and callRunning stays set, so no handler of a
        // finished dialog starts anything more.
        return std::nullopt;
    }

    callRunning = false;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        controls[i]->setEnabled(wasEnabled[i]);
    }
    giveFocusBack(focused);
    return outcome;
}

void TrelloAdapterDialog::populateCopyFromProfiles()
{
    // The first entry, "None", carries empty data, so choosing it copies nothing.
    copyFromCombo->clear();
    copyFromCombo->addItem("None", QString());
    const auto config = ConfigManager::instance().getConfig();
    if (config.isError()) {
        // When the configuration cannot be read, only "None" is offered.
        return;
    }
    for (const auto& [key, profile] : config.value().profiles) {
        if (profile.providerType == "trello") {
            // Shown by profile name; the data is the profile's map key, which onCopyProfileChanged
            // looks up.
            copyFromCombo->addItem(QString::fromStdString(profile.name),
                                   QString::fromStdString(key));
        }
    }
}

void TrelloAdapterDialog::onCopyProfileChanged(int index)
{
    const std::string name = itemData(copyFromCombo, index);
    if (name.empty() || callRunning) {
        return;
    }
    const auto config = ConfigManager::instance().getConfig();
    if (config.isError()) {
        return;
    }
    const auto found = config.value().profiles.find(name);
    if (found == config.value().profiles.end()) {
        return;
    }
    const auto& credentials = found->second.credentials;
    // A credential the profile lacks leaves that field as it was.
    if (const auto key = credentials.find("api_key"); key != credentials.end()) {
        apiKeyEdit->setText(QString::fromStdString(key->second));
    }
    if (const auto token = credentials.find("token"); token != credentials.end()) {
        tokenEdit->setText(QString::fromStdString(token->second));
    }

    forgetBoardChoices();
    // Shown with the failure colour: the copied pair is untested, and forgetBoardChoices has
    // already dropped the connectionTested flag.
    setStatus("Credentials copied. Please test connection.", false);
}

void TrelloAdapterDialog::forgetBoardChoices()
{
    connectionTested = false;
    boardId.clear();
    listId.clear();
    selectedLabelIds.clear();
    boardCombo->clear();
    listCombo->clear();
    // Clearing the list box emits currentIndexChanged with -1, which runs onListSelected and turns
    // the board box on again.
    labelList->clear();
    // After the clearing: an emptied list box turns the board box back on.
    setBoardControlsEnabled(false);
}

bool TrelloAdapterDialog::openInBrowser(const QUrl& page)
{
    // Offered also when a browser was started: it may show nothing.
    unopenedLink = page;
    copyLinkButton->show();
    if (QDesktopServices::openUrl(page)) {
        return true;
    }
    showBrowserFailed();
    return false;
}

void TrelloAdapterDialog::onGetApiKey()
{
    // The key page carries no secret, but it goes through the same path so its link can be copied
    // too.
    openInBrowser(QUrl(QString::fromStdString(TrelloProvider::apiKeyPageUrl())));
}

void TrelloAdapterDialog::onGetToken()
{
    const std::string key = trimmed(apiKeyEdit);
    if (key.empty()) {
        NoticeBox::information(
            this, "API Key Required",
            "Please enter your Trello API Key first.\nClick 'Get Key' if you don't have one.");
        apiKeyEdit->setFocus();
        return;
    }
    // The token page's address carries the trimmed key, which is why it never goes into the status
    // line.
    if (!openInBrowser(authorizationUrl(key))) {
        NoticeBox::critical(this, "Error", "Failed to open web browser.");
        return;
    }
    NoticeBox::information(this, "Authorize Quorvex",
                           "A browser window has opened for you to authorize Quorvex.\n\n"
                           "1. Click 'Allow' in the browser.\n"
                           "2. Copy the token provided.\n"
                           "3. Paste it into the Token field below.");
    tokenEdit->setFocus();
    tokenEdit->selectAll();
}

void TrelloAdapterDialog::setBoardControlsEnabled(bool enabled)
{
    boardCombo->setEnabled(enabled);
    // For example, enabled with a board but no list: board, list and labels are on, Save stays
    // off; with enabled false everything is off.
    listCombo->setEnabled(enabled && !boardId.empty());
    labelList->setEnabled(enabled && !boardId.empty());
    saveButton->setEnabled(enabled && !boardId.empty() && !listId.empty());
}

void TrelloAdapterDialog::onTestConnection()
{
    // A second test while one is running is ignored.
    if (callRunning) {
        return;
    }
    const std::string key = trimmed(apiKeyEdit);
    const std::string token = trimmed(tokenEdit);
    if (key.empty() || token.empty()) {
        statusLabel->setText("Please enter both API key and token");
        statusLabel->setStyleSheet(palette::themed("color: @danger;"));
        return;
    }

    startBusy();
    // Turned off before callTrello turns the others off.
    QWidget* const test[] = {testConnectionButton};
    const QPointer<QWidget> focused = holdFocus(test);
    testConnectionButton->setEnabled(false);
    showNeutralStatus("Testing connection...");

    ProviderConfig config;
    config.providerType = "trello";
    config.credentials["api_key"] = key;
    config.credentials["token"] = token;
    // The provider is configured here on the GUI thread, before the worker call; later listings
    // reuse this configuration.
    provider->configure(config);
    const auto outcome = callTrello<Result<bool>>(
        [config](TrelloProvider& trello) { return trello.validateCredentials(config); });
    if (!outcome) {
        // No outcome means the dialog is done: the busy indicator and the button are left as they
        // are.
        return;
    }

    stopBusy();
    testConnectionButton->setEnabled(true);
    giveFocusBack(focused);

    if (outcome->isError()) {
        forgetBoardChoices();
        const Error& error = outcome->error();
        const QString text = QString::fromStdString(error.withDetails());
        // Redacts the key and token of this test, as the error detail may quote them.
        setStatus(withoutSecrets("✗ Connection failed: " + text, {key, token}), false);
        connectionTested = false;
        setBoardControlsEnabled(false);
        return;
    }
    setStatus("✓ Connection successful! Please configure board settings below.", true);
    connectionTested = true;
    // The tested pair is what onSave compares the fields against and what showFailure redacts
    // later.
    testedKey = key;
    testedToken = token;
    setBoardControlsEnabled(true);
    // Fills the board box straight away; the user's board choice then drives the rest.
    loadBoards();
}

bool TrelloAdapterDialog::fillFromListing(QComboBox* combo, const QString& failure,
                                          std::function<ListingResult(TrelloProvider&)> listing)
{
    // An empty optional means the dialog is done, which is reported as a failed listing without a
    // message.
    const auto items = callTrello<ListingResult>(std::move(listing));
    if (!items) {
        return false;
    }
    if (items->isError()) {
        showFailure(failure + QString::fromStdString(items->error().withDetails()));
        return false;
    }
    fillCombo(combo, items->value());
    // Turned on only after a successful fill; on failure the box stays off with the error shown.
    combo->setEnabled(true);
    return true;
}

void TrelloAdapterDialog::loadBoards()
{
    boardCombo->clear();
    // Clearing emits currentIndexChanged with -1, which onBoardSelected ignores.
    boardCombo->setEnabled(false);
    if (fillFromListing(boardCombo, "Failed to load boards: ", [](TrelloProvider& trello) {
            return trello.getBoards();
        })) {
        bringIntoView({boardCombo});
    }
}

void TrelloAdapterDialog::onBoardSelected(int index)
{
    // Negative indexes (an emptied box), items without data, and changes made while a request runs
    // are all ignored.
    if (index < 0 || callRunning || !boardCombo->itemData(index).isValid()) {
        return;
    }
    boardId = itemData(boardCombo, index);
    loadLists();
}

void TrelloAdapterDialog::loadLists()
{
    if (boardId.empty()) {
        return;
    }
    listCombo->clear();
    // Must come after clear(): clearing runs onListSelected(-1), which turns the list box back on
    // while a board is set.
    listCombo->setEnabled(false);
    labelList->clear();
    labelList->setEnabled(false);
    if (fillFromListing(listCombo,
                        "Failed to load lists: ", [board = boardId](TrelloProvider& trello) {
                            return trello.getLists(board);
                        })) {
        bringIntoView({listCombo});
        // Labels belong to the board, so they are loaded as soon as its lists are, without waiting
        // for a list choice.
        loadLabels();
    }
}

void TrelloAdapterDialog::onListSelected(int index)
{
    if (callRunning) {
        return;
    }
    const bool chosen = index >= 0;
    if (chosen && !listCombo->itemData(index).isValid()) {
        return;
    }
    // Index -1, from an emptied box, clears the list choice and turns Save off without loading
    // labels.
    listId = chosen ? itemData(listCombo, index) : std::string();
    boardCombo->setEnabled(true);
    listCombo->setEnabled(!boardId.empty());
    labelList->setEnabled(!boardId.empty());
    saveButton->setEnabled(!boardId.empty() && !listId.empty());
    if (chosen) {
        // Each choice of list reloads the board's labels, which drops any labels selected so far.
        loadLabels();
    }
}

void TrelloAdapterDialog::loadLabels()
{
    if (boardId.empty()) {
        return;
    }
    labelList->clear();
    const auto labels = callTrello<ListingResult>(
        [board = boardId](TrelloProvider& trello) { return trello.getLabels(board); });
    if (!labels) {
        return;
    }
    if (labels->isError()) {
        labelList->setEnabled(false);
        // A failed label listing is not reported: labels are optional, so the list just stays off.
        return;
    }
    for (const auto& [id, display] : labels->value()) {
        auto* item = new QListWidgetItem(QString::fromStdString(display), labelList);
        // The label id rides in Qt::UserRole; onSave and loadProfile read it back from there.
        item->setData(Qt::UserRole, QString::fromStdString(id));
    }
    labelList->setEnabled(true);
}

void TrelloAdapterDialog::onSave()
{
    if (callRunning) {
        return;
    }
    const std::string name = trimmed(profileNameEdit);
    const std::string key = trimmed(apiKeyEdit);
    const std::string token = trimmed(tokenEdit);
    const auto refuse = [this](const char* title, const char* text) {
        NoticeBox::warning(this, title, text);
    };
    if (name.empty()) {
        return refuse("Invalid Configuration", "Please enter a profile name.");
    }
    if (key.empty() || token.empty()) {
        return refuse("Invalid Configuration", "Please enter API key and token.");
    }
    // Boards and lists came from the tested credentials; other ones must be tested first.
    if (!connectionTested || key != testedKey || token != testedToken) {
        return refuse("Connection Not Tested", "Please test the connection before saving.");
    }
    // What is saved is what the boxes show: a new test reloads the boards without a choice.
    const bool shownChoice = !boardId.empty() && !listId.empty() &&
                             itemData(boardCombo, boardCombo->currentIndex()) == boardId &&
                             itemData(listCombo, listCombo->currentIndex()) == listId;
    if (!shownChoice) {
        return refuse("Invalid Configuration", "Please select a board and list.");
    }

    selectedLabelIds.clear();
    for (int row = 0; row < labelList->count(); ++row) {
        // Only the selected rows are collected, in list order.
        if (const QListWidgetItem* item = labelList->item(row); item->isSelected()) {
            selectedLabelIds.push_back(item->data(Qt::UserRole).toString().toStdString());
        }
    }

    ProfileConfig profile;
    profile.name = name;
    profile.providerType = "trello";
    profile.credentials = {
        {"api_key", key}, {"token", token}, {"board_id", boardId}, {"list_id", listId}};
    if (!selectedLabelIds.empty()) {
        std::string labels;
        for (const std::string& id : selectedLabelIds) {
            // Joins the ids with commas and no spaces, so ids "a" and "b" give "a,b", the form
            // loadProfile splits again.
            labels += (labels.empty() ? "" : ",") + id;
        }
        profile.settings["default_labels"] = labels;
    }
    emit profileSaved(profile);
    // The profile is emitted first, then the dialog closes; done() stops the listings.
    accept();
}

void TrelloAdapterDialog::loadProfile(const ProfileConfig& profile)
{
    if (profile.providerType != "trello") {
        return;
    }
    // Kept so the profile can be recognised under its old name when it is saved renamed.
    previousProfileName = profile.name;
    profileNameEdit->setText(QString::fromStdString(profile.name));

    const auto stored = [](const std::map<std::string, std::string>& values, const char* key) {
        const auto found = values.find(key);
        return found == values.end() ? std::string() : found->second;
    };
    const auto& credentials = profile.credentials;
    // Both fields are written when either credential exists, a missing one becoming empty.
    if (credentials.contains("api_key") || credentials.contains("token")) {
        apiKeyEdit->setText(QString::fromStdString(stored(credentials, "api_key")));
        tokenEdit->setText(QString::fromStdString(stored(credentials, "token")));
    }
    const std::string storedBoard = stored(credentials, "board_id");
    const std::string storedList = stored(credentials, "list_id");
    const QString storedLabels = QString::fromStdString(stored(profile.settings, "default_labels"));

    if (apiKeyEdit->text().isEmpty() || tokenEdit->text().isEmpty()) {
        return;
    }
    QPointer<TrelloAdapterDialog> alive(this);
    // Runs synchronously: when it returns, the test and the board listing have finished or the
    // dialog is done.
    onTestConnection();
    if (!alive || !connectionTested || storedBoard.empty()) {
        return;
    }
    const int board = boardCombo->findData(QString::fromStdString(storedBoard));
    if (board < 0) {
        return;
    }
    // Emits onBoardSelected, which loads the lists and labels before this call returns.
    boardCombo->setCurrentIndex(board);
    if (!alive || !listCombo->isEnabled() || storedList.empty()) {
        return;
    }
    if (const int list = listCombo->findData(QString::fromStdString(storedList)); list >= 0) {
        // Emits onListSelected, which loads the labels once more; an unknown stored list leaves
        // the list unchosen.
        listCombo->setCurrentIndex(list);
    }
    if (!alive || !labelList->isEnabled() || storedLabels.isEmpty()) {
        return;
    }
    // "a,b" gives the ids a and b; a stored id the board no longer has simply matches no row.
    const QStringList wanted = storedLabels.split(',');
    for (int row = 0; row < labelList->count(); ++row) {
        QListWidgetItem* item = labelList->item(row);
        if (wanted.contains(item->data(Qt::UserRole).toString())) {
            item->setSelected(true);
        }
    }
}

} // namespace quorvex::gui
