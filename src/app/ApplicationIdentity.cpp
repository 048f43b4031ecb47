/*
 * Gives the running application its names, version, organisation, window icon and the font
 * embedded in its resources. Both functions need the QApplication to exist and the resources to be
 * registered.
 */
#include "app/ApplicationIdentity.h"

#include "app/CommandLine.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QStringList>

namespace quorvex {

void applyApplicationIdentity()
{
    QApplication::setApplicationName(QStringLiteral("Quorvex"));
    QApplication::setApplicationVersion(getVersion());
    QApplication::setOrganizationName(QStringLiteral("Quorvex"));
    QApplication::setOrganizationDomain(QString::fromLatin1(OrganizationDomain));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app_icon.png")));
}

bool installApplicationFont()
{
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(FontResource));
    if (id < 0) {
        return false;
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        return false;
    }
    // A font file may declare several families; the first one listed is used.
    QFont font(families.first());
    font.setPixelSize(ApplicationFontPixelSize);
    QApplication::setFont(font);
    return true;
}

} // namespace quorvex
