#pragma once

namespace quorvex::gui {

// Call before the QApplication exists. Qt's X11 windows keep their pixels in a shared-memory
// segment made fresh for every new window; for a full-screen overlay on a 4K screen the first
// touches of that memory, by us and by the X server, cost several times the screen grab itself.
// Sending the pixels over the X connection instead costs about as much as the grab, and nothing
// that matters for the program's small windows. A value the user set is left alone.
void preferSocketTransfer();

} // namespace quorvex::gui
