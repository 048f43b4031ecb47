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
    bool isCapturing() const { return capturing; }

    // Why the value cannot be committed (empty when it can): a global hotkey without Ctrl or
    // Alt, or the Meta key, which the configuration file cannot keep.
    static QString refusalOf(const quorvex::ShortcutConfig& shortcut, bool global);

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
    void setModifiers(Qt::KeyboardModifiers modifiers);
    static char keyOf(const QKeyEvent* event);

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
};

} // namespace quorvex::gui
