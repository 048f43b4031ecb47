#include "gui/adapters/EditableCombo.h"

#include <QComboBox>
#include <QCompleter>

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

bool showsCurrentItem(const QComboBox* combo)
{
    return combo->currentIndex() >= 0 &&
           combo->currentText() == combo->itemText(combo->currentIndex());
}

} // namespace quorvex::gui
