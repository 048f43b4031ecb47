#pragma once

#include <QString>
#include <QWidget>

class QContextMenuEvent;
class QEnterEvent;
class QEvent;
class QFocusEvent;
class QKeyEvent;
class QLabel;
class QMenu;
class QMouseEvent;
class QObject;
class QPaintEvent;
class QPushButton;

namespace quorvex::gui {

class ElidedLabel;

// The 60-pixel row that stands for one profile (or for none) in the profile lists: the provider's
// icon or a letter badge, the name, and colours for active, hovered and selected. It reports
// clicks and the Edit / Delete menu through its signals and knows nothing of the configuration.
// Given a focus policy, a row works from the keyboard: Enter or Space is a click, the arrow keys
// go to the rows beside it, and the menu opens from the "..." button, the Menu key and Shift+F10.
class ProfileListItem : public QWidget {
    Q_OBJECT

public:
    explicit ProfileListItem(const QString& name, const QString& providerType,
                             QWidget* parent = nullptr);
    ~ProfileListItem() override;

    void setActive(bool active);
    void setSelected(bool selected);
    void setEllipsisEnabled(bool enabled);

signals:
    void clicked();
    void deleteRequested();
    void editRequested();

public slots:
    void onEllipsisClicked();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setupUi();
    void updateStyle(bool highlight);
    void hoverOn();
    void hoverOff();
    // The "..." button shows on a hovered row and on the row that has the focus.
    bool focusWithin() const;
    void updateEllipsis();
    void focusRowBeside(int step);
    void openMenu(const QPoint& globalPos);

    QString name;
    QString providerType;
    QLabel* iconLabel = nullptr;
    ElidedLabel* nameLabel = nullptr;
    QPushButton* ellipsisButton = nullptr;
    QMenu* profileContextMenu = nullptr;
    bool active = false;
    bool hovered = false;
    bool selected = false;
    bool ellipsisEnabled = true;
};

} // namespace quorvex::gui
