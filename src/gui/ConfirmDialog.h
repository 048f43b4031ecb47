#pragma once

#include "gui/FramelessDialog.h"

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace quorvex::gui {

// Shown to the style sheet as the Confirm button's "type" property.
enum class ConfirmDialogType : int {
    Info = 0,
    Warning = 1,
    Danger = 2,
};

// The modal yes/no question asked before something is removed. Accepted only through the
// Confirm button; Cancel and Escape reject.
class ConfirmDialog : public FramelessDialog {
    Q_OBJECT

public:
    explicit ConfirmDialog(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setMessage(const QString& message);
    void setConfirmText(const QString& text);
    void setType(ConfirmDialogType type);

private:
    void setupUi();

    QLabel* dialogTitle = nullptr;
    QLabel* messageLabel = nullptr;
    QPushButton* primaryButton = nullptr;
    QPushButton* secondaryButton = nullptr;
};

} // namespace quorvex::gui
