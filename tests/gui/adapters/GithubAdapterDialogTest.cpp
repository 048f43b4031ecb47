#include "gui/adapters/GithubAdapterDialog.h"
#include "../Contrast.h"
#include "DialogDriver.h"
#include "FakeTracker.h"
#include "gui/LoadingIndicator.h"
#include "TestBrowser.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QtTest>

using namespace quorvex;
using namespace quorvex::gui;
using namespace quorvex::test;

namespace {

QComboBox* repositoryCombo(QWidget* dialog)
{
    return dialog->findChildren<QComboBox*>().first();
}

// A profile saved earlier, its token still good.
ProfileConfig storedProfile()
{
    ProfileConfig stored;
    stored.name = "Work";
    stored.providerType = "github";
    stored.credentials = {{"access_token", FakeDefaults::githubToken},
                          {"owner", "quorvex-tester"},
                          {"repo", "notes"}};
    return stored;
}

} // namespace

class GithubAdapterDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { fake.reset(); }
    void connectPickAndSave();
    void saveTakesWhatTheComboShows();
    void editMode_data();
    void editMode();
    void editModeWithoutToken();
    void everyRepositoryIsOffered();
    void longRepositoryNameShowsItsStart();
    void failedListingSaysWhy();
    void connectBeforeTheStoredListing_data();
    void connectBeforeTheStoredListing();
    void cancelWhileAListingWaits();
    void keyboardOrder();
    void returnInAFieldPressesNothing();

private:
    void connectDialog(GithubAdapterDialog& dialog, TestBrowser& browser);
    FakeTracker fake;
};

void GithubAdapterDialogTest::initTestCase()
{
    qRegisterMetaType<ProfileConfig>();
    QVERIFY2(fake.start(), qPrintable(fake.errorString()));
    fake.applyEnvironment();
}

void GithubAdapterDialogTest::connectDialog(GithubAdapterDialog& dialog, TestBrowser& browser)
{
    typeClientAndConnect(&dialog, FakeDefaults::githubClientId, FakeDefaults::githubClientSecret,
                         "Connect to GitHub");
    QVERIFY(browser.approveLast().contains("Authorization Successful"));
    QTRY_COMPARE(statusText(&dialog), QString("Repositories loaded"));
}

// A repository name wider than the box shows from its owner on, not only its tail, however it is
// chosen, and the whole name is the box's tooltip; a name that fits has none.
void GithubAdapterDialogTest::longRepositoryNameShowsItsStart()
{
    const QString name =
        "customer-feedback-screenshots-and-regression-reports-" + QString("ARCHIVE").repeated(8);
    const QString whole = QString(FakeDefaults::githubLogin) + "/" + name;
    fake.addGithubRepo(FakeDefaults::githubLogin, name);
    TestBrowser browser;
    GithubAdapterDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    connectDialog(dialog, browser);
    QComboBox* combo = repositoryCombo(&dialog);
    QLineEdit* field = combo->lineEdit();

    combo->setCurrentIndex(combo->findText(whole));
    QCOMPARE(field->text(), whole);
    QCOMPARE(field->cursorPosition(), 0);
    QCOMPARE(combo->toolTip(), whole);

    combo->setCurrentIndex(combo->findText("quorvex-tester/notes"));
    QCOMPARE(combo->toolTip(), QString());

    // Typed in part and taken from the completer's list.
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, "regression");
    QAbstractItemView* popup = combo->completer()->popup();
    QTRY_VERIFY(popup->isVisible());
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    QCOMPARE(combo->currentText(), whole);
    QTRY_COMPARE(field->cursorPosition(), 0);
    QCOMPARE(combo->toolTip(), whole);

    // Without the focus the name ends in "..." inside the box, as the Trello boxes do, never cut
    // mid-letter at its edge: capitals fill the upper half of the line, so a cut name shows ink
    // there at the right end of the text, an elided one only dots on the baseline.
    field->clearFocus();
    QTRY_VERIFY(!field->hasFocus());
    const QImage image = field->grab().toImage().convertToFormat(QImage::Format_RGB32);
    quorvex::test::keepPicture(image.scaled(image.size() * 2), "repository-box");
    const qreal ratio = field->devicePixelRatioF();
    const QRect room = field->contentsRect().marginsRemoved(field->textMargins());
    const int capHeight = field->fontMetrics().capHeight();
    const int middle = room.center().y();
    const QRgb background = quorvex::test::mostCommon(image);
    int inked = 0;
    for (int x = room.right() - 4; x <= room.right() - 2; ++x) {
        for (int y = middle - capHeight / 2 + 1; y <= middle - 1; ++y) {
            if (quorvex::test::contrast(image.pixel(QPoint(x, y) * ratio), background) > 2.0) {
                ++inked;
            }
        }
    }
    QCOMPARE(inked, 0);
    QCOMPARE(combo->currentText(), whole);
}

void GithubAdapterDialogTest::connectPickAndSave()
{
    TestBrowser browser;
    GithubAdapterDialog dialog;
    QSignalSpy saved(&dialog, &AdapterDialog::profileSaved);
    dialog.show();
    QPushButton* save = button(&dialog, "Save Profile");
    QComboBox* combo = repositoryCombo(&dialog);
    QVERIFY(!save->isEnabled());
    QVERIFY(!combo->isEnabled());

    button(&dialog, "Get ID")->click();
    QCOMPARE(browser.opened.size(), 1);
    QCOMPARE(browser.opened.first().toString(), fake.baseUrl() + "/settings/developers");

    connectDialog(dialog, browser);
    QVERIFY(save->isEnabled());
    QVERIFY(combo->isEnabled());
    QVERIFY(button(&dialog, "Connect to GitHub")->isEnabled());
    QCOMPARE(combo->currentIndex(), -1);
    QStringList repositories = itemsOf(combo);
    repositories.sort();
    QCOMPARE(repositories, QStringList({"other-user/shared", "quorvex-tester/notes",
                                        "quorvex-tester/screenshots"}));

    // A blank name is a name; nothing chosen yet.
    edit(&dialog, "e.g., My GitHub Repo")->setText("  ");
    QCOMPARE(pressExpectingWarning(save),
             qMakePair(QString("Validation Error"), QString("Please select a repository")));

    // Typing part of a name offers every repository that contains it, in any case.
    combo->completer()->setCompletionPrefix("SHOT");
    QCOMPARE(combo->completer()->completionCount(), 1);
    QCOMPARE(combo->completer()->currentCompletion(), QString("quorvex-tester/screenshots"));
    combo->completer()->setCompletionPrefix("er/");
    QCOMPARE(combo->completer()->completionCount(), 3);

    combo->setCurrentIndex(combo->findText("quorvex-tester/screenshots"));
    QCOMPARE(pressExpectingWarning(save), qMakePair(QString(), QString()));
    QCOMPARE(saved.size(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const auto profile = saved.first().first().value<ProfileConfig>();
    QCOMPARE(profile.name, std::string("  "));
    QCOMPARE(profile.providerType, std::string("github"));
    QCOMPARE(profile.credentials.size(), size_t(3));
    QCOMPARE(profile.credentials.at("owner"), std::string("quorvex-tester"));
    QCOMPARE(profile.credentials.at("repo"), std::string("screenshots"));
    QCOMPARE(profile.settings, (std::map<std::string, std::string>{{"default_labels", ""}}));
    // The token is the one the tracker issued: the listing went out with it.
    const QByteArray token = QByteArray::fromStdString(profile.credentials.at("access_token"));
    QVERIFY(token.startsWith("gho_"));
    const auto listings = fake.requests("GET", "^/user/repos$");
    QCOMPARE(listings.size(), 1);
    QCOMPARE(listings.first().header("authorization"), "Bearer " + token);
    QCOMPARE(listings.first().queryValue("per_page"), QString("100"));
}

void GithubAdapterDialogTest::saveTakesWhatTheComboShows()
{
    TestBrowser browser;
    GithubAdapterDialog dialog;
    QSignalSpy saved(&dialog, &AdapterDialog::profileSaved);
    dialog.show();
    connectDialog(dialog, browser);
    edit(&dialog, "e.g., My GitHub Repo")->setText("Work");
    QComboBox* combo = repositoryCombo(&dialog);
    combo->setCurrentIndex(combo->findText("quorvex-tester/notes"));
    combo->setEditText("quorvex-tester/no");
    QCOMPARE(pressExpectingWarning(button(&dialog, "Save Profile")),
             qMakePair(QString("Validation Error"), QString("Please select a repository")));
    QCOMPARE(saved.size(), 0);

    edit(&dialog, "e.g., My GitHub Repo")->clear();
    combo->setCurrentIndex(combo->findText("quorvex-tester/notes"));
    QCOMPARE(pressExpectingWarning(button(&dialog, "Save Profile")),
             qMakePair(QString("Validation Error"), QString("Please enter a profile name")));
    QCOMPARE(saved.size(), 0);
    QVERIFY(dialog.isVisible());
}

void GithubAdapterDialogTest::editMode_data()
{
    QTest::addColumn<QString>("repo");
    QTest::addColumn<QString>("selected");
    QTest::newRow("stored repository listed") << "notes"
                                              << "quorvex-tester/notes";
    QTest::newRow("stored repository gone") << "deleted-repo"
                                            << "";
}

namespace {

// The profile the edit-mode tests load, with or without its token.
ProfileConfig editedProfile(bool withToken, const QString& repo)
{
    ProfileConfig stored;
    stored.name = "Work";
    stored.providerType = "github";
    if (withToken) {
        stored.credentials["access_token"] = FakeDefaults::githubToken;
    }
    stored.credentials["owner"] = "quorvex-tester";
    stored.credentials["repo"] = repo.toStdString();
    stored.settings["default_labels"] = "bug, ui";
    return stored;
}

// The fields that edit mode fills from the profile, whatever its token.
void verifyLoadedFields(GithubAdapterDialog& dialog)
{
    QCOMPARE(dialog.previousProfileName, std::string("Work"));
    QCOMPARE(edit(&dialog, "e.g., My GitHub Repo")->text(), QString("Work"));
    QCOMPARE(edit(&dialog, "bug, enhancement (optional)")->text(), QString("bug, ui"));
    QCOMPARE(edit(&dialog, "Client Secret")->text(), QString());
}

} // namespace

void GithubAdapterDialogTest::editMode()
{
    QFETCH(QString, repo);
    QFETCH(QString, selected);

    const ProfileConfig stored = editedProfile(true, repo);
    GithubAdapterDialog dialog;
    dialog.loadProfile(stored);
    dialog.setProfileName(stored.name);
    dialog.show();
    verifyLoadedFields(dialog);
    QComboBox* combo = repositoryCombo(&dialog);
    QCOMPARE(statusText(&dialog),
             QString("Token loaded. Click Connect to re-authenticate if needed."));
    QTRY_COMPARE(statusText(&dialog), QString("Repositories loaded"));
    QCOMPARE(combo->currentText(), selected);
    QCOMPARE(combo->currentIndex() >= 0, !selected.isEmpty());
    QVERIFY(button(&dialog, "Save Profile")->isEnabled());
}

// Without a stored token there is nothing to list with: no request, nothing to save yet.
void GithubAdapterDialogTest::editModeWithoutToken()
{
    const ProfileConfig stored = editedProfile(false, "notes");
    GithubAdapterDialog dialog;
    dialog.loadProfile(stored);
    dialog.setProfileName(stored.name);
    dialog.show();
    verifyLoadedFields(dialog);
    QTest::qWait(300);
    QCOMPARE(fake.requests("GET", "^/user/repos$").size(), 0);
    QVERIFY(!button(&dialog, "Save Profile")->isEnabled());
    QVERIFY(!repositoryCombo(&dialog)->isEnabled());
}

// A user with more repositories than one page holds: the last of them can be picked.
void GithubAdapterDialogTest::everyRepositoryIsOffered()
{
    QJsonArray repos; // 149 older than the three the tester has already
    for (int i = 0; i < 149; ++i) {
        repos.append(QJsonObject{{"owner", "quorvex-tester"},
                                 {"name", QString("old-%1").arg(i, 3, 10, QChar('0'))},
                                 {"updatedAt", QString("2019-01-01T00:%1:%2Z")
                                                   .arg((149 - i) / 60, 2, 10, QChar('0'))
                                                   .arg((149 - i) % 60, 2, 10, QChar('0'))}});
    }
    fake.seed({{"github", QJsonObject{{"repos", repos}}}});

    const ProfileConfig stored = editedProfile(true, "old-148");
    GithubAdapterDialog dialog;
    dialog.loadProfile(stored);
    dialog.show();
    QTRY_COMPARE(statusText(&dialog), QString("Repositories loaded"));
    QComboBox* combo = repositoryCombo(&dialog);
    QCOMPARE(combo->count(), 152);
    QCOMPARE(combo->itemText(151), QString("quorvex-tester/old-148"));
    QCOMPARE(combo->currentText(), QString("quorvex-tester/old-148"));
    QCOMPARE(fake.requests("GET", "^/user/repos$").size(), 2);
}

// The status line carries GitHub's own reason, and for a rate limit when to try again.
void GithubAdapterDialogTest::failedListingSaysWhy()
{
    fake.seed({{"github", QJsonObject{{"rateLimit", QJsonObject{{"retryAfter", 180}}}}}});
    const ProfileConfig stored = editedProfile(true, "notes");
    GithubAdapterDialog dialog;
    dialog.loadProfile(stored);
    dialog.show();
    const QString prefix("Failed to load repositories: GitHub's rate limit is reached; try again "
                         "in 3 minutes (You have exceeded a secondary rate limit.");
    QTRY_VERIFY2(statusText(&dialog).startsWith(prefix), qPrintable(statusText(&dialog)));
    QVERIFY(!statusText(&dialog).contains(FakeDefaults::githubToken));
    QVERIFY(!button(&dialog, "Save Profile")->isEnabled());
}

void GithubAdapterDialogTest::connectBeforeTheStoredListing_data()
{
    QTest::addColumn<bool>("browserFirst");
    QTest::newRow("browser answers while the listing waits") << true;
    QTest::newRow("listing ends before the browser answers") << false;
}

// Connect in edit mode before the stored token's listing starts. Until the flow has ended,
// Connect stays off and the busy indicator on, whichever comes first.
void GithubAdapterDialogTest::connectBeforeTheStoredListing()
{
    QFETCH(bool, browserFirst);
    TestBrowser browser;
    if (browserFirst) {
        fake.holdNext("GET", "^/user/repos$", 1500);
    }
    GithubAdapterDialog dialog;
    dialog.loadProfile(storedProfile());
    dialog.show();
    typeClientAndConnect(&dialog, FakeDefaults::githubClientId, FakeDefaults::githubClientSecret,
                         "Connect to GitHub");
    QPushButton* connectButton = button(&dialog, "Connect to GitHub");
    auto* spinner = dialog.findChild<LoadingIndicator*>();

    if (browserFirst) {
        bool connectDisabledWhileListing = false;
        QByteArray answer;
        QTimer::singleShot(400, &dialog, [&] {
            connectDisabledWhileListing =
                !connectButton->isEnabled() && !repositoryCombo(&dialog)->isEnabledTo(&dialog);
            answer = browser.approveLast();
        });
        QTRY_VERIFY_WITH_TIMEOUT(fake.requests("GET", "^/user/repos$").size() == 2, 10000);
        QVERIFY(answer.contains("Authorization Successful"));
        QVERIFY(connectDisabledWhileListing);
    } else {
        QTRY_COMPARE(statusText(&dialog), QString("Repositories loaded"));
        QCOMPARE(fake.requests("GET", "^/user/repos$").size(), 1);
        QCOMPARE(repositoryCombo(&dialog)->currentText(), QString("quorvex-tester/notes"));
        // The flow still listens.
        QVERIFY(!connectButton->isEnabled());
        QVERIFY(spinner->isVisible());
        QVERIFY(browser.approveLast().contains("Authorization Successful"));
        QTRY_COMPARE(fake.requests("GET", "^/user/repos$").size(), 2);
    }
    QTRY_VERIFY(connectButton->isEnabled());
    QCOMPARE(statusText(&dialog), QString("Repositories loaded"));
    QVERIFY(!spinner->isVisible());

    // The second listing went out with the new token, after the first had returned.
    const auto listings = fake.requests("GET", "^/user/repos$");
    QCOMPARE(listings[0].header("authorization"),
             QByteArray("Bearer ") + FakeDefaults::githubToken);
    QVERIFY(listings[1].header("authorization").startsWith("Bearer gho_"));
    QVERIFY(listings[1].header("authorization") != listings[0].header("authorization"));
    QVERIFY(listings[0].status == 200);
    QCOMPARE(repositoryCombo(&dialog)->count(), 3);
}

// Cancel while the listing waits: the listing ends there, its second page never asked for with
// the token; exec returns once the call has, and the dialog can go.
void GithubAdapterDialogTest::cancelWhileAListingWaits()
{
    QJsonArray repos; // two pages in all
    for (int i = 0; i < 100; ++i) {
        repos.append(QJsonObject{{"owner", "quorvex-tester"}, {"name", QString("r%1").arg(i)}});
    }
    fake.seed({{"github", QJsonObject{{"repos", repos}}}});
    const ProfileConfig stored = storedProfile();
    fake.holdNext("GET", "^/user/repos$", 600000);
    auto dialog = std::make_unique<GithubAdapterDialog>();
    dialog->loadProfile(stored);
    // Once the listing has reached the tracker: what the dialog shows is noted, Cancel pressed
    // and the listing answered, whatever was found, so that a failure cannot leave it open.
    bool listingArrived = false;
    bool connectOffWhileWaiting = false;
    const QDeadlineTimer deadline(30000);
    QTimer look;
    look.setInterval(20);
    connect(&look, &QTimer::timeout, this, [&] {
        listingArrived = fake.requests("GET", "^/user/repos$").size() == 1;
        if (!dialog->isVisible() || (!listingArrived && !deadline.hasExpired())) {
            return;
        }
        look.stop();
        connectOffWhileWaiting = !button(dialog.get(), "Connect to GitHub")->isEnabled();
        button(dialog.get(), "Cancel")->click();
        fake.clearFailures();
    });
    look.start();
    QCOMPARE(dialog->exec(), int(QDialog::Rejected));
    QVERIFY(listingArrived);
    QVERIFY(connectOffWhileWaiting);
    QCOMPARE(fake.requests("GET", "^/user/repos$").size(), 1);
    dialog.reset();
    QTest::qWait(100);
}

// From the name, Tab walks the fields top to bottom, then the footer (disabled ones skipped).
void GithubAdapterDialogTest::keyboardOrder()
{
    GithubAdapterDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget(), edit(&dialog, "e.g., My GitHub Repo"));
    QList<QWidget*> order;
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget();
    }
    QPushButton* toggle = nullptr;
    for (QPushButton* candidate : dialog.findChildren<QPushButton*>()) {
        if (candidate->toolTip() == "Show configuration instructions") {
            toggle = candidate;
        }
    }
    QLineEdit* clientId = nullptr;
    for (QLineEdit* candidate : dialog.findChildren<QLineEdit*>()) {
        if (candidate->placeholderText().startsWith("Client ID")) {
            clientId = candidate;
        }
    }
    QCOMPARE(order, (QList<QWidget*>{
                        toggle, clientId, button(&dialog, "Get ID"), edit(&dialog, "Client Secret"),
                        button(&dialog, "Connect to GitHub"),
                        edit(&dialog, "bug, enhancement (optional)"), button(&dialog, "Cancel")}));
}

// Return in a field presses no button (a dialog would make the first one its default).
void GithubAdapterDialogTest::returnInAFieldPressesNothing()
{
    GithubAdapterDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QLineEdit* name = edit(&dialog, "e.g., My GitHub Repo");
    QCOMPARE(QApplication::focusWidget(), name);
    QTest::keyClick(name, Qt::Key_Return);
    QVERIFY(dialog.findChild<QTextBrowser*>()->isHidden());
    QCOMPARE(statusText(&dialog), QString());
    QVERIFY(dialog.isVisible());
}

QTEST_MAIN(GithubAdapterDialogTest)
#include "GithubAdapterDialogTest.moc"
