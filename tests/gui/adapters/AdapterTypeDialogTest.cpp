/*
 * Exercises AdapterTypeDialog, the chooser that lists one row per adapter type with its display
 * name shown and its key stored under Qt::UserRole, and the setupDialogs() seam that runs that
 * chooser and builds the per-type configuration dialogs. initTestCase copies
 * ProviderFactory::registry() first, and cleanup restores it after every test, so tests may clear
 * or extend the registry freely; cleanup also deletes the icon one test writes. Wherever a modal
 * window blocks, a zero-delay QTimer is queued before the blocking call, so its callback runs
 * inside the nested event loop and answers or closes whatever is active.
 */
#include "gui/adapters/AdapterTypeDialog.h"
#include "gui/adapters/GithubAdapterDialog.h"
#include "gui/adapters/JiraAdapterDialog.h"
#include "gui/adapters/SetupDialogs.h"
#include "providers/ProviderFactory.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace quorvex;
using namespace quorvex::gui;

namespace {

// Looks the list up by its object name; returns null when no child is called providerList, and
// callers dereference the result without checking.
QListWidget* listOf(AdapterTypeDialog& dialog)
{
    return dialog.findChild<QListWidget*>("providerList");
}

// First push button whose caption equals text exactly, or null; the comparison includes any '&'
// mnemonic marker in the caption.
QPushButton* buttonOf(QWidget& dialog, const QString& text)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

} // namespace

class AdapterTypeDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void rowsOfTheBuiltInTypes();
    void nextAndDoubleClickAcceptWithTheRowsKey_data();
    void nextAndDoubleClickAcceptWithTheRowsKey();
    void keyboardChoosesAndReturnAccepts_data();
    void keyboardChoosesAndReturnAccepts();
    void nextWithoutCurrentRowWarns();
    void typeWithoutProviderHasNoRow();
    void iconFromTheAssetsFolder();
    void seamRunsTheChooser();
    void seamCreatesTheSetupDialogs();

private:
    // Registry as it stood before any test ran, restored by cleanup so one test's registrations or
    // clear() never reach the next.
    std::map<std::string, ProviderFactory::Creator> builtIn;
    // Where iconFromTheAssetsFolder writes its picture, inside the executable's assets/icons
    // folder; removed after every test.
    QString iconPath;
};

void AdapterTypeDialogTest::initTestCase()
{
    builtIn = ProviderFactory::registry();
    iconPath = QCoreApplication::applicationDirPath() + "/assets/icons/chooser-test-icon.png";
}

void AdapterTypeDialogTest::cleanup()
{
    // cleanup runs after each test function, so a registry left holding only "broken" is replaced
    // before the next test builds a dialog.
    ProviderFactory::registry() = builtIn;
    QFile::remove(iconPath);
}

void AdapterTypeDialogTest::rowsOfTheBuiltInTypes()
{
    AdapterTypeDialog dialog;
    QListWidget* list = listOf(dialog);
    QCOMPARE(dialog.windowTitle(), QString("Select Adapter Type"));
    QVERIFY(dialog.isModal());
    // Three rows for the built-in types; row 0 is current from construction, so
    // selectedAdapterType already answers "github" with no input.
    QCOMPARE(list->count(), 3);
    QStringList names;
    QStringList keys;
    for (int row = 0; row < list->count(); ++row) {
        names << list->item(row)->text();
        keys << list->item(row)->data(Qt::UserRole).toString();
        QVERIFY(!list->item(row)->toolTip().isEmpty());
    }
    QCOMPARE(names, QStringList({"GitHub", "Jira", "Trello"}));
    QCOMPARE(keys, QStringList({"github", "jira", "trello"}));
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(dialog.selectedAdapterType(), std::string("github"));
}

void AdapterTypeDialogTest::nextAndDoubleClickAcceptWithTheRowsKey_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("key");
    // Next with a current row, and a double click on a row, must both accept with that row's key.
    QTest::newRow("next on the first row") << false << 0 << "github";
    QTest::newRow("next on the last row") << false << 2 << "trello";
    QTest::newRow("double click") << true << 1 << "jira";
}

void AdapterTypeDialogTest::nextAndDoubleClickAcceptWithTheRowsKey()
{
    QFETCH(bool, doubleClick);
    QFETCH(int, row);
    QFETCH(QString, key);

    AdapterTypeDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QListWidget* list = listOf(dialog);
    if (doubleClick) {
        const QRect rect = list->visualItemRect(list->item(row));
        // The single click makes the row current before the double click, which then accepts with
        // that row's key.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    } else {
        list->setCurrentRow(row);
        QTest::mouseClick(buttonOf(dialog, "Next"), Qt::LeftButton);
    }
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(QString::fromStdString(dialog.selectedAdapterType()), key);
}

void AdapterTypeDialogTest::keyboardChoosesAndReturnAccepts_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("key");
    QTest::newRow("return at once") << QList<int>{Qt::Key_Return} << "github";
    QTest::newRow("down, return") << QList<int>{Qt::Key_Down, Qt::Key_Return} << "jira";
    // Down twice from row 0 reaches row 2 ("trello") and Up returns to row 1, so Enter accepts
    // with "jira".
    QTest::newRow("down twice, up, enter")
        << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Enter} << "jira";
    QTest::newRow("end, return") << QList<int>{Qt::Key_End, Qt::Key_Return} << "trello";
}

// What a user types right after the chooser opened, to wherever the focus is.
void AdapterTypeDialogTest::keyboardChoosesAndReturnAccepts()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, key);

    AdapterTypeDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Focus only arrives once the window is active, and asynchronously, so QTRY_COMPARE waits for
    // the list to hold it.
    QApplication::setActiveWindow(&dialog);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(listOf(dialog)));
    for (const int pressed : keys) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(pressed));
    }
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(QString::fromStdString(dialog.selectedAdapterType()), key);
}

void AdapterTypeDialogTest::nextWithoutCurrentRowWarns()
{
    AdapterTypeDialog dialog;
    dialog.show();
    // With no current item the key is empty, and Next has to warn instead of accepting.
    listOf(dialog)->setCurrentItem(nullptr);
    QCOMPARE(dialog.selectedAdapterType(), std::string());

    QString title;
    QString text;
    // The click opens the box's own event loop; this callback runs inside it, reads the title and
    // text, then accepts the box so the click returns.
    QTimer::singleShot(0, this, [&] {
        // Whatever opened is closed, so that a wrong window fails the checks below.
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        } else if (modal) {
            modal->close();
        }
    });
    QTest::mouseClick(buttonOf(dialog, "Next"), Qt::LeftButton);
    QCOMPARE(title, QString("No Selection"));
    QCOMPARE(text, QString("Please select an adapter type."));
    QVERIFY(dialog.isVisible());
    // The dialog was never accepted, so result keeps its default Rejected.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void AdapterTypeDialogTest::typeWithoutProviderHasNoRow()
{
    // Trello is always offered, so the list is never empty.
    ProviderFactory::registry().clear();
    // A creator that yields an empty pointer; the chooser leaves that type out, and Trello's row
    // remains.
    ProviderFactory::registerProvider("broken", [] { return std::unique_ptr<Provider>(); });
    AdapterTypeDialog dialog;
    QListWidget* list = listOf(dialog);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), QString("trello"));
    // Next stays enabled because the list always has at least Trello's row.
    QVERIFY(buttonOf(dialog, "Next")->isEnabled());
}

void AdapterTypeDialogTest::iconFromTheAssetsFolder()
{
    // Borrows GitHub's creator so the test key gets a row; the image written next is the file
    // assets/icons/<key>.png for that key.
    ProviderFactory::registerProvider("chooser-test-icon", builtIn.at("github"));
    QVERIFY(QDir().mkpath(QFileInfo(iconPath).path()));
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(iconPath));

    AdapterTypeDialog dialog;
    QListWidget* list = listOf(dialog);
    for (int row = 0; row < list->count(); ++row) {
        const QString key = list->item(row)->data(Qt::UserRole).toString();
        const QString file =
            QCoreApplication::applicationDirPath() + "/assets/icons/" + key + ".png";
        // Rows whose file is missing have no icon and no message; ours has one.
        QCOMPARE(!list->item(row)->icon().isNull(), QFile::exists(file));
        if (key == "chooser-test-icon") {
            QVERIFY(!list->item(row)->icon().isNull());
        }
    }
}

void AdapterTypeDialogTest::seamRunsTheChooser()
{
    std::string chosen = "unset";
    // Each answer closes whatever opened, so that a missing chooser fails the checks after it
    // instead of leaving a window open.
    bool chooserShown = false;
    QTimer::singleShot(0, this, [&chooserShown] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* chooser = qobject_cast<AdapterTypeDialog*>(modal);
        chooserShown = chooser != nullptr;
        if (!chooser) {
            if (modal) {
                modal->close();
            }
            return;
        }
        // Row 1 is "jira" in the built-in order checked by rowsOfTheBuiltInTypes.
        listOf(*chooser)->setCurrentRow(1);
        QTest::mouseClick(buttonOf(*chooser, "Next"), Qt::LeftButton);
    });
    // chooseType blocks in the chooser's exec; the queued callback above picks row 1 and presses
    // Next from inside that loop.
    chosen = setupDialogs().chooseType(nullptr);
    QVERIFY(chooserShown);
    QCOMPARE(chosen, std::string("jira"));

    chooserShown = false;
    QTimer::singleShot(0, this, [&chooserShown] {
        QWidget* modal = QApplication::activeModalWidget();
        chooserShown = qobject_cast<AdapterTypeDialog*>(modal) != nullptr;
        if (modal) {
            // Escape rejects the chooser, and chooseType then returns an empty string.
            QTest::keyClick(modal, Qt::Key_Escape);
        }
    });
    QCOMPARE(setupDialogs().chooseType(nullptr), std::string());
    QVERIFY(chooserShown);
}

void AdapterTypeDialogTest::seamCreatesTheSetupDialogs()
{
    QWidget parent;
    // create parents the new dialog to the given widget and hands it back as an owning pointer, so
    // each dialog is deleted here at scope end.
    const auto github = setupDialogs().create("github", &parent);
    QVERIFY(qobject_cast<GithubAdapterDialog*>(github.get()));
    QCOMPARE(github->parentWidget(), &parent);
    QCOMPARE(github->windowTitle(), QString("Configure GitHub Adapter"));
    const auto jira = setupDialogs().create("jira", &parent);
    QVERIFY(qobject_cast<JiraAdapterDialog*>(jira.get()));
    QCOMPARE(jira->windowTitle(), QString("Configure Jira Adapter"));
    // Keys are matched case-sensitively: "GitHub" yields no dialog, just like an unknown key.
    QVERIFY(!setupDialogs().create("GitHub", &parent));
    QVERIFY(!setupDialogs().create("unknown", &parent));
}

QTEST_MAIN(AdapterTypeDialogTest)
#include "AdapterTypeDialogTest.moc"
