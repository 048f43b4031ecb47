/*
 * Builds the modal confirmation: a title, a wrapping message, and Cancel and Confirm buttons wired
 * to reject and accept. It is styled by a sheet whose @-names palette::themed fills in with theme
 * colours. The setters only change label or button text, so they work in any order after
 * construction. setType switches the Confirm button's colours through its type property.
 */
#include "gui/ConfirmDialog.h"

#include "gui/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quorvex::gui {

namespace {

// Rules select widgets by objectName, so renaming a widget in setupUi drops its style. The
// [type=...] rules follow setType; "info" has no rule of its own and keeps the accent colours.
const char* const styleSheetText = R"(
#dialogTitle { color: @text; font-size: 20px; font-weight: bold; }
#messageLabel { color: @textSecondary; font-size: 14px; line-height: 1.4; }
#primaryButton {
    background-color: @accent; color: @windowBackground; border: none; border-radius: 8px;
    font-size: 14px; font-weight: 600;
}
#primaryButton:hover { background-color: @accentHover; }
#primaryButton:pressed { background-color: @accentPressed; }
#primaryButton[type="danger"] { background-color: @danger; color: @windowBackground; }
#primaryButton[type="danger"]:hover { background-color: @dangerHover; }
#primaryButton[type="warning"] { background-color: @warning; color: @windowBackground; }
#primaryButton[type="warning"]:hover { background-color: @warningHover; }
#secondaryButton {
    background-color: @field; color: @text; border: 1px solid @border; border-radius: 8px;
    font-size: 14px; font-weight: 600;
}
#secondaryButton:hover { background-color: @border; border: 1px solid @borderHover; }
#secondaryButton:pressed { background-color: @borderHover; }
)";

} // namespace

ConfirmDialog::ConfirmDialog(QWidget* parent) : FramelessDialog(parent)
{
    setupUi();
    setStyleSheet(frameStyleSheet() + palette::themed(styleSheetText));
    setWindowFlags(frameFlags);
    setModal(true);
    setMinimumWidth(400);
}

void ConfirmDialog::setupUi()
{
    QWidget* container = addMainContainer();

    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);

    dialogTitle = new QLabel("Confirm", container);
    dialogTitle->setObjectName("dialogTitle");
    // Plain text, so markup in a title or message, such as a file name holding <b>, shows
    // literally.
    dialogTitle->setTextFormat(Qt::PlainText);
    layout->addWidget(dialogTitle);

    messageLabel = new QLabel(container);
    messageLabel->setObjectName("messageLabel");
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setWordWrap(true);
    layout->addWidget(messageLabel);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addStretch();
    secondaryButton = new QPushButton("Cancel", container);
    secondaryButton->setObjectName("secondaryButton");
    secondaryButton->setFixedSize(120, 40);
    // Cancel rejects. QDialog also rejects on Escape, so only the Confirm button can accept.
    connect(secondaryButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(secondaryButton);
    primaryButton = new QPushButton("Confirm", container);
    primaryButton->setObjectName("primaryButton");
    primaryButton->setFixedSize(120, 40);
    connect(primaryButton, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(primaryButton);
    layout->addLayout(buttons);
}

void ConfirmDialog::setTitle(const QString& title)
{
    dialogTitle->setText(title);
}

void ConfirmDialog::setMessage(const QString& message)
{
    messageLabel->setText(message);
}

void ConfirmDialog::setConfirmText(const QString& text)
{
    primaryButton->setText(text);
}

void ConfirmDialog::setType(ConfirmDialogType type)
{
    // Info keeps this value. It is also the fallback for any value the switch does not list.
    const char* name = "info";
    switch (type) {
    case ConfirmDialogType::Danger:
        name = "danger";
        break;
    case ConfirmDialogType::Warning:
        name = "warning";
        break;
    case ConfirmDialogType::Info:
        break;
    }
    primaryButton->setProperty("type", QString::fromLatin1(name));
    // Property selectors are matched at polish time only.
    primaryButton->style()->unpolish(primaryButton);
    primaryButton->style()->polish(primaryButton);
}

} // namespace quorvex::gui
