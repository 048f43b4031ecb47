#pragma once

#include "config/AppConfig.h"

#include <QString>
#include <QWidget>

class QEvent;
class QFocusEvent;
class QKeyEvent;
class QLabel;
class QPushButton;

namespace quorvex::gui {

// One shortcut's editor row: shows the value, and after Edit records one key with the modifiers
// held at its press. Enter or Done commits, Escape, Cancel or a focus move elsewhere reverts.
class ShortcutCaptureWidget : public QWidget {
    Q_OBJECT

public:
    explicit ShortcutCaptureWidget(QWidget* parent = nullptr);

    void setShortcut(const quorvex::ShortcutConfig& shortcut);
    void setDefaultShortcut(const quorvex::ShortcutConfig& shortcut);
    quorvex::ShortcutConfig shortcut() const { return currentShortcut; }
    // A global hotkey takes its key from every program, so it must hold Ctrl or Alt.
    void setGlobal(bool global);
    // A warning under the idle editor about the value in force (why it does not work); empty
    // for none. A capture shows its hint in its place meanwhile.
    void setNote(const QString& text);
    bool isCapturing() const { return capturing; }

    // Why the value cannot be committed (empty when it can): a global hotkey without Ctrl or
    // Alt, or the Meta key, which the configuration file cannot keep.
    static QString refusalOf(const quorvex::ShortcutConfig& shortcut, bool global);

    // The shortcut key of a key press as the editor records it: Tab, or the hardware key's
    // unshifted letter or digit (Ctrl+Shift+1 is 1, whatever Shift makes of it); 0 for any
    // other key. Whoever matches presses against a recorded shortcut asks this too.
    static char keyOf(const QKeyEvent* event);

signals:
    void shortcutChanged(quorvex::ShortcutConfig shortcut);
    // A capture started or ended; the ending comes before the new value is reported.
    void capturingChanged(bool capturing);

public slots:
    void onEditClicked();
    void onResetClicked();
    void onDoneClicked();
    void onCancelClicked();

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setupUi();
    void updateDisplay();
    void finishCapture(bool commit);
    // The hint line as the idle editor has it: the note, or nothing.
    void showNote();
    void setModifiers(Qt::KeyboardModifiers modifiers);

    QLabel* shortcutLabel = nullptr;
    QLabel* infoLabel = nullptr;
    QPushButton* editButton = nullptr;
    QPushButton* resetButton = nullptr;
    QPushButton* doneButton = nullptr;
    QPushButton* cancelButton = nullptr;
    quorvex::ShortcutConfig currentShortcut;
    quorvex::ShortcutConfig pendingShortcut;
    quorvex::ShortcutConfig previousShortcut;
    quorvex::ShortcutConfig defaultShortcut;
    bool capturing = false;
    bool global = false;
    QString note;
};

} // namespace quorvex::gui
