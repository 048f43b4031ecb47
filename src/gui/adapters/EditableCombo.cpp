#include "gui/adapters/EditableCombo.h"

#include <QComboBox>
#include <QCompleter>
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
