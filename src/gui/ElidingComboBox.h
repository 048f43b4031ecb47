#pragma once

#include <QComboBox>

class QLineEdit;

namespace quorvex::gui {

// A combo box that says all of a current text too wide for it: the text ends in "..." at a
// character boundary rather than being cut mid-letter at the edge (an editable one's while its
// field has no focus, and so no cursor to scroll with), and the whole text is its tooltip.
class ElidingComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit ElidingComboBox(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The width the current text is shown in.
    int textWidth() const;
    void updateToolTip();
    // Paints the unfocused field with its text shortened to its room; false where all of it fits.
    bool paintElidedField(QLineEdit* field);
};

} // namespace quorvex::gui
