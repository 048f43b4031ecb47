#pragma once

#include "gui/FocusRing.h"

#include <QColor>
#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <string_view>

namespace quorvex::gui::palette {

// The colours of the look by role, each written down only here. Code takes them by name
// (palette::accent); style sheets name them as "@role" and go through themed().
inline constexpr char windowBackground[] = "#1e1e2e";
// Behind a previewed image, darker than the window.
inline constexpr char backdrop[] = "#11111b";
inline constexpr char sidebar[] = "#181825";
inline constexpr char panel[] = "#262637";
inline constexpr char field[] = "#313244";
inline constexpr char fieldHover[] = "#3a3b4f";
inline constexpr char border[] = "#45475a";
inline constexpr char borderHover[] = "#585b70";
inline constexpr char text[] = "#cdd6f4";
inline constexpr char textSecondary[] = "#a6adc8";
inline constexpr char textMuted[] = "#959bb4";
// The text of selected rows in a table: in a focused table, and in one without focus.
inline constexpr char selectionText[] = "#f5f5f5";
inline constexpr char selectionTextActive[] = "#ffffff";
inline constexpr char selectionTextInactive[] = "#e6e6e6";
inline constexpr char accent[] = "#89b4fa";
inline constexpr char accentHover[] = "#b4befe";
inline constexpr char accentPressed[] = "#74c7ec";
// A title that says the dialog does something other than usual (a redo).
inline constexpr char attention[] = "#fab387";
inline constexpr char success[] = "#a6e3a1";
inline constexpr char warning[] = "#f9e2af";
inline constexpr char warningHover[] = "#f5c97f";
inline constexpr char danger[] = "#f38ba8";
inline constexpr char dangerHover[] = "#eba0ac";
// The backgrounds of toasts, a dark shade of their kind's colour.
inline constexpr char infoSurface[] = "#1e2d3d";
inline constexpr char successSurface[] = "#1e3a2f";
inline constexpr char warningSurface[] = "#3d3224";
inline constexpr char dangerSurface[] = "#3d2424";
// Badges: a faint fill and edge of their colour over the panel beneath.
inline constexpr char successTint[] = "rgba(166, 227, 161, 0.15)";
inline constexpr char successTintBorder[] = "rgba(166, 227, 161, 0.3)";
inline constexpr char warningTint[] = "rgba(249, 226, 175, 0.15)";
inline constexpr char warningTintBorder[] = "rgba(249, 226, 175, 0.3)";
// The window background, see-through, under a control that sits on an image.
inline constexpr char windowBackgroundVeil[] = "rgba(30, 30, 46, 0.8)";

// What every combo box shares, added to each window's style sheet: the chevron as its arrow, and
// its list dropping down as a plain list. The other kind of list sits in a frame of its own that
// keeps the light system colours in bands above and below the items.
inline constexpr char comboBoxRules[] = R"(
QComboBox { combobox-popup: 0; }
QComboBox::down-arrow { image: url(:/icons/chevron.png); width: 12px; height: 12px; }
)";

// Scroll bars of every window: the whole track takes clicks, the handle shows across most of it
// (the old rules' margins left 2 px) and stays long enough to grab however long the list grows.
// Kept as "@role" text for themed().
inline constexpr char scrollBarRules[] = R"(
QScrollBar:vertical { background: @windowBackground; width: 10px; margin: 0px; border: none; }
QScrollBar:horizontal { background: @windowBackground; height: 10px; margin: 0px; border: none; }
QScrollBar::handle:vertical {
    background: @borderHover; border-radius: 4px; min-height: 48px; margin: 2px;
}
QScrollBar::handle:horizontal {
    background: @borderHover; border-radius: 4px; min-width: 48px; margin: 2px;
}
QScrollBar::handle:hover, QScrollBar::handle:pressed { background: @textMuted; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)";

// Message boxes take the style sheet of the window they belong to; these rules give them the
// dark look there, whatever that window's own rules for labels and buttons say, and our icons;
// their buttons carry none (the style's would be from another set). The default button and the
// border are those of the confirmations (ConfirmDialog).
inline constexpr char messageBoxRules[] = R"(
QMessageBox {
    background-color: @windowBackground; border: 2px solid @accent;
    messagebox-information-icon: url(:/icons/message-information.png);
    messagebox-warning-icon: url(:/icons/message-warning.png);
    messagebox-critical-icon: url(:/icons/message-critical.png);
    messagebox-question-icon: url(:/icons/message-question.png);
}
QMessageBox QLabel { color: @text; background: transparent; font-size: 13px; }
QMessageBox QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }
QMessageBox QPushButton {
    background-color: @field; color: @text; border: 1px solid @border; border-radius: 8px;
    padding: 8px 20px; min-width: 80px; font-weight: 600;
}
QMessageBox QPushButton:hover { background-color: @border; border-color: @borderHover; }
QMessageBox QPushButton:pressed { background-color: @borderHover; }
QMessageBox QPushButton:default { background-color: @accent; color: @windowBackground; border: none; }
QMessageBox QPushButton:default:hover { background-color: @accentHover; }
QMessageBox QPushButton:default:pressed { background-color: @accentPressed; }
QMessageBox #noticeTitle { color: @text; font-size: 20px; font-weight: bold; }
)";

// The menus Qt pops up on its own (the tray's, the fields' context menus), in the look of the
// windows.
inline constexpr char menuRules[] = R"(
QMenu {
    background-color: @panel; color: @text; border: 1px solid @border; border-radius: 6px;
    padding: 4px;
}
QMenu::item { padding: 6px 24px 6px 28px; border-radius: 4px; background: transparent; }
QMenu::item:selected { background-color: @border; color: @text; }
QMenu::item:disabled { color: @textMuted; }
QMenu::separator { height: 1px; background-color: @border; margin: 4px 8px; }
QMenu::indicator { width: 18px; height: 18px; left: 6px; }
QMenu::indicator:checked { image: url(:/icons/check-light.png); }
)";

// Tooltips on the panel's colour (their lines are broken where the application shows them).
inline constexpr char toolTipRules[] = R"(
QToolTip { background-color: @panel; color: @text; border: 1px solid @border; padding: 4px 6px; }
)";

// The tray's balloon notices, which Qt draws itself (pale yellow): on the panel's colour with the
// text's, and a close mark that shows on it.
inline constexpr char balloonRules[] = R"(
QBalloonTip { background-color: @panel; color: @text; }
QBalloonTip QLabel { color: @text; background: transparent; }
QBalloonTip QPushButton {
    background: transparent; border: none; qproperty-icon: url(:/icons/close-light.png);
}
)";

// The styles' own focus rectangles hug a control's label, over its letters: none is drawn, the
// focus ring (FocusRing) marks the focus on the control's frame instead.
inline constexpr char focusRules[] = R"(
QPushButton:focus, QToolButton:focus, QCheckBox:focus, QRadioButton:focus,
QAbstractItemView:focus, #navigationList:focus, #profileList:focus { outline: none; }
)";

struct Role {
    std::string_view name;
    const char* colour;
};

inline constexpr Role roles[] = {
    {"windowBackground", windowBackground},
    {"backdrop", backdrop},
    {"sidebar", sidebar},
    {"panel", panel},
    {"field", field},
    {"fieldHover", fieldHover},
    {"border", border},
    {"borderHover", borderHover},
    {"text", text},
    {"textSecondary", textSecondary},
    {"textMuted", textMuted},
    {"selectionText", selectionText},
    {"selectionTextActive", selectionTextActive},
    {"selectionTextInactive", selectionTextInactive},
    {"accent", accent},
    {"accentHover", accentHover},
    {"accentPressed", accentPressed},
    {"attention", attention},
    {"success", success},
    {"warning", warning},
    {"warningHover", warningHover},
    {"danger", danger},
    {"dangerHover", dangerHover},
    {"infoSurface", infoSurface},
    {"successSurface", successSurface},
    {"warningSurface", warningSurface},
    {"dangerSurface", dangerSurface},
    {"successTint", successTint},
    {"successTintBorder", successTintBorder},
    {"warningTint", warningTint},
    {"warningTintBorder", warningTintBorder},
    {"windowBackgroundVeil", windowBackgroundVeil},
};

// A role's colour as a QColor, its "rgba(r, g, b, a)" form too (which QColor does not read).
inline QColor colour(const char* value)
{
    const QString text = QLatin1String(value);
    if (!text.startsWith(QLatin1String("rgba("))) {
        return QColor(text);
    }
    const QStringList parts = text.mid(5, text.size() - 6).split(QLatin1Char(','));
    if (parts.size() != 4) {
        return {};
    }
    QColor result(parts[0].trimmed().toInt(), parts[1].trimmed().toInt(),
                  parts[2].trimmed().toInt());
    result.setAlphaF(parts[3].trimmed().toFloat());
    return result;
}

// The colour of the role with this name, or nullptr for a name that is none.
inline const char* colourOf(std::string_view name)
{
    for (const Role& role : roles) {
        if (role.name == name) {
            return role.colour;
        }
    }
    return nullptr;
}

// The sheet with every "@role" replaced by its colour. A role is the longest run of letters and
// digits after the "@", so no name is taken for the start of a longer one; an "@" that names no
// role stays as written.
inline QString themed(std::string_view sheet)
{
    QString out;
    out.reserve(static_cast<qsizetype>(sheet.size()));
    std::size_t copied = 0;
    for (std::size_t at = sheet.find('@'); at != std::string_view::npos;
         at = sheet.find('@', at + 1)) {
        std::size_t end = at + 1;
        while (end < sheet.size() && ((sheet[end] >= 'a' && sheet[end] <= 'z') ||
                                      (sheet[end] >= 'A' && sheet[end] <= 'Z') ||
                                      (sheet[end] >= '0' && sheet[end] <= '9'))) {
            ++end;
        }
        const char* colour = colourOf(sheet.substr(at + 1, end - at - 1));
        if (colour == nullptr) {
            continue;
        }
        out += QString::fromUtf8(sheet.data() + copied, static_cast<qsizetype>(at - copied));
        out += QLatin1String(colour);
        copied = end;
        at = end - 1;
    }
    out += QString::fromUtf8(sheet.data() + copied, static_cast<qsizetype>(sheet.size() - copied));
    return out;
}

// The theme's scroll bars, message boxes, menus, tooltips, balloons and focus marks, for the end of
// a window's own style sheet. The focus ring comes with them, in place of the rectangles they take
// away.
inline QString windowRules()
{
    installFocusRing();
    return themed(scrollBarRules) + themed(messageBoxRules) + themed(menuRules) +
           themed(toolTipRules) + themed(balloonRules) + themed(focusRules);
}

} // namespace quorvex::gui::palette
