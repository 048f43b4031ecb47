// The Providers page: the rows, choosing the active profile, and adding, editing and removing
// profiles through the setup-dialog seam, against the real configuration file.
#include "KeyScript.h"
#include "SettingsWindowSupport.h"

#include "gui/adapters/SetupDialogs.h"
#include "gui/ConfirmDialog.h"
#include "gui/ProfileListItem.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace quorvex;
using namespace quorvex::gui;
using quorvex::test::ModalHand;
using quorvex::test::Notices;
using quorvex::test::profile;
using quorvex::test::storeConfig;
using quorvex::test::storedConfig;

namespace {

// A setup dialog that, once on screen, hands back `result` (with the name it was given when that
// is empty) from inside its own modal loop, as the real ones do.
class TestAdapterDialog : public AdapterDialog {
public:
    // Keeps its own copy of the profile to hand back; the parent goes to AdapterDialog so the
    // dialog opens over the window that asked for it.
    TestAdapterDialog(QWidget* parent, ProfileConfig result)
        : AdapterDialog(parent), result(std::move(result))
    {
    }

    // Records what the window loaded for editing, so a test can check afterwards that the stored
    // profile, credentials included, reached the dialog.
    void loadProfile(const ProfileConfig& profile) override
    {
        loaded = profile;
        // previousProfileName comes from AdapterDialog and gets the loaded name too, as it would
        // in a real edit.
        previousProfileName = profile.name;
    }
    // Kept so that a save with an empty name can fall back to it, and so the editing test can
    // check that the window passed the row's name ("Work").
    void setProfileName(const std::string& name) override { nameField = name; }

    // Static, so the values outlive the dialog the window destroys and stay shared between test
    // functions; the tests that read loaded reset it first.
    static inline std::optional<ProfileConfig> loaded;
    static inline std::string nameField;

protected:
    // Deferring with a zero timer means the save and accept run once the dialog's modal loop is
    // going; done straight in showEvent, they would run before exec had started its loop.
    void showEvent(QShowEvent* event) override
    {
        AdapterDialog::showEvent(event);
        QTimer::singleShot(0, this, [this] {
            // An empty name stands for "name left as it was": the editing row "unchanged name"
            // saves under "Work", the name setProfileName put in nameField.
            if (result.name.empty()) {
                result.name = nameField;
            }
            emit profileSaved(result);
            accept();
        });
    }

private:
    // Copied from Seam::saved when the dialog is made, so a test may set saved any time before the
    // dialog is created.
    ProfileConfig result;
};

// The seam as the tests set it: the chooser answers `chosen`; "github" and "trello" have a
// dialog that saves `saved`, every other type has none.
struct Seam {
    // An empty answer stands for a cancelled chooser; the "chooser cancelled" row shows the window
    // then adds nothing and shows nothing.
    std::string chosen;
    ProfileConfig saved;
    // Counts every call to create, including those that return no dialog, so tests can wait on it
    // to know the edit path has run.
    int created = 0;

    // The lambdas capture this and are installed in the shared setupDialogs(), so each test makes
    // its Seam before the window and keeps it alive while the window can call them.
    Seam()
    {
        setupDialogs().chooseType = [this](QWidget*) { return chosen; };
        setupDialogs().create = [this](const std::string& type, QWidget* parent) {
            ++created;
            // Any other type, such as "asana", gets no dialog, which is what makes the window show
            // its "Coming Soon" box.
            if (type != "github" && type != "trello") {
                return std::unique_ptr<AdapterDialog>();
            }
            return std::unique_ptr<AdapterDialog>(new TestAdapterDialog(parent, saved));
        };
    }
};

// Finds a row by the text of its "profileName" label, returning the first shown match or nullptr.
ProfileListItem* row(MainWindow& window, const QString& name)
{
    const QList<ProfileListItem*> rows = window.findChildren<ProfileListItem*>();
    for (ProfileListItem* item : rows) {
        auto* label = item->findChild<QLabel*>("profileName");
        // Hidden rows are skipped, so only a shown row with that exact name is returned;
        // clickedRowOutlivesItsHandler relies on this to tell a still-living old row from its
        // replacement.
        if (label && label->text() == name && !item->isHidden()) {
            return item;
        }
    }
    return nullptr;
}

// The rows in the list, in order, with "*" after the active one.
QStringList rowTexts(MainWindow& window)
{
    // The layout is walked rather than findChildren because only the layout gives the order on
    // screen.
    QStringList texts;
    auto* container = window.findChild<QWidget*>("profilesContainer");
    auto* layout = container->layout();
    for (int i = 0; i < layout->count(); ++i) {
        // Layout entries that are not rows, such as spacers, have no widget or fail the cast and
        // are skipped.
        auto* item = qobject_cast<ProfileListItem*>(layout->itemAt(i)->widget());
        if (!item) {
            continue;
        }
        const QString text = item->findChild<QLabel*>(QStringLiteral("profileName"))->text();
        // The active row has the green border.
        const QImage image = item->grab().toImage();
        // Only the top-middle pixel of the rendered row is compared, so a change to the active
        // border colour would take the "*" off every row.
        const bool active = image.pixelColor(image.width() / 2, 0) == QColor("#a6e3a1");
        texts << text + (active ? "*" : "");
    }
    return texts;
}

// The window on the Providers page, exposed so that the pointer reaches its rows.
void open(MainWindow& window)
{
    // The page is chosen before showing, so the Providers rows are the ones exposed.
    window.showPage("Providers");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

void settle()
{
    // Queued deleteLater calls are carried out explicitly, so rows replaced by a rebuild are
    // really destroyed before the test looks again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void click(ProfileListItem* item)
{
    QVERIFY(item);
    // The press lands at a point inside the row; a null row fails here rather than being handed to
    // mouseClick.
    QTest::mouseClick(item, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
}

// Both types have a dialog under Seam; an empty active name means no profile is active.
AppConfig twoProfiles(const std::string& active)
{
    AppConfig config;
    config.profiles["Work"] = profile("Work", "github");
    config.profiles["Cards"] = profile("Cards", "trello");
    config.activeProfile = active;
    return config;
}

} // namespace

class MainWindowProvidersTest : public QObject {
    Q_OBJECT

private slots:
    void rowsShowTheStoredProfiles_data();
    void rowsShowTheStoredProfiles();
    void choosingARow_data();
    void choosingARow();
    void clickedRowOutlivesItsHandler();
    void rowsFromTheKeyboard();
    void rowMenuFromTheKeyboard_data();
    void rowMenuFromTheKeyboard();
    void removing_data();
    void removing();
    void adding_data();
    void adding();
    void editing_data();
    void editing();
    void editingATypeWithoutADialog();
    void renameWhoseSaveFailsKeepsTheOldProfile();
    void outsideTextsAreShownLiterally();
};

// Each row is a profile name, with "*" after the active one; "None" always comes first.
void MainWindowProvidersTest::rowsShowTheStoredProfiles_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("active");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("no profiles") << QStringList() << "" << QStringList{"None*"};
    // Names sort by case, capitals first: {"b", "a", "C"} shows as "C", "a", "b", with "b" marked.
    QTest::newRow("sorted, one active")
        << QStringList{"b", "a", "C"} << "b" << QStringList{"None", "C", "a", "b*"};
    QTest::newRow("none active") << QStringList{"a"} << "" << QStringList{"None*", "a"};
    // An active name without a profile behaves as none ready, but no row is marked.
    QTest::newRow("active name missing") << QStringList{"a"} << "gone" << QStringList{"None", "a"};
}

// Every profile is stored as a github profile; only the names and the active choice vary between
// rows.
void MainWindowProvidersTest::rowsShowTheStoredProfiles()
{
    QFETCH(QStringList, names);
    QFETCH(QString, active);
    QFETCH(QStringList, rows);
    AppConfig config;
    for (const QString& name : names) {
        config.profiles[name.toStdString()] = profile(name.toStdString(), "github");
    }
    config.activeProfile = active.toStdString();
    storeConfig(config);

    MainWindow window;
    open(window);
    QCOMPARE(rowTexts(window), rows);
    // The rows have to sit inside the scroll area, checked through the "None" row, which is
    // present whatever is stored.
    QVERIFY(window.findChild<QWidget*>("profilesScrollArea")->isAncestorOf(row(window, "None")));
}

void MainWindowProvidersTest::choosingARow_data()
{
    QTest::addColumn<std::string>("activeBefore");
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<std::string>("activeAfter");
    // Notices are noted as "title|text".
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("a profile") << std::string() << "Work" << std::string("Work")
                               << "Profile Selected|Active profile switched to Work"
                               << QStringList{"None", "Cards", "Work*"};
    QTest::newRow("the active one again") << std::string("Work") << "Work" << std::string("Work")
                                          << "Profile Selected|Active profile switched to Work"
                                          << QStringList{"None", "Cards", "Work*"};
    QTest::newRow("None") << std::string("Cards") << "None" << std::string()
                          << "Profile Selected|No profile selected (local only)"
                          << QStringList{"None*", "Cards", "Work"};
    QTest::newRow("None while none is active")
        << std::string() << "None" << std::string()
        << "Profile Selected|No profile selected (local only)"
        << QStringList{"None*", "Cards", "Work"};
}

void MainWindowProvidersTest::choosingARow()
{
    QFETCH(std::string, activeBefore);
    QFETCH(QString, clicked);
    QFETCH(std::string, activeAfter);
    QFETCH(QString, notice);
    QFETCH(QStringList, rows);
    storeConfig(twoProfiles(activeBefore));

    MainWindow window;
    open(window);
    Notices notices(window);
    QSignalSpy changed(&window, &MainWindow::activeProfileChanged);
    // The file's content before the click, so the check below can tell whether the click wrote it
    // again; an empty mark would prove nothing.
    const std::string marked = test::markStoredConfig();
    QVERIFY(!marked.empty());
    click(row(window, clicked));
    settle();

    // Written again, even when the choice is the one already active.
    QVERIFY(test::readWholeFile(ConfigManager::getConfigFilePath()) != marked);
    QCOMPARE(storedConfig().activeProfile, activeAfter);
    // Exactly one signal per click, even when the same profile is chosen again or "None" is chosen
    // while none is active.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(notices.seen, QStringList{notice});
    QCOMPARE(rowTexts(window), rows);
}

// The window rebuilds the list inside the clicked row's own click handler; the row must be deleted
// later, not at once, or it would be destroyed in the middle of emitting clicked.
void MainWindowProvidersTest::clickedRowOutlivesItsHandler()
{
    storeConfig(twoProfiles(""));
    MainWindow window;
    open(window);
    // QPointer turns null when the row is deleted, which is how the checks below see when it goes.
    QPointer<ProfileListItem> clicked = row(window, "Work");
    bool aliveAfterRebuild = false;
    // Connected after the window's own handler, so it runs once the list has been rebuilt.
    connect(clicked, &ProfileListItem::clicked, this,
            [&] { aliveAfterRebuild = !clicked.isNull() && row(window, "Work") != clicked; });
    click(clicked);
    QVERIFY(aliveAfterRebuild);
    QVERIFY(!clicked.isNull());
    settle();
    // Only after settle has run the deferred deletions is the old row gone, while a new "Work" row
    // is shown.
    QVERIFY(clicked.isNull());
    QVERIFY(row(window, "Work"));
}

// Tab reaches the rows from the sidebar, the arrow keys go from row to row, and Enter or Space
// makes a row active as a click does; the focus stays on the row of the chosen profile.
void MainWindowProvidersTest::rowsFromTheKeyboard()
{
    const test::InstalledTheme theme;
    storeConfig(twoProfiles(""));
    MainWindow window;
    open(window);
    // Made active so that key presses reach its widgets and QApplication::focusWidget reports
    // focus inside it.
    QApplication::setActiveWindow(&window);
    Notices notices(window);
    QSignalSpy changed(&window, &MainWindow::activeProfileChanged);
    auto* sidebar = window.findChild<QListWidget*>("navigationList");
    sidebar->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(sidebar));
    const auto ellipsisOf = [](ProfileListItem* item) {
        return static_cast<QWidget*>(item->findChild<QPushButton*>("ellipsisButton"));
    };

    // Quit, then the rows with the "..." of each profile, then "+ Add Adapter".
    QList<QWidget*> stops;
    // Presses Tab six times from the sidebar, filling stops and saving a picture of each press,
    // numbered from 1; any stop that shows no focus is returned as a problem.
    const QStringList problems = test::tabStopsThatShowNothing(
        window, 6, Qt::Key_Tab, &stops, [](int press, const QImage& shot) {
            test::keepPicture(shot, QStringLiteral("keyboard-providers-%1").arg(press + 1));
        });
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QCOMPARE(stops.at(0)->property("text").toString(), QString("Quit Application"));
    // "None" has no "..." of its own, so its row is a single stop, while each profile row gives
    // two.
    const QList<QWidget*> rowStops{row(window, "None"), row(window, "Cards"),
                                   ellipsisOf(row(window, "Cards")), row(window, "Work"),
                                   ellipsisOf(row(window, "Work"))};
    QCOMPARE(stops.mid(1, 5), rowStops);
    // A seventh Tab goes past the last row to the add button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->property("text").toString(), QString("+ Add Adapter"));

    // Only the focused row shows its "...".
    row(window, "None")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row(window, "None"), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(row(window, "Cards")));
    QVERIFY(ellipsisOf(row(window, "Cards"))->isVisible());
    QVERIFY(!ellipsisOf(row(window, "Work"))->isVisible());

    // Return on "Cards" rebuilds the list, yet the focus is expected on the new "Cards" row, not
    // left on a destroyed one.
    QTest::keyClick(row(window, "Cards"), Qt::Key_Return);
    settle();
    QCOMPARE(storedConfig().activeProfile, std::string("Cards"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(rowTexts(window), (QStringList{"None", "Cards*", "Work"}));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(row(window, "Cards")));

    QTest::keyClick(row(window, "Cards"), Qt::Key_Down);
    QTest::keyClick(row(window, "Work"), Qt::Key_Space);
    settle();
    QCOMPARE(storedConfig().activeProfile, std::string("Work"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(row(window, "Work")));
    // Down on the last row leaves the focus where it is; the list doesn't wrap round.
    QTest::keyClick(row(window, "Work"), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(row(window, "Work")));
    QTest::keyClick(row(window, "Work"), Qt::Key_Up);
    QTest::keyClick(row(window, "Cards"), Qt::Key_Up);
    // Key_Enter, the keypad key, works as Return does; three choices in all give three signals and
    // three notices.
    QTest::keyClick(row(window, "None"), Qt::Key_Enter);
    settle();
    QCOMPARE(storedConfig().activeProfile, std::string());
    QCOMPARE(changed.count(), 3);
    QCOMPARE(notices.seen, (QStringList{"Profile Selected|Active profile switched to Cards",
                                        "Profile Selected|Active profile switched to Work",
                                        "Profile Selected|No profile selected (local only)"}));
}

void MainWindowProvidersTest::rowMenuFromTheKeyboard_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("choice");
    QTest::newRow("Shift+F10, Delete") << "shift+f10"
                                       << "Delete";
    QTest::newRow("Menu key, Edit") << "menu"
                                    << "Edit";
    QTest::newRow("Enter on the button, Delete") << "enter on button"
                                                 << "Delete";
    QTest::newRow("Space on the button, Edit") << "space on button"
                                               << "Edit";
    QTest::newRow("right click, Edit") << "right click"
                                       << "Edit";
}

// The row's menu opens from the keyboard and from a right click, and its choices are made with
// the arrow keys and Enter.
void MainWindowProvidersTest::rowMenuFromTheKeyboard()
{
    QFETCH(QString, way);
    QFETCH(QString, choice);
    // "Cards" is active, so the menu is opened on "Work", a row that is not the active one.
    storeConfig(twoProfiles("Cards"));
    Seam seam;
    seam.saved = profile("Work", "github", "renewed");
    MainWindow window;
    open(window);
    QApplication::setActiveWindow(&window);
    ProfileListItem* work = row(window, "Work");
    work->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(work));
    auto* ellipsis = work->findChild<QPushButton*>("ellipsisButton");
    QVERIFY(ellipsis->isVisible());

    QStringList offered;
    bool shot = false;
    // The menu runs its own loop once opened, so a timer polls every 10 ms for the popup and
    // drives it from inside that loop.
    auto* look = new QTimer(this);
    look->setInterval(10);
    connect(look, &QTimer::timeout, this, [&, look] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            return;
        }
        // Stopped at the first sight of the menu, so the menu is driven only once.
        look->stop();
        look->deleteLater();
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                offered << action->text();
            }
        }
        // Down is pressed until the wanted choice is highlighted, at most four times: for
        // "Delete", the first press highlights "Edit" and the second "Delete".
        for (int i = 0; i < 4 && (!menu->activeAction() || menu->activeAction()->text() != choice);
             ++i) {
            QTest::keyClick(menu, Qt::Key_Down);
        }
        if (!shot) {
            shot = true;
            // The row keeps its "..." and its colours while its menu is open.
            QVERIFY(ellipsis->isVisible());
            test::keepPicture(window.grab().toImage(), QStringLiteral("keyboard-providers-menu"));
            test::keepPicture(menu->grab().toImage(),
                              QStringLiteral("keyboard-providers-menu-open"));
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    look->start();
    // Any confirmation is cancelled, so the "Delete" rows must leave "Work" stored.
    ModalHand hand([](QDialog* dialog) {
        if (qobject_cast<ConfirmDialog*>(dialog)) {
            dialog->reject();
        }
    });

    if (way == "shift+f10") {
        QTest::keyClick(work, Qt::Key_F10, Qt::ShiftModifier);
    } else if (way == "menu") {
        QTest::keyClick(work, Qt::Key_Menu);
    } else if (way.endsWith("on button")) {
        // Tab moves from the row to its own "..." button, which must stay shown while it has the
        // focus.
        QTest::keyClick(work, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ellipsis));
        QVERIFY(ellipsis->isVisible());
        QTest::keyClick(ellipsis, way.startsWith("enter") ? Qt::Key_Return : Qt::Key_Space);
    } else {
        // A right click is sent as a mouse context-menu event at the same point inside the row,
        // with its screen position.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(100, 30),
                                work->mapToGlobal(QPoint(100, 30)));
        QApplication::sendEvent(work, &click);
    }
    // Read straight after the press: the menu has to have been shown and answered before the press
    // returns.
    QCOMPARE(offered, (QStringList{"Edit", "Delete"}));
    if (choice == "Delete") {
        QTRY_COMPARE(hand.dialogs, 1);
        QCOMPARE(storedConfig().profiles.count("Work"), std::size_t(1));
    } else {
        QTRY_COMPARE(seam.created, 1);
        QVERIFY(TestAdapterDialog::loaded);
        QCOMPARE(TestAdapterDialog::loaded->name, std::string("Work"));
        // The Edit choice reaches the dialog, which saves "Work" with the token "renewed"; the
        // file is polled until it holds it.
        QTRY_COMPARE(storedConfig().profiles.at("Work").credentials.at("access_token"),
                     std::string("renewed"));
    }
}

void MainWindowProvidersTest::removing_data()
{
    QTest::addColumn<std::string>("active");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("cancelled") << std::string("Work") << "Work" << false
                               << QStringList{"None", "Cards", "Work*"};
    QTest::newRow("the active one")
        << std::string("Work") << "Work" << true << QStringList{"None*", "Cards"};
    QTest::newRow("another one") << std::string("Work") << "Cards" << true
                                 << QStringList{"None", "Work*"};
}

// The row's Delete asks for confirmation; the answer decides whether the profile leaves the stored
// file.
void MainWindowProvidersTest::removing()
{
    QFETCH(std::string, active);
    QFETCH(QString, removed);
    QFETCH(bool, confirm);
    QFETCH(QStringList, rows);
    storeConfig(twoProfiles(active));

    MainWindow window;
    open(window);
    QSignalSpy changed(&window, &MainWindow::activeProfileChanged);
    QString question;
    QString primary;
    // Noted and checked below: the dialog is answered whatever it shows, so that a wrong one
    // cannot keep the row's Delete waiting.
    ModalHand hand([&](QDialog* dialog) {
        if (qobject_cast<ConfirmDialog*>(dialog)) {
            question = dialog->findChild<QLabel*>("messageLabel")->text();
            primary = dialog->findChild<QPushButton*>("primaryButton")->text();
        }
        if (confirm) {
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
    // Through the row's own Delete, as the user would.
    emit row(window, removed)->deleteRequested();
    // The wait ends once the confirmation has been answered.
    QTRY_COMPARE(hand.dialogs, 1);
    settle();

    QCOMPARE(primary, QString("Remove"));
    QCOMPARE(question, QString("Are you sure you want to remove the profile '%1'?\n\nThis will "
                               "delete all stored credentials and settings for this profile.")
                           .arg(removed));
    const AppConfig after = storedConfig();
    QCOMPARE(after.profiles.count(removed.toStdString()), confirm ? 0u : 1u);
    // The active name is cleared only when the active profile itself is removed; removing "Cards"
    // while "Work" is active keeps "Work".
    QCOMPARE(after.activeProfile, confirm && removed.toStdString() == active ? "" : active);
    // A confirmed removal sends one signal even when another profile goes, as in "another one"; a
    // cancelled one sends none.
    QCOMPARE(changed.count(), confirm ? 1 : 0);
    QCOMPARE(rowTexts(window), rows);
}

void MainWindowProvidersTest::adding_data()
{
    QTest::addColumn<std::string>("chosen");
    QTest::addColumn<std::string>("savedName");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QString>("box");
    QTest::newRow("chooser cancelled")
        << std::string() << std::string() << QStringList{"None", "Cards", "Work*"} << QStringList()
        << QString();
    QTest::newRow("new profile") << std::string("github") << std::string("Home")
                                 << QStringList{"None", "Cards", "Home*", "Work"}
                                 << QStringList{"Profile Saved|Profile 'Home' saved and selected."}
                                 << QString();
    // Saving under a name already stored replaces that profile and makes it active, so the rows
    // keep their count.
    QTest::newRow("existing name replaces it")
        << std::string("github") << std::string("Cards") << QStringList{"None", "Cards*", "Work"}
        << QStringList{"Profile Saved|Profile 'Cards' saved and selected."} << QString();
    QTest::newRow("type without a dialog")
        << std::string("asana") << std::string() << QStringList{"None", "Cards", "Work*"}
        << QStringList() << "Coming Soon|Configuration for asana adapters is not yet available.";
}

void MainWindowProvidersTest::adding()
{
    QFETCH(std::string, chosen);
    QFETCH(std::string, savedName);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, notices);
    QFETCH(QString, box);
    storeConfig(twoProfiles("Work"));
    Seam seam;
    seam.chosen = chosen;
    // With an empty saved name nothing is saved, because those rows never reach a dialog.
    seam.saved = profile(savedName, "github", "new-token");

    MainWindow window;
    open(window);
    Notices seen(window);
    QSignalSpy changed(&window, &MainWindow::activeProfileChanged);
    // Collects the message boxes shown while the test runs, for the checks on box below.
    ModalHand hand;
    QPushButton* add = nullptr;
    // The add button is found by its text; the last match wins.
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == "+ Add Adapter") {
            add = button;
        }
    }
    QVERIFY(add);
    QTest::mouseClick(add, Qt::LeftButton);
    settle();

    QCOMPARE(rowTexts(window), rows);
    QCOMPARE(seen.seen, notices);
    // A saved profile both shows one notice and changes the active profile once, so the two counts
    // agree.
    QCOMPARE(changed.count(), notices.size());
    QCOMPARE(hand.boxes.size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty()) {
        QCOMPARE(hand.boxes[0].title + "|" + hand.boxes[0].text, box);
        QCOMPARE(hand.boxes[0].icon, QMessageBox::Information);
    }
    if (!savedName.empty()) {
        const AppConfig after = storedConfig();
        QCOMPARE(after.activeProfile, savedName);
        QCOMPARE(after.profiles.at(savedName).credentials.at("access_token"),
                 std::string("new-token"));
        QCOMPARE(after.profiles.at(savedName).providerType, std::string("github"));
    }
}

void MainWindowProvidersTest::editing_data()
{
    // An empty new name leaves the profile's name as it was.
    QTest::addColumn<std::string>("newName");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("unchanged name")
        << std::string() << QStringList{"None", "Cards", "Notes", "Work*"};
    QTest::newRow("renamed") << std::string("Office")
                             << QStringList{"None", "Cards", "Notes", "Office*"};
    // Renaming "Work" to "Cards" replaces the stored "Cards" and drops "Work", leaving three rows.
    QTest::newRow("renamed over another profile")
        << std::string("Cards") << QStringList{"None", "Cards*", "Notes"};
}

namespace {

// "Work" (active, GitHub), "Cards" (Trello) and "Notes", of a type without a setup dialog.
void storeThreeProfiles()
{
    // "Notes" has the asana type, which Seam gives no dialog.
    AppConfig config = twoProfiles("Work");
    config.profiles["Notes"] = profile("Notes", "asana");
    storeConfig(config);
}

} // namespace

void MainWindowProvidersTest::editing()
{
    QFETCH(std::string, newName);
    QFETCH(QStringList, rows);
    storeThreeProfiles();
    Seam seam;
    seam.saved = profile(newName, "github", "edited-token");
    // Cleared because loaded is static and an earlier test may have filled it.
    TestAdapterDialog::loaded.reset();

    MainWindow window;
    open(window);
    Notices notices(window);
    ModalHand hand;
    // Through the row's own Edit, as the user would.
    emit row(window, "Work")->editRequested();
    // created turns 1 once the window has asked for a dialog, so the edit has gone through.
    QTRY_COMPARE(seam.created, 1);
    settle();

    QCOMPARE(rowTexts(window), rows);
    QVERIFY(hand.boxes.isEmpty());
    QVERIFY(TestAdapterDialog::loaded);
    // The stored token, not the edited one, is what the dialog was loaded with.
    QCOMPARE(TestAdapterDialog::loaded->credentials.at("access_token"), std::string("secret"));
    QCOMPARE(TestAdapterDialog::nameField, std::string("Work"));
    const std::string finalName = newName.empty() ? std::string("Work") : newName;
    const AppConfig after = storedConfig();
    QCOMPARE(after.activeProfile, finalName);
    QCOMPARE(after.profiles.at(finalName).credentials.at("access_token"),
             std::string("edited-token"));
    // On a rename the old "Work" entry is gone, not kept next to the new name.
    QCOMPARE(after.profiles.count("Work"), finalName == "Work" ? 1u : 0u);
    QCOMPARE(notices.seen, QStringList{QString("Profile Saved|Profile '%1' saved and selected.")
                                           .arg(QString::fromStdString(finalName))});
}

// Editing a profile whose type has no dialog shows "Coming Soon" and leaves everything as it was.
void MainWindowProvidersTest::editingATypeWithoutADialog()
{
    storeThreeProfiles();
    Seam seam;
    TestAdapterDialog::loaded.reset();

    MainWindow window;
    open(window);
    Notices notices(window);
    ModalHand hand;
    emit row(window, "Notes")->editRequested();
    QTRY_COMPARE(seam.created, 1);
    settle();

    QCOMPARE(rowTexts(window), (QStringList{"None", "Cards", "Notes", "Work*"}));
    QCOMPARE(hand.boxes.size(), 1);
    QCOMPARE(hand.boxes[0].title + "|" + hand.boxes[0].text,
             QString("Coming Soon|Editing for asana adapters is not yet available."));
    // No dialog was made, so nothing was loaded; the reset above makes this check mean something.
    QVERIFY(!TestAdapterDialog::loaded);
    QVERIFY(notices.seen.isEmpty());
    QCOMPARE(storedConfig().profiles.count("Notes"), 1u);
}

void MainWindowProvidersTest::renameWhoseSaveFailsKeepsTheOldProfile()
{
    storeConfig(twoProfiles("Work"));
    Seam seam;
    seam.saved = profile("Office", "github", "edited-token");
    MainWindow window;
    open(window);
    Notices notices(window);
    QSignalSpy changed(&window, &MainWindow::activeProfileChanged);
    ModalHand hand;
    // From here on, saving the configuration fails, so the rename to "Office" cannot be written.
    test::breakConfigSaves();
    emit row(window, "Work")->editRequested();
    QTRY_COMPARE(hand.boxes.size(), 1);
    settle();

    QCOMPARE(hand.boxes[0].title, QString("Error"));
    QVERIFY(hand.boxes[0].text.startsWith("Failed to save profile configuration."));
    QCOMPARE(hand.boxes[0].icon, QMessageBox::Warning);
    // The rows still show "Work", active, with no "Office".
    QCOMPARE(rowTexts(window), (QStringList{"None", "Cards", "Work*"}));
    QVERIFY(notices.seen.isEmpty());
    QCOMPARE(changed.count(), 0);
    // The configuration the window holds in memory must still have the old "Work" and no "Office".
    const AppConfig inMemory = ConfigManager::instance().getConfig().value();
    QCOMPARE(inMemory.profiles.at("Work").credentials.at("access_token"), std::string("secret"));
    QCOMPARE(inMemory.profiles.count("Office"), 0u);
    // Written out and read back, showing the kept configuration still has the old token.
    storeConfig(inMemory);
    QCOMPARE(storedConfig().profiles.at("Work").credentials.at("access_token"),
             std::string("secret"));
}

void MainWindowProvidersTest::outsideTextsAreShownLiterally()
{
    // A name and a type made of markup must appear as the same characters, not be rendered.
    const std::string name = "<b>Bold</b> & <i>co</i>";
    AppConfig config;
    config.profiles[name] = profile(name, "<img src=x>");
    storeConfig(config);
    Seam seam;

    MainWindow window;
    open(window);
    ProfileListItem* item = row(window, QString::fromStdString(name));
    QVERIFY(item);
    QCOMPARE(item->findChild<QLabel*>("profileName")->textFormat(), Qt::PlainText);

    QString question;
    Qt::TextFormat questionFormat = Qt::AutoText;
    {
        // The scope ends the ModalHand before the checks on what it noted; it cancels every
        // dialog, so the Delete asked for below removes nothing.
        ModalHand hand([&](QDialog* dialog) {
            auto* label = dialog->findChild<QLabel*>("messageLabel");
            question = label->text();
            questionFormat = label->textFormat();
            dialog->reject();
        });
        emit item->editRequested();
        QTRY_COMPARE(hand.boxes.size(), 1);
        // The type has no dialog, so the box's text carries the type exactly as stored, and in
        // plain text.
        QCOMPARE(hand.boxes[0].text,
                 QString("Editing for <img src=x> adapters is not yet available."));
        QCOMPARE(hand.boxes[0].format, Qt::PlainText);
        emit item->deleteRequested();
        QTRY_COMPARE(hand.dialogs, 1);
    }
    // The confirmation carries the name with its markup unchanged and in plain text.
    QVERIFY(question.contains(QString::fromStdString(name)));
    QCOMPARE(questionFormat, Qt::PlainText);
}

QTEST_MAIN(MainWindowProvidersTest)
#include "MainWindowProvidersTest.moc"
