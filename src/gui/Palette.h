#pragma once

#include <QString>

namespace quorvex::gui::palette {

// The colours of the look by role. Style sheets name them as "@role" and go through themed(), so
// a colour is written down once.
struct Role {
    const char* name;
    const char* colour;
};

// Longer names first, so that no role is replaced inside another ("@accentHover" before "@accent").
inline constexpr Role roles[] = {
    {"@windowBackground", "#1e1e2e"},
    {"@sidebar", "#181825"},
    {"@panel", "#262637"},
    {"@fieldHover", "#3a3b4f"},
    {"@field", "#313244"},
    {"@borderHover", "#585b70"},
    {"@border", "#45475a"},
    {"@textSecondary", "#a6adc8"},
    {"@textMuted", "#6c7086"},
    {"@text", "#cdd6f4"},
    {"@accentHover", "#b4befe"},
    {"@accentPressed", "#74c7ec"},
    {"@accent", "#89b4fa"},
    {"@success", "#a6e3a1"},
    {"@dangerHover", "#eba0ac"},
    {"@danger", "#f38ba8"},
};

// The sheet with every "@role" replaced by its colour.
inline QString themed(const char* sheet)
{
    QString text = QString::fromUtf8(sheet);
    for (const Role& role : roles) {
        text.replace(QLatin1String(role.name), QLatin1String(role.colour));
    }
    return text;
}

} // namespace quorvex::gui::palette
