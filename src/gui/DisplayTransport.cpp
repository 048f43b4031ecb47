/*
 * Sets QT_XCB_NO_MITSHM to 1 only when it is unset, so any user value, even an empty one, wins.
 */
#include "gui/DisplayTransport.h"

#include <QByteArray>
#include <QtGlobal>

namespace quorvex::gui {

void preferSocketTransfer()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", QByteArrayLiteral("1"));
    }
}

} // namespace quorvex::gui
