/*
 * Drives JiraAdapterDialog against the FakeTracker that initTestCase starts once and init resets
 * before every test, with a TestBrowser approving the sign-in page the dialog opens. Most tests
 * follow the same cascade. connectDialog waits until the sites are listed, chooseProject picks a
 * project and waits until an issue type is settled, and a QSignalSpy on profileSaved reads what
 * Save emits. listsOf finds the site, project and issue type combos by their position among the
 * dialog's QComboBox children. Other tests switch to a second site with and without a failing
 * project listing, seed sites of their own, load a stored profile, and walk the tab order checking
 * that each stop shows the focus.
 */
#include "gui/adapters/JiraAdapterDialog.h"
#include "../KeyScript.h"
#include "DialogDriver.h"
#include "FakeTracker.h"
#include "TestBrowser.h"

#include "gui/Palette.h"

#include <QCompleter>
#include <QSignalSpy>
#include <QtTest>

using namespace quorvex;
using namespace quorvex::gui;
using namespace quorvex::test;

namespace {

// The three combos of the cascade, in the order they are filled: the chosen site decides the
// projects listed, and the chosen project decides the issue types.
struct Lists {
    QComboBox* sites = nullptr;
    QComboBox* projects = nullptr;
    QComboBox* types = nullptr;
};

Lists listsOf(QWidget* dialog)
{
    const QList<QComboBox*> boxes = dialog->findChildren<QComboBox*>();
    // Takes the first three QComboBox children as site, project and type. The dialog must
    // therefore hold at least three combos and create these first, in this order; a combo created
    // before them would shift every test onto the wrong list.
    return {boxes.at(0), boxes.at(1), boxes.at(2)};
}

} // namespace

class JiraAdapterDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest calls init before every test function, so each test starts from a freshly reset
    // FakeTracker, and the seeds and one-shot failures it arms are its own.
    void init() { fake.reset(); }
    void cascadeAndSave();
    void issueTypePreselection_data();
    void issueTypePreselection();
    void anotherSiteClearsWhatHangsBelowIt();
    void anotherSiteWhoseProjectsFail();
    void saveTakesWhatTheProjectComboShows();
    void everyProjectIsOffered();
    void editModeLoadsNothing();
    void everyTabStopShowsTheFocus_data();
    void everyTabStopShowsTheFocus();

private:
    void connectDialog(JiraAdapterDialog& dialog, TestBrowser& browser);
    void chooseProject(JiraAdapterDialog& dialog, const QString& name);
    void chooseTheSecondSite(JiraAdapterDialog& dialog, TestBrowser& browser, bool projectsFail);
    FakeTracker fake;
};

void JiraAdapterDialogTest::initTestCase()
{
    // Registration lets the QSignalSpy on profileSaved keep its ProfileConfig argument in a
    // QVariant, which the tests read back with value<ProfileConfig>().
    qRegisterMetaType<ProfileConfig>();
    // If the FakeTracker cannot start, the whole test case fails here with its error string,
    // before any dialog is built.
    QVERIFY2(fake.start(), qPrintable(fake.errorString()));
    fake.applyEnvironment();
}

void JiraAdapterDialogTest::connectDialog(JiraAdapterDialog& dialog, TestBrowser& browser)
{
    // Types the client id and secret and presses Connect; the TestBrowser then holds the
    // authorization page the dialog asked it to open.
    typeClientAndConnect(&dialog, FakeDefaults::jiraClientId, FakeDefaults::jiraClientSecret,
                         "Connect to Jira");
    // approveLast answers that page and returns the listener's reply, which must be the success
    // page before any token is exchanged.
    QVERIFY(browser.approveLast().contains("Authorization Successful"));
    // QTRY_COMPARE polls for up to five seconds while the token exchange and the site listing run.
    // A failed check here returns only from this helper, which is why callers test
    // QTest::currentTestFailed() before going on.
    QTRY_COMPARE(statusText(&dialog), QString("Select a project"));
}

void JiraAdapterDialogTest::chooseProject(JiraAdapterDialog& dialog, const QString& name)
{
    QComboBox* projects = listsOf(&dialog).projects;
    // findText gives -1 for a name that is not listed. That leaves no project chosen, so the wait
    // below times out instead of the test going on with the wrong project.
    projects->setCurrentIndex(projects->findText(name));
    QTRY_COMPARE(statusText(&dialog), QString("Ready to save"));
}

void JiraAdapterDialogTest::cascadeAndSave()
{
    TestBrowser browser;
    JiraAdapterDialog dialog;
    QSignalSpy saved(&dialog, &AdapterDialog::profileSaved);
    dialog.show();
    const Lists lists = listsOf(&dialog);
    QPushButton* save = button(&dialog, "Save Profile");
    // Before Connect nothing is listed, so all three lists are off.
    QVERIFY(!lists.sites->isEnabled() && !lists.projects->isEnabled() && !lists.types->isEnabled());

    connectDialog(dialog, browser);
    // The FakeTracker's two default sites; the first is chosen at once, so its projects load
    // without a click.
    QCOMPARE(itemsOf(lists.sites), QStringList({"quorvex-test", "second-site"}));
    QCOMPARE(lists.sites->currentIndex(), 0);
    // Sorting before the comparison means only which projects are listed is checked, not their
    // order.
    QStringList projects = itemsOf(lists.projects);
    projects.sort();
    QCOMPARE(projects, QStringList({"Operations", "Quorvex"}));
    // No project is chosen for the user, so Save stays off until one is.
    QCOMPARE(lists.projects->currentIndex(), -1);
    QVERIFY(!save->isEnabled());
    // Connect stays on after a successful connect, so the user can sign in again.
    QVERIFY(button(&dialog, "Connect to Jira")->isEnabled());

    // The completer finds projects by any part of their name, in any case.
    lists.projects->completer()->setCompletionPrefix("ORVE");
    // "ORVE" sits inside the name and in another case, so a completer matching only prefixes, or
    // only the same case, would not find it.
    QCOMPARE(lists.projects->completer()->currentCompletion(), QString("Quorvex"));

    chooseProject(dialog, "Quorvex");
    // With the default project's types, Task is preselected; issueTypePreselection covers the
    // other cases.
    QCOMPARE(lists.types->currentText(), QString("Task"));
    QVERIFY(save->isEnabled());

    edit(&dialog, "e.g., My Jira Project")->setText("Jira work");
    // pressExpectingWarning returns the title and text of any warning box Save raised; an empty
    // pair means none appeared and the profile went out.
    QCOMPARE(pressExpectingWarning(save), qMakePair(QString(), QString()));
    QCOMPARE(saved.size(), 1);
    // saved.first() is the first emission, and its first() is the ProfileConfig argument.
    const auto profile = saved.first().first().value<ProfileConfig>();
    QCOMPARE(profile.name, std::string("Jira work"));
    QCOMPARE(profile.providerType, std::string("jira"));
    // Everything the dialog learns goes into credentials; settings stays empty.
    QVERIFY(profile.settings.empty());
    QCOMPARE(profile.credentials.at("cloud_id"), std::string(FakeDefaults::jiraCloudId));
    QCOMPARE(profile.credentials.at("project_id"), std::string(FakeDefaults::jiraProjectId));
    QCOMPARE(profile.credentials.at("issue_type_id"), std::string(FakeDefaults::jiraTaskTypeId));
    // With the refresh token, the app's credentials are kept to renew the access token.
    QVERIFY(profile.credentials.at("access_token").starts_with("eyJ"));
    QCOMPARE(profile.credentials.at("refresh_token").size(), size_t(64));
    QCOMPARE(profile.credentials.at("client_id"), std::string(FakeDefaults::jiraClientId));
    QCOMPARE(profile.credentials.at("client_secret"), std::string(FakeDefaults::jiraClientSecret));
    // Seven keys: cloud_id, project_id, issue_type_id, access_token, refresh_token, client_id and
    // client_secret. The count makes sure nothing else is stored beside them.
    QCOMPARE(profile.credentials.size(), size_t(7));
    // The "$" anchors the path, so only the detail request for the chosen project counts. There
    // must be exactly one, and it must carry the very token that was saved.
    const auto listings = fake.requests("GET", "/project/10000$");
    QCOMPARE(listings.size(), 1);
    QCOMPARE(listings.first().header("authorization"),
             QByteArray::fromStdString("Bearer " + profile.credentials.at("access_token")));
}

void JiraAdapterDialogTest::issueTypePreselection_data()
{
    // Each row gives the issue types of one seeded project and the type the dialog must preselect
    // once that project is chosen.
    QTest::addColumn<QJsonArray>("types");
    QTest::addColumn<QString>("expected");
    // Task wins over a type listed before it.
    QTest::newRow("Task among others") << QJsonArray{QJsonObject{{"id", "1"}, {"name", "Bug"}},
                                                     QJsonObject{{"id", "2"}, {"name", "Task"}}}
                                       << "Task";
    // Without Task, the first type in the listing is taken.
    QTest::newRow("no Task: the first")
        << QJsonArray{QJsonObject{{"id", "1"}, {"name", "Incident"}},
                      QJsonObject{{"id", "2"}, {"name", "Bug"}}}
        << "Incident";
    // A lower-case "task" does not count as Task, so the match is case-sensitive and the first
    // type, Story, is taken.
    QTest::newRow("only another case of Task")
        << QJsonArray{QJsonObject{{"id", "1"}, {"name", "Story"}},
                      QJsonObject{{"id", "2"}, {"name", "task"}}}
        << "Story";
}

void JiraAdapterDialogTest::issueTypePreselection()
{
    QFETCH(QJsonArray, types);
    QFETCH(QString, expected);
    // One project whose issueTypes array is the row's; chooseProject looks for its name below.
    const QJsonObject project{
        {"id", "10500"}, {"key", "PRE"}, {"name", "Preselect"}, {"issueTypes", types}};
    // Seeds the site with the default cloud id and name, holding this one project.
    fake.seed(
        {{"atlassian",
          QJsonObject{{"sites", QJsonArray{QJsonObject{{"id", FakeDefaults::jiraCloudId},
                                                       {"name", "quorvex-test"},
                                                       {"projects", QJsonArray{project}}}}}}}});
    TestBrowser browser;
    JiraAdapterDialog dialog;
    dialog.show();
    connectDialog(dialog, browser);
    chooseProject(dialog, "Preselect");
    QCOMPARE(listsOf(&dialog).types->currentText(), expected);
}

// A connected dialog with the first site's project chosen; then the second site chosen. At
// once nothing of the first site is left to be saved with the second.
void JiraAdapterDialogTest::chooseTheSecondSite(JiraAdapterDialog& dialog, TestBrowser& browser,
                                                bool projectsFail)
{
    // Shows the dialog here, so callers only construct it and their spy before the call.
    dialog.show();
    connectDialog(dialog, browser);
    chooseProject(dialog, "Quorvex");
    const Lists lists = listsOf(&dialog);
    QPushButton* save = button(&dialog, "Save Profile");
    QVERIFY(save->isEnabled());

    // failNext arms a single 500 answer for the next project search, which is the listing the site
    // change below starts.
    if (projectsFail) {
        fake.failNext("GET", "/project/search$", FakeTracker::FailKind::Status, 500,
                      "{\"errorMessages\":[\"Internal server error\"]}");
    }
    // Checked right after the switch, before any listing could answer. The first site's projects
    // and types must be gone, so Save cannot pair them with the second site, and Connect is off
    // while the listing runs.
    lists.sites->setCurrentIndex(1);
    QCOMPARE(lists.projects->count(), 0);
    QCOMPARE(lists.types->count(), 0);
    QVERIFY(!save->isEnabled());
    QVERIFY(!button(&dialog, "Connect to Jira")->isEnabled());
}

void JiraAdapterDialogTest::anotherSiteClearsWhatHangsBelowIt()
{
    TestBrowser browser;
    JiraAdapterDialog dialog;
    QSignalSpy saved(&dialog, &AdapterDialog::profileSaved);
    chooseTheSecondSite(dialog, browser, false);
    // A failed check inside chooseTheSecondSite returns only from that helper; stopping here keeps
    // the test from going on with a dialog in an unknown state.
    if (QTest::currentTestFailed()) {
        return;
    }
    const Lists lists = listsOf(&dialog);
    QPushButton* save = button(&dialog, "Save Profile");
    QTRY_COMPARE(statusText(&dialog), QString("Select a project"));
    // The second site lists its own single project, "Second".
    QCOMPARE(itemsOf(lists.projects), QStringList({"Second"}));
    QVERIFY(!save->isEnabled());
    chooseProject(dialog, "Second");
    // A project alone is not enough: with the name field empty, Save raises this warning and emits
    // nothing.
    QCOMPARE(pressExpectingWarning(save),
             qMakePair(QString("Validation Error"), QString("Please enter a profile name")));
    edit(&dialog, "e.g., My Jira Project")->setText("Second");
    save->click();
    QCOMPARE(saved.size(), 1);
    const auto profile = saved.first().first().value<ProfileConfig>();
    // The ids in the profile are the second site's, 10100 and 10101; nothing is left over from the
    // first site's project.
    QCOMPARE(profile.credentials.at("cloud_id"), std::string(FakeDefaults::jiraSecondCloudId));
    QCOMPARE(profile.credentials.at("project_id"), std::string("10100"));
    QCOMPARE(profile.credentials.at("issue_type_id"), std::string("10101"));
}

// The projects of the second site fail to load: nothing can be saved, Connect works again.
void JiraAdapterDialogTest::anotherSiteWhoseProjectsFail()
{
    TestBrowser browser;
    JiraAdapterDialog dialog;
    QSignalSpy saved(&dialog, &AdapterDialog::profileSaved);
    chooseTheSecondSite(dialog, browser, true);
    if (QTest::currentTestFailed()) {
        return;
    }
    const Lists lists = listsOf(&dialog);
    // The failure text follows this prefix on the status line; QTRY_VERIFY waits for the 500
    // answer to arrive.
    QTRY_VERIFY(statusText(&dialog).startsWith("Failed to load projects: "));
    // The same style string the other failure states in these tests use.
    QCOMPARE(statusStyle(&dialog), QString("color: #f38ba8"));
    QCOMPARE(lists.projects->count(), 0);
    QVERIFY(!lists.projects->isEnabled());
    QVERIFY(!button(&dialog, "Save Profile")->isEnabled());
    // With Connect on again, the user can sign in afresh after the failure.
    QVERIFY(button(&dialog, "Connect to Jira")->isEnabled());
    QCOMPARE(saved.size(), 0);
}

// A site with more projects than one page of Jira's project search holds.
void JiraAdapterDialogTest::everyProjectIsOffered()
{
    QJsonArray projects;
    // Sixty-one projects: ids 30001 to 30061, keys X01 to X61 (arg pads i to two digits with '0'),
    // names "Extra 1" to "Extra 61", each with one Task type.
    for (int i = 1; i <= 61; ++i) {
        projects.append(QJsonObject{
            {"id", QString::number(30000 + i)},
            {"key", QString("X%1").arg(i, 2, 10, QChar('0'))},
            {"name", QString("Extra %1").arg(i)},
            {"issueTypes", QJsonArray{QJsonObject{{"id", "30999"}, {"name", "Task"}}}}});
    }
    // The seeded site carries the default cloud id, and the count below shows its projects are
    // listed beside the two that site already has.
    fake.seed(
        QJsonObject{{"atlassian",
                     QJsonObject{{"sites", QJsonArray{QJsonObject{{"id", FakeDefaults::jiraCloudId},
                                                                  {"projects", projects}}}}}}});
    TestBrowser browser;
    JiraAdapterDialog dialog;
    QSignalSpy saved(&dialog, &AdapterDialog::profileSaved);
    dialog.show();
    connectDialog(dialog, browser);
    if (QTest::currentTestFailed()) {
        return;
    }
    const Lists lists = listsOf(&dialog);
    // The default site's two projects plus the 61 seeded ones make 63, so none beyond the first
    // page is dropped.
    QCOMPARE(lists.projects->count(), 2 + 61);
    QVERIFY(itemsOf(lists.projects).contains("Extra 61"));

    // The last project, which only a listing that went on past the first page holds.
    chooseProject(dialog, "Extra 61");
    edit(&dialog, "e.g., My Jira Project")->setText("Big site");
    button(&dialog, "Save Profile")->click();
    QCOMPARE(saved.size(), 1);
    // Extra 61's id is 30000 + 61 = 30061.
    QCOMPARE(saved.first().first().value<ProfileConfig>().credentials.at("project_id"),
             std::string("30061"));
}

void JiraAdapterDialogTest::saveTakesWhatTheProjectComboShows()
{
    TestBrowser browser;
    JiraAdapterDialog dialog;
    QSignalSpy saved(&dialog, &AdapterDialog::profileSaved);
    dialog.show();
    connectDialog(dialog, browser);
    chooseProject(dialog, "Quorvex");
    edit(&dialog, "e.g., My Jira Project")->setText("Jira");
    // setEditText changes the shown text but not the chosen index. Save must go by the text, which
    // matches no project, and refuse.
    listsOf(&dialog).projects->setEditText("Quor");
    QCOMPARE(pressExpectingWarning(button(&dialog, "Save Profile")),
             qMakePair(QString("Validation Error"), QString("Please select a project")));
    QCOMPARE(saved.size(), 0);
}

void JiraAdapterDialogTest::editModeLoadsNothing()
{
    ProfileConfig stored;
    stored.name = "Jira work";
    stored.providerType = "jira";
    // A stored profile with an access token and the three ids, but no refresh token or client
    // credentials.
    stored.credentials = {{"access_token", FakeDefaults::jiraToken},
                          {"cloud_id", FakeDefaults::jiraCloudId},
                          {"project_id", FakeDefaults::jiraProjectId},
                          {"issue_type_id", FakeDefaults::jiraTaskTypeId}};
    JiraAdapterDialog dialog;
    dialog.loadProfile(stored);
    dialog.setProfileName(stored.name);
    dialog.show();
    // Gives any listing the dialog might start on its own 200 ms to reach the FakeTracker, so the
    // empty request list at the end means something.
    QTest::qWait(200);
    // The loaded name is kept as previousProfileName as well as shown in the name field.
    QCOMPARE(dialog.previousProfileName, std::string("Jira work"));
    QCOMPARE(edit(&dialog, "e.g., My Jira Project")->text(), QString("Jira work"));
    QCOMPARE(statusText(&dialog), QString("Token loaded. Re-connect to change settings."));
    const Lists lists = listsOf(&dialog);
    // Nothing is listed and the lists stay off until the user connects again, as the status line
    // says.
    QVERIFY(!lists.sites->isEnabled() && lists.sites->count() == 0);
    QVERIFY(!lists.projects->isEnabled() && lists.projects->count() == 0);
    QVERIFY(!button(&dialog, "Save Profile")->isEnabled());
    // No request at all reached the FakeTracker: loading a profile makes no call.
    QCOMPARE(fake.requests().size(), 0);
}

void JiraAdapterDialogTest::everyTabStopShowsTheFocus_data()
{
    // The round is walked forward with Tab and backward with Backtab.
    QTest::addColumn<int>("key");
    QTest::newRow("tab") << int(Qt::Key_Tab);
    QTest::newRow("backtab") << int(Qt::Key_Backtab);
}

// Once round the form from the name field: the steps' link is a stop, the box around it none.
void JiraAdapterDialogTest::everyTabStopShowsTheFocus()
{
    QFETCH(int, key);
    // Lives for the whole test, so every picture is taken while it is in place.
    const InstalledTheme theme;
    JiraAdapterDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The dialog must be the active window for key presses to move the focus.
    QApplication::setActiveWindow(&dialog);
    QWidget* name = edit(&dialog, "e.g., My Jira Project");
    // The name field has the focus when the dialog opens; the round starts there and must end
    // there.
    QTRY_COMPARE(QApplication::focusWidget(), name);
    auto* steps = dialog.findChild<QWidget*>("instructionsPanel");
    QVERIFY(steps);

    // Inside the box's border: the link's own accent text, and with the focus its ring.
    const QRect inside =
        QRect(steps->mapTo(&dialog, QPoint(0, 0)), steps->size()).adjusted(3, 3, -3, -3);
    // Counts the pixels inside that rectangle whose red, green and blue equal the palette's
    // accent. The mask drops the alpha byte, so an opaque pixel still matches.
    const auto accentPixels = [&inside](const QImage& shot) {
        const QRgb accent = QColor(QLatin1String(palette::accent)).rgb() & 0xffffff;
        int count = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                count += (shot.pixel(x, y) & 0xffffff) == accent ? 1 : 0;
            }
        }
        return count;
    };
    // -1 means not yet measured. onLink is taken while the panel has the focus, and offLink at the
    // first stop after it.
    int onLink = -1;
    int offLink = -1;
    QStringList problems;
    QList<QWidget*> stops;
    // One key press per call, at most 30, until the last stop reached is the name field again; the
    // bound ends a tab order that never comes back.
    for (int press = 0; press < 30 && (stops.isEmpty() || stops.last() != name); ++press) {
        // Each call adds the stop reached to stops and returns a line for any stop that shows no
        // focus; the callback gets the dialog's picture at that stop.
        problems << tabStopsThatShowNothing(
            dialog, 1, Qt::Key(key), &stops, [&](int, const QImage& shot) {
                if (QApplication::focusWidget() == steps) {
                    onLink = accentPixels(shot);
                    // The picture is kept once, from the forward round.
                    if (key == Qt::Key_Tab) {
                        keepPicture(shot, QStringLiteral("keyboard-jira-link"));
                    }
                } else if (onLink >= 0 && offLink < 0) {
                    // Only the first stop after the panel is measured, so both counts come from
                    // neighbouring presses.
                    offLink = accentPixels(shot);
                }
            });
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    // If the loop ended after 30 presses without returning to the name field, the test fails here.
    QCOMPARE(stops.last(), name);
    // The panel is reached exactly once in the round.
    QCOMPARE(stops.count(steps), 1);
    // A ring of two pixels round the link's words, where a dotted hairline added none.
    QVERIFY2(onLink - offLink >= 400,
             qPrintable(QStringLiteral("%1 accent pixels on the link, %2 without its focus")
                            .arg(onLink)
                            .arg(offLink)));
}

QTEST_MAIN(JiraAdapterDialogTest)
#include "JiraAdapterDialogTest.moc"
