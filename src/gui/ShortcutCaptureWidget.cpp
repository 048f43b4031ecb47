/*
 * A settings row that shows one shortcut and lets the user record a replacement for it. Edit
 * starts a capture that grabs the keyboard. Key presses then fill a pending value with the held
 * modifiers and one key. finishCapture either commits that value (after refusalOf approves it) or
 * restores the value saved at Edit. While capturing, event() and focusNextPrevChild keep every key
 * inside the editor, and focusOutEvent cancels once focus leaves for anything but Done or Cancel.
 * The one info line is shared: it shows the capture hint during a capture and the caller's note
 * otherwise.
 */
#include "gui/ShortcutCaptureWidget.h"

#include "gui/Palette.h"

#include "capture/ShortcutListener.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVariant>
#include <QVBoxLayout>

namespace quorvex::gui {

namespace {

// The capturing and type dynamic properties pick the highlighted and warning looks; they take
// effect only through setStyleProperty, which polishes the widget again.
const char* const styleSheetText = R"(
#shortcutLabel {
    background-color: @field; color: @text; font-weight: bold; border: 2px solid @border;
    border-radius: 6px; padding: 6px 12px;
}
#shortcutLabel[capturing="true"] { background-color: @fieldHover; border-color: @accent; }
QPushButton {
    background-color: @field; color: @text; border: 1px solid @border; border-radius: 4px;
    font-size: 12px;
}
QPushButton:hover { background-color: @border; border: 1px solid @borderHover; }
QPushButton:pressed { background-color: @borderHover; }
#doneButton { background-color: @accent; color: @windowBackground; border: none; }
#doneButton:hover { background-color: @accentHover; }
#infoLabel { color: @accent; font-size: 11px; font-style: italic; padding: 4px 0px; }
#infoLabel[type="warning"] { color: @warning; }
)";

const char* const captureHint = "Press Enter to finish, Esc to cancel";

// Pressing one of these never records the key, only the modifier state; Caps Lock and Num Lock are
// treated the same way so they cannot become the shortcut's key.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

QString display(const ShortcutConfig& shortcut)
{
    return QString::fromStdString(shortcut.toString());
}

// Sets a dynamic property the style sheet follows and applies the sheet again.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value)
{
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

ShortcutCaptureWidget::ShortcutCaptureWidget(QWidget* parent) : QWidget(parent)
{
    setupUi();
    setStyleSheet(palette::themed(styleSheetText));
    // StrongFocus lets the row take focus by click and Tab, which setFocus in a capture and the
    // focusOutEvent check depend on.
    setFocusPolicy(Qt::StrongFocus);
}

void ShortcutCaptureWidget::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    shortcutLabel = new QLabel(QStringLiteral("Not Set"), this);
    shortcutLabel->setObjectName(QStringLiteral("shortcutLabel"));
    shortcutLabel->setMinimumWidth(150);
    shortcutLabel->setAlignment(Qt::AlignCenter);
    row->addWidget(shortcutLabel);

    // Each button gets a fixed 60 by 32 size, its own slot, and its place in the row in call
    // order: Edit, Reset, Done, Cancel.
    auto addButton = [this, row](QPushButton*& button, const char* text, const char* name,
                                 void (ShortcutCaptureWidget::*slot)()) {
        button = new QPushButton(QString::fromLatin1(text), this);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(60, 32);
        connect(button, &QPushButton::clicked, this, slot);
        row->addWidget(button);
    };
    addButton(editButton, "Edit", "editButton", &ShortcutCaptureWidget::onEditClicked);
    addButton(resetButton, "Reset", "resetButton", &ShortcutCaptureWidget::onResetClicked);
    addButton(doneButton, "Done", "doneButton", &ShortcutCaptureWidget::onDoneClicked);
    addButton(cancelButton, "Cancel", "cancelButton", &ShortcutCaptureWidget::onCancelClicked);
    // Done and Cancel are shown only during a capture; onEditClicked and finishCapture swap them
    // with Edit and Reset.
    doneButton->hide();
    cancelButton->hide();
    row->addStretch();
    layout->addLayout(row);

    infoLabel = new QLabel(this);
    infoLabel->setObjectName(QStringLiteral("infoLabel"));
    infoLabel->setWordWrap(true);
    infoLabel->hide();
    layout->addWidget(infoLabel);
}

void ShortcutCaptureWidget::setShortcut(const ShortcutConfig& shortcut)
{
    currentShortcut = shortcut;
    updateDisplay();
}

void ShortcutCaptureWidget::setDefaultShortcut(const ShortcutConfig& shortcut)
{
    defaultShortcut = shortcut;
}

void ShortcutCaptureWidget::setGlobal(bool isGlobal)
{
    global = isGlobal;
}

void ShortcutCaptureWidget::setNote(const QString& text)
{
    note = text;
    // During a capture the label holds the hint, so the note is only stored here; finishCapture
    // shows it through showNote.
    if (!capturing) {
        showNote();
    }
}

void ShortcutCaptureWidget::showNote()
{
    infoLabel->setText(note);
    infoLabel->setVisible(!note.isEmpty());
    // An empty type clears the warning colour, so a missing note never leaves a stale style.
    setStyleProperty(infoLabel, "type", note.isEmpty() ? QString() : QStringLiteral("warning"));
}

QString ShortcutCaptureWidget::refusalOf(const ShortcutConfig& shortcut, bool global)
{
    // Key 0 means nothing was recorded; this is not refused, and finishCapture then keeps the
    // previous value.
    if (shortcut.key == 0) {
        return {};
    }
    if (shortcut.meta) {
        return QStringLiteral("The Meta key cannot be kept in a shortcut: use Ctrl, Alt or Shift.");
    }
    // With global set, Shift+A is refused and Ctrl+Shift+A or Alt+A pass; without it, Shift+A
    // passes.
    if (global && !shortcut.ctrl && !shortcut.alt) {
        return QStringLiteral("A global shortcut needs Ctrl or Alt, or it would take the key "
                              "from every program.");
    }
    return {};
}

void ShortcutCaptureWidget::updateDisplay()
{
    if (capturing) {
        // Modifiers held without a key are not displayed; the placeholder stays until a key is
        // recorded.
        shortcutLabel->setText(pendingShortcut.key != 0 ? display(pendingShortcut)
                                                        : QStringLiteral("Press keys..."));
    } else {
        shortcutLabel->setText(display(currentShortcut));
    }
    setStyleProperty(shortcutLabel, "capturing", capturing);
}

void ShortcutCaptureWidget::onEditClicked()
{
    capturing = true;
    // The pending value starts empty on every capture, while the value in force is saved so
    // Cancel, Escape or a refusal-free empty commit can restore it.
    pendingShortcut = ShortcutConfig();
    previousShortcut = currentShortcut;
    editButton->hide();
    resetButton->hide();
    doneButton->show();
    cancelButton->show();
    infoLabel->setText(QString::fromLatin1(captureHint));
    setStyleProperty(infoLabel, "type", QString());
    infoLabel->show();
    // Focus comes first so the focus checks see this widget; the keyboard grab then routes every
    // key here until finishCapture releases it.
    setFocus(Qt::OtherFocusReason);
    grabKeyboard();
    updateDisplay();
    emit capturingChanged(true);
}

void ShortcutCaptureWidget::onResetClicked()
{
    // Reset bypasses capture and refusal checks and reports the default even when it equals the
    // current value.
    currentShortcut = defaultShortcut;
    updateDisplay();
    emit shortcutChanged(currentShortcut);
}

void ShortcutCaptureWidget::onDoneClicked()
{
    finishCapture(true);
}

void ShortcutCaptureWidget::onCancelClicked()
{
    finishCapture(false);
}

void ShortcutCaptureWidget::finishCapture(bool commit)
{
    if (!capturing) {
        return;
    }
    const QString refusal = refusalOf(pendingShortcut, global);
    // Only a commit can be refused; cancelling always ends the capture.
    if (commit && !refusal.isEmpty()) {
        // The value in force stays; the capture goes on so that the user can try again.
        infoLabel->setText(refusal + QLatin1Char(' ') + QString::fromLatin1(captureHint));
        // Clicking Done moves focus to the button, so focus is taken back for the next try; the
        // capture and keyboard grab stay in place.
        setFocus(Qt::OtherFocusReason);
        return;
    }
    releaseKeyboard();
    capturing = false;
    // Done or Enter with no key recorded counts as a revert: no shortcutChanged is emitted.
    const bool changed = commit && pendingShortcut.key != 0;
    currentShortcut = changed ? pendingShortcut : previousShortcut;
    editButton->show();
    resetButton->show();
    doneButton->hide();
    cancelButton->hide();
    showNote();
    updateDisplay();
    emit capturingChanged(false);
    if (changed) {
        emit shortcutChanged(currentShortcut);
    }
}

bool ShortcutCaptureWidget::event(QEvent* event)
{
    // While recording, every key is the editor's: no window shortcut may take it first.
    if (capturing && event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool ShortcutCaptureWidget::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab are keys to record, not focus moves.
    return capturing ? false : QWidget::focusNextPrevChild(next);
}

void ShortcutCaptureWidget::setModifiers(Qt::KeyboardModifiers modifiers)
{
    pendingShortcut.ctrl = modifiers.testFlag(Qt::ControlModifier);
    pendingShortcut.alt = modifiers.testFlag(Qt::AltModifier);
    pendingShortcut.shift = modifiers.testFlag(Qt::ShiftModifier);
    pendingShortcut.meta = modifiers.testFlag(Qt::MetaModifier);
}

// Tab and Backtab both map to TabKey, so Shift+Tab records Tab with Shift set.
char ShortcutCaptureWidget::keyOf(const QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        return ShortcutConfig::TabKey;
    }
    // On X11 the hardware key's unshifted symbol: Ctrl+Shift+1 is 1, whatever Shift makes of it.
    if (event->nativeScanCode() != 0 && QGuiApplication::platformName() == QLatin1String("xcb")) {
        return ShortcutListener::keyOfScanCode(event->nativeScanCode());
    }
    // For example, Qt::Key_C gives 'C' and Qt::Key_7 gives '7'; function keys, arrows and the like
    // give 0, which empties the pending key.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return static_cast<char>('A' + (key - Qt::Key_A));
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        return static_cast<char>('0' + (key - Qt::Key_0));
    }
    return 0;
}

void ShortcutCaptureWidget::keyPressEvent(QKeyEvent* event)
{
    if (!capturing) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        finishCapture(false);
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        finishCapture(true);
    } else if (isModifierKey(key)) {
        // Once a key is recorded its modifiers are fixed: letting go of them before Enter
        // must not leave a bare key.
        if (pendingShortcut.key == 0) {
            setModifiers(event->modifiers());
        }
    } else {
        // Modifiers are re-read on every key, so Ctrl held and then K records Ctrl+K; an
        // unsupported key after a good one clears the recorded key.
        setModifiers(event->modifiers());
        pendingShortcut.key = keyOf(event);
        const QString refusal = refusalOf(pendingShortcut, global);
        // A refused combination is only flagged here, above the hint; it blocks nothing until a
        // commit is attempted.
        infoLabel->setText(refusal.isEmpty()
                               ? QString::fromLatin1(captureHint)
                               : refusal + QLatin1Char(' ') + QString::fromLatin1(captureHint));
    }
    updateDisplay();
    event->accept();
}

void ShortcutCaptureWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (!capturing) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    // Letting go of a modifier before any key is recorded drops it from the pending value; after a
    // key is recorded, the modifiers stay fixed.
    if (pendingShortcut.key == 0) {
        setModifiers(event->modifiers());
    }
    updateDisplay();
    event->accept();
}

void ShortcutCaptureWidget::focusOutEvent(QFocusEvent* event)
{
    if (capturing) {
        // During focus-out the application's focus widget is already the new one; a click on Done
        // or Cancel moves focus there, and their slots end the capture themselves.
        QWidget* now = QApplication::focusWidget();
        if (now != doneButton && now != cancelButton) {
            finishCapture(false);
        }
    }
    QWidget::focusOutEvent(event);
}

} // namespace quorvex::gui
