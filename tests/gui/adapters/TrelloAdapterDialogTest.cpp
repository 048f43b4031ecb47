#include "gui/adapters/TrelloAdapterDialog.h"
#include "app/Logging.h"
#include "config/ConfigManager.h"
#include "DialogDriver.h"
#include "FakeTracker.h"
#include "gui/adapters/SetupDialogs.h"
#include "gui/LoadingIndicator.h"
#include "providers/Endpoints.h"
#include "providers/trello/TrelloProvider.h"
#include "StreamCapture.h"
#include "TestBrowser.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>
#include <QUrlQuery>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

using namespace quorvex;
using namespace quorvex::gui;
using quorvex::test::BrokenBrowser;
using quorvex::test::button;
using quorvex::test::edit;
using quorvex::test::FakeTracker;
using quorvex::test::itemsOf;
using quorvex::test::TestBrowser;
using Defaults = quorvex::test::FakeDefaults;

namespace {

// Credentials and ids from the fake's defaults. The two ids written out here are the second list
// and a label named Bug on the first board, as the save and edit tests show by matching them to
// "Doing" and "Bug (orange)".
const QString goodKey = Defaults::trelloKey;
const QString goodToken = Defaults::trelloToken;
const QString readOnlyToken = Defaults::trelloReadOnlyToken;
const QString boardId = Defaults::trelloBoardId;
const QString sideBoardId = Defaults::trelloSecondBoardId;
const QString toDoListId = Defaults::trelloListId;
const QString doingListId = "5f0000000000000000000102";
const QString urgentLabelId = Defaults::trelloUrgentLabelId;
const QString bugLabelId = "5f0000000000000000000204";

// Status text after a good Test Connection. Many tests compare it exactly, so any change of
// wording in the dialog must be made here too.
const QString connected = "✓ Connection successful! Please configure board settings below.";
// Only the presence of these colours in the status label's style sheet is checked, which tells a
// failure (red) from a success (green).
const QString red = "#f38ba8";
const QString green = "#a6e3a1";

// The text of <pre id="...">, where the fake's pages show a new key or token, loaded as the
// browser would.
QString shownValue(const QUrl& page, const QString& id)
{
    // Loads the page with the program's own endpoint TLS configuration, as TestBrowser::authorize
    // does.
    QNetworkAccessManager manager;
    QNetworkRequest request(page);
    request.setSslConfiguration(endpoints::tlsConfiguration());
    // The reply is declared after the manager, so it is destroyed first. The unique_ptr deletes it
    // on every return, the timeout included.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // After ten seconds without an answer the helper gives an empty string, which then fails the
    // caller's comparison instead of hanging the run.
    if (!QTest::qWaitFor([&reply] { return reply->isFinished(); }, 10000)) {
        return {};
    }
    const QString html = QString::fromUtf8(reply->readAll());
    // The id is put into the pattern unescaped, so callers pass plain words such as "key" or
    // "token". For <pre id="key">abc</pre> the capture is "abc", and it stops at the first '<'.
    const auto match = QRegularExpression("<pre id=\"" + id + "\">([^<]*)</pre>").match(html);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Answers every message box the code under test opens, and remembers it.
class MessageBoxes : public QObject {
public:
    // One record per box answered, taken before the box is closed.
    struct Shown {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };

    MessageBoxes()
    {
        // The timer fires every 5 ms, and timers still run inside a modal box's own event loop, so
        // a box is seen while it is open. It is then closed with Ok, which lets the code that
        // opened it go on. Other modal widgets are ignored because the cast fails for them.
        connect(&timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown.push_back({box->windowTitle(), box->text(), box->icon()});
                box->done(QMessageBox::Ok);
            }
        });
        // The timer is a member, so answering stops when the instance goes out of scope. Tests
        // create one just before the action whose boxes they count.
        timer.start(5);
    }

    // Boxes in the order they appeared.
    std::vector<Shown> shown;

private:
    QTimer timer;
};

// The dialog's widgets, found as a user sees them.
struct Ui {
    // Each widget is found the way a user would recognise it. A changed placeholder or caption
    // leaves that pointer null. The two combo boxes are told apart only by their placeholders, and
    // the label list is the first QListWidget found. The Ui keeps a reference to the dialog, so it
    // must not be used after that dialog is replaced.
    explicit Ui(TrelloAdapterDialog& dialog) : dialog(dialog)
    {
        name = edit(&dialog, "Enter a name for this profile (e.g., 'Project A Trello')");
        key = edit(&dialog, "Enter your Trello API key");
        token = edit(&dialog, "Enter your Trello token");
        copyFrom = dialog.findChild<QComboBox*>("copyFromCombo");
        for (auto* combo : dialog.findChildren<QComboBox*>()) {
            if (combo->placeholderText() == "Select a board...") {
                board = combo;
            } else if (combo->placeholderText() == "Select a list...") {
                list = combo;
            }
        }
        labels = dialog.findChild<QListWidget*>();
        status = dialog.findChild<QLabel*>("statusLabel");
        spinner = dialog.findChild<LoadingIndicator*>();
        getKey = button(&dialog, "Get Key");
        login = button(&dialog, "Login");
        test = button(&dialog, "Test Connection");
        save = button(&dialog, "Save Adapter");
        cancel = button(&dialog, "Cancel");
    }

    // Only sets the texts. Nothing is clicked, but the fields' change signals still reach the
    // dialog.
    void type(const QString& keyText, const QString& tokenText) const
    {
        key->setText(keyText);
        token->setText(tokenText);
    }

    // Test Connection with the fake's key and token; it has run to its end when this returns.
    void connectAs(const QString& keyText = goodKey, const QString& tokenText = goodToken) const
    {
        // The click returns only after the whole test, and any listing it triggers, has run, so
        // callers check the outcome right away.
        type(keyText, tokenText);
        QTest::mouseClick(test, Qt::LeftButton);
    }

    // Connected, with the fake's first board and the given list chosen.
    void ready(int listIndex = 1) const
    {
        // The name is set first, so that only the board and the list stand between this state and
        // a save. The default list index 1 is "Doing" on the fake's first board. An index of -1
        // leaves no list chosen.
        name->setText("Team board");
        connectAs();
        // Choosing the board loads its lists and labels before this call returns, so the list can
        // be chosen on the next line.
        board->setCurrentIndex(0);
        list->setCurrentIndex(listIndex);
    }

    // Save even where its button is off, to show what it refuses.
    void saveBySlot() const { QMetaObject::invokeMethod(&dialog, "onSave", Qt::DirectConnection); }

    // Widgets that were not found stay null.
    TrelloAdapterDialog& dialog;
    QLineEdit* name = nullptr;
    QLineEdit* key = nullptr;
    QLineEdit* token = nullptr;
    QComboBox* copyFrom = nullptr;
    QComboBox* board = nullptr;
    QComboBox* list = nullptr;
    QListWidget* labels = nullptr;
    QLabel* status = nullptr;
    LoadingIndicator* spinner = nullptr;
    QPushButton* getKey = nullptr;
    QPushButton* login = nullptr;
    QPushButton* test = nullptr;
    QPushButton* save = nullptr;
    QPushButton* cancel = nullptr;
};

// Texts in row order, not in click order. Tests rely on this to show that labels are kept in list
// order. With selectedOnly set, only the selected rows are returned.
QStringList entries(const QListWidget* list, bool selectedOnly = false)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) {
        if (!selectedOnly || list->item(i)->isSelected()) {
            texts << list->item(i)->text();
        }
    }
    return texts;
}

void clickLabel(QListWidget* labels, const QString& text)
{
    // Clicks the item's centre in the viewport, so that the list's own selection mode decides
    // whether the click toggles. A failed QVERIFY ends this helper, and the failure is still
    // recorded for the test.
    const auto found = labels->findItems(text, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    QTest::mouseClick(labels->viewport(), Qt::LeftButton, {},
                      labels->visualItemRect(found.first()).center());
}

// A Trello profile with a key and a token only, and no board or list. It has the Trello type, so
// it appears in the dialog's copy-from list.
ProfileConfig trelloProfile(const std::string& name, const QString& key, const QString& token)
{
    ProfileConfig profile;
    profile.name = name;
    profile.providerType = "trello";
    profile.credentials = {{"api_key", key.toStdString()}, {"token", token.toStdString()}};
    return profile;
}

// Profile fields are std::string, so expected values are converted before they are compared.
std::string str(const QString& text)
{
    return text.toStdString();
}

} // namespace

// The slots run in the order they are declared, each between init and cleanup.
class TrelloAdapterDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsUntestedWithTrelloProfilesToCopy();
    void blankCredentialsSendNothing_data();
    void blankCredentialsSendNothing();
    void testFromTheKeyboardKeepsTheFocusAndTheScroll_data();
    void testFromTheKeyboardKeepsTheFocusAndTheScroll();
    void failedTestTurnsTheBoardControlsOff_data();
    void failedTestTurnsTheBoardControlsOff();
    void cascadeFromBoardToListAndLabels();
    void everyLabelAndOnlyOpenBoards();
    void longBoardNameEndsInAnEllipsis();
    void listingFailures_data();
    void listingFailures();
    void saveHandsOverTheProfile_data();
    void saveHandsOverTheProfile();
    void saveRefusals_data();
    void saveRefusals();
    void editedCredentialsSaveAfterANewTest();
    void copyFromAnotherProfile();
    void browserGivesKeyAndToken();
    void authorizationUrlCarriesTheKeyAsOneValue_data();
    void authorizationUrlCarriesTheKeyAsOneValue();
    void loginWithoutKeyOpensNothing();
    void withoutBrowser_data();
    void withoutBrowser();
    void editModeChoosesTheStoredBoard_data();
    void editModeChoosesTheStoredBoard();
    void editModeWithoutTest_data();
    void editModeWithoutTest();
    void dialogWaitsForARunningCall();
    void closeDuringACallEndsItsCascade_data();
    void closeDuringACallEndsItsCascade();
    void dialogDestroyedDuringACall();

private:
    // The fake is started once and reset before each test.
    FakeTracker fake;
    // The browser is built with the test object, so its http and https handlers catch every page
    // any dialog opens during the run. withoutBrowser takes the https handler away and sets it
    // back.
    TestBrowser browser;
    // Optional, so that init can build a fresh dialog and cleanup can destroy it. The edit-mode
    // test builds its own in place of the one from init.
    std::optional<TrelloAdapterDialog> dialog;
    // Profiles the current dialog emitted through profileSaved, cleared by init.
    std::vector<ProfileConfig> saved;
};

// The fake is started and its environment applied before any dialog exists.
void TrelloAdapterDialogTest::initTestCase()
{
    QVERIFY2(fake.start(), qPrintable(fake.errorString()));
    fake.applyEnvironment();
    auto& config = ConfigManager::instance();
    // These profiles live in the ConfigManager singleton for the whole run. The two Trello ones
    // differ in their token, so a copy shows which one was taken. The GitHub one is there so the
    // copy-from list can be seen to leave it out.
    QVERIFY(config.addProfile("Team Trello", trelloProfile("Team Trello", goodKey, goodToken)));
    QVERIFY(config.addProfile("Alpha", trelloProfile("Alpha", goodKey, readOnlyToken)));
    ProfileConfig github;
    github.name = "Hub";
    github.providerType = "github";
    github.credentials = {{"api_key", "not-a-trello-key"}};
    QVERIFY(config.addProfile("Hub", github));
}

// Clears the fake's state and recorded requests, so request counts in each test start at zero.
void TrelloAdapterDialogTest::init()
{
    fake.reset();
    browser.opened.clear();
    saved.clear();
    // emplace destroys any earlier dialog before it builds the new one.
    dialog.emplace();
    connect(&*dialog, &TrelloAdapterDialog::profileSaved, this,
            [this](const ProfileConfig& profile) { saved.push_back(profile); });
    dialog->show();
    // The window must be active for the focus and keyboard checks to work.
    QVERIFY(QTest::qWaitForWindowActive(&*dialog));
}

void TrelloAdapterDialogTest::cleanup()
{
    // Destroys the dialog, and with it the connection to saved.
    dialog.reset();
}

void TrelloAdapterDialogTest::startsUntestedWithTrelloProfilesToCopy()
{
    Ui ui(*dialog);
    QCOMPARE(dialog->windowTitle(), QString("Configure Trello Adapter"));
    QCOMPARE(dialog->size(), QSize(650, 750));
    QVERIFY(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(!dialog->isModal());
    QCOMPARE(ui.key->echoMode(), QLineEdit::Password);
    QCOMPARE(ui.token->echoMode(), QLineEdit::Password);
    QVERIFY(ui.save && ui.cancel && ui.getKey && ui.login);
    QVERIFY(dialog->findChild<QTextBrowser*>()->isHidden());

    // Trello profiles only, by name, the data their key; none is current.
    QCOMPARE(itemsOf(ui.copyFrom), QStringList({"None", "Alpha", "Team Trello"}));
    // Entries are sorted by name after "None", so "Team Trello" is at index 2. Its item data is
    // the profile name.
    QCOMPARE(ui.copyFrom->itemData(2).toString(), QString("Team Trello"));
    // Nothing is chosen at first, so no copy runs until the user picks an entry, even "None".
    QCOMPARE(ui.copyFrom->currentIndex(), -1);
    QCOMPARE(ui.copyFrom->currentText(), QString());

    // These stay off until a connection test succeeds and a board and a list are chosen.
    for (QWidget* off : std::initializer_list<QWidget*>{ui.board, ui.list, ui.labels, ui.save}) {
        QVERIFY(!off->isEnabled());
    }
    // MultiSelection is what makes a plain click toggle a label in the cascade test.
    QVERIFY(ui.labels->selectionMode() == QAbstractItemView::MultiSelection);
    QVERIFY(ui.spinner->isHidden());

    // Cancel hands nothing over.
    QTest::mouseClick(ui.cancel, Qt::LeftButton);
    // Cancel rejects the dialog and emits no profile.
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(!dialog->isVisible());
    QVERIFY(saved.empty());

    // The settings window opens this dialog for the type key "trello".
    const auto fromSeam = setupDialogs().create("trello", nullptr);
    // The factory builds this dialog class for the type key, which is how the settings window
    // reaches it.
    QVERIFY(qobject_cast<TrelloAdapterDialog*>(fromSeam.get()));
}

void TrelloAdapterDialogTest::blankCredentialsSendNothing_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("token");
    // Whitespace-only input counts as blank, so the key or token is trimmed before the check.
    QTest::newRow("key of spaces") << "   " << goodToken;
    QTest::newRow("no token") << goodKey << "";
    QTest::newRow("token of tabs") << goodKey << "\t\t";
}

void TrelloAdapterDialogTest::blankCredentialsSendNothing()
{
    QFETCH(QString, key);
    QFETCH(QString, token);
    Ui ui(*dialog);

    ui.connectAs(key, token);
    QCOMPARE(ui.status->text(), QString("Please enter both API key and token"));
    QVERIFY(ui.status->styleSheet().contains(red));
    // No request of any kind reached the fake.
    QVERIFY(fake.requests().isEmpty());
    QVERIFY(!ui.board->isEnabled());
}

void TrelloAdapterDialogTest::testFromTheKeyboardKeepsTheFocusAndTheScroll_data()
{
    QTest::addColumn<QString>("key");
    // One row lists boards and one row has its key refused by the fake, so both branches of the
    // scroll check run.
    QTest::newRow("succeeds") << goodKey;
    QTest::newRow("refused") << "ffffffffffffffffffffffffffffffff";
}

// Test Connection pressed from the keyboard: the fields stay where they were, unless boards were
// listed, which are then in view; the focus is back on the button once the test has run.
void TrelloAdapterDialogTest::testFromTheKeyboardKeepsTheFocusAndTheScroll()
{
    QFETCH(QString, key);
    Ui ui(*dialog);
    // Shown again and made active by hand, so that keyboard focus really lands on the button.
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(&*dialog));
    QApplication::setActiveWindow(&*dialog);
    ui.type(key, goodToken);
    ui.test->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ui.test));
    auto* area = dialog->findChild<QScrollArea*>();
    QVERIFY(area);
    // Scroll position before the test, to compare with afterwards.
    const int scrolled = area->verticalScrollBar()->value();

    // Space on the focused button clicks it, as a keyboard user would.
    QTest::keyClick(ui.test, Qt::Key_Space);
    QVERIFY(!fake.requests().isEmpty());
    // No boards means the test was refused, and then nothing may have scrolled. Otherwise the
    // whole board combo must lie inside the scroll area's viewport.
    if (ui.board->count() == 0) {
        QCOMPARE(area->verticalScrollBar()->value(), scrolled);
    } else {
        QVERIFY(area->viewport()->rect().contains(
            QRect(ui.board->mapTo(area->viewport(), QPoint(0, 0)), ui.board->size())));
    }
    // The button is off while the call runs, as dialogWaitsForARunningCall shows, and the focus
    // must still come back to it.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ui.test));
}

void TrelloAdapterDialogTest::failedTestTurnsTheBoardControlsOff_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("shown");

    // Trello's own words come last.
    const QString failed = "✗ Connection failed: Failed to validate Trello credentials (";
    // A status of 0 scripts nothing: the fake itself answers the unknown key with 401.
    QTest::newRow("unknown key") << "ffffffffffffffffffffffffffffffff" << 0 << QByteArray()
                                 << QString() << failed + "HTTP error: 401 (invalid key))";
    // The reply body is shown in parentheses after the HTTP status.
    QTest::newRow("server error") << goodKey << 500 << QByteArray("boom") << QString()
                                  << failed + "HTTP error: 500 (boom))";
    // A refusal that quotes what it was sent shows neither the key nor the token.
    QTest::newRow("answer quoting the secrets")
        << goodKey << 200
        << QByteArray("invalid token " + goodToken.toLatin1() + " for key " + goodKey.toLatin1())
        << QString() << failed + "Trello API error: invalid token [redacted] for key [redacted])";
    // A sign-in proxy's redirect with an empty list is no listing of the account's boards.
    QTest::newRow("301 with an empty list")
        << goodKey << 301 << QByteArray("[]")
        << "https://login.example.invalid/signin?token=" + goodToken
        << failed + "HTTP error: 301 (Redirect not followed: %1 sent it to "
                    "https://login.example.invalid))";
}

void TrelloAdapterDialogTest::failedTestTurnsTheBoardControlsOff()
{
    QFETCH(QString, key);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, location);
    QFETCH(QString, shown);
    Ui ui(*dialog);

    // A failure after a good test, with a board and a list already chosen.
    ui.ready();
    QVERIFY(ui.save->isEnabled());
    // answerNext scripts only the next boards request. Rows with status 0 rely on the fake's own
    // refusal.
    if (status) {
        fake.answerNext("GET", "^/1/members/me/boards$", status, body, {}, location);
    }
    ui.connectAs(key, goodToken);

    // %1 stands for the fake's base URL, which is known only at run time.
    QCOMPARE(ui.status->text(), QString(shown).replace("%1", fake.baseUrl()));
    QVERIFY(ui.status->styleSheet().contains(red));
    for (QWidget* off : std::initializer_list<QWidget*>{ui.board, ui.list, ui.labels, ui.save}) {
        QVERIFY(!off->isEnabled());
    }
    // What the earlier test listed does not stay on screen as if it were current.
    QVERIFY(itemsOf(ui.board).isEmpty());
    QVERIFY(itemsOf(ui.list).isEmpty());
    QCOMPARE(ui.labels->count(), 0);
    QVERIFY(ui.test->isEnabled());
    QVERIFY(ui.spinner->isHidden());
}

// A board name wider than its box ends in "..." inside the box, never cut mid-letter at its edge,
// and the whole name is the box's tooltip; a name that fits has none.
void TrelloAdapterDialogTest::longBoardNameEndsInAnEllipsis()
{
    // 120 capital Ms are far wider than the combo box, so the name is sure to overflow it.
    const QString longName = "Roadmap " + QString("M").repeated(120);
    // A third board, added before the test lists them.
    fake.addTrelloBoard("5f0000000000000000000b09", longName);
    Ui ui(*dialog);
    ui.connectAs();
    ui.board->setCurrentIndex(ui.board->findText(longName));
    QCOMPARE(ui.board->toolTip(), longName);

    // Capitals fill the upper half of the line: cut, one shows there at the text's right edge;
    // elided, only the dots of "..." (on the baseline) or nothing does.
    QStyleOptionComboBox option;
    option.initFrom(ui.board);
    option.subControls = QStyle::SC_All;
    // The rectangle where the current text is drawn, inside the frame and left of the arrow.
    const QRect field = ui.board->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                          QStyle::SC_ComboBoxEditField, ui.board);
    const QPixmap grabbed = ui.board->grab();
    const QImage image = grabbed.toImage();
    // Widget coordinates are multiplied by the device pixel ratio to find the matching pixel in
    // the grabbed image on high-DPI screens.
    const qreal ratio = grabbed.devicePixelRatio();
    const int capHeight = ui.board->fontMetrics().capHeight();
    const int middle = field.center().y();
    // The field's top-right corner lies above any glyph, so it gives the background colour.
    const QColor background = image.pixelColor(field.topRight() * ratio);
    int inked = 0;
    // A column three pixels wide at the field's right edge, from just under the top of the
    // capitals down to the middle. With a cap height of 10 and a middle of 20, that is rows 16 to
    // 20. Dots on the baseline fall below this band.
    for (int x = field.right() - 2; x <= field.right(); ++x) {
        for (int y = middle - capHeight / 2 + 1; y <= middle; ++y) {
            const QColor seen = image.pixelColor(QPoint(x, y) * ratio);
            // A summed RGB difference above 60 counts as ink, which ignores slight shading near
            // the text.
            if (std::abs(seen.red() - background.red()) +
                    std::abs(seen.green() - background.green()) +
                    std::abs(seen.blue() - background.blue()) >
                60) {
                ++inked;
            }
        }
    }
    // No ink at the edge means that the text ends in an ellipsis, or stops short of the edge,
    // instead of being cut.
    QCOMPARE(inked, 0);

    // A name that fits clears the tooltip left by the long one.
    ui.board->setCurrentIndex(ui.board->findText("Side Project"));
    QCOMPARE(ui.board->toolTip(), QString());
}

void TrelloAdapterDialogTest::cascadeFromBoardToListAndLabels()
{
    Ui ui(*dialog);
    // Surrounding spaces and a trailing newline, which the last checks show were trimmed before
    // the values were sent.
    ui.connectAs(" " + goodKey + " ", goodToken + "\n");

    QCOMPARE(ui.status->text(), connected);
    QVERIFY(ui.status->styleSheet().contains(green));
    QCOMPARE(itemsOf(ui.board), QStringList({"Quorvex Board", "Side Project"}));
    // Item data holds each board's id, in the fake's order.
    QCOMPARE(ui.board->itemData(1).toString(), sideBoardId);
    // No board is picked for the user, so the lists are not loaded until the user picks one.
    QCOMPARE(ui.board->currentIndex(), -1);
    QVERIFY(ui.board->isEnabled());
    QVERIFY(!ui.list->isEnabled());
    QVERIFY(!ui.save->isEnabled());

    ui.board->setCurrentIndex(0);
    QCOMPARE(itemsOf(ui.list), QStringList({"To Do", "Doing", "Done"}));
    QCOMPARE(ui.list->itemData(0).toString(), toDoListId);
    QCOMPARE(ui.list->currentIndex(), -1);
    QVERIFY(ui.list->isEnabled());
    // The unnamed label is left out; a colour shows in parentheses.
    QCOMPARE(entries(ui.labels), QStringList({"Urgent (red)", "Later", "Bug (orange)"}));
    QVERIFY(ui.labels->isEnabled());
    QVERIFY(!ui.save->isEnabled());

    // A click toggles a label, without a modifier key.
    clickLabel(ui.labels, "Bug (orange)");
    clickLabel(ui.labels, "Urgent (red)");
    QCOMPARE(entries(ui.labels, true), QStringList({"Urgent (red)", "Bug (orange)"}));
    clickLabel(ui.labels, "Urgent (red)");
    QCOMPARE(entries(ui.labels, true), QStringList({"Bug (orange)"}));

    // Choosing the list reloads the labels and drops that choice.
    ui.list->setCurrentIndex(1);
    QVERIFY(ui.save->isEnabled());
    QCOMPARE(entries(ui.labels).size(), 3);
    QVERIFY(entries(ui.labels, true).isEmpty());

    // Another board: its lists and labels, and no list chosen.
    ui.board->setCurrentIndex(1);
    QCOMPARE(itemsOf(ui.list), QStringList({"Inbox"}));
    QCOMPARE(ui.list->currentIndex(), -1);
    QVERIFY(!ui.save->isEnabled());
    QVERIFY(entries(ui.labels).isEmpty());
    QVERIFY(ui.labels->isEnabled());

    // Every listing went with the trimmed key and token.
    const auto lists = fake.requests("GET", "^/1/boards/" + sideBoardId + "/lists$");
    QCOMPARE(lists.size(), 1);
    QCOMPARE(lists[0].queryValue("key"), goodKey);
    QCOMPARE(lists[0].queryValue("token"), goodToken);
    // Three label loads: choosing the first board, choosing the list, which reloads them, and
    // choosing the side board.
    QCOMPARE(fake.requests("GET", "/labels$").size(), 3);
}

// More labels than Trello's default page of 50; an archived board takes no cards.
void TrelloAdapterDialogTest::everyLabelAndOnlyOpenBoards()
{
    QJsonArray labels;
    // Ids end in i as two hex digits, so i = 61 gives "…093d". Names run from "Label 1" to "Label
    // 61".
    for (int i = 1; i <= 61; ++i) {
        labels.append(
            QJsonObject{{"id", QString("5f00000000000000000009%1").arg(i, 2, 16, QChar('0'))},
                        {"name", QString("Label %1").arg(i)},
                        {"color", "blue"}});
    }
    // The seed gives the default board 61 more labels and adds a closed board named "Old archive".
    fake.seed(QJsonObject{
        {"trello",
         QJsonObject{{"boards", QJsonArray{QJsonObject{{"id", boardId}, {"labels", labels}},
                                           QJsonObject{{"id", "5f0000000000000000000b0a"},
                                                       {"name", "Old archive"},
                                                       {"closed", true}}}}}}});
    Ui ui(*dialog);
    ui.connectAs();
    // The closed board is not offered.
    QCOMPARE(itemsOf(ui.board), QStringList({"Quorvex Board", "Side Project"}));

    ui.board->setCurrentIndex(0);
    // The three labels shown before, plus the 61 seeded, so the listing went past a single page of
    // 50.
    QCOMPARE(entries(ui.labels).size(), 3 + 61);
    QCOMPARE(entries(ui.labels).last(), QString("Label 61 (blue)"));
    // The last label can be selected, not merely listed.
    clickLabel(ui.labels, "Label 61 (blue)");
    QCOMPARE(entries(ui.labels, true), QStringList({"Label 61 (blue)"}));
}

void TrelloAdapterDialogTest::listingFailures_data()
{
    QTest::addColumn<QString>("listing");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");

    QTest::newRow("boards") << "boards" << 500 << QByteArray("boom")
                            << "Failed to load boards: HTTP error: 500 (boom)";
    QTest::newRow("boards, quoting the token")
        << "boards" << 200 << QByteArray("invalid token " + goodToken.toLatin1())
        << "Failed to load boards: Trello API error: invalid token [redacted]";
    QTest::newRow("lists") << "lists" << 404 << QByteArray("The requested resource was not found.")
                           << "Failed to load lists: HTTP error: 404 (The requested resource was "
                              "not found.)";
    // Labels are optional: their failure says nothing and only leaves the list off.
    QTest::newRow("labels") << "labels" << 500 << QByteArray() << connected;
}

void TrelloAdapterDialogTest::listingFailures()
{
    QFETCH(QString, listing);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    Ui ui(*dialog);

    // Test Connection sends a probe for the boards and then the board listing, both on the same
    // path. The probe is held, a 20 ms timer waits until it is recorded, and then clearFailures
    // lets it through and failNext scripts the failure for the listing that follows.
    if (listing == "boards") {
        // The probe asks for the same boards: it is held until it has arrived, then answered,
        // and the failure is set up for the listing after it.
        fake.holdNext("GET", "^/1/members/me/boards$", 60000);
        QTimer probeArrived;
        probeArrived.setInterval(20);
        connect(&probeArrived, &QTimer::timeout, this, [&] {
            if (fake.requests("GET", "^/1/members/me/boards$").isEmpty()) {
                return;
            }
            probeArrived.stop();
            fake.clearFailures();
            fake.failNext("GET", "^/1/members/me/boards$", FakeTracker::FailKind::Status, status,
                          body);
        });
        probeArrived.start();
        ui.connectAs();
        // The failed listing leaves the board combo empty and off.
        QCOMPARE(ui.board->count(), 0);
        QVERIFY(!ui.board->isEnabled());
    } else {
        // A full good test first. The failure is then scripted for the lists or labels request
        // that choosing the board sends.
        ui.connectAs();
        fake.failNext("GET", "/" + listing + "$", FakeTracker::FailKind::Status, status, body);
        ui.board->setCurrentIndex(0);
        QVERIFY(!ui.labels->isEnabled());
        // The list combo stays usable only when the labels alone failed.
        QCOMPARE(ui.list->isEnabled(), listing == "labels");
    }
    QCOMPARE(ui.status->text(), shown);
    // Success colour for the labels row, failure colour for the others.
    QVERIFY(ui.status->styleSheet().contains(shown == connected ? green : red));
    QVERIFY(ui.test->isEnabled());
    QVERIFY(!ui.save->isEnabled());
}

void TrelloAdapterDialogTest::saveHandsOverTheProfile_data()
{
    QTest::addColumn<QStringList>("clicked");
    QTest::addColumn<QString>("defaultLabels");
    QTest::newRow("no label") << QStringList() << QString();
    // Clicked Bug first, but saved as Urgent then Bug, because saved labels follow list order.
    QTest::newRow("two labels, in list order")
        << QStringList({"Bug (orange)", "Urgent (red)"}) << urgentLabelId + "," + bugLabelId;
}

void TrelloAdapterDialogTest::saveHandsOverTheProfile()
{
    QFETCH(QStringList, clicked);
    QFETCH(QString, defaultLabels);
    Ui ui(*dialog);

    ui.ready();
    // Padding on the name and the key after the test. Trimmed, the key still matches the one
    // tested, so the save goes through with trimmed values.
    ui.name->setText("  Team board ");
    ui.key->setText(goodKey + "  ");
    for (const QString& label : clicked) {
        clickLabel(ui.labels, label);
    }
    QTest::mouseClick(ui.save, Qt::LeftButton);

    QCOMPARE(saved.size(), std::size_t(1));
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    const ProfileConfig& profile = saved.front();
    QCOMPARE(profile.name, std::string("Team board"));
    QCOMPARE(profile.providerType, std::string("trello"));
    // Board and list go into the credentials next to the key and token. Settings hold
    // default_labels only when a label is chosen.
    const StringMap credentials = {{"api_key", str(goodKey)},
                                   {"board_id", str(boardId)},
                                   {"list_id", str(doingListId)},
                                   {"token", str(goodToken)}};
    QVERIFY(profile.credentials == credentials);
    if (defaultLabels.isEmpty()) {
        QVERIFY(profile.settings.empty());
    } else {
        QVERIFY(profile.settings == StringMap({{"default_labels", str(defaultLabels)}}));
    }

    // The profile files a card in the chosen list with the chosen labels.
    TrelloProvider provider;
    provider.configure(profile.toProviderConfig());
    IssueRequest request;
    request.description = "Filed with the saved profile";
    const auto url = provider.createIssue(request);
    QVERIFY2(url.isSuccess(), url.isError() ? url.error().message.c_str() : "");
    const QJsonObject state = fake.state();
    // init reset the fake, so the first card is the one just filed.
    const QJsonObject card =
        state.value("trello").toObject().value("cards").toArray().at(0).toObject();
    QCOMPARE(card["idList"].toString(), doingListId);
    QStringList labelIds;
    for (const auto id : card["idLabels"].toArray()) {
        labelIds << id.toString();
    }
    QCOMPARE(labelIds.join(','), defaultLabels);
}

void TrelloAdapterDialogTest::saveRefusals_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    const QString invalid = "Invalid Configuration";
    const QString untested = "Connection Not Tested";
    const QString testFirst = "Please test the connection before saving.";
    QTest::newRow("no name") << "no name" << invalid << "Please enter a profile name.";
    QTest::newRow("no token") << "no token" << invalid << "Please enter API key and token.";
    QTest::newRow("never tested") << "never tested" << untested << testFirst;
    QTest::newRow("no list") << "no list" << invalid << "Please select a board and list.";
    QTest::newRow("key edited after the test") << "key edited" << untested << testFirst;
    QTest::newRow("token edited after the test") << "token edited" << untested << testFirst;
    // A new test reloads the boards with none shown: the earlier choice is not saved unseen.
    QTest::newRow("tested again") << "tested again" << invalid << "Please select a board and list.";
}

void TrelloAdapterDialogTest::saveRefusals()
{
    QFETCH(QString, situation);
    QFETCH(QString, title);
    QFETCH(QString, text);
    Ui ui(*dialog);

    // Each situation builds a different state before the save. "no list" keeps the test and the
    // board but leaves the list unset.
    if (situation == "no token") {
        ui.name->setText("Team board");
        ui.type(goodKey, "  ");
    } else if (situation == "never tested") {
        ui.name->setText("Team board");
        ui.type(goodKey, goodToken);
    } else if (situation == "no list") {
        ui.ready(-1);
    } else {
        ui.ready();
        if (situation == "no name") {
            ui.name->setText(" ");
        } else if (situation == "key edited") {
            // Changes the last character of the key to '0' after the test has passed.
            ui.key->setText(goodKey.chopped(1) + "0");
        } else if (situation == "token edited") {
            ui.token->setText(readOnlyToken);
        } else if (situation == "tested again") {
            // A second test reloads the boards with none chosen, so the earlier choice is gone.
            QTest::mouseClick(ui.test, Qt::LeftButton);
            QCOMPARE(ui.status->text(), connected);
        }
    }

    // Created just before the save, so only its box is counted.
    MessageBoxes boxes;
    // Through the slot, because Save is off in most of these states.
    ui.saveBySlot();
    QCOMPARE(boxes.shown.size(), std::size_t(1));
    QCOMPARE(boxes.shown[0].title, title);
    QCOMPARE(boxes.shown[0].text, text);
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Warning);
    QVERIFY(saved.empty());
    QVERIFY(dialog->isVisible());
    // A result of 0 means neither accepted nor rejected, so the dialog is still open.
    QCOMPARE(dialog->result(), 0);
}

void TrelloAdapterDialogTest::editedCredentialsSaveAfterANewTest()
{
    Ui ui(*dialog);
    ui.ready();
    // Spaces around the tested values are no edit: what is saved is trimmed.
    ui.token->setText(" " + goodToken + " ");
    ui.saveBySlot();
    QCOMPARE(saved.size(), std::size_t(1));
    saved.clear();

    // init replaces the dialog and resets the fake. The first Ui now refers to a destroyed dialog
    // and is not used again.
    init();
    Ui again(*dialog);
    again.ready();
    // A real change of token needs a new test and a new choice. List index 0 is "To Do", which the
    // saved list_id confirms.
    again.token->setText(readOnlyToken);
    QTest::mouseClick(again.test, Qt::LeftButton);
    QCOMPARE(again.status->text(), connected);
    again.board->setCurrentIndex(0);
    again.list->setCurrentIndex(0);
    again.saveBySlot();
    QCOMPARE(saved.size(), std::size_t(1));
    QCOMPARE(saved.front().credentials.at("token"), str(readOnlyToken));
    QCOMPARE(saved.front().credentials.at("list_id"), str(toDoListId));
}

void TrelloAdapterDialogTest::copyFromAnotherProfile()
{
    Ui ui(*dialog);
    // "None" copies nothing.
    ui.copyFrom->setCurrentIndex(0);
    QVERIFY(ui.key->text().isEmpty());
    QVERIFY(ui.status->text().isEmpty());

    ui.ready();
    // Alpha has the same key but the read-only token. Copying it drops the earlier listing and all
    // choices.
    ui.copyFrom->setCurrentIndex(ui.copyFrom->findText("Alpha"));
    QCOMPARE(ui.key->text(), goodKey);
    QCOMPARE(ui.token->text(), readOnlyToken);
    QCOMPARE(ui.status->text(), QString("Credentials copied. Please test connection."));
    QVERIFY(ui.status->styleSheet().contains(red));
    QCOMPARE(ui.board->count(), 0);
    QCOMPARE(ui.list->count(), 0);
    QCOMPARE(ui.labels->count(), 0);
    for (QWidget* off : std::initializer_list<QWidget*>{ui.board, ui.list, ui.labels, ui.save}) {
        QVERIFY(!off->isEnabled());
    }
    // Two boards requests, the probe and the listing from ready's one test. Copying sends none.
    QVERIFY(fake.requests("GET", "^/1/members/me/boards$").size() == 2);

    MessageBoxes boxes;
    // The copied credentials count as untested until Test Connection runs again.
    ui.saveBySlot();
    QCOMPARE(boxes.shown.size(), std::size_t(1));
    QCOMPARE(boxes.shown[0].title, QString("Connection Not Tested"));

    QTest::mouseClick(ui.test, Qt::LeftButton);
    QCOMPARE(ui.status->text(), connected);
}

void TrelloAdapterDialogTest::browserGivesKeyAndToken()
{
    Ui ui(*dialog);
    // Get Key opens the fake's /app-key page. TestBrowser records it instead of launching
    // anything.
    QTest::mouseClick(ui.getKey, Qt::LeftButton);
    QCOMPARE(browser.opened.size(), 1);
    QCOMPARE(browser.opened[0], QUrl(fake.baseUrl() + "/app-key"));
    // Reads the key from the page as a user would copy it.
    const QString key = shownValue(browser.opened[0], "key");
    QCOMPARE(key, goodKey);
    ui.key->setText(key);

    ui.token->setText("an old token");
    MessageBoxes boxes;
    // Login opens the authorization page and explains the next steps in a box, which MessageBoxes
    // answers.
    QTest::mouseClick(ui.login, Qt::LeftButton);
    QCOMPARE(boxes.shown.size(), std::size_t(1));
    QCOMPARE(boxes.shown[0].title, QString("Authorize Quorvex"));
    QCOMPARE(boxes.shown[0].text,
             QString("A browser window has opened for you to authorize Quorvex.\n\n"
                     "1. Click 'Allow' in the browser.\n2. Copy the token provided.\n"
                     "3. Paste it into the Token field below."));
    QCOMPARE(browser.opened.size(), 2);
    const QUrl authorize = browser.opened[1];
    QCOMPARE(authorize.adjusted(QUrl::RemoveQuery), QUrl(fake.baseUrl() + "/1/authorize"));
    // The query must hold these five items in this exact order.
    QCOMPARE(QUrlQuery(authorize).queryItems(QUrl::FullyDecoded),
             (QList<QPair<QString, QString>>{{"expiration", "never"},
                                             {"name", "Quorvex"},
                                             {"scope", "read,write"},
                                             {"response_type", "token"},
                                             {"key", goodKey}}));

    // The old token is selected, so the paste replaces it.
    QCOMPARE(dialog->focusWidget(), ui.token);
    // The old token is selected, so insert replaces it.
    QCOMPARE(ui.token->selectedText(), QString("an old token"));
    const QString token = shownValue(authorize, "token");
    // The fake's page shows a token of 64 characters.
    QCOMPARE(token.size(), 64);
    ui.token->insert(token);
    QCOMPARE(ui.token->text(), token);

    QTest::mouseClick(ui.test, Qt::LeftButton);
    QCOMPARE(ui.status->text(), connected);
    QCOMPARE(itemsOf(ui.board).size(), 2);
}

void TrelloAdapterDialogTest::authorizationUrlCarriesTheKeyAsOneValue_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("value");

    // The typed key is trimmed before it is put into the address.
    QTest::newRow("spaces around") << "  " + goodKey + "\t" << goodKey << goodKey;
    // Every delimiter is percent-encoded, and é becomes its two UTF-8 bytes, so '&', '=', '+', '#'
    // and '/' cannot split the key or add parameters.
    QTest::newRow("delimiters and non-ASCII") << "a b&scope=admin+é#x/y%"
                                              << "a%20b%26scope%3Dadmin%2B%C3%A9%23x%2Fy%25"
                                              << "a b&scope=admin+é#x/y%";
}

void TrelloAdapterDialogTest::authorizationUrlCarriesTheKeyAsOneValue()
{
    QFETCH(QString, typed);
    QFETCH(QString, encoded);
    QFETCH(QString, value);
    Ui ui(*dialog);

    ui.key->setText(typed);
    MessageBoxes boxes;
    QTest::mouseClick(ui.login, Qt::LeftButton);
    QCOMPARE(browser.opened.size(), 1);
    const QUrl url = browser.opened[0];
    // The whole encoded query, compared character by character.
    QCOMPARE(url.query(QUrl::FullyEncoded),
             "expiration=never&name=Quorvex&scope=read,write&response_type=token&key=" + encoded);
    const QUrlQuery query(url);
    // Still five items, so the '&' in the key did not start a sixth.
    QCOMPARE(query.queryItems().size(), 5);
    QCOMPARE(query.queryItemValue("key", QUrl::FullyDecoded), value);
    QCOMPARE(query.queryItemValue("scope", QUrl::FullyDecoded), QString("read,write"));
    // The '#' in the key did not start a fragment.
    QVERIFY(url.fragment().isNull());
}

void TrelloAdapterDialogTest::loginWithoutKeyOpensNothing()
{
    Ui ui(*dialog);
    ui.key->setText("   ");
    // The focus starts on the token, so moving it back to the key field is seen.
    ui.token->setFocus();
    MessageBoxes boxes;
    QTest::mouseClick(ui.login, Qt::LeftButton);

    QCOMPARE(boxes.shown.size(), std::size_t(1));
    QCOMPARE(boxes.shown[0].title, QString("API Key Required"));
    QCOMPARE(boxes.shown[0].text, QString("Please enter your Trello API Key first.\n"
                                          "Click 'Get Key' if you don't have one."));
    // An information box, not a warning.
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Information);
    QVERIFY(browser.opened.isEmpty());
    QCOMPARE(dialog->focusWidget(), ui.key);
}

void TrelloAdapterDialogTest::withoutBrowser_data()
{
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("errorBox");
    QTest::addColumn<bool>("openerFails"); // false: the platform has no opener at all
    // The expected address of the Login row carries the key unencoded.
    const QString authorize = "/1/authorize?expiration=never&name=Quorvex&scope=read,write"
                              "&response_type=token&key=" +
                              goodKey;
    QTest::newRow("Get Key") << "Get Key"
                             << "/app-key" << false << false;
    // With no opener at all, Login also shows an error box.
    QTest::newRow("Login") << "Login" << authorize << true << false;
    // The opener starts, so the dialog goes on as if a browser had opened, until it fails.
    QTest::newRow("Get Key, the opener exits with an error") << "Get Key"
                                                             << "/app-key" << false << true;
    // A failing opener starts, so Login shows its usual box and no error box.
    QTest::newRow("Login, the opener exits with an error") << "Login" << authorize << false << true;
}

void TrelloAdapterDialogTest::withoutBrowser()
{
    QFETCH(QString, pressed);
    QFETCH(QString, link);
    QFETCH(bool, errorBox);
    QFETCH(bool, openerFails);
    Ui ui(*dialog);
    ui.key->setText(goodKey);
    // Cleared, so that the later clipboard check reads only what Copy Link put there.
    QGuiApplication::clipboard()->clear();

    // Without TestBrowser's https handler, the dialog's request to open a page reaches the
    // platform or, in the rows with a broken browser, the program's own opener. The handler is set
    // back after the block.
    QDesktopServices::unsetUrlHandler("https");
    MessageBoxes boxes;
    std::string logged;
    {
        // Built only for the rows where the opener fails, and destroyed at the end of the block,
        // which also removes the handlers it installed.
        std::optional<BrokenBrowser> broken;
        if (openerFails) {
            broken.emplace();
        }
        // The platform or the opener says why it opened nothing, through the program's own log
        // handler or on the program's error output.
        StreamCapture err(stderr);
        // Routes Qt's messages through the program's log handler while stderr is captured, then
        // puts the test's handler back.
        const QtMessageHandler testHandler = qInstallMessageHandler(messageHandler);
        QTest::mouseClick(button(&*dialog, pressed), Qt::LeftButton);
        // The status line says so and offers the link, which it does not show.
        QTRY_COMPARE(
            ui.status->text(),
            QString("Could not open a web browser. Copy Link puts the address on the clipboard."));
        qInstallMessageHandler(testHandler);
        logged = err.text();
    }
    // TestBrowser takes https pages again before the remaining checks.
    QDesktopServices::setUrlHandler("https", &browser, "openUrl");
    // The captured output names xdg-open when the opener failed, and openUrl otherwise.
    QVERIFY2(QString::fromStdString(logged).contains(openerFails ? "xdg-open" : "openUrl"),
             logged.c_str());
    // Neither the log nor the error output may contain the key, even though the authorization
    // address carries it.
    QVERIFY2(logged.find(str(goodKey)) == std::string::npos, logged.c_str());

    // When the opener starts but fails, Login has already shown its authorize box.
    if (openerFails && pressed == "Login") {
        // Started, the opener looked like a browser that opened.
        QCOMPARE(boxes.shown.size(), std::size_t(1));
        QCOMPARE(boxes.shown[0].title, QString("Authorize Quorvex"));
    } else {
        QCOMPARE(boxes.shown.size(), std::size_t(errorBox ? 1 : 0));
    }
    if (errorBox) {
        QCOMPARE(boxes.shown[0].title, QString("Error"));
        QCOMPARE(boxes.shown[0].text, QString("Failed to open web browser."));
        QCOMPARE(boxes.shown[0].icon, QMessageBox::Critical);
    }
    QVERIFY(ui.status->styleSheet().contains(red));
    QPushButton* copy = button(&*dialog, "Copy Link");
    QVERIFY(copy->isVisible());
    // Copy Link puts the full address on the clipboard, made of the fake's base and the path of
    // the row.
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), fake.baseUrl() + link);
    QCOMPARE(ui.status->text(), QString("Link copied. Open it in your browser."));

    // A browser that opens may still show nothing: the offer stays, for the page it was given.
    QTest::mouseClick(ui.getKey, Qt::LeftButton);
    QVERIFY(copy->isVisible());
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(QUrl(QGuiApplication::clipboard()->text()), browser.opened.last());
}

void TrelloAdapterDialogTest::editModeChoosesTheStoredBoard_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("labels");
    QTest::addColumn<QString>("shownBoard");
    QTest::addColumn<QString>("shownList");
    QTest::addColumn<QStringList>("shownLabels");
    QTest::addColumn<bool>("canSave");

    // Ids the fake does not know.
    const QString goneBoard = "5f00000000000000000000ff";
    const QString goneList = "5f00000000000000000001ff";
    const QString goneLabel = "5f00000000000000000002ff";
    // Labels stored as Bug, Urgent come back selected in list order.
    QTest::newRow("all there") << goodToken << boardId << doingListId
                               << bugLabelId + "," + urgentLabelId << "Quorvex Board"
                               << "Doing" << QStringList({"Urgent (red)", "Bug (orange)"}) << true;
    QTest::newRow("board gone") << goodToken << goneBoard << doingListId << urgentLabelId << ""
                                << "" << QStringList() << false;
    QTest::newRow("list gone") << goodToken << boardId << goneList << urgentLabelId
                               << "Quorvex Board"
                               << "" << QStringList({"Urgent (red)"}) << false;
    // An unknown label id is dropped and the known one kept, so Save stays possible.
    QTest::newRow("a label gone") << goodToken << boardId << toDoListId
                                  << goneLabel + "," + bugLabelId << "Quorvex Board"
                                  << "To Do" << QStringList({"Bug (orange)"}) << true;
    // A token the fake refuses: nothing is listed, so nothing can be chosen or saved.
    QTest::newRow("token revoked") << QString(64, 'e') << boardId << doingListId << QString() << ""
                                   << "" << QStringList() << false;
}

void TrelloAdapterDialogTest::editModeChoosesTheStoredBoard()
{
    QFETCH(QString, token);
    QFETCH(QString, board);
    QFETCH(QString, list);
    QFETCH(QString, labels);
    QFETCH(QString, shownBoard);
    QFETCH(QString, shownList);
    QFETCH(QStringList, shownLabels);
    QFETCH(bool, canSave);

    ProfileConfig stored = trelloProfile("Team Trello", goodKey, token);
    stored.credentials["board_id"] = str(board);
    stored.credentials["list_id"] = str(list);
    if (!labels.isEmpty()) {
        stored.settings["default_labels"] = str(labels);
    }
    // A fresh dialog that is never shown, in place of the one init built.
    dialog.emplace();
    connect(&*dialog, &TrelloAdapterDialog::profileSaved, this,
            [this](const ProfileConfig& profile) { saved.push_back(profile); });
    // As the settings window does it, before the dialog is shown.
    dialog->loadProfile(stored);
    dialog->setProfileName(stored.name);
    Ui ui(*dialog);

    // The name the profile was loaded under is kept apart from the editable name field.
    QCOMPARE(dialog->previousProfileName, std::string("Team Trello"));
    QCOMPARE(ui.name->text(), QString("Team Trello"));
    QCOMPARE(ui.board->currentText(), shownBoard);
    QCOMPARE(ui.list->currentText(), shownList);
    QCOMPARE(entries(ui.labels, true), shownLabels);
    QCOMPARE(ui.save->isEnabled(), canSave);
    // Without a board, the list stays off.
    if (shownBoard.isEmpty()) {
        QVERIFY(!ui.list->isEnabled());
    }
    if (!canSave) {
        // When Save is off there is nothing more to check.
        return;
    }

    // Saving unchanged hands the stored choice back under the same name.
    ui.saveBySlot();
    QCOMPARE(saved.size(), std::size_t(1));
    QCOMPARE(saved.front().name, stored.name);
    QCOMPARE(saved.front().credentials.at("board_id"), str(board));
    QCOMPARE(saved.front().credentials.at("list_id"), str(list));
    QStringList ids;
    // Maps each shown label back to its id. Only Urgent and Bug appear in the rows.
    for (const QString& label : shownLabels) {
        ids << (label.startsWith("Urgent") ? urgentLabelId : bugLabelId);
    }
    QCOMPARE(QString::fromStdString(saved.front().settings.at("default_labels")), ids.join(','));
}

void TrelloAdapterDialogTest::editModeWithoutTest_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("shownKey");
    // A Trello profile without a token fills the name and the key but runs no test.
    QTest::newRow("no token stored") << "trello" << false << "Half done" << goodKey;
    // Another provider's profile fills nothing, and leaves the previous name empty.
    QTest::newRow("another provider's profile") << "github" << true << ""
                                                << "";
}

void TrelloAdapterDialogTest::editModeWithoutTest()
{
    QFETCH(QString, type);
    QFETCH(bool, withToken);
    QFETCH(QString, shownName);
    QFETCH(QString, shownKey);

    ProfileConfig stored = trelloProfile("Half done", goodKey, goodToken);
    stored.providerType = str(type);
    if (!withToken) {
        stored.credentials.erase("token");
    }
    dialog->loadProfile(stored);
    Ui ui(*dialog);

    QCOMPARE(ui.name->text(), shownName);
    QCOMPARE(ui.key->text(), shownKey);
    QVERIFY(ui.token->text().isEmpty());
    QCOMPARE(dialog->previousProfileName, str(shownName));
    // No test went out, so neither a request nor a status appears.
    QVERIFY(fake.requests().isEmpty());
    QVERIFY(ui.status->text().isEmpty());
    QVERIFY(!ui.board->isEnabled());
}

void TrelloAdapterDialogTest::dialogWaitsForARunningCall()
{
    Ui ui(*dialog);
    ui.name->setText("Team board");
    ui.type(goodKey, goodToken);
    // The probe is held for up to 60 seconds, so the dialog is still inside its call when the
    // timer fires.
    fake.holdNext("GET", "^/1/members/me/boards$", 60000);

    // While the probe is held: the window paints (the spinner turns) and nothing can start
    // another request or change this one.
    // What is wrong is noted and checked afterwards: the held probe is let go in any case, so
    // that a failure cannot keep the click waiting.
    bool checked = false;
    QStringList wrong;
    // The zero-delay timer runs while the click below is still waiting for the held probe.
    QTimer::singleShot(0, this, [&] {
        checked = true;
        if (!QTest::qWaitFor([&] { return fake.requests("GET", "/boards$").size() == 1; }, 30000)) {
            wrong << "the probe never reached the tracker";
        }
        // Two grabs that differ show the spinner is animating while the call waits.
        const QImage firstFrame = ui.spinner->grab().toImage();
        if (!ui.spinner->isVisible() ||
            !QTest::qWaitFor([&] { return ui.spinner->grab().toImage() != firstFrame; }, 30000)) {
            wrong << "the spinner does not turn";
        }
        if (ui.status->text() != QString("Testing connection...")) {
            wrong << "status: " + ui.status->text();
        }
        for (QWidget* off : std::initializer_list<QWidget*>{ui.test, ui.copyFrom, ui.board, ui.list,
                                                            ui.labels, ui.save}) {
            if (off->isEnabled()) {
                wrong << "enabled: " + off->objectName() + " " + off->accessibleName();
            }
        }
        // Calling the slots directly gets round the disabled buttons. Even so, no second request
        // may go out and no profile may be saved.
        QMetaObject::invokeMethod(&*dialog, "onTestConnection", Qt::DirectConnection);
        QMetaObject::invokeMethod(&*dialog, "onSave", Qt::DirectConnection);
        if (fake.requests("GET", "/boards$").size() != 1) {
            wrong << "a second request went out";
        }
        // Releases the held probe in every case.
        fake.clearFailures();
    });
    // The click returns only after the timer's checks and the whole test call have finished.
    QTest::mouseClick(ui.test, Qt::LeftButton);

    QVERIFY(checked);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    QCOMPARE(ui.status->text(), connected);
    QVERIFY(ui.spinner->isHidden());
    QVERIFY(ui.test->isEnabled());
    // No board has been chosen yet, so Save stays off.
    QVERIFY(!ui.save->isEnabled());
    // The probe and the board listing, nothing more.
    QCOMPARE(fake.requests("GET", "/boards$").size(), 2);
    QVERIFY(saved.empty());
}

void TrelloAdapterDialogTest::closeDuringACallEndsItsCascade_data()
{
    QTest::addColumn<QString>("leave");
    QTest::newRow("close") << "close";
    QTest::newRow("Escape") << "Escape";
    QTest::newRow("Cancel") << "Cancel";
}

// Left while the probe is held, the dialog goes at once, breaks the probe off and sends nothing
// more: not the board listing, nor the lists and labels of the first board, with the token. Other
// input meanwhile is not taken.
void TrelloAdapterDialogTest::closeDuringACallEndsItsCascade()
{
    QFETCH(QString, leave);

    Ui ui(*dialog);
    ui.type(goodKey, goodToken);
    fake.holdNext("GET", "^/1/members/me/boards$", 60000);
    bool arrived = false;
    bool hidden = false;
    QString typed;
    // The same pattern: act while the probe is held, then let it go.
    QTimer::singleShot(0, this, [&] {
        arrived =
            QTest::qWaitFor([&] { return fake.requests("GET", "/boards$").size() == 1; }, 30000);
        // The name field starts empty, and it must stay empty because input is not taken during
        // the call.
        QTest::keyClicks(ui.name, "typed while waiting");
        typed = ui.name->text();
        if (leave == "close") {
            dialog->close();
        } else if (leave == "Escape") {
            QTest::keyClick(&*dialog, Qt::Key_Escape);
        } else {
            QTest::mouseClick(ui.cancel, Qt::LeftButton);
        }
        // Read before the probe is released, so it shows the dialog was gone at once.
        hidden = dialog->isHidden();
        fake.clearFailures();
    });
    QTest::mouseClick(ui.test, Qt::LeftButton);

    QVERIFY(arrived);
    QCOMPARE(typed, QString());
    QVERIFY(hidden);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    // Only the probe was sent. No listing followed after the probe was let go.
    QCOMPARE(fake.requests().size(), 1);
    QVERIFY(saved.empty());
}

void TrelloAdapterDialogTest::dialogDestroyedDuringACall()
{
    Ui ui(*dialog);
    ui.type(goodKey, goodToken);
    fake.holdNext("GET", "^/1/members/me/boards$", 60000);
    // The fixture's dialog, watched so that it can be seen to survive.
    QPointer<TrelloAdapterDialog> watched(&*dialog);
    // A second dialog with no parent and never shown, deleted by the timer while its test waits.
    auto* raw = new TrelloAdapterDialog();
    QPointer<TrelloAdapterDialog> other(raw);
    Ui otherUi(*raw);
    otherUi.type(goodKey, goodToken);

    // The other dialog's test is held; it goes away while it waits.
    QTimer::singleShot(200, this, [&] {
        // Deleted 200 ms after the start, with the probe still held. The hold is released 100 ms
        // later.
        raw->deleteLater();
        QTimer::singleShot(100, this, [&] { fake.clearFailures(); });
    });
    // Queued, so the test call starts only once the event loop runs in the QTRY waits below.
    QMetaObject::invokeMethod(raw, "onTestConnection", Qt::QueuedConnection);
    QTRY_VERIFY(other.isNull());
    // One boards request only: the dialog's probe, with no listing after its deletion.
    QTRY_COMPARE(fake.requests("GET", "^/1/members/me/boards$").size(), 1);
    // Once released, the probe is answered with 200, although its sender is gone.
    QTRY_VERIFY(fake.requests("GET", "^/1/members/me/boards$")[0].status == 200);

    // The dialog of the fixture was untouched and works.
    QVERIFY(watched);
    // The fixture's dialog still tests normally after the other one was destroyed.
    QTest::mouseClick(ui.test, Qt::LeftButton);
    QCOMPARE(ui.status->text(), connected);
}

// Builds the application and runs the slots of the test class in order.
QTEST_MAIN(TrelloAdapterDialogTest)
#include "TrelloAdapterDialogTest.moc"
