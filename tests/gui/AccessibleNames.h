#pragma once

// What a screen reader says for the controls of a window.
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace quorvex::test {

inline QString spokenName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// The controls a click or Tab reaches in `window` that a screen reader has no name for, as
// "class objectName"; `skip` leaves out parts that are looked at elsewhere.
inline QStringList unnamedControls(QWidget* window, const std::function<bool(QWidget*)>& skip = {})
{
    QStringList unnamed;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // A combo box's own line edit and the scroll areas that only hold the page speak
        // through their owner.
        if (!(widget->focusPolicy() & Qt::ClickFocus) || widget->focusProxy() ||
            widget->window() != window || qobject_cast<QScrollArea*>(widget) ||
            (qobject_cast<QLineEdit*>(widget) && qobject_cast<QComboBox*>(widget->parent())) ||
            (skip && skip(widget))) {
            continue;
        }
        if (spokenName(widget).trimmed().isEmpty()) {
            unnamed << QStringLiteral("%1 %2").arg(widget->metaObject()->className(),
                                                   widget->objectName());
        }
    }
    return unnamed;
}

} // namespace quorvex::test
