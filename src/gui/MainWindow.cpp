/*
 * Builds the settings window from a fixed navigation list and a stacked widget whose pages are
 * added in the same order. The list's current row drives the page, its title and a refresh of the
 * images gallery. The window owns none of the application's logic. Closing, quitting, test
 * captures, uploads and notifications leave as signals. Upload results come back through
 * onScreenshotUploadFinished and go on to the images page.
 */
#include "gui/MainWindow.h"

#include "gui/BehaviorSettings.h"
#include "gui/ComboPopupWidth.h"
#include "gui/FramelessDialog.h"
#include "gui/GuiLog.h"
#include "gui/ImagesPage.h"
#include "gui/NoScrollFilter.h"
#include "gui/NoticeBox.h"
#include "gui/Palette.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvex::gui {

namespace {

// The order must match the order createContentPages adds the pages in. Row numbers index both this
// array and the stack.
const char* const pageNames[] = {"General", "Images", "Providers", "Shortcuts", "About"};
constexpr int pageCount = 5;
// Must equal the position of "Images" in pageNames. providersIndex must likewise match
// "Providers".
constexpr int imagesIndex = 1;
constexpr int providersIndex = 2;

// The @ names are placeholders that palette::themed fills in with the palette's colours before the
// sheet is applied.
const char* const styleSheetText = R"(
QMainWindow, #contentArea, #scrollContent, QScrollArea > QWidget { background-color: @windowBackground; }
* { outline: none; }
#navContainer { background-color: @sidebar; border-right: 1px solid @field; }
#navigationList { background-color: @sidebar; border: none; padding: 16px 8px; outline: none; }
#navigationList::item {
    background-color: transparent; color: @textSecondary; border-radius: 8px;
    padding: 12px 16px; margin: 2px 4px;
}
#navigationList::item:selected { background-color: @field; color: @text; }
#navigationList::item:hover:!selected { background-color: @panel; }
#quitButton {
    background-color: @sidebar; color: @danger; border: none; border-top: 1px solid @field;
    font-weight: bold; font-size: 13px;
}
#quitButton:hover { background-color: @danger; color: @windowBackground; }
#quitButton:pressed { background-color: @dangerHover; }
#pageTitle { color: @text; font-size: 24px; font-weight: bold; padding-bottom: 8px; }
#settingsGroup {
    background-color: @panel; border: 1px solid @field; border-radius: 12px;
    padding: 24px 20px 20px 20px; margin-top: 16px; margin-bottom: 0px;
}
#settingsGroup::title {
    background-color: @panel; color: @text; font-weight: bold; border: 1px solid @field;
    border-radius: 6px; padding: 4px 12px; subcontrol-origin: margin;
    subcontrol-position: top left; left: 20px; top: 0px;
}
QLabel { color: @textSecondary; }
QLineEdit, QComboBox {
    background-color: @field; color: @text; border: 1px solid @border; border-radius: 6px;
    padding: 8px 12px; min-height: 20px;
}
QLineEdit:hover, QComboBox:hover { border: 1px solid @borderHover; background-color: @fieldHover; }
QLineEdit:focus, QComboBox:focus { border: 1px solid @accent; }
QComboBox::drop-down { border: none; padding-right: 8px; }
QComboBox QAbstractItemView {
    background-color: @panel; color: @text; border: 1px solid @border; border-radius: 8px;
    padding: 0px; selection-background-color: @border; selection-color: @text; outline: none;
}
QComboBox QAbstractItemView::item { padding: 12px 16px; border-radius: 4px; margin: 2px; }
QComboBox QAbstractItemView::item:hover { background-color: @fieldHover; }
QComboBox QAbstractItemView::item:selected { background-color: @border; }
QCheckBox { color: @textSecondary; spacing: 8px; }
QCheckBox::indicator {
    width: 18px; height: 18px; border-radius: 4px; border: 2px solid @border;
    background-color: @field;
}
QCheckBox::indicator:hover { border: 2px solid @borderHover; background-color: @fieldHover; }
QCheckBox::indicator:checked {
    background-color: @accent; border: 2px solid @accent; image: url(:/icons/check.png);
}
#primaryButton {
    background-color: @accent; color: @windowBackground; border: none; border-radius: 8px;
    font-size: 14px; font-weight: 600; padding: 10px 20px;
}
#primaryButton:hover { background-color: @accentHover; }
#primaryButton:pressed { background-color: @accentPressed; }
#secondaryButton {
    background-color: @field; color: @text; border: 1px solid @border; border-radius: 6px;
    font-size: 13px; font-weight: 600; padding: 6px 16px;
}
#secondaryButton:hover { background-color: @fieldHover; border: 1px solid @borderHover; }
#secondaryButton:pressed { background-color: @border; border: 1px solid @borderHover; }
#infoLabel {
    background-color: @panel; color: @textMuted; font-size: 12px; padding: 8px; border-radius: 6px;
}
#aboutName { color: @text; font-size: 28px; font-weight: bold; }
#aboutVersion { color: @textMuted; font-size: 14px; }
#aboutDescription { color: @textSecondary; font-size: 14px; line-height: 1.6; }
#aboutWebsiteButton {
    background-color: transparent; color: @accent; border: none; text-decoration: underline;
    font-size: 14px; padding: 0px; font-weight: 400;
}
#aboutWebsiteButton:hover { color: @accentHover; }
#aboutWebsiteButton:pressed { color: @accentPressed; }
#profilesScrollArea, #profilesContainer, QScrollArea { background-color: transparent; border: none; }
)";

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setupUi();
    // The window and combo box rules come after the page rules, so where two rules are equally
    // specific the later ones win.
    setStyleSheet(palette::themed(styleSheetText) + palette::windowRules() +
                  palette::comboBoxRules);
    setWindowTitle(QStringLiteral("Quorvex Settings"));
    // Small enough for a 1920x1080 screen at 200 %; the pages scroll below it.
    setMinimumSize(640, 460);
    resize(900, 600);
    // Both helpers are installed on the whole window, so every page built above is covered.
    installNoScrollFilter(this);
    installComboPopupWidth(this);
}

MainWindow::~MainWindow()
{
    // Rows and the list around them may still get pointer events while the children go.
    for (const char* name : {"profilesContainer", "profilesScrollArea"}) {
        if (auto* widget = findChild<QWidget*>(QLatin1String(name))) {
            widget->setMouseTracking(false);
        }
    }
    // The scroll area's mouse events arrive at its viewport, so that widget is switched off on its
    // own.
    if (auto* area = findChild<QScrollArea*>(QStringLiteral("profilesScrollArea"))) {
        area->viewport()->setMouseTracking(false);
    }
    // The map holds bare pointers to rows that Qt deletes with their parents. Emptying it here
    // leaves nothing that points at them.
    profileItems.clear();
    pendingRemovalName.clear();
}

void MainWindow::setupUi()
{
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* navContainer = new QWidget(central);
    navContainer->setObjectName(QStringLiteral("navContainer"));
    navContainer->setFixedWidth(200);
    auto* navLayout = new QVBoxLayout(navContainer);
    navLayout->setContentsMargins(0, 0, 0, 0);
    navLayout->setSpacing(0);
    navigationList = new QListWidget(navContainer);
    navigationList->setObjectName(QStringLiteral("navigationList"));
    navigationList->setAccessibleName(QStringLiteral("Settings pages"));
    navigationList->setSpacing(4);
    navigationList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const char* name : pageNames) {
        auto* item = new QListWidgetItem(QString::fromLatin1(name), navigationList);
        item->setSizeHint(QSize(180, 44));
    }
    navLayout->addWidget(navigationList, 1);
    auto* quitButton = new QPushButton(QStringLiteral("Quit Application"), navContainer);
    quitButton->setObjectName(QStringLiteral("quitButton"));
    quitButton->setFixedHeight(50);
    connect(quitButton, &QPushButton::clicked, this, &MainWindow::onQuit);
    navLayout->addWidget(quitButton);

    auto* contentArea = new QWidget(central);
    contentArea->setObjectName(QStringLiteral("contentArea"));
    auto* contentLayout = new QVBoxLayout(contentArea);
    contentLayout->setContentsMargins(32, 24, 32, 24);
    contentLayout->setSpacing(20);
    pageTitle = new QLabel(QStringLiteral("General"), contentArea);
    pageTitle->setObjectName(QStringLiteral("pageTitle"));
    contentLayout->addWidget(pageTitle);
    // Must run before the stack is added to the layout: it is what creates stackedWidget.
    createContentPages();
    contentLayout->addWidget(stackedWidget, 1);

    layout->addWidget(navContainer);
    layout->addWidget(contentArea, 1);
    setCentralWidget(central);

    // Selected before the signal is connected, so onNavigationChanged does not run during
    // construction. The title is already "General" and the stack shows its first page.
    navigationList->setCurrentRow(0);
    connect(navigationList, &QListWidget::currentRowChanged, this,
            &MainWindow::onNavigationChanged);
}

void MainWindow::createContentPages()
{
    // Created without a parent; adding it to the content layout reparents it to the window.
    stackedWidget = new QStackedWidget();
    stackedWidget->addWidget(createGeneralPage());

    // Kept in a member so the provider, refreshes and upload results can be forwarded to it later.
    imagesPage = new ImagesPage();
    // Signal-to-signal connection: the upload request leaves the window unchanged.
    connect(imagesPage, &ImagesPage::uploadRequested, this, &MainWindow::screenshotUploadRequested);
    connect(imagesPage, &ImagesPage::notificationRequested, this,
            [this](const QString& title, const QString& message) {
                // Gallery notifications always go out as Info for 3000 ms, whatever the page asks.
                emit notificationRequested(title, message, NotificationType::Info, 3000);
            });
    stackedWidget->addWidget(imagesPage);

    stackedWidget->addWidget(createProvidersPage());
    stackedWidget->addWidget(createShortcutsPage());
    stackedWidget->addWidget(createAboutPage());
}

void MainWindow::setProvider(quorvex::Provider* newProvider)
{
    // Stored even when the images page does not exist yet, so currentProvider still answers.
    provider = newProvider;
    if (imagesPage) {
        imagesPage->setProvider(newProvider);
    }
}

void MainWindow::refreshImagesPage()
{
    if (imagesPage) {
        imagesPage->refresh();
    }
}

void MainWindow::showPage(const QString& name)
{
    int row = 0;
    // MatchFixedString compares the whole text without regard to case. For example, "images" finds
    // row 1 and "PROVIDERS" finds row 2.
    const auto matches = navigationList->findItems(name, Qt::MatchFixedString);
    if (!matches.isEmpty()) {
        row = navigationList->row(matches.first());
    } else if (name.compare(QLatin1String("Profiles"), Qt::CaseInsensitive) == 0) {
        row = providersIndex;
    }
    // If the row is already current, no currentRowChanged is emitted and the images page is not
    // refreshed.
    navigationList->setCurrentRow(row);
}

void MainWindow::onNavigationChanged(int index)
{
    stackedWidget->setCurrentIndex(index);
    // The list reports -1 when nothing is selected. The range check keeps that index out of
    // pageNames.
    if (index >= 0 && index < pageCount) {
        pageTitle->setText(QString::fromLatin1(pageNames[index]));
    }
    // The gallery is reloaded on every visit, so images added while another page was open appear.
    if (index == imagesIndex && imagesPage) {
        imagesPage->refresh();
    }
}

void MainWindow::onTestCapture()
{
    emit testScreenshotRequested();
}

void MainWindow::onQuit()
{
    emit exitRequested();
}

void MainWindow::onScreenshotUploadFinished(const QString& screenshotId, bool success)
{
    if (imagesPage) {
        imagesPage->onUploadFinished(screenshotId, success);
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing hides the window (the GUI manager does that) and the program stays in the tray,
    // unless the user chose that closing quits.
    emit closeRequested();
    // Ignoring the event keeps Qt from closing the window itself. What happens next depends on the
    // listeners of the two signals.
    event->ignore();
    // The setting is read at each close, so a change on the General page applies at once.
    if (!BehaviorSettings::current().minimizeToTray) {
        emit exitRequested();
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first show: afterwards the window stays where the user put it.
    if (!event->spontaneous() && !placed) {
        placed = true;
        keepOnScreen(this);
    }
}

void MainWindow::showMessage(bool warning, const QString& title, const QString& text)
{
    if (warning) {
        // Only warnings are logged; information boxes leave no trace in the log.
        qCWarning(lcGui, "%s: %s", qUtf8Printable(title), qUtf8Printable(text));
    }
    // Profile names, types and error texts come from outside: the box shows them as plain text.
    NoticeBox box(warning ? QMessageBox::Warning : QMessageBox::Information, title, text, this);
    // Modal: this call returns only after the user dismisses the box.
    box.exec();
}

} // namespace quorvex::gui
