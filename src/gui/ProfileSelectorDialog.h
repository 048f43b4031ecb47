#pragma once

#include "gui/FramelessDialog.h"

#include <QString>

class QEvent;
class QKeyEvent;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QObject;
class QShowEvent;
class QWidget;

namespace quorvex::gui {

// The keyboard popup that switches the active profile: "None" and every configured profile as
// profile rows. It reports the choice once through profileSelected; acting on it is the caller's
// job.
class ProfileSelectorDialog : public FramelessDialog {
    Q_OBJECT

public:
    explicit ProfileSelectorDialog(QWidget* parent = nullptr);

signals:
    // Empty for "None".
    void profileSelected(QString profileName);

private slots:
    void onItemActivated(QListWidgetItem* item);
    void onItemClicked(QListWidgetItem* item);
    void onCurrentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setupUi();
    void populateProfiles();
    // How high the list must be to show every row whole.
    int listHeightForAllRows() const;
    // Scrolls the list of its final height to show the current row, and the rows above it as far
    // as they fit.
    void showFromTheTop();
    void selectNext();
    void selectPrevious();
    void acceptSelection();
    // The Tab and arrow keys the dialog takes for itself; true when handled.
    bool handleNavigationKey(const QKeyEvent* event);

    QLabel* titleLabel = nullptr;
    QListWidget* profileList = nullptr;
    QLabel* hintLabel = nullptr;
    bool selectionAccepted = false;
};

} // namespace quorvex::gui
