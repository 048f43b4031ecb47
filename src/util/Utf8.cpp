#include "util/Utf8.h"

#include <QByteArrayView>
#include <QString>

namespace quorvex::utf8 {

std::string valid(std::string_view bytes)
{
    return QString::fromUtf8(QByteArrayView(bytes.data(), qsizetype(bytes.size()))).toStdString();
}

} // namespace quorvex::utf8
