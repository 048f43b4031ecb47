#pragma once

#include <string>
#include <utility>
#include <vector>

class QComboBox;

namespace quorvex::gui {

// An editable combo that never adds typed text as an item and completes from its own items,
// matching anywhere in them, ignoring case, in a popup list. A chosen item shows from its start.
void makeSearchableCombo(QComboBox* combo);
// After a refill: no item current, an empty edit text, the completer on the new items.
void clearSearchableSelection(QComboBox* combo);
// Replaces the combo's items with a listing's (id, text) pairs, each shown by its text with its
// id as data, in one insertion: item by item, each of ten thousand would cost the combo's view
// and completer a pass of their own.
void fillCombo(QComboBox* combo, const std::vector<std::pair<std::string, std::string>>& items);
// Whether the combo's edit text is its current item's text: what Save takes is what it shows.
bool showsCurrentItem(const QComboBox* combo);

} // namespace quorvex::gui
