#pragma once

#include <QString>

namespace quorvex {

inline constexpr const char* OrganizationDomain = "quorvex.app";
inline constexpr const char* FontResource = ":/fonts/Lexend-VariableFont_wght.ttf";
inline constexpr int ApplicationFontPixelSize = 14;

// Names, version, organisation and window icon of the running application. Needs the
// QApplication and the registered resources.
void applyApplicationIdentity();

// Makes the embedded font, 14 px, the application font. When the font cannot be loaded the
// default font stays; returns whether the embedded one took effect.
bool installApplicationFont();

} // namespace quorvex
