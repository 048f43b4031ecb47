// Drop-down lists as wide as their longest entry: no entry of an open list is cut short, the list
// stays on its screen, and the boxes of our windows get the same lists.
#include "gui/ComboPopupWidth.h"
#include "gui/adapters/GithubAdapterDialog.h"
#include "gui/adapters/JiraAdapterDialog.h"
#include "gui/adapters/TrelloAdapterDialog.h"
#include "gui/MainWindow.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QScreen>
#include <QtTest>
#include <QVBoxLayout>

#include <memory>

using namespace quorvex::gui;

namespace {

// The rules our windows give their boxes: Qt's own list (not the menu-like popup) with padded
// entries, the kind of list that Qt makes exactly as wide as the box.
const char* const listRules =
    "QComboBox { combobox-popup: 0; padding: 8px 12px; }"
    "QComboBox QAbstractItemView { border: 1px solid gray; padding: 0px; }"
    "QComboBox QAbstractItemView::item { padding: 12px 16px; margin: 2px; }";

struct OpenList {
    QRect box;   // global
    QRect popup; // global
    int viewport = 0;
    int widestEntry = 0;
};

// Opens the box's list, measures it and closes it again; an empty popup rectangle when it did not
// open.
OpenList open(QComboBox* combo)
{
    OpenList list;
    combo->showPopup();
    QWidget* popup = combo->view()->window();
    if (!QTest::qWaitFor([popup] { return popup->isVisible(); })) {
        return list;
    }
    QAbstractItemView* view = combo->view();
    list.box = QRect(combo->mapToGlobal(QPoint(0, 0)), combo->size());
    list.popup = popup->geometry();
    list.viewport = view->viewport()->width();
    for (int row = 0; row < combo->count(); ++row) {
        list.widestEntry = std::max(list.widestEntry,
                                    view->sizeHintForIndex(view->model()->index(row, 0)).width());
    }
    combo->hidePopup();
    return QTest::qWaitFor([popup] { return !popup->isVisible(); }) ? list : OpenList{};
}

QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

std::unique_ptr<QWidget> makeWindow(const QString& kind)
{
    if (kind == "settings") {
        auto window = std::make_unique<MainWindow>();
        window->showPage("Images");
        return window;
    }
    if (kind == "github") {
        return std::make_unique<GithubAdapterDialog>();
    }
    if (kind == "jira") {
        return std::make_unique<JiraAdapterDialog>();
    }
    return std::make_unique<TrelloAdapterDialog>();
}

} // namespace

class ComboPopupWidthTest : public QObject {
    Q_OBJECT

private slots:
    void listShowsEveryEntryWhole_data();
    void listShowsEveryEntryWhole();
    void everyBoxOfOurWindows_data();
    void everyBoxOfOurWindows();
    void sortBoxShowsEveryChoiceWhole();
};

void ComboPopupWidthTest::listShowsEveryEntryWhole_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("longText"); // characters of the one long entry; 0 for none
    QTest::addColumn<bool>("atRightEdge");
    QTest::newRow("short entries keep the box's width") << 4 << 0 << false;
    QTest::newRow("a long entry widens the list") << 4 << 60 << false;
    QTest::newRow("many entries, with a scroll bar") << 60 << 60 << false;
    QTest::newRow("box at the screen's right edge") << 4 << 60 << true;
    QTest::newRow("entry wider than the screen") << 4 << 400 << false;
}

void ComboPopupWidthTest::listShowsEveryEntryWhole()
{
    QFETCH(int, entries);
    QFETCH(int, longText);
    QFETCH(bool, atRightEdge);

    QWidget window;
    window.setStyleSheet(QLatin1String(listRules));
    auto* layout = new QVBoxLayout(&window);
    auto* combo = new QComboBox(&window);
    combo->setFixedWidth(150);
    for (int i = 0; i < entries; ++i) {
        combo->addItem(i == 1 && longText > 0 ? QString(longText, QLatin1Char('w'))
                                              : QStringLiteral("Entry %1").arg(i));
    }
    layout->addWidget(combo);
    layout->addStretch();
    window.resize(200, 120);
    const QRect area = available();
    window.move(atRightEdge ? area.right() + 1 - window.width() : area.left() + 20, area.top());
    installComboPopupWidth(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const OpenList list = open(combo);
    QVERIFY2(!list.popup.isEmpty(), "the list did not open");
    QVERIFY(list.popup.width() >= list.box.width());
    QVERIFY2(list.popup.left() >= area.left() && list.popup.right() <= area.right(),
             qPrintable(QStringLiteral("list %1..%2 on a screen %3..%4")
                            .arg(list.popup.left())
                            .arg(list.popup.right())
                            .arg(area.left())
                            .arg(area.right())));
    if (list.widestEntry + (list.popup.width() - list.viewport) > area.width()) {
        // As wide as the screen allows; the rest of that entry is cut.
        QCOMPARE(list.popup.width(), area.width());
        return;
    }
    QVERIFY2(list.widestEntry <= list.viewport,
             qPrintable(QStringLiteral("the widest entry needs %1 px, the list gives it %2")
                            .arg(list.widestEntry)
                            .arg(list.viewport)));
    if (longText == 0) {
        QCOMPARE(list.popup.width(), list.box.width());
    }
    if (!atRightEdge) {
        // Under the box, not moved.
        QCOMPARE(list.popup.left(), list.box.left());
    }
}

void ComboPopupWidthTest::everyBoxOfOurWindows_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("settings window") << "settings";
    QTest::newRow("GitHub setup") << "github";
    QTest::newRow("Jira setup") << "jira";
    QTest::newRow("Trello setup") << "trello";
}

void ComboPopupWidthTest::everyBoxOfOurWindows()
{
    QFETCH(QString, kind);
    const std::unique_ptr<QWidget> window = makeWindow(kind);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QList<QComboBox*> boxes = window->findChildren<QComboBox*>();
    QVERIFY(!boxes.isEmpty());
    const QString longEntry =
        QStringLiteral("an-organisation-with-a-long-name/a-repository-with-a-longer-name");
    for (QComboBox* combo : boxes) {
        // Listings fill the boxes once a tracker answered; an entry of our own stands in here.
        combo->setEnabled(true);
        combo->addItem(longEntry);
        const OpenList list = open(combo);
        QVERIFY2(!list.popup.isEmpty(), qPrintable(combo->objectName()));
        QVERIFY2(list.widestEntry <= list.viewport,
                 qPrintable(QStringLiteral("%1: the widest entry needs %2 px, the list gives it %3")
                                .arg(combo->objectName())
                                .arg(list.widestEntry)
                                .arg(list.viewport)));
    }
}

void ComboPopupWidthTest::sortBoxShowsEveryChoiceWhole()
{
    MainWindow window;
    window.showPage("Images");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* sort = window.findChild<QComboBox*>("sortCombo");
    QVERIFY(sort);
    // Layouts the style sheet asked for after the first show.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The box asks for its widest choice ("Description (A-Z)") and gets it.
    QVERIFY2(sort->width() >= sort->sizeHint().width(),
             qPrintable(QStringLiteral("box %1 px, its choices need %2")
                            .arg(sort->width())
                            .arg(sort->sizeHint().width())));
    QCOMPARE(sort->height(), 32);
}

QTEST_MAIN(ComboPopupWidthTest)
#include "ComboPopupWidthTest.moc"
