// A setup dialog on a 1920x1080 screen, at the scale the process runs at (QT_SCALE_FACTOR): once
// a listing has filled, the status line and the list to choose from next are in the scroll
// area's view, wherever the dialog was scrolled, and the keyboard focus is where it was.
#include "DialogDriver.h"
#include "FakeTracker.h"
#include "gui/adapters/SetupDialogs.h"
#include "TestBrowser.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

using namespace quorvex;
using namespace quorvex::gui;
using namespace quorvex::test;

namespace {

// Wholly inside the scroll area's viewport.
bool inView(const QScrollArea* area, const QWidget* widget)
{
    // Maps the widget's top left corner into viewport coordinates. contains() needs the whole
    // rectangle inside, so a list cut off by the edge counts as out of view.
    const QRect shown(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
    return area->viewport()->rect().contains(shown);
}

QComboBox* comboWithPlaceholder(QWidget* dialog, const QString& placeholder)
{
    // Returns the first combo, in findChildren order, whose own placeholder matches or, for an
    // editable combo, whose line edit's placeholder matches. It returns nullptr if none does,
    // which the caller's QVERIFY(combo) turns into a failure.
    for (QComboBox* combo : dialog->findChildren<QComboBox*>()) {
        if (combo->placeholderText() == placeholder ||
            (combo->lineEdit() && combo->lineEdit()->placeholderText() == placeholder)) {
            return combo;
        }
    }
    return nullptr;
}

// The combo whose form row is labelled `caption`.
QComboBox* comboLabelled(QWidget* dialog, const QString& caption)
{
    // Finds the form label by its exact text, colon included, and takes its buddy; qobject_cast
    // gives nullptr when that buddy is not a combo.
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text() == caption) {
            return qobject_cast<QComboBox*>(label->buddy());
        }
    }
    return nullptr;
}

} // namespace

class ListingInViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(fake.start(), qPrintable(fake.errorString()));
        fake.applyEnvironment();
    }
    // Reset before every row, so each dialog starts its listing from the same FakeTracker data.
    void init() { fake.reset(); }
    void listingBringsTheNextChoiceIntoView_data();
    void listingBringsTheNextChoiceIntoView();

private:
    FakeTracker fake;
};

void ListingInViewTest::listingBringsTheNextChoiceIntoView_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("scrolled"); // where the dialog is scrolled to before: top, bottom
    QTest::addColumn<QString>("focus");    // the field that has the focus meanwhile
    // Each row pairs a scroll position with a field that holds the focus meanwhile; when scrolled
    // to the bottom, that field lies low in the form.
    QTest::newRow("github, from the top") << "github"
                                          << "top"
                                          << "e.g., My GitHub Repo";
    QTest::newRow("github, from the bottom") << "github"
                                             << "bottom"
                                             << "bug, enhancement (optional)";
    QTest::newRow("jira, from the top") << "jira"
                                        << "top"
                                        << "e.g., My Jira Project";
    QTest::newRow("trello, from the top")
        << "trello"
        << "top"
        << "Enter a name for this profile (e.g., 'Project A Trello')";
    QTest::newRow("trello, from the bottom") << "trello"
                                             << "bottom"
                                             << "Enter your Trello token";
}

void ListingInViewTest::listingBringsTheNextChoiceIntoView()
{
    QFETCH(QString, type);
    QFETCH(QString, scrolled);
    QFETCH(QString, focus);
    TestBrowser browser;
    std::unique_ptr<AdapterDialog> dialog = setupDialogs().create(type.toStdString(), nullptr);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QApplication::setActiveWindow(dialog.get());
    auto* area = dialog->findChild<QScrollArea*>();
    QVERIFY(area);
    QScrollBar* bar = area->verticalScrollBar();
    // A form that fits unscrolled could never hide the list, so the row fails instead of passing
    // on nothing.
    QVERIFY2(bar->maximum() > 0, "the dialog holds its form unscrolled: nothing to show");
    bar->setValue(scrolled == "top" ? 0 : bar->maximum());
    QLineEdit* focused = edit(dialog.get(), focus);
    // The focus rests on a field unrelated to the listing; the last check requires it to still be
    // there after the listing has scrolled the view.
    focused->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(focused));

    QList<QComboBox*> next;
    // Trello lists boards after Test Connection with a key and token. GitHub and Jira list after
    // the OAuth sign-in, which the TestBrowser approves.
    if (type == "trello") {
        edit(dialog.get(), "Enter your Trello API key")->setText(FakeDefaults::trelloKey);
        edit(dialog.get(), "Enter your Trello token")->setText(FakeDefaults::trelloToken);
        button(dialog.get(), "Test Connection")->click();
        next << comboWithPlaceholder(dialog.get(), "Select a board...");
        // The board list fills asynchronously; QTRY_VERIFY waits until it holds a board.
        QTRY_VERIFY(next.first()->count() > 0);
    } else if (type == "github") {
        typeClientAndConnect(dialog.get(), FakeDefaults::githubClientId,
                             FakeDefaults::githubClientSecret, "Connect to GitHub");
        QVERIFY(browser.approveLast().contains("Authorization Successful"));
        QTRY_COMPARE(statusText(dialog.get()), QString("Repositories loaded"));
        next << comboWithPlaceholder(dialog.get(), "Search repository...");
    } else {
        typeClientAndConnect(dialog.get(), FakeDefaults::jiraClientId,
                             FakeDefaults::jiraClientSecret, "Connect to Jira");
        QVERIFY(browser.approveLast().contains("Authorization Successful"));
        QTRY_COMPARE(statusText(dialog.get()), QString("Select a project"));
        // For Jira, both the site list and the project list below it must be in view.
        next << comboLabelled(dialog.get(), "Select Site:")
             << comboLabelled(dialog.get(), "Select Project:");
    }
    for (QComboBox* combo : next) {
        QVERIFY(combo);
        QVERIFY(combo->isEnabled());
        // On failure, the message gives the scroll position, its maximum and the list's y within
        // the scrolled widget, showing how far the list was off.
        QVERIFY2(inView(area, combo),
                 qPrintable(QString("scrolled to %1 of %2, the list at %3")
                                .arg(bar->value())
                                .arg(bar->maximum())
                                .arg(combo->mapTo(area->widget(), QPoint(0, 0)).y())));
    }
    // The status line that reports the listing must be in view as well.
    QVERIFY(inView(area, dialog->findChild<QLabel*>("statusLabel")));
    // The listing may scroll the view, but it must not take the focus from the field set above.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(focused));
}

QTEST_MAIN(ListingInViewTest)
#include "ListingInViewTest.moc"
