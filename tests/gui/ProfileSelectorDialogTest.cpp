/*
 * Tests ProfileSelectorDialog by driving its real widget tree. Each test writes a configuration
 * through the ConfigManager singleton, builds a dialog and finds its list, row widgets and labels
 * by object name. The helpers read a row's shown name and the profile stored in its item under
 * Qt::UserRole, and sample pixels from grabbed row images to check borders and highlights. Every
 * test that needs profiles calls configure first, because all tests share one configuration file.
 * The first test puts a folder where that file belongs and removes it when done, so later tests
 * can write the file.
 */
#include "gui/ProfileSelectorDialog.h"
#include "gui/ProfileListItem.h"

#include "config/ConfigManager.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <filesystem>

using namespace quorvex;
using namespace quorvex::gui;

// Registering these types lets QTest::addColumn and QFETCH carry keys and modifiers as data
// columns in the keyboard test.
Q_DECLARE_METATYPE(Qt::Key)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// Writes a configuration with profiles of the given names (all GitHub) and the active one.
bool configure(const QStringList& names, const QString& active)
{
    // Starts from a default AppConfig, so the test sets only the profiles and the active name.
    AppConfig config;
    for (const QString& name : names) {
        ProfileConfig profile;
        profile.name = name.toStdString();
        // A profile named "board" gets the trello provider type and every other name gets github;
        // no data row here uses "board", so every test profile is github.
        profile.providerType = name == "board" ? "trello" : "github";
        // The map is keyed by name, so a name given twice leaves a single entry.
        config.profiles[profile.name] = profile;
    }
    config.activeProfile = active.toStdString();
    // Returns false when saving fails, so the caller's QVERIFY stops the test before a dialog is
    // built on a stale file.
    return ConfigManager::instance().saveConfig(config).isSuccess();
}

QListWidget* listOf(ProfileSelectorDialog& dialog)
{
    // Returns null if no child is named "profileList"; callers use the result without checking it.
    return dialog.findChild<QListWidget*>("profileList");
}

ProfileListItem* rowOf(ProfileSelectorDialog& dialog, int row)
{
    QListWidget* list = listOf(dialog);
    // Each row is a widget placed over its QListWidgetItem. qobject_cast returns null if that
    // widget is not a ProfileListItem.
    return qobject_cast<ProfileListItem*>(list->itemWidget(list->item(row)));
}

QString rowName(ProfileSelectorDialog& dialog, int row)
{
    // This is the name as displayed, which may be elided; longNamesAreElidedAndRowsNamed compares
    // it against the full name.
    return rowOf(dialog, row)->findChild<QLabel*>("profileName")->text();
}

QString currentName(ProfileSelectorDialog& dialog)
{
    QListWidget* list = listOf(dialog);
    return list->currentItem() ? list->currentItem()->data(Qt::UserRole).toString() : "<none>";
}

QColor borderOf(QWidget* row)
{
    // grab renders the widget, style sheet painting included, into a pixmap.
    const QImage image = row->grab().toImage();
    // Samples the middle pixel of the top edge (y = 0), where a row's border is painted.
    return image.pixelColor(image.width() / 2, 0);
}

QColor backgroundOf(QWidget* row)
{
    const QImage image = row->grab().toImage();
    // Samples 60 px in from the right at mid-height (30 in a 60 px row), the same point the click
    // test presses.
    return image.pixelColor(image.width() - 60, image.height() / 2);
}

} // namespace

// QtTest runs the private slots in declaration order. The first slot therefore runs before any
// other test has written or read the configuration.
class ProfileSelectorDialogTest : public QObject {
    Q_OBJECT

private slots:
    // First, while nothing has read the configuration yet.
    void unreadableConfigurationGivesAnEmptyList();
    void listsNoneThenProfilesWithTheActiveOneCurrent_data();
    void listsNoneThenProfilesWithTheActiveOneCurrent();
    void keysMoveAndWrapWithoutLeavingTheList_data();
    void keysMoveAndWrapWithoutLeavingTheList();
    void enterReportsTheCurrentProfileOnce();
    void clickAndDoubleClickReportOnce_data();
    void clickAndDoubleClickReportOnce();
    void escapeReportsNothing();
    void heightFollowsTheRows_data();
    void heightFollowsTheRows();
    void noneInViewWithTheCurrentRow_data();
    void noneInViewWithTheCurrentRow();
    void longNamesAreElidedAndRowsNamed();
};

void ProfileSelectorDialogTest::unreadableConfigurationGivesAnEmptyList()
{
    // A folder where config.json belongs cannot be read.
    const auto path = ConfigManager::getConfigFilePath();
    // Creating directories at the file's own path turns it into a folder, so reading the
    // configuration fails.
    std::filesystem::create_directories(path);

    // A null parent makes the dialog a top-level window.
    ProfileSelectorDialog dialog(nullptr);
    QSignalSpy selected(&dialog, &ProfileSelectorDialog::profileSelected);
    dialog.show();
    // With an unreadable configuration there are no rows at all, not even "None".
    QCOMPARE(listOf(dialog)->count(), 0);
    // Navigation keys on an empty list must neither crash nor close the dialog; Return still
    // reports.
    QTest::keyClick(listOf(dialog), Qt::Key_Down);
    QTest::keyClick(listOf(dialog), Qt::Key_Tab);
    QTest::keyClick(listOf(dialog), Qt::Key_Return);
    // Exactly one report, carrying the same empty name the "None" row would give.
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), QString());

    // Removing the folder lets the next test's configure write the file.
    std::filesystem::remove_all(path);
}

void ProfileSelectorDialogTest::listsNoneThenProfilesWithTheActiveOneCurrent_data()
{
    QTest::addColumn<QStringList>("profiles");
    QTest::addColumn<QString>("active");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("activeRow"); // -1: no row is shown as active

    // Profiles given out of order come back sorted after "None". Beta lands at row 2 and is both
    // the current row and the active one.
    QTest::newRow("beta active") << QStringList{"beta", "alpha"} << "beta"
                                 << QStringList{"None", "alpha", "beta"} << 2 << 2;
    // With no active name, "None" at row 0 is current and is the row marked active.
    QTest::newRow("no active profile")
        << QStringList{"alpha", "beta"} << "" << QStringList{"None", "alpha", "beta"} << 0 << 0;
    // An active name with no matching profile leaves "None" current, and no row gets the active
    // border.
    QTest::newRow("active profile gone")
        << QStringList{"alpha"} << "gone" << QStringList{"None", "alpha"} << 0 << -1;
    // Even with no profiles, the list holds the "None" row.
    QTest::newRow("no profiles") << QStringList{} << "" << QStringList{"None"} << 0 << 0;
    // Markup is neither rendered nor stripped: the label and the stored name both keep it
    // literally.
    QTest::newRow("name with markup")
        << QStringList{"<i>x</i>"} << "<i>x</i>" << QStringList{"None", "<i>x</i>"} << 1 << 1;
}

void ProfileSelectorDialogTest::listsNoneThenProfilesWithTheActiveOneCurrent()
{
    QFETCH(QStringList, profiles);
    QFETCH(QString, active);
    QFETCH(QStringList, rows);
    QFETCH(int, current);
    QFETCH(int, activeRow);

    QVERIFY(configure(profiles, active));
    ProfileSelectorDialog dialog(nullptr);
    dialog.show();
    // The title appears both as the window title and in the dialog's own label.
    QCOMPARE(dialog.windowTitle(), QString("Select Profile"));
    QCOMPARE(dialog.findChild<QLabel*>("titleLabel")->text(), QString("Select Profile"));
    QCOMPARE(dialog.findChild<QLabel*>("hintLabel")->text(),
             QString("Use arrows or Tab to navigate, Enter to select, Escape to cancel"));

    QListWidget* list = listOf(dialog);
    QCOMPARE(list->count(), rows.size());
    for (int row = 0; row < rows.size(); ++row) {
        QCOMPARE(rowName(dialog, row), rows.at(row));
        // Each item's size hint fixes the row height at 60 px with width 0; heightFollowsTheRows
        // relies on this height.
        QCOMPARE(list->item(row)->sizeHint(), QSize(0, 60));
        // Row 0 stores an empty string and every other row stores its profile name; that value is
        // what profileSelected reports.
        QCOMPARE(list->item(row)->data(Qt::UserRole).toString(),
                 row == 0 ? QString() : rows.at(row));
        // Only the active row has the green border; none offers its menu button.
        const bool isActive = row == activeRow;
        // An exact colour match at the top edge, so an active row is told apart only by this
        // border colour.
        QCOMPARE(borderOf(rowOf(dialog, row)) == QColor("#a6e3a1"), isActive);
        // Every row has an ellipsisButton, since the pointer is used unchecked, but the dialog
        // keeps it hidden.
        QVERIFY(!rowOf(dialog, row)->findChild<QWidget*>("ellipsisButton")->isVisible());
    }
    QCOMPARE(list->currentRow(), current);
    // The current row carries the selection highlight.
    QCOMPARE(backgroundOf(rowOf(dialog, current)),
             QColor(current == activeRow ? "#585b70" : "#3a3b4f"));
    // Focus is on the list after show, so key presses reach it without a click.
    QCOMPARE(dialog.focusWidget(), list);
}

void ProfileSelectorDialogTest::keysMoveAndWrapWithoutLeavingTheList_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QStringList>("visited"); // current profile after each press, from beta

    // A default-constructed value holds no modifiers.
    const Qt::KeyboardModifiers none;
    // Starting from beta at the last row (2), Down wraps to "None", then alpha, then beta: three
    // presses bring it back.
    QTest::newRow("Down wraps") << Qt::Key_Down << none << QStringList{"", "alpha", "beta"};
    // Up runs the other way: beta to alpha to "None", then wraps to beta.
    QTest::newRow("Up wraps") << Qt::Key_Up << none << QStringList{"alpha", "", "beta"};
    QTest::newRow("Tab wraps") << Qt::Key_Tab << none << QStringList{"", "alpha", "beta"};
    // Backtab paired with Shift, as keyboards commonly send Shift+Tab.
    QTest::newRow("Backtab goes back")
        << Qt::Key_Backtab << Qt::KeyboardModifiers(Qt::ShiftModifier)
        << QStringList{"alpha", "", "beta"};
    // A plain Tab key with Shift must step backwards just as Backtab does.
    QTest::newRow("Shift+Tab goes back") << Qt::Key_Tab << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                         << QStringList{"alpha", "", "beta"};
}

void ProfileSelectorDialogTest::keysMoveAndWrapWithoutLeavingTheList()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QStringList, visited);

    QVERIFY(configure({"alpha", "beta"}, "beta"));
    ProfileSelectorDialog dialog(nullptr);
    dialog.show();
    QListWidget* list = listOf(dialog);
    QCOMPARE(currentName(dialog), QString("beta"));

    QStringList seen;
    // One press per expected entry; after the last press, beta is current again.
    for (int i = 0; i < visited.size(); ++i) {
        QTest::keyClick(list, key, modifiers);
        seen << currentName(dialog);
        // Focus never leaves the list, so Tab moves the current row instead of moving focus to
        // another widget.
        QCOMPARE(dialog.focusWidget(), list);
    }
    QCOMPARE(seen, visited);
    // The highlight followed: only beta's row is marked again.
    QCOMPARE(backgroundOf(rowOf(dialog, 2)), QColor("#585b70"));
    // Alpha, now neither current nor active, is back to the plain row background.
    QCOMPARE(backgroundOf(rowOf(dialog, 1)), QColor("#262637"));
    // No navigation key closed the dialog.
    QVERIFY(dialog.isVisible());

    // The same keys reaching the dialog itself.
    QTest::keyClick(&dialog, key, modifiers);
    // Keys sent to the dialog itself take the same first step as keys sent to the list.
    QCOMPARE(currentName(dialog), visited.first());
}

void ProfileSelectorDialogTest::enterReportsTheCurrentProfileOnce()
{
    QVERIFY(configure({"alpha", "beta"}, "beta"));
    ProfileSelectorDialog dialog(nullptr);
    // Counts QDialog::accepted, to check the dialog accepts once even though Return is pressed
    // twice.
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QStringList reports;
    // Enter again while the report is being handled.
    connect(&dialog, &ProfileSelectorDialog::profileSelected, this, [&](const QString& name) {
        reports << name;
        // Presses Return again from inside the handler, while the first report is still being
        // delivered.
        QTest::keyClick(listOf(dialog), Qt::Key_Return);
    });
    dialog.show();
    // Up from beta makes alpha current.
    QTest::keyClick(listOf(dialog), Qt::Key_Up);
    QTest::keyClick(listOf(dialog), Qt::Key_Return);
    // The nested Return adds no second report.
    QCOMPARE(reports, QStringList{"alpha"});
    QCOMPARE(accepted.count(), 1);
    // Accepting hides the dialog.
    QVERIFY(!dialog.isVisible());
}

void ProfileSelectorDialogTest::clickAndDoubleClickReportOnce_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("click") << false;
    QTest::newRow("double click") << true;
}

void ProfileSelectorDialogTest::clickAndDoubleClickReportOnce()
{
    QFETCH(bool, doubleClick);

    QVERIFY(configure({"alpha", "beta"}, "beta"));
    ProfileSelectorDialog dialog(nullptr);
    QSignalSpy selected(&dialog, &ProfileSelectorDialog::profileSelected);
    dialog.show();
    // Waits until the window is exposed, so the synthetic mouse events reach mapped widgets.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    ProfileListItem* alpha = rowOf(dialog, 1);
    // 60 px from the right and 30 px down lands mid-height in a 60 px row.
    const QPoint inside(alpha->width() - 60, 30);
    // One click on a row reports it; alpha is row 1, after "None".
    QTest::mouseClick(alpha, Qt::LeftButton, {}, inside);
    if (doubleClick) {
        // Whatever extra presses and releases the double click adds, the report count must stay at
        // one.
        QTest::mouseDClick(alpha, Qt::LeftButton, {}, inside);
        QTest::mouseRelease(alpha, Qt::LeftButton, {}, inside);
    }
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), QString("alpha"));
    // A click accepts the dialog, just as Return does.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void ProfileSelectorDialogTest::escapeReportsNothing()
{
    QVERIFY(configure({"alpha"}, "alpha"));
    ProfileSelectorDialog dialog(nullptr);
    QSignalSpy selected(&dialog, &ProfileSelectorDialog::profileSelected);
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.show();
    // Escape rejects once, reports no profile and hides the dialog.
    QTest::keyClick(listOf(dialog), Qt::Key_Escape);
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(selected.count(), 0);
    QVERIFY(!dialog.isVisible());
}

void ProfileSelectorDialogTest::heightFollowsTheRows_data()
{
    QTest::addColumn<int>("profiles");
    QTest::addColumn<bool>("capped"); // at 600 px, the list scrolling
    // Row heights: 1 to 5 profiles plus "None" is at most 6 rows, 360 px, which fits under 600.
    // Ten profiles give 11 rows, 660 px, which does not fit.
    QTest::newRow("one profile") << 1 << false;
    QTest::newRow("two profiles") << 2 << false;
    QTest::newRow("five profiles") << 5 << false;
    QTest::newRow("ten profiles") << 10 << true;
    QTest::newRow("twelve profiles") << 12 << true;
}

// Every row shows whole from the start, and the dialog is no taller than that needs; with more
// rows than fit, every row Up and Down reach shows whole.
void ProfileSelectorDialogTest::heightFollowsTheRows()
{
    QFETCH(int, profiles);
    QFETCH(bool, capped);

    QStringList names;
    for (int i = 0; i < profiles; ++i) {
        // Two-digit zero padding (profile00, profile01, ...) makes the name sort match the numeric
        // order.
        names << QString("profile%1").arg(i, 2, 10, QChar('0'));
    }
    QVERIFY(configure(names, ""));
    ProfileSelectorDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QListWidget* list = listOf(dialog);
    // One row per profile plus "None".
    QCOMPARE(list->count(), profiles + 1);
    // The dialog width is fixed at 500 px whatever the row count.
    QCOMPARE(dialog.width(), 500);

    // Row widgets sit in the list's viewport, so their geometry and this rect share coordinates.
    const QRect viewport = list->viewport()->rect();
    const auto wholeInView = [&](int row) {
        const QRect rect = rowOf(dialog, row)->geometry();
        // Requiring the full 60 px height also rules out rows squeezed to fit.
        return viewport.contains(rect) && rect.height() == 60;
    };
    if (capped) {
        QCOMPARE(dialog.height(), 600);
        // When capped, the last row (index profiles) starts out of view, so the list must scroll
        // to reach it.
        QVERIFY(!wholeInView(profiles));
    } else {
        QVERIFY(dialog.height() < 600);
        for (int row = 0; row <= profiles; ++row) {
            QVERIFY2(wholeInView(row), qPrintable(QString::number(row)));
        }
        // As much room below the last row as above the first, and no more.
        const int above = rowOf(dialog, 0)->geometry().top();
        // The margin below the last row is measured from the viewport's bottom, so it must equal
        // the first row's top offset.
        const int below = viewport.bottom() - rowOf(dialog, profiles)->geometry().bottom();
        QCOMPARE(below, above);
    }
    QVERIFY(wholeInView(0));
    // Up from row 0 wraps to the last row, then steps to the one above it. The Downs then reach
    // the last row, wrap to 0 and go to 1, so the view must scroll both ways.
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}) {
        QTest::keyClick(list, key);
        QVERIFY2(wholeInView(list->currentRow()), qPrintable(QString::number(list->currentRow())));
    }
    // profiles + 1 Down presses visit every row once and wrap back to the starting row.
    for (int step = 0; step <= profiles; ++step) {
        QTest::keyClick(list, Qt::Key_Down);
        QVERIFY2(wholeInView(list->currentRow()), qPrintable(QString::number(list->currentRow())));
    }

    // The dialog must be centred on the primary screen's available area, with integer halving. For
    // example, 1920 px wide from x = 0 gives x = (1920 - 500) / 2 = 710.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(dialog.pos(), QPoint(available.left() + (available.width() - 500) / 2,
                                  available.top() + (available.height() - dialog.height()) / 2));
}

void ProfileSelectorDialogTest::noneInViewWithTheCurrentRow_data()
{
    QTest::addColumn<QString>("active");
    QTest::addColumn<bool>("noneFits"); // beside the current row, in a list of seven profiles
    // Eight rows in all (seven profiles plus "None"). Only the last profile, at row 7, is too far
    // from row 0 for "None" to stay in view beside it.
    QTest::newRow("none active") << "" << true;
    QTest::newRow("first active") << "profile00" << true;
    QTest::newRow("middle active") << "profile03" << true;
    QTest::newRow("last active") << "profile06" << false;
}

// Opened with more rows than fit, the list shows the current row and, wherever it fits beside
// it, "None" at the top; a second opening likewise.
void ProfileSelectorDialogTest::noneInViewWithTheCurrentRow()
{
    QFETCH(QString, active);
    QFETCH(bool, noneFits);
    QStringList names;
    for (int i = 0; i < 7; ++i) {
        names << QString("profile%1").arg(i, 2, 10, QChar('0'));
    }
    QVERIFY(configure(names, active));
    ProfileSelectorDialog dialog(nullptr);
    // Shows, checks and hides the same dialog twice, so the view must again hold the current row
    // when it reopens.
    for (int opening = 0; opening < 2; ++opening) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QListWidget* list = listOf(dialog);
        // With an empty active name, the current row is "None", whose stored name is also empty.
        QCOMPARE(currentName(dialog), active);
        const QRect viewport = list->viewport()->rect();
        const auto wholeInView = [&](int row) {
            return viewport.contains(rowOf(dialog, row)->geometry());
        };
        // At least one end of the list is out of view, which proves the list has to scroll.
        QVERIFY(!wholeInView(7) || !wholeInView(0)); // not every row fits
        QVERIFY(wholeInView(list->currentRow()));
        QCOMPARE(wholeInView(0), noneFits);
        dialog.hide();
    }
}

// A name too long for its row ends in "..." inside the row; a screen reader still gets it whole.
void ProfileSelectorDialogTest::longNamesAreElidedAndRowsNamed()
{
    // 23 characters repeated 6 times plus "end" makes a 141-character name with no spaces to break
    // at.
    const QString longName = QString("very-long-profile-name-").repeated(6) + "end";
    // 35 characters repeated 3 times plus "end" makes 108 characters, with spaces.
    const QString spaced = QString("Team project with a very long name ").repeated(3) + "end";
    QVERIFY(configure({"short", longName, spaced}, "short"));
    ProfileSelectorDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QListWidget* list = listOf(dialog);
    QCOMPARE(list->count(), 4);

    // In name order, capitals first.
    const QStringList full{"None", spaced, "short", longName};
    for (int row = 0; row < list->count(); ++row) {
        ProfileListItem* item = rowOf(dialog, row);
        auto* label = item->findChild<QLabel*>("profileName");
        const QString shown = label->text();
        // Names over 20 characters must end in "..." and be shorter than the full name; "None" and
        // "short" appear whole.
        if (full[row].size() > 20) {
            QVERIFY2(shown.endsWith("...") && shown.size() < full[row].size(), qPrintable(shown));
            // What is left after removing "..." must be the start of the full name.
            QVERIFY(full[row].startsWith(shown.chopped(3)));
        } else {
            QCOMPARE(shown, full[row]);
        }
        // The text fits the label, and the label the row.
        QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
        QVERIFY(item->rect().contains(label->geometry()));

        // The list's accessible child for each row must give the full, unelided name, and so must
        // the row widget.
        QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(list)->child(row);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), full[row]);
        QCOMPARE(item->accessibleName(), full[row]);
    }
}

// QTEST_MAIN builds the application object and runs the slots. The .moc include compiles the
// meta-object code for the Q_OBJECT class defined in this file.
QTEST_MAIN(ProfileSelectorDialogTest)
#include "ProfileSelectorDialogTest.moc"
