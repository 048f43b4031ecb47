#pragma once

#include "gui/FramelessDialog.h"

#include <string>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace quorvex::gui {

// Lists every provider type the factory knows; the settings window reads the chosen type key
// after the dialog was accepted.
class AdapterTypeDialog : public FramelessDialog {
    Q_OBJECT

public:
    explicit AdapterTypeDialog(QWidget* parent = nullptr);

    // The type key of the current row, or empty when no row is current.
    std::string selectedAdapterType() const;

private slots:
    void onItemDoubleClicked(QListWidgetItem* item);
    void onOk();
    void onCancel();

private:
    void setupUi();

    QListWidget* providerList = nullptr;
    QPushButton* nextButton = nullptr;
    QPushButton* cancelButton = nullptr;
};

} // namespace quorvex::gui
