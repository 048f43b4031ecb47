#pragma once

#include <QComboBox>

namespace quorvex::gui {

// A combo box that says all of a current text too wide for it: closed, the text ends in "..." at
// a character boundary rather than being cut mid-letter at the edge; closed or editable, the
// whole text is then its tooltip.
class ElidingComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit ElidingComboBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The width the current text is shown in.
    int textWidth() const;
    void updateToolTip();
};

} // namespace quorvex::gui
