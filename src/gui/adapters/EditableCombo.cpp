#include "gui/adapters/EditableCombo.h"

#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QStandardItemModel>

namespace quorvex::gui {

void makeSearchableCombo(QComboBox* combo)
{
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    auto* completer = new QCompleter(combo->model(), combo);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    combo->setCompleter(completer);
    // The field scrolls to the end of a text set in it; the start of a long name says more (the
    // owner of a repository). The field takes a completion after the index it chose, through a
    // connection made when it gained the focus: the start is shown once that is done.
    const auto showStart = [combo] { combo->lineEdit()->setCursorPosition(0); };
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, showStart);
    QObject::connect(completer, qOverload<const QString&>(&QCompleter::activated), combo, showStart,
                     Qt::QueuedConnection);
}

void clearSearchableSelection(QComboBox* combo)
{
    if (QCompleter* completer = combo->completer()) {
        completer->setModel(combo->model());
    }
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
}

void fillCombo(QComboBox* combo, const std::vector<std::pair<std::string, std::string>>& items)
{
    combo->clear();
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    if (model == nullptr) {
        for (const auto& [id, text] : items) {
            combo->addItem(QString::fromStdString(text), QString::fromStdString(id));
        }
        return;
    }
    QList<QStandardItem*> rows;
    rows.reserve(qsizetype(items.size()));
    for (const auto& [id, text] : items) {
        auto* item = new QStandardItem(QString::fromStdString(text));
        item->setData(QString::fromStdString(id), Qt::UserRole);
        rows.append(item);
    }
    model->invisibleRootItem()->appendRows(rows);
}

bool showsCurrentItem(const QComboBox* combo)
{
    return combo->currentIndex() >= 0 &&
           combo->currentText() == combo->itemText(combo->currentIndex());
}

} // namespace quorvex::gui
