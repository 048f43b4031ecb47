#pragma once

class QComboBox;

namespace quorvex::gui {

// An editable combo that never adds typed text as an item and completes from its own items,
// matching anywhere in them, ignoring case, in a popup list. A chosen item shows from its start.
void makeSearchableCombo(QComboBox* combo);
// After a refill: no item current, an empty edit text, the completer on the new items.
void clearSearchableSelection(QComboBox* combo);
// Whether the combo's edit text is its current item's text: what Save takes is what it shows.
bool showsCurrentItem(const QComboBox* combo);

} // namespace quorvex::gui
