#pragma once

#include "NotificationType.h"

#include "config/AppConfig.h"

#include <QMainWindow>
#include <QString>

class QLabel;
class QListWidget;
class QStackedWidget;

namespace quorvex {
class Provider;
}

namespace quorvex::gui {

class ImagesPage;

// The settings window: a navigation list on the left and the pages on the right. Its pages are
// frames for now; the General, Images, Providers, Shortcuts and About pages fill them later.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Not owned; the gallery only asks it whether it is configured.
    void setProvider(quorvex::Provider* provider);
    quorvex::Provider* currentProvider() const { return provider; }
    void refreshProfileList();
    void refreshImagesPage();
    void showPage(const QString& name);

signals:
    void activeProfileChanged();
    void testScreenshotRequested();
    void exitRequested();
    void closeRequested();
    void shortcutsChanged();
    void screenshotUploadRequested(QString screenshotId);
    void notificationRequested(QString title, QString message,
                               quorvex::NotificationType type = quorvex::NotificationType::Info,
                               int durationMs = 3000);

public slots:
    void onNavigationChanged(int index);
    void onTestCapture();
    void onQuit();
    void onScreenshotUploadFinished(QString screenshotId, bool success);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setupUi();

    QListWidget* navigationList = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QLabel* pageTitle = nullptr;
    quorvex::Provider* provider = nullptr;
    ImagesPage* imagesPage = nullptr;
};

} // namespace quorvex::gui
