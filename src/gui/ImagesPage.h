#pragma once

#include <QString>
#include <QWidget>

namespace quorvex {
class Provider;
}

namespace quorvex::gui {

// The gallery of stored screenshots, the settings window's Images page. For now a plain page
// with the calls the window makes; the grid, list, search and uploads come with the gallery.
class ImagesPage : public QWidget {
    Q_OBJECT

public:
    explicit ImagesPage(QWidget* parent = nullptr);
    ~ImagesPage() override;

    void refresh();
    // Not owned; the page only asks it whether it is configured.
    void setProvider(quorvex::Provider* provider);
    void onUploadFinished(const QString& screenshotId, bool success);

signals:
    void uploadRequested(QString screenshotId);
    void notificationRequested(QString title, QString message);

private:
    quorvex::Provider* provider = nullptr;
};

} // namespace quorvex::gui
