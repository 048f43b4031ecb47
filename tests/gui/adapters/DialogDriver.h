#pragma once

#include "gui/adapters/AdapterDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace quorvex::test {

// Finds a setup dialog's widgets the way a user does: by caption and placeholder.
inline QPushButton* button(QWidget* dialog, const QString& text)
{
    for (QPushButton* candidate : dialog->findChildren<QPushButton*>()) {
        if (candidate->text() == text) {
            return candidate;
        }
    }
    return nullptr;
}

inline QLineEdit* edit(QWidget* dialog, const QString& placeholder)
{
    for (QLineEdit* candidate : dialog->findChildren<QLineEdit*>()) {
        if (candidate->placeholderText() == placeholder) {
            return candidate;
        }
    }
    return nullptr;
}

// What a combo box offers, in order.
inline QStringList itemsOf(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    return items;
}

inline QString statusText(QWidget* dialog)
{
    return dialog->findChild<QLabel*>("statusLabel")->text();
}

inline QString statusStyle(QWidget* dialog)
{
    return dialog->findChild<QLabel*>("statusLabel")->styleSheet();
}

// Types the user's OAuth app into the dialog and presses Connect.
inline void typeClientAndConnect(QWidget* dialog, const QString& clientId,
                                 const QString& clientSecret, const QString& connectText)
{
    for (QLineEdit* candidate : dialog->findChildren<QLineEdit*>()) {
        if (candidate->placeholderText().startsWith("Client ID")) {
            candidate->setText(clientId);
        }
    }
    edit(dialog, "Client Secret")->setText(clientSecret);
    button(dialog, connectText)->click();
}

// Presses the button and answers the warning box it opens; the box's title and text, or empty
// strings when none opened.
inline QPair<QString, QString> pressExpectingWarning(QPushButton* target)
{
    QPair<QString, QString> seen;
    QTimer::singleShot(0, target, [&seen] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = {box->windowTitle(), box->text()};
            box->accept();
        }
    });
    target->click();
    QApplication::processEvents();
    return seen;
}

} // namespace quorvex::test
