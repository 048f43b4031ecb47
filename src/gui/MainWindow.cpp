#include "MainWindow.h"

#include "ImagesPage.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvex::gui {

namespace {

const char* const pageNames[] = {"General", "Images", "Providers", "Shortcuts", "About"};
constexpr int pageCount = 5;

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setupUi();
    setStyleSheet(
        QStringLiteral("QMainWindow { background-color: #1e1e2e; }"
                       "#navContainer { background-color: #181825; }"
                       "QListWidget { background-color: #181825; color: #a6adc8; border: none; }"
                       "QListWidget::item:selected { background-color: #313244; color: #cdd6f4; }"
                       "#pageTitle { color: #cdd6f4; font-size: 24px; font-weight: bold; }"
                       "#quitButton { background-color: #181825; color: #f38ba8; border: none; }"));
    setWindowTitle(QStringLiteral("Quorvex Settings"));
    setMinimumSize(800, 550);
    resize(900, 600);
}

MainWindow::~MainWindow() = default;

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
    for (const char* name : pageNames) {
        navigationList->addItem(QString::fromLatin1(name));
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
    stackedWidget = new QStackedWidget(contentArea);
    for (int i = 0; i < pageCount; ++i) {
        if (i == 1) {
            imagesPage = new ImagesPage(stackedWidget);
            connect(imagesPage, &ImagesPage::uploadRequested, this,
                    &MainWindow::screenshotUploadRequested);
            connect(imagesPage, &ImagesPage::notificationRequested, this,
                    [this](const QString& title, const QString& message) {
                        emit notificationRequested(title, message, NotificationType::Info, 3000);
                    });
            stackedWidget->addWidget(imagesPage);
        } else {
            stackedWidget->addWidget(new QWidget(stackedWidget));
        }
    }
    contentLayout->addWidget(stackedWidget, 1);

    layout->addWidget(navContainer);
    layout->addWidget(contentArea, 1);
    setCentralWidget(central);

    navigationList->setCurrentRow(0);
    connect(navigationList, &QListWidget::currentRowChanged, this,
            &MainWindow::onNavigationChanged);
}

void MainWindow::setProvider(quorvex::Provider* newProvider)
{
    provider = newProvider;
    if (imagesPage) {
        imagesPage->setProvider(newProvider);
    }
}

void MainWindow::refreshProfileList()
{
    // The Providers page that lists the profiles is not built yet; nothing to refresh.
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
    const auto matches = navigationList->findItems(name, Qt::MatchFixedString);
    if (!matches.isEmpty()) {
        row = navigationList->row(matches.first());
    } else if (name.compare(QLatin1String("Profiles"), Qt::CaseInsensitive) == 0) {
        row = 2;
    }
    navigationList->setCurrentRow(row);
}

void MainWindow::onNavigationChanged(int index)
{
    stackedWidget->setCurrentIndex(index);
    if (index >= 0 && index < pageCount) {
        pageTitle->setText(QString::fromLatin1(pageNames[index]));
    }
    if (index == 1 && imagesPage) {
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

void MainWindow::onScreenshotUploadFinished(QString screenshotId, bool success)
{
    if (imagesPage) {
        imagesPage->onUploadFinished(screenshotId, success);
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing only hides the window (the GUI manager does that); the program stays in the tray.
    emit closeRequested();
    event->ignore();
}

} // namespace quorvex::gui
