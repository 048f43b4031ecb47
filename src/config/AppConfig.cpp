/*
 * Renders a shortcut as readable text such as "Ctrl+Alt+S", with modifiers always in the order
 * Ctrl, Alt, Shift, Meta, and registers the configuration records with Qt's meta-type system.
 */
#include "config/AppConfig.h"

namespace quorvex {

std::string ShortcutConfig::toString() const
{
    if (key == 0) {
        return "Not Set";
    }
    std::string text;
    if (ctrl) {
        text += "Ctrl+";
    }
    if (alt) {
        text += "Alt+";
    }
    if (shift) {
        text += "Shift+";
    }
    if (meta) {
        text += "Meta+";
    }
    if (key == TabKey) {
        text += "Tab";
    } else if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
        text += key;
    } else {
        // Casting through signed char prints the same number whatever the signedness of char, so a
        // byte 0xE9 shows as "Key(-23)".
        text += "Key(" + std::to_string(static_cast<int>(static_cast<signed char>(key))) + ")";
    }
    return text;
}

void registerConfigMetaTypes()
{
    qRegisterMetaType<ShortcutConfig>("quorvex::ShortcutConfig");
    qRegisterMetaType<ProfileConfig>("quorvex::ProfileConfig");
}

} // namespace quorvex
