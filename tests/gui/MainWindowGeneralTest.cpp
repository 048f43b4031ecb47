// The settings window's frame, General and About pages: navigation by name, closing, the storage
// mode, the save location (which moves the store), the Behavior boxes and the About page.
#include "ComboLook.h"
#include "MessageCapture.h"
#include "OddFiles.h"
#include "SettingsWindowSupport.h"

#include "gui/BehaviorSettings.h"
#include "gui/GuiManager.h"
#include "gui/ImagesPage.h"
#include "gui/NotificationManager.h"
#include "gui/Palette.h"
#include "gui/PathField.h"
#include "storage/ScreenshotStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>
#include <QUrl>
#include <QWheelEvent>

#include <fstream>
#include <sys/stat.h>

using namespace quorvex;
using namespace quorvex::gui;
using quorvex::test::ModalHand;
using quorvex::test::Notices;
using quorvex::test::storeConfig;
using quorvex::test::storedConfig;
namespace fs = std::filesystem;

namespace {

// Captures what the window asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // QDesktopServices hands each URL opened with the file, http or https scheme to this object's
    // open slot, named by string and so declared under public slots, so a click that opens a
    // folder or a web page lands in opened instead of starting a program.
    UrlCatcher()
    {
        for (const char* scheme : {"file", "http", "https"}) {
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    // Unsets all three schemes again, so no handler outlives the catcher and later opens in the
    // same process take the desktop's usual route.
    ~UrlCatcher() override
    {
        for (const char* scheme : {"file", "http", "https"}) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }
    // Every URL in arrival order; tests compare the whole list, so a second open of the same URL
    // would fail them.
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

// Searches every descendant, not only direct children, and returns the first push button whose
// text matches exactly, or nullptr when none does.
QPushButton* button(QWidget& window, const QString& text)
{
    for (QPushButton* candidate : window.findChildren<QPushButton*>()) {
        if (candidate->text() == text) {
            return candidate;
        }
    }
    return nullptr;
}

// Empty when HOME is unset, so a path such as home() + "/Pictures" would then start at the root.
QString home()
{
    return qEnvironmentVariable("HOME");
}

// The data folder's "screenshots", as the environment names it.
QString defaultFolder()
{
    // Built the same way as the value the window is expected to show by default; with
    // XDG_DATA_HOME unset the result would begin with "/quorvex".
    return qEnvironmentVariable("XDG_DATA_HOME") + "/quorvex/screenshots";
}

// Masking with 0777 keeps the nine permission bits and drops the file type and the set-id and
// sticky bits, so a folder made for the user alone compares equal to 0700. The result of stat is
// not checked; st starts zeroed, so a path stat cannot read gives 0.
unsigned modeOf(const fs::path& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Select-all then Backspace clears the old text before typing, and Return commits it as a user
// would; with an empty text nothing is typed and Return commits an empty field.
void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

// Qt Test runs the private slots in declaration order, and each *_data slot supplies the rows for
// the slot of the same name without the suffix.
class MainWindowGeneralTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void showPageByName_data();
    void showPageByName();
    void closing_data();
    void closing();
    void buttonsAskTheApplication();
    void storageMode_data();
    void storageMode();
    void storageModeWhoseSaveFails();
    void wheelLeavesTheStorageModeAlone();
    void combosShowTheChevronAndADarkList_data();
    void combosShowTheChevronAndADarkList();
    void saveLocation_data();
    void saveLocation();
    void saveLocationRefused_data();
    void saveLocationRefused();
    void saveFieldShowsThePathsEnd();
    void galleryFollowsTheSaveLocation();
    void openFolder_data();
    void openFolder();
    void startAtLogin();
    void behaviorIsKeptApartFromTheConfiguration();
    void checkedBoxShowsATick();
    void behaviorFileIsReadWithCare_data();
    void behaviorFileIsReadWithCare();
    void silencedNotices_data();
    void silencedNotices();
    void aboutPage_data();
    void aboutPage();
};

// Qt Test calls init before each test function and before each data row, so every row starts from
// a default configuration, default behavior settings (both boxes checked, as closing expects),
// autostart off (as startAtLogin expects) and the store's folder reset; a QVERIFY here fails the
// row if either store call fails.
void MainWindowGeneralTest::init()
{
    storeConfig(AppConfig());
    QVERIFY(BehaviorSettings::store(BehaviorSettings()));
    QVERIFY(autostart::setEnabled(false, ""));
    ScreenshotStore::useFolder({});
}

// Matching ignores case ("SHORTCUTS" reaches index 3), "Profiles" and "providers" both open the
// page titled Providers, and an unknown word or an empty name falls back to General at index 0.
void MainWindowGeneralTest::showPageByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("title");
    QTest::newRow("images") << "images" << 1 << "Images";
    QTest::newRow("Profiles") << "Profiles" << 2 << "Providers";
    QTest::newRow("providers") << "providers" << 2 << "Providers";
    QTest::newRow("SHORTCUTS") << "SHORTCUTS" << 3 << "Shortcuts";
    QTest::newRow("About") << "About" << 4 << "About";
    QTest::newRow("unknown word") << "Gallery" << 0 << "General";
    QTest::newRow("empty") << "" << 0 << "General";
}

void MainWindowGeneralTest::showPageByName()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(QString, title);
    MainWindow window;
    // From another page, so that General too is a change.
    window.showPage("About");
    window.showPage(name);
    // The stack, the navigation list and the title label must all agree, so a page change keeps
    // the three in step.
    QCOMPARE(window.findChild<QStackedWidget*>()->currentIndex(), index);
    QCOMPARE(window.findChild<QListWidget*>("navigationList")->currentRow(), index);
    QCOMPARE(window.findChild<QLabel*>("pageTitle")->text(), title);
}

void MainWindowGeneralTest::closing_data()
{
    QTest::addColumn<bool>("minimizeToTray");
    QTest::newRow("to the tray") << true;
    QTest::newRow("quits") << false;
}

// The box starts checked because init stored the default behavior. Closing never hides the window:
// closeRequested is emitted once either way, and exitRequested only when minimize-to-tray is off.
void MainWindowGeneralTest::closing()
{
    QFETCH(bool, minimizeToTray);
    MainWindow window;
    window.show();
    auto* box = window.findChild<QCheckBox*>("minimizeToTrayCheck");
    QCOMPARE(box->text(), QString("Minimize to tray on close"));
    QVERIFY(box->isChecked());
    box->setChecked(minimizeToTray);
    QSignalSpy closed(&window, &MainWindow::closeRequested);
    QSignalSpy exits(&window, &MainWindow::exitRequested);
    // close returns false when the close event was ignored, so a window that accepted the close
    // would fail here.
    QVERIFY(!window.close());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(exits.count(), minimizeToTray ? 0 : 1);
    QVERIFY(window.isVisible());
}

// Counts are checked after each click, so a button that also emitted the other signal would fail.
void MainWindowGeneralTest::buttonsAskTheApplication()
{
    MainWindow window;
    QSignalSpy tests(&window, &MainWindow::testScreenshotRequested);
    QSignalSpy exits(&window, &MainWindow::exitRequested);
    QTest::mouseClick(button(window, "Test Screenshot Capture"), Qt::LeftButton);
    QCOMPARE(tests.count(), 1);
    QCOMPARE(exits.count(), 0);
    QTest::mouseClick(button(window, "Quit Application"), Qt::LeftButton);
    QCOMPARE(tests.count(), 1);
    QCOMPARE(exits.count(), 1);
}

namespace {

// Stores a configuration with `mode`, marked as markStoredConfig does; the marked text.
std::string storeMarkedMode(StorageMode mode)
{
    AppConfig config;
    config.storageMode = mode;
    storeConfig(config);
    // The returned text is later compared byte for byte with the file, which proves that building
    // the window writes nothing.
    return test::markStoredConfig();
}

} // namespace

// The combo's order follows from the rows and from storageModeWhoseSaveFails: both at 0, localOnly
// at 1, onlineOnly at 2. In "two changes" the combo shows 2, the choices go to 0 then 1, and the
// result is localOnly with two notices.
void MainWindowGeneralTest::storageMode_data()
{
    QTest::addColumn<StorageMode>("stored");
    QTest::addColumn<int>("shownIndex");
    QTest::addColumn<QList<int>>("choices");
    QTest::addColumn<StorageMode>("after");
    QTest::newRow("default") << StorageMode::both << 0 << QList<int>{1} << StorageMode::localOnly;
    QTest::newRow("two changes") << StorageMode::onlineOnly << 2 << QList<int>{0, 1}
                                 << StorageMode::localOnly;
}

void MainWindowGeneralTest::storageMode()
{
    QFETCH(StorageMode, stored);
    QFETCH(int, shownIndex);
    QFETCH(QList<int>, choices);
    QFETCH(StorageMode, after);
    const std::string marked = storeMarkedMode(stored);
    QVERIFY(!marked.empty());

    MainWindow window;
    Notices notices(window);
    auto* combo = window.findChild<QComboBox*>("storageModeCombo");
    QCOMPARE(combo->currentIndex(), shownIndex);
    // Showing the stored mode writes nothing.
    QCOMPARE(test::readWholeFile(ConfigManager::getConfigFilePath()), marked);
    // Records every message box shown while it lives; none may appear when saves succeed.
    ModalHand hand;
    for (int choice : choices) {
        combo->setCurrentIndex(choice);
    }
    // Runs pending events, so anything the changes leave to the event loop is done before the
    // checks.
    QCoreApplication::processEvents();

    // Both the configuration in memory and the one read back from disk must hold the last choice.
    QCOMPARE(ConfigManager::instance().getConfig().value().storageMode, after);
    QCOMPARE(storedConfig().storageMode, after);
    // One notice per change, each recorded as title and message joined by a bar; only the last
    // text is pinned.
    QCOMPARE(notices.seen.size(), choices.size());
    QCOMPARE(notices.seen.last(), QString("Settings Saved|Storage mode updated"));
    QVERIFY(hand.boxes.isEmpty());
}

// A mode that cannot be saved is not taken: the combo shows the stored one again.
void MainWindowGeneralTest::storageModeWhoseSaveFails()
{
    const std::string marked = storeMarkedMode(StorageMode::localOnly);
    QVERIFY(!marked.empty());

    MainWindow window;
    Notices notices(window);
    auto* combo = window.findChild<QComboBox*>("storageModeCombo");
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(test::readWholeFile(ConfigManager::getConfigFilePath()), marked);
    // Saves break only after the window has loaded and the file has been checked unchanged, so
    // only the change below meets the failure.
    test::breakConfigSaves();
    ModalHand hand;
    // Index 2 is onlineOnly; the checks below expect localOnly kept in memory, the combo back at
    // 1, no notice and exactly one box.
    combo->setCurrentIndex(2);
    QCoreApplication::processEvents();

    QCOMPARE(ConfigManager::instance().getConfig().value().storageMode, StorageMode::localOnly);
    QCOMPARE(combo->currentIndex(), 1);
    QVERIFY(notices.seen.isEmpty());
    QCOMPARE(hand.boxes.size(), 1);
    QVERIFY(hand.boxes[0].text.startsWith("The storage mode was not changed."));
}

// One notch downward (angle delta -120) sent to the combo's centre, which a plain QComboBox takes
// as a step to the next item; the index must stay at 0.
void MainWindowGeneralTest::wheelLeavesTheStorageModeAlone()
{
    MainWindow window;
    window.show();
    auto* combo = window.findChild<QComboBox*>("storageModeCombo");
    const QPointF at(combo->width() / 2.0, combo->height() / 2.0);
    QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(combo, &wheel);
    QCOMPARE(combo->currentIndex(), 0);
}

void MainWindowGeneralTest::combosShowTheChevronAndADarkList_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("combo");
    QTest::newRow("storage mode") << "General"
                                  << "storageModeCombo";
    QTest::newRow("gallery sort") << "Images"
                                  << "sortCombo";
}

// The page is chosen before showing and the test waits for exposure, so the combo is laid out and
// visible before its pixels are read; the failure message carries the arrow's pixel count.
void MainWindowGeneralTest::combosShowTheChevronAndADarkList()
{
    QFETCH(QString, page);
    QFETCH(QString, combo);
    MainWindow window;
    window.showPage(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* box = window.findChild<QComboBox*>(combo);
    QVERIFY(box && box->isVisible());

    QVERIFY2(quorvex::test::arrowPixels(box) > 6,
             qPrintable(QString::number(quorvex::test::arrowPixels(box))));
    const QImage list = quorvex::test::openListImage(box);
    QVERIFY(!list.isNull());
    QCOMPARE(quorvex::test::lightRows(list), 0);
}

// how is browse, cancel, type or broken; box is the expected start of a warning, empty when none
// may appear. In "emptied: the default" the field and the stored path end empty while the store
// still uses the default folder; in "failing save" everything stays at the default.
void MainWindowGeneralTest::saveLocation_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("storedDir");
    QTest::addColumn<QString>("storeDir");
    QTest::addColumn<QString>("box");
    const QString defaults = defaultFolder();
    const QString pictures = home() + "/Pictures";
    const QString fresh = home() + "/new/deeper/shots";
    QTest::newRow("browse") << "browse" << pictures << pictures << pictures << pictures << "";
    QTest::newRow("browse cancelled")
        << "cancel" << pictures << defaults << defaults << defaults << "";
    QTest::newRow("typed") << "type" << home() + "/shots" << home() + "/shots" << home() + "/shots"
                           << home() + "/shots"
                           << "";
    QTest::newRow("typed, a new nested folder") << "type" << fresh << fresh << fresh << fresh << "";
    QTest::newRow("emptied: the default") << "type"
                                          << ""
                                          << ""
                                          << "" << defaults << "";
    QTest::newRow("failing save") << "broken" << home() + "/shots" << defaults << defaults
                                  << defaults << "The save location was not changed.";
}

void MainWindowGeneralTest::saveLocation()
{
    QFETCH(QString, how);
    QFETCH(QString, chosen);
    QFETCH(QString, field);
    QFETCH(QString, storedDir);
    QFETCH(QString, storeDir);
    QFETCH(QString, box);
    // Rows run in the same home, so the nested tree is removed first to be created afresh and have
    // its modes checked, and Pictures must exist for the dialog to go to it.
    fs::remove_all((home() + "/new").toStdString());
    fs::create_directories((home() + "/Pictures").toStdString());
    // Storing the default folder explicitly makes the field start with that path, as checked two
    // lines below, rather than empty.
    AppConfig config;
    config.screenshotDir = ConfigManager::getScreenshotsDir();
    storeConfig(config);

    MainWindow window;
    window.show();
    Notices notices(window);
    auto* edit = window.findChild<QLineEdit*>("saveLocationEdit");
    QCOMPARE(edit->placeholderText(), "Default: " + defaultFolder());
    QCOMPARE(edit->text(), defaultFolder());
    QString caption;
    // Called for each dialog the window opens modally: any other dialog is rejected, leaving
    // caption empty so the caption check fails; cancel rejects, the other cases point the dialog
    // at chosen and accept.
    ModalHand hand([&](QDialog* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        if (!files) {
            dialog->reject(); // the caption check below fails
            return;
        }
        caption = files->windowTitle();
        if (how == "cancel") {
            files->reject();
            return;
        }
        files->setDirectory(chosen);
        static_cast<QDialog*>(files)->accept();
    });
    if (how == "browse" || how == "cancel") {
        QTest::mouseClick(button(window, "Browse"), Qt::LeftButton);
        QCOMPARE(caption, QString("Select Screenshot Folder"));
    } else {
        if (how == "broken") {
            test::breakConfigSaves();
        }
        typeInto(edit, chosen);
    }
    QCoreApplication::processEvents();

    // The field, the configuration in memory and the store are checked separately, since a change
    // could reach one and not another.
    QCOMPARE(edit->text(), field);
    QCOMPARE(QString::fromStdString(ConfigManager::instance().getConfig().value().screenshotDir),
             storedDir);
    QCOMPARE(QString::fromStdString(ScreenshotStore::instance().getStorageDir()), storeDir);
    if (box.isEmpty()) {
        QVERIFY(hand.boxes.isEmpty());
        // A notice is expected only when the stored path differs from the default: "browse
        // cancelled" keeps the default and shows none, while "emptied: the default" stores an
        // empty path and does show one.
        const bool changed = storedDir != defaultFolder();
        QCOMPARE(notices.seen,
                 changed ? QStringList{"Settings Saved|Save location updated"} : QStringList());
        if (how != "broken") {
            QCOMPARE(QString::fromStdString(storedConfig().screenshotDir), storedDir);
        }
        // The folder taken is there, with its thumbnails folder, before any capture needs it;
        // one made for it is the user's alone.
        if (how != "cancel") {
            // For the emptied row storeDir is the default folder, so the default too gets its
            // thumbnails folder at once.
            QVERIFY(fs::is_directory(fs::path(storeDir.toStdString()) / "thumbnails"));
        }
        // Only the nested row creates folders; each of its three levels must have been made with
        // mode 0700.
        if (chosen.startsWith(home() + "/new/")) {
            for (const char* made : {"new", "new/deeper", "new/deeper/shots"}) {
                QCOMPARE(modeOf(fs::path(home().toStdString()) / made), 0700u);
            }
            // Trying the folders left nothing in them.
            QCOMPARE(QDir(chosen).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{"thumbnails"});
            QVERIFY(QDir(chosen + "/thumbnails")
                        .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        }
    } else {
        // The refused branch: exactly one box whose text begins with the expected sentence, and no
        // notice.
        QCOMPARE(hand.boxes.size(), 1);
        QVERIFY2(hand.boxes[0].text.startsWith(box), qPrintable(hand.boxes[0].text));
        QVERIFY(notices.seen.isEmpty());
    }
}

// Each row's path is refused for a different reason, matched as a substring after the folder name.
void MainWindowGeneralTest::saveLocationRefused_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("reason"); // part of the warning after the folder's name
    const QString notes = home() + "/notes.txt";
    QTest::newRow("under /proc") << "/proc/quorvex-shots"
                                 << "cannot create directory";
    QTest::newRow("/proc itself, not writable") << "/proc"
                                                << "cannot write in \"/proc\"";
    QTest::newRow("under a regular file") << notes + "/shots" << notes + "\" exists and is not a";
    QTest::newRow("a file where the folder should be") << notes << "exists and is not a directory";
    QTest::newRow("a file where its thumbnails should be")
        << home() + "/blocked"
        << "/blocked/thumbnails\" exists and is not a directory";
    QTest::newRow("relative path") << "shots"
                                   << "it is not a full folder path";
}

// A location that cannot take screenshots is refused when it is chosen: the field shows what is
// still in force, config.json keeps every byte, and the warning names the folder and why.
void MainWindowGeneralTest::saveLocationRefused()
{
    QFETCH(QString, chosen);
    QFETCH(QString, reason);
    const QString notes = home() + "/notes.txt";
    // A regular file and a file named thumbnails inside a real folder serve the rows that put a
    // folder under a file or where a file already stands.
    std::ofstream(notes.toStdString()) << "not a folder";
    fs::create_directories((home() + "/blocked").toStdString());
    std::ofstream((home() + "/blocked/thumbnails").toStdString()) << "not a folder";
    // A non-default folder is put in force in both the configuration and the store, so keeping it
    // after a refusal can be told apart from falling back to the default.
    const QString inForce = home() + "/Pictures/bugs";
    AppConfig config;
    config.screenshotDir = inForce.toStdString();
    storeConfig(config);
    ScreenshotStore::useFolder(config.screenshotDir);
    const std::string fileBefore = test::readWholeFile(ConfigManager::getConfigFilePath());

    MainWindow window;
    window.show();
    Notices notices(window);
    ModalHand hand;
    auto* edit = window.findChild<QLineEdit*>("saveLocationEdit");
    typeInto(edit, chosen);
    QCoreApplication::processEvents();

    QCOMPARE(edit->text(), inForce);
    QCOMPARE(test::readWholeFile(ConfigManager::getConfigFilePath()), fileBefore);
    QCOMPARE(ConfigManager::instance().getConfig().value().screenshotDir, config.screenshotDir);
    QCOMPARE(ScreenshotStore::instance().getStorageDir(), config.screenshotDir);
    QVERIFY(notices.seen.isEmpty());
    QCOMPARE(hand.boxes.size(), 1);
    const test::Shown& warning = hand.boxes[0];
    QCOMPARE(warning.icon, QMessageBox::Warning);
    // The warning's layout: the fixed first line, then the chosen path, " cannot be used: ", and
    // the reason.
    QVERIFY2(warning.text.startsWith("The save location was not changed.\n" + chosen +
                                     " cannot be used: "),
             qPrintable(warning.text));
    QVERIFY2(warning.text.contains(reason), qPrintable(warning.text));
    // The file under which a folder was asked for is still a plain file afterwards.
    QVERIFY(fs::is_regular_file(notes.toStdString()));
}

// A path too long for the field shows its end, cut at a folder boundary, while it is not being
// edited; editing shows it whole, and the field's text is the whole path throughout.
void MainWindowGeneralTest::saveFieldShowsThePathsEnd()
{
    const QString deep =
        home() + "/a folder with a rather long name/and one more below it/Quorvex screenshots";
    AppConfig config;
    config.screenshotDir = deep.toStdString();
    storeConfig(config);

    MainWindow window;
    window.show();
    // The window must be active so that focus can move between the two fields below.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* edit = window.findChild<PathField*>("saveLocationEdit");
    QVERIFY(edit);
    QCOMPARE(edit->text(), deep);
    // Without this precondition the path would fit and nothing would be shortened.
    QVERIFY(edit->fontMetrics().horizontalAdvance(deep) > edit->width());

    const QString shown = edit->shownText();
    // U+2026 is the ellipsis; followed at once by "/" it shows the cut fell at a folder boundary,
    // and the rest must be a true end of the path with its last folder whole.
    QVERIFY2(shown.startsWith(QString(QChar(0x2026)) + "/"), qPrintable(shown));
    QVERIFY2(deep.endsWith(shown.mid(1)), qPrintable(shown));
    QVERIFY2(shown.endsWith("/Quorvex screenshots"), qPrintable(shown));
    QVERIFY(edit->fontMetrics().horizontalAdvance(shown) < edit->width());
    // Painted as the field paints a text that fits: the same pixels as a field holding only it.
    auto* twin = new PathField(edit->parentWidget());
    twin->setGeometry(edit->geometry());
    twin->setText(shown);
    twin->show();
    QCOMPARE(edit->grab().toImage(), twin->grab().toImage());

    // Focus arrives through events, hence the wait; while editing, the whole path is shown and the
    // pictures differ, and moving focus to the twin brings back the shortened form.
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QCOMPARE(edit->shownText(), deep);
    QVERIFY(edit->grab().toImage() != twin->grab().toImage());
    twin->setFocus();
    QTRY_COMPARE(edit->shownText(), shown);
}

void MainWindowGeneralTest::galleryFollowsTheSaveLocation()
{
    // One screenshot in the default folder, another in the folder chosen later.
    const QString chosen = home() + "/Pictures/bugs";
    QPixmap image(24, 16);
    image.fill(Qt::darkCyan);
    // Saved through the shared store, which uses the default folder after init; the second save
    // goes through a store of its own on the chosen folder.
    auto inDefault = ScreenshotStore::instance().saveScreenshot(image, "default folder", {});
    QVERIFY(inDefault.isSuccess());
    auto inChosen =
        ScreenshotStore(chosen.toStdString()).saveScreenshot(image, "chosen folder", {});
    QVERIFY(inChosen.isSuccess());

    MainWindow window;
    window.show();
    auto* gallery = window.findChild<ImagesPage*>();
    QVERIFY(gallery);
    window.showPage("Images");
    // Only the default folder's screenshot is listed; after the location changes, only the chosen
    // folder's is.
    QCOMPARE(gallery->shownIds(), std::vector<std::string>{inDefault.value().id});

    window.showPage("General");
    typeInto(window.findChild<QLineEdit*>("saveLocationEdit"), chosen);
    QCoreApplication::processEvents();
    window.showPage("Images");
    QCOMPARE(gallery->shownIds(), std::vector<std::string>{inChosen.value().id});
}

void MainWindowGeneralTest::openFolder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("opened");
    QTest::newRow("empty: the default") << "" << defaultFolder();
    QTest::newRow("a missing folder") << home() + "/new/shots" << home() + "/new/shots";
}

void MainWindowGeneralTest::openFolder()
{
    QFETCH(QString, typed);
    QFETCH(QString, opened);
    // A fresh home: nothing of the data folder exists yet.
    fs::remove_all(ConfigManager::getConfigDir());
    fs::remove_all((home() + "/new").toStdString());
    MainWindow window;
    auto* edit = window.findChild<QLineEdit*>("saveLocationEdit");
    // setText without Return commits nothing, so Open Folder acts on whatever the field holds;
    // empty text opens the default folder.
    edit->setText(typed);
    UrlCatcher urls;
    QTest::mouseClick(button(window, "Open Folder"), Qt::LeftButton);
    // Exactly one file URL, and by then the folder exists with mode 0700, created although nothing
    // of it existed before.
    QCOMPARE(urls.opened, QList<QUrl>{QUrl::fromLocalFile(opened)});
    QVERIFY(fs::is_directory(opened.toStdString()));
    QCOMPARE(modeOf(opened.toStdString()), 0700u);
}

void MainWindowGeneralTest::startAtLogin()
{
    MainWindow window;
    auto* box = window.findChild<QCheckBox*>("startAtLoginCheck");
    QCOMPARE(box->text(), QString("Start at login"));
    QVERIFY(!box->isChecked());
    // The entry lives under XDG_CONFIG_HOME in autostart; checking the box writes it at once with
    // the header on its first line and an Exec line quoting the program's path.
    const fs::path entry = fs::path(qEnvironmentVariable("XDG_CONFIG_HOME").toStdString()) /
                           "autostart" / "quorvex.desktop";
    box->setChecked(true);
    const std::string text = test::readWholeFile(entry);
    QVERIFY(text.find("[Desktop Entry]\n") == 0);
    const std::string exec =
        "Exec=\"" + QCoreApplication::applicationFilePath().toStdString() + "\"\n";
    QVERIFY2(text.find(exec) != std::string::npos, text.c_str());
    // A fresh window reads the state back from the entry; unchecking deletes the file.
    QVERIFY(MainWindow().findChild<QCheckBox*>("startAtLoginCheck")->isChecked());
    box->setChecked(false);
    QVERIFY(!fs::exists(entry));

    // A path that could split the Exec line or reach a field code stays one quoted argument.
    const auto quoted = autostart::desktopEntry("/opt/my \"app\"/$HOME/100%/a\\b/quorvex");
    QVERIFY(quoted);
    // Worked through the literal: the path's quote appears in the file as \\", its $ as \\$, its %
    // as %%, and its single backslash as four, all inside one pair of quotes.
    QVERIFY2(quoted.value().find(
                 "Exec=\"/opt/my \\\\\"app\\\\\"/\\\\$HOME/100%%/a\\\\\\\\b/quorvex\"\n") !=
                 std::string::npos,
             quoted.value().c_str());
    // A newline in the path yields no entry at all.
    QVERIFY(!autostart::desktopEntry("/opt/two\nlines"));
}

void MainWindowGeneralTest::behaviorIsKeptApartFromTheConfiguration()
{
    const std::string configBefore = test::readWholeFile(ConfigManager::getConfigFilePath());
    {
        MainWindow window;
        window.findChild<QCheckBox*>("minimizeToTrayCheck")->setChecked(false);
        window.findChild<QCheckBox*>("showNotificationsCheck")->setChecked(false);
    }
    // The behavior boxes go to their own file; config.json keeps every byte, and a new window
    // still shows both unchecked.
    QCOMPARE(test::readWholeFile(ConfigManager::getConfigFilePath()), configBefore);
    MainWindow again;
    QVERIFY(!again.findChild<QCheckBox*>("minimizeToTrayCheck")->isChecked());
    QVERIFY(!again.findChild<QCheckBox*>("showNotificationsCheck")->isChecked());
    QVERIFY(!BehaviorSettings::current().minimizeToTray);

    // A file that cannot be written puts the box back with a warning.
    fs::remove(BehaviorSettings::filePath());
    // A non-empty folder stands where the file goes, so the write cannot succeed.
    fs::create_directories(BehaviorSettings::filePath() / "blocker");
    auto* box = again.findChild<QCheckBox*>("showNotificationsCheck");
    ModalHand hand;
    box->setChecked(true);
    QCOMPARE(hand.boxes.size(), 1);
    QVERIFY(!box->isChecked());
    QVERIFY(!BehaviorSettings::current().showNotifications);
    fs::remove_all(BehaviorSettings::filePath());
}

// A checked box shows a tick over the accent fill: a dark mark in the middle of the indicator.
// An unchecked one shows none.
void MainWindowGeneralTest::checkedBoxShowsATick()
{
    Q_INIT_RESOURCE(resources);
    MainWindow window;
    window.show();
    const QColor accent(palette::accent);
    // After init the first two boxes are checked and startAtLogin is not, so both branches below
    // run.
    for (const char* name :
         {"minimizeToTrayCheck", "showNotificationsCheck", "startAtLoginCheck"}) {
        auto* box = window.findChild<QCheckBox*>(name);
        const QImage image = box->grab().toImage();
        // The indicator is the accent-coloured square at the start of the box.
        QRect indicator;
        // The indicator is taken as the bounding box of every pixel exactly equal to the accent.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) == accent) {
                    indicator |= QRect(x, y, 1, 1);
                }
            }
        }
        if (!box->isChecked()) {
            QVERIFY2(indicator.isEmpty(), name);
            continue;
        }
        QVERIFY2(indicator.width() >= 16 && indicator.height() >= 16, name);
        // Inside its rounded corners, the tick: pixels far darker than the fill.
        int dark = 0;
        // Four pixels are trimmed from each side to step past the rounded corners; a tick pixel is
        // one whose lightness is under half the accent's, and at least eight must be found.
        const QRect middle = indicator.adjusted(4, 4, -4, -4);
        for (int y = middle.top(); y <= middle.bottom(); ++y) {
            for (int x = middle.left(); x <= middle.right(); ++x) {
                dark += image.pixelColor(x, y).lightness() < accent.lightness() / 2 ? 1 : 0;
            }
        }
        QVERIFY2(dark >= 8, qPrintable(QStringLiteral("%1: %2 dark pixels").arg(name).arg(dark)));
    }
}

void MainWindowGeneralTest::behaviorFileIsReadWithCare_data()
{
    // -2 writes no file at all, giving the "missing" row.
    QTest::addColumn<int>("kind"); // an OddFile, or -1 for a plain file holding `content`
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("minimizeToTray");
    QTest::addColumn<int>("lines"); // logged about the file
    const QByteArray bothOff = R"({"minimizeToTray":false,"showNotifications":false})";
    // Padding brings the file to exactly 4096 bytes, which is still read; one byte more (4097)
    // gives the defaults and one log line.
    const QByteArray padding(4096 - bothOff.size(), ' ');

    QTest::newRow("missing") << -2 << QByteArray() << true << 0;
    QTest::newRow("both off") << -1 << bothOff << false << 0;
    QTest::newRow("padded to the limit") << -1 << bothOff + padding << false << 0;
    QTest::newRow("one byte past the limit") << -1 << bothOff + padding + ' ' << true << 1;
    QTest::newRow("malformed") << -1 << QByteArray(R"({"minimizeToTray":fal)") << true << 1;
    QTest::newRow("not an object") << -1 << QByteArray("[false]") << true << 1;
    QTest::newRow("wrong kind of value")
        << -1 << QByteArray(R"({"minimizeToTray":"no"})") << true << 1;
    // Each odd kind gives the defaults and one line, except a dangling link, which logs nothing.
    for (const auto& odd : test::OddFileKinds) {
        // A link to nothing is as good as no file.
        QTest::newRow(odd.name) << int(odd.kind) << QByteArray() << true
                                << (odd.kind == test::OddFile::DanglingLink ? 0 : 1);
    }
}

// Too large, not a file, or not ours: the defaults and one line saying why, never a start that
// fails or a file read whole whatever its size.
void MainWindowGeneralTest::behaviorFileIsReadWithCare()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, content);
    QFETCH(bool, minimizeToTray);
    QFETCH(int, lines);
    const fs::path path = BehaviorSettings::filePath();
    std::error_code ec;
    // The error code absorbs the case where no file exists.
    fs::remove(path, ec);
    if (kind >= 0) {
        QVERIFY(test::plantOddFile(path, test::OddFile(kind)));
    } else if (kind == -1) {
        // Written in binary so the size is exact for the rows at the limit.
        std::ofstream(path, std::ios::binary).write(content.constData(), content.size());
    }

    MessageCapture log;
    const BehaviorSettings loaded = BehaviorSettings::load();
    const std::string text = log.text();
    QCOMPARE(loaded.minimizeToTray, minimizeToTray);
    // Every row expects both settings alike, so one column serves both.
    QCOMPARE(loaded.showNotifications, minimizeToTray);
    int logged = 0;
    for (const QString& line : QString::fromStdString(text).split('\n')) {
        // A line counts once if it names behavior.json; the bool adds 0 or 1.
        logged += line.contains(QLatin1String("behavior.json"));
    }
    QVERIFY2(logged == lines, text.c_str());
    fs::remove(path, ec);
}

// With notices off, Info and Success are dropped while Warning and Error still show.
void MainWindowGeneralTest::silencedNotices_data()
{
    QTest::addColumn<bool>("show");
    QTest::addColumn<NotificationType>("type");
    QTest::addColumn<bool>("shown");
    QTest::newRow("on, info") << true << NotificationType::Info << true;
    QTest::newRow("off, info") << false << NotificationType::Info << false;
    QTest::newRow("off, success") << false << NotificationType::Success << false;
    QTest::newRow("off, warning") << false << NotificationType::Warning << true;
    QTest::newRow("off, error") << false << NotificationType::Error << true;
}

void MainWindowGeneralTest::silencedNotices()
{
    QFETCH(bool, show);
    QFETCH(NotificationType, type);
    QFETCH(bool, shown);
    BehaviorSettings behavior;
    behavior.showNotifications = show;
    QVERIFY(BehaviorSettings::store(behavior));
    // Offscreen there is no tray: the toasts show every notice that is let through.
    GuiManager manager;
    // initialize must succeed before a notice can be shown.
    QVERIFY(manager.initialize());
    manager.showNotification("Title", "Message", type, 3000);
    QCOMPARE(manager.getNotificationManager()->visibleNotifications().size(), shown ? 1u : 0u);
}

void MainWindowGeneralTest::aboutPage_data()
{
    QTest::addColumn<bool>("withIcon");
    QTest::newRow("icon") << true;
    QTest::newRow("icon missing") << false;
}

void MainWindowGeneralTest::aboutPage()
{
    QFETCH(bool, withIcon);
    // aboutPage is the last slot and "icon missing" its last row, so removing the resources
    // reaches no later test in this file.
    if (withIcon) {
        Q_INIT_RESOURCE(resources);
    } else {
        Q_CLEANUP_RESOURCE(resources);
    }
    MainWindow window;
    auto* icon = window.findChild<QLabel*>("aboutIcon");
    // The label keeps 128 by 128 either way; a loaded pixmap must fit inside it, and without
    // resources it shows the camera emoji at 80 pixels.
    QCOMPARE(icon->size(), QSize(128, 128));
    if (withIcon) {
        QVERIFY(!icon->pixmap().isNull());
        QVERIFY(icon->pixmap().width() <= 128 && icon->pixmap().height() <= 128);
    } else {
        QCOMPARE(icon->text(), QString("📸"));
        QVERIFY(icon->styleSheet().contains("font-size: 80px"));
    }
    QCOMPARE(window.findChild<QLabel*>("aboutVersion")->text(), QString("Version 1.0.0"));
    UrlCatcher urls;
    auto* website = window.findChild<QPushButton*>("aboutWebsiteButton");
    QCOMPARE(website->toolTip(), QString("Open Quorvex website"));
    QTest::mouseClick(website, Qt::LeftButton);
    // Exactly one https URL with some host is opened; the host itself is not pinned.
    QCOMPARE(urls.opened.size(), 1);
    QCOMPARE(urls.opened[0].scheme(), QString("https"));
    QVERIFY(!urls.opened[0].host().isEmpty());
}

QTEST_MAIN(MainWindowGeneralTest)
#include "MainWindowGeneralTest.moc"
