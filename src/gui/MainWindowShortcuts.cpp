// The Shortcuts page of the settings window: one editor per shortcut, the clash check, and
// saving only what the system has granted.
#include "gui/MainWindow.h"

#include "gui/HotkeyControl.h"
#include "gui/ShortcutCaptureWidget.h"

#include "config/ConfigManager.h"

#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

#include <functional>

#include <algorithm>

namespace quorvex::gui {

namespace {

// field points to a member of AppConfig, so one table reads both the stored and the default value
// of each shortcut. global marks the rows that are registered with the system.
struct ShortcutRow {
    const char* label;
    const char* toolTip;
    ShortcutConfig AppConfig::*field;
    bool global;
};

// The editors keep ShortcutId order for the three global ones.
const ShortcutRow shortcutRows[] = {
    {"Capture Screenshot", "Trigger screenshot capture and issue creation",
     &AppConfig::captureShortcut, true},
    {"Select Profile", "Open the quick profile selector popup", &AppConfig::profileSelectorShortcut,
     true},
    {"Edit Last Submission", "Re-open the last screenshot submission for editing",
     &AppConfig::editLastSubmissionShortcut, true},
    {"Cycle Submit Profile", "Cycle profile in the submit dialog",
     &AppConfig::dialogProfileCycleShortcut, false},
};

// row must be an index into shortcutRows, which has four entries. No bounds check is done.
QString nameOf(std::size_t row)
{
    return QString::fromLatin1(shortcutRows[row].label);
}

std::size_t rowOf(ShortcutId id)
{
    // A ShortcutId with value n maps to row n - 1, so value 1 is the first row. showHotkeyStates
    // uses the reverse, i + 1.
    return static_cast<std::size_t>(id) - 1;
}

} // namespace

namespace {

QString reasonOf(ShortcutProblem problem)
{
    switch (problem) {
    case ShortcutProblem::NoKeyCode:
        return QStringLiteral("this key cannot be used as a global shortcut");
    case ShortcutProblem::NoModifier:
        return QStringLiteral("a global shortcut needs Ctrl or Alt");
    case ShortcutProblem::HeldByOwnShortcut:
        return QStringLiteral("another Quorvex shortcut uses this combination");
    // Every problem not listed above is reported as held by another program.
    default:
        return QStringLiteral("another program holds this combination");
    }
}

// The combination as the keyboard shows it: a hand-edited file may hold a lower-case letter or a
// key no shortcut can have, which the stored form's text gives as a byte value.
QString combinationText(const ShortcutConfig& value)
{
    const char key = value.key;
    // Unset keys, Tab, upper-case letters and digits are written by the stored form's own text.
    if (key == 0 || key == ShortcutConfig::TabKey || (key >= 'A' && key <= 'Z') ||
        (key >= '0' && key <= '9')) {
        return QString::fromStdString(value.toString());
    }
    // The modifiers as the stored form's text writes them, then the key.
    ShortcutConfig modifiers = value;
    // With the key set to 'A', the text ends in that single letter. chop(1) drops it and leaves
    // only the modifier part.
    modifiers.key = 'A';
    QString text = QString::fromStdString(modifiers.toString());
    text.chop(1);
    if (key == ' ') {
        return text + QStringLiteral("Space");
    }
    if (key > ' ' && key < 0x7F) {
        // Other printable ASCII is shown upper-cased, so a stored 'a' is shown as A.
        return text + QChar::fromLatin1(key).toUpper();
    }
    // Control characters and values outside printable ASCII, including the negative ones a signed
    // char gives, are not shown as a character.
    return text + QStringLiteral("(unknown key)");
}

} // namespace

QString unavailableHotkeyText(ShortcutId id, const ShortcutConfig& value, ShortcutProblem problem)
{
    // The message names the shortcut, the combination as the keyboard shows it, and the reason
    // from reasonOf.
    return QStringLiteral("'%1' cannot use %2: %3.")
        .arg(nameOf(rowOf(id)), combinationText(value), reasonOf(problem));
}

QString notActiveText(ShortcutProblem problem)
{
    return QStringLiteral("Not active: %1.").arg(reasonOf(problem));
}

QWidget* MainWindow::createShortcutsPage()
{
    QWidget* content = nullptr;
    QWidget* page = createScrollingPage(&content);
    auto* contentLayout = content->layout();

    auto* group = new QGroupBox(QStringLiteral("Keyboard Shortcuts"), content);
    group->setObjectName(QStringLiteral("settingsGroup"));
    auto* form = new QFormLayout(group);
    form->setSpacing(16);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);

    // The defaults feed each editor's default value and stand in for the stored values when the
    // config cannot be read.
    const AppConfig defaults;
    const auto config = ConfigManager::instance().getConfig();
    const AppConfig& stored = config ? config.value() : defaults;
    for (std::size_t i = 0; i < std::size(shortcutRows); ++i) {
        const ShortcutRow& row = shortcutRows[i];
        auto* editor = new ShortcutCaptureWidget(group);
        *shortcutEditors()[i] = editor;
        // Records the value now in force, which putBackShortcuts restores after a refusal.
        shortcutsInForce[i] = stored.*row.field;
        editor->setShortcut(stored.*row.field);
        editor->setDefaultShortcut(defaults.*row.field);
        editor->setGlobal(row.global);
        connect(editor, &ShortcutCaptureWidget::shortcutChanged, this,
                &MainWindow::onShortcutChanged);
        connect(editor, &ShortcutCaptureWidget::capturingChanged, this, [this](bool capturing) {
            if (hotkeyControl) {
                // Hotkeys are paused while an editor listens, so pressing a registered combination
                // reaches the editor instead of triggering it. The row notes are redrawn when
                // capturing ends.
                hotkeyControl->setHotkeysPaused(capturing);
                if (!capturing) {
                    showHotkeyStates();
                }
            }
        });
        auto* label = new QLabel(nameOf(i) + QLatin1Char(':'), group);
        label->setToolTip(QString::fromLatin1(row.toolTip));
        form->addRow(label, editor);
    }
    contentLayout->addWidget(group);

    auto* note = new QLabel(
        QStringLiteral("Note: Shortcuts are global and work even when Quorvex is minimized to the "
                       "system tray.\n\nWhen editing a shortcut: Press Enter to finish, Esc to "
                       "cancel and revert to the previous binding."),
        content);
    note->setObjectName(QStringLiteral("infoLabel"));
    note->setWordWrap(true);
    contentLayout->addWidget(note);
    static_cast<QVBoxLayout*>(contentLayout)->addStretch();
    return page;
}

// Must list the editors in shortcutRows order, since every loop pairs index i in both.
std::array<ShortcutCaptureWidget**, 4> MainWindow::shortcutEditors()
{
    return {&captureShortcutWidget, &profileSelectorShortcutWidget,
            &editLastSubmissionShortcutWidget, &dialogProfileCycleShortcutWidget};
}

namespace {

// Calls back when the watched window is shown.
class ShowWatcher : public QObject {
public:
    ShowWatcher(QObject* parent, std::function<void()> shown)
        : QObject(parent), shown(std::move(shown))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Reacts only to its own parent's Show. Returning false lets the event reach the window as
        // usual.
        if (watched == parent() && event->type() == QEvent::Show) {
            shown();
        }
        return false;
    }

private:
    std::function<void()> shown;
};

} // namespace

void MainWindow::setHotkeyControl(HotkeyControl* control)
{
    // The watcher is installed only for the first non-null control. The lambda reads hotkeyControl
    // at each showing, so later calls swap the control without adding watchers.
    if (!hotkeyControl && control) {
        // A combination another program held may be free by now: each opening tries again, and
        // the page shows the outcome.
        installEventFilter(new ShowWatcher(this, [this] {
            if (hotkeyControl) {
                hotkeyControl->retryHotkeys();
                showHotkeyStates();
            }
        }));
    }
    hotkeyControl = control;
    showHotkeyStates();
}

void MainWindow::showHotkeyStates()
{
    // With no control the list is empty, so every global row's note and tool tip are cleared.
    const std::vector<HotkeyControl::Unavailable> unavailable =
        hotkeyControl ? hotkeyControl->unavailableHotkeys()
                      : std::vector<HotkeyControl::Unavailable>();
    for (std::size_t i = 0; i < std::size(shortcutRows); ++i) {
        ShortcutCaptureWidget* editor = *shortcutEditors()[i];
        // Rows whose editor does not exist yet, and the non-global row, get no note.
        if (!editor || !shortcutRows[i].global) {
            continue;
        }
        const auto id = static_cast<ShortcutId>(i + 1);
        const auto it = std::find_if(
            unavailable.begin(), unavailable.end(),
            [id](const HotkeyControl::Unavailable& hotkey) { return hotkey.id == id; });
        if (it == unavailable.end()) {
            editor->setNote(QString());
            editor->setToolTip(QString());
            continue;
        }
        editor->setNote(notActiveText(it->problem));
        editor->setToolTip(unavailableHotkeyText(id, editor->shortcut(), it->problem));
    }
}

void MainWindow::putBackShortcuts()
{
    // Expects every editor to exist: it is called only from onShortcutChanged after that method
    // has checked them all.
    for (std::size_t i = 0; i < std::size(shortcutRows); ++i) {
        (*shortcutEditors()[i])->setShortcut(shortcutsInForce[i]);
    }
}

void MainWindow::onShortcutChanged()
{
    std::array<ShortcutConfig, 4> values;
    for (std::size_t i = 0; i < std::size(shortcutRows); ++i) {
        ShortcutCaptureWidget* editor = *shortcutEditors()[i];
        // Until the page has built every editor, nothing is checked or saved.
        if (!editor) {
            return;
        }
        values[i] = editor->shortcut();
    }

    for (std::size_t i = 0; i < values.size(); ++i) {
        for (std::size_t j = i + 1; j < values.size(); ++j) {
            // key 0 means no shortcut, so two unset rows do not clash. All pairs are checked,
            // including the non-global fourth row.
            if (values[i].key != 0 && values[j].key != 0 && values[i] == values[j]) {
                putBackShortcuts();
                showMessage(true, QStringLiteral("Shortcut Conflict"),
                            QStringLiteral("'%1' and '%2' cannot have the same shortcut. Please "
                                           "choose different shortcuts.")
                                .arg(nameOf(i), nameOf(j)));
                return;
            }
        }
    }

    // Only what the system grants is saved: a new combination that cannot be taken is refused
    // here rather than silently dead. One that was not taken before stays as it is, marked.
    const HotkeyControl::Hotkeys hotkeys{values[0], values[1], values[2]};
    if (hotkeyControl) {
        const std::vector<HotkeyControl::Unavailable> refused =
            hotkeyControl->applyHotkeys(hotkeys);
        if (!refused.empty()) {
            QStringList lines;
            for (const HotkeyControl::Unavailable& hotkey : refused) {
                // The refused combination is the attempted value, found by rowOf.
                lines << unavailableHotkeyText(hotkey.id, values[rowOf(hotkey.id)], hotkey.problem);
            }
            // Any refusal puts all four editors back, not only the refused ones.
            putBackShortcuts();
            showHotkeyStates();
            showMessage(true, QStringLiteral("Shortcut Unavailable"),
                        lines.join(QLatin1Char('\n')));
            return;
        }
    }

    // All four are saved only after the system has taken the three global ones.
    if (auto saved =
            ConfigManager::instance().setShortcuts(values[0], values[1], values[2], values[3]);
        !saved) {
        putBackShortcuts();
        if (hotkeyControl) {
            // The previous three are registered again, so the system matches what is still stored.
            hotkeyControl->applyHotkeys(
                {shortcutsInForce[0], shortcutsInForce[1], shortcutsInForce[2]});
        }
        showHotkeyStates();
        showMessage(true, QStringLiteral("Error"),
                    QStringLiteral("Failed to save shortcuts.\n") +
                        QString::fromStdString(saved.error().message));
        return;
    }
    // The new values count as in force only once both the system and the config have taken them.
    shortcutsInForce = values;
    showHotkeyStates();
    emit shortcutsChanged();
    emit notificationRequested(QStringLiteral("Shortcuts Saved"),
                               QStringLiteral("Shortcuts updated successfully.\nCapture: %1")
                                   .arg(QString::fromStdString(values[0].toString())),
                               NotificationType::Info, 3000);
}

} // namespace quorvex::gui
