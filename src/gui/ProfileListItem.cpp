/*
 * One row of a profile list, made of a provider icon or initial letter, the elided name, and an
 * actions button that shows only while the row is hovered or holds focus. The flags active,
 * selected and hovered, together with focus, feed updateStyle, which rebuilds the row's style
 * sheet whenever one of them changes. Hover is tracked both through the row's own events and
 * through a filter on its children, so moving between them does not drop it. Mouse and keyboard
 * input ends in the signals clicked, editRequested and deleteRequested, or, for Up and Down, in
 * focus moving to a neighbouring row.
 */
#include "gui/ProfileListItem.h"

#include "gui/ElidedLabel.h"
#include "gui/FocusRing.h"
#include "gui/Palette.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSizePolicy>

namespace quorvex::gui {

namespace {

constexpr int FocusRingWidth = 2;
constexpr int FocusRingInset = 3;

// themed() replaces the @roles first; updateStyle then fills %1 with the background and %2 with
// the border.
const char* const styleTemplate = R"(
QWidget#ProfileListItem { background-color: %1; border-radius: 8px; border: 2px solid %2; }
#profileName {
    color: @text; font-size: 15px; font-weight: 600; background: transparent; border: none;
}
#ellipsisButton {
    background: transparent; border: none; color: @text; font-size: 20px; font-weight: bold;
    border-radius: 4px;
}
#ellipsisButton:hover { background-color: @borderHover; }
#profileContextMenu {
    background-color: @panel; border: 1px solid @border; border-radius: 8px; padding: 4px;
}
#profileContextMenu::item { padding: 8px 16px; border-radius: 4px; color: @text; }
#profileContextMenu::item:selected { background-color: @border; color: @text; }
#profileContextMenu::separator { height: 1px; background-color: @border; margin: 4px 8px; }
)";

// For a provider type "Local" the file is assets/icons/local.png, looked for first beside the
// executable and then in ../src. A null pixmap comes back when neither file exists or loads.
QPixmap loadProviderIcon(const QString& providerType)
{
    const QString file = "assets/icons/" + providerType.toLower() + ".png";
    const QDir appDir(QCoreApplication::applicationDirPath());
    for (const QString& candidate : {appDir.filePath(file), appDir.filePath("../src/" + file)}) {
        if (QFileInfo::exists(candidate)) {
            QPixmap pixmap(candidate);
            if (!pixmap.isNull()) {
                return pixmap;
            }
        }
    }
    return {};
}

} // namespace

ProfileListItem::ProfileListItem(const QString& name, const QString& providerType, QWidget* parent)
    : QWidget(parent), name(name), providerType(providerType)
{
    setObjectName("ProfileListItem");
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_Hover);
    // Its own ring sits inside the border, so the active row's green border stays in view.
    setProperty(DrawsOwnFocusProperty, true);
    setMouseTracking(true);
    setAccessibleName(name);
    // setupUi must run before updateStyle, which reads the actions button and the menu through
    // focusWithin.
    setupUi();
    updateStyle(false);
    setFixedHeight(60);
}

ProfileListItem::~ProfileListItem()
{
    setMouseTracking(false);
}

void ProfileListItem::setupUi()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(12);

    iconLabel = new QLabel(this);
    iconLabel->setFixedSize(32, 32);
    iconLabel->setAlignment(Qt::AlignCenter);
    iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    iconLabel->installEventFilter(this);
    const QPixmap icon = loadProviderIcon(providerType);
    if (icon.isNull()) {
        iconLabel->setTextFormat(Qt::PlainText);
        // Without an icon, the first letter stands in; "local" gives "L".
        iconLabel->setText(providerType.left(1).toUpper());
        iconLabel->setStyleSheet(palette::themed(
            "background-color: @border; border-radius: 4px; color: @text; font-weight: bold;"));
    } else {
        // Scaled for the screen's pixels: scaled to 24 and then stretched it is blurred at 200 %.
        const qreal ratio = devicePixelRatioF();
        // At a ratio of 2.0 the icon is scaled to 48 device pixels and, with that ratio set on it,
        // shown at 24.
        const int side = qRound(24 * ratio);
        QPixmap shown = icon.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        shown.setDevicePixelRatio(ratio);
        iconLabel->setPixmap(shown);
    }
    layout->addWidget(iconLabel);

    nameLabel = new ElidedLabel(this);
    nameLabel->setObjectName("profileName");
    nameLabel->setElidedText(name);
    nameLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    nameLabel->installEventFilter(this);
    layout->addWidget(nameLabel);

    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    spacer->setAttribute(Qt::WA_TransparentForMouseEvents);
    spacer->installEventFilter(this);
    layout->addWidget(spacer);

    ellipsisButton = new QPushButton(QString(QChar(0x22EF)), this);
    ellipsisButton->setObjectName("ellipsisButton");
    // The dots alone would be read out as a character name.
    ellipsisButton->setAccessibleName(QStringLiteral("Profile actions"));
    ellipsisButton->setFixedSize(32, 32);
    ellipsisButton->hide();
    ellipsisButton->installEventFilter(this);
    connect(ellipsisButton, &QPushButton::clicked, this, &ProfileListItem::onEllipsisClicked);
    layout->addWidget(ellipsisButton);

    // The menu is a child of the row and is deleted with it; its object name picks up the
    // template's menu rules.
    profileContextMenu = new QMenu(this);
    profileContextMenu->setObjectName("profileContextMenu");
    connect(profileContextMenu->addAction("Edit"), &QAction::triggered, this,
            &ProfileListItem::editRequested);
    profileContextMenu->addSeparator();
    connect(profileContextMenu->addAction("Delete"), &QAction::triggered, this,
            &ProfileListItem::deleteRequested);
}

void ProfileListItem::setActive(bool value)
{
    active = value;
    // The current hover state is passed on so that changing a flag keeps any hover highlight.
    updateStyle(hovered);
}

void ProfileListItem::setSelected(bool value)
{
    selected = value;
    updateStyle(hovered);
}

void ProfileListItem::setEllipsisEnabled(bool enabled)
{
    ellipsisEnabled = enabled;
    updateEllipsis();
}

void ProfileListItem::onEllipsisClicked()
{
    // The menu drops from the button's bottom-left corner, mapped to screen coordinates.
    openMenu(ellipsisButton->mapToGlobal(ellipsisButton->rect().bottomLeft()));
}

void ProfileListItem::openMenu(const QPoint& globalPos)
{
    // With the ellipsis disabled, no route opens the menu: the button, a right click and the menu
    // keys all end here.
    if (!ellipsisEnabled) {
        return;
    }
    profileContextMenu->exec(globalPos);
}

bool ProfileListItem::focusWithin() const
{
    // The open menu takes the focus from the row that it belongs to.
    return hasFocus() || ellipsisButton->hasFocus() || profileContextMenu->isVisible();
}

void ProfileListItem::updateEllipsis()
{
    ellipsisButton->setVisible(ellipsisEnabled && (hovered || focusWithin()));
}

void ProfileListItem::updateStyle(bool highlight)
{
    // A row is highlighted by the hover passed in, by selection, or by focus on it, its button or
    // its open menu. The active row always keeps the success border, and only its background
    // follows the highlight; other rows change both.
    const bool highlighted = highlight || selected || focusWithin();
    const char* background;
    const char* border;
    if (active) {
        background = highlighted ? palette::borderHover : palette::border;
        border = palette::success;
    } else {
        background = highlighted ? palette::fieldHover : palette::panel;
        border = highlighted ? palette::borderHover : palette::border;
    }
    setStyleSheet(
        palette::themed(styleTemplate).arg(QLatin1String(background), QLatin1String(border)));
}

void ProfileListItem::hoverOn()
{
    hovered = true;
    updateEllipsis();
    updateStyle(true);
    update();
}

void ProfileListItem::hoverOff()
{
    hovered = false;
    updateEllipsis();
    updateStyle(false);
    update();
}

// These come from WA_Hover and are taken here. enterEvent and leaveEvent call the same handlers,
// which set the flag again and restyle.
bool ProfileListItem::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
        hoverOn();
        return true;
    case QEvent::HoverLeave:
        hoverOff();
        return true;
    default:
        return QWidget::event(event);
    }
}

bool ProfileListItem::eventFilter(QObject* watched, QEvent* event)
{
    const auto* widget = qobject_cast<QWidget*>(watched);
    // Any direct child widget counts, so the spacer is covered too; events of other watched
    // objects go to the base filter.
    const bool watchedChild = watched == iconLabel || watched == nameLabel ||
                              watched == ellipsisButton || (widget && widget->parent() == this);
    if (!watchedChild) {
        return QWidget::eventFilter(watched, event);
    }
    if (watched == ellipsisButton) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // Focus moving to or from the popup menu is skipped, so opening the menu leaves the
            // row's look as it was.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
                updateEllipsis();
                updateStyle(hovered);
            }
            break;
        case QEvent::KeyPress: {
            // Outside a dialog a push button ignores Enter.
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Enter or Return on the focused button opens the menu and is consumed.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                onEllipsisClicked();
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
        if (!hovered) {
            hoverOn();
        }
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        // Moving from the row onto a child, or between children, keeps the hover.
        if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
            hoverOff();
        }
        break;
    default:
        break;
    }
    return false;
}

void ProfileListItem::mousePressEvent(QMouseEvent* event)
{
    // A left press on the row, but not on the actions button's area, emits clicked; the press
    // still goes on to the base class.
    if (event->button() == Qt::LeftButton &&
        !ellipsisButton->geometry().contains(event->position().toPoint())) {
        emit clicked();
    }
    QWidget::mousePressEvent(event);
}

void ProfileListItem::mouseDoubleClickEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    // The first press of a double click has already emitted clicked. A double click with any mouse
    // button requests an edit.
    emit editRequested();
}

void ProfileListItem::mouseMoveEvent(QMouseEvent* event)
{
    if (!hovered) {
        hoverOn();
    }
    QWidget::mouseMoveEvent(event);
}

void ProfileListItem::enterEvent(QEnterEvent* event)
{
    hoverOn();
    QWidget::enterEvent(event);
}

void ProfileListItem::leaveEvent(QEvent* event)
{
    hoverOff();
    QWidget::leaveEvent(event);
}

void ProfileListItem::keyPressEvent(QKeyEvent* event)
{
    // Dropping the keypad flag makes the keypad's Enter and arrows count as unmodified.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // The Menu key comes here first (a window system turns it into a context menu only when
    // the key is left unused).
    if ((event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) ||
        (event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier)) {
        onEllipsisClicked();
        return;
    }
    // Any other modifier, Ctrl+Up for example, goes on to the base class unhandled.
    if (modifiers != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit clicked();
        return;
    case Qt::Key_Up:
        focusRowBeside(-1);
        return;
    case Qt::Key_Down:
        focusRowBeside(1);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ProfileListItem::contextMenuEvent(QContextMenuEvent* event)
{
    // A context menu from the mouse opens at the pointer; one from the keyboard opens below the
    // actions button.
    if (event->reason() == QContextMenuEvent::Mouse) {
        openMenu(event->globalPos());
    } else {
        onEllipsisClicked();
    }
}

void ProfileListItem::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // The ring is drawn only while the row itself has focus, not while its button does.
    if (!hasFocus()) {
        return;
    }
    // The ring runs inside the border, which keeps telling the active row, and clear of the
    // icon and the name.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(QLatin1String(palette::accent)), FocusRingWidth));
    painter.setBrush(Qt::NoBrush);
    // The stroke's centre sits 3 + 2 / 2 = 4 px in from each edge, so the 2 px pen covers 3 to 5
    // px, inside the row's 2 px border.
    const qreal inset = FocusRingInset + FocusRingWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 6, 6);
}

void ProfileListItem::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    updateEllipsis();
    updateStyle(hovered);
}

void ProfileListItem::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // Losing focus to the popup menu leaves the button and the highlight as they are.
    if (event->reason() == Qt::PopupFocusReason) {
        return;
    }
    updateEllipsis();
    updateStyle(hovered);
}

void ProfileListItem::focusRowBeside(int step)
{
    QWidget* list = parentWidget();
    if (!list) {
        return;
    }
    // The list's rows in their order; those of a rebuild on their way out are hidden.
    QList<ProfileListItem*> rows;
    // The only candidates are direct children that are shown and take focus, kept in the parent's
    // child order.
    for (auto* row : list->findChildren<ProfileListItem*>(Qt::FindDirectChildrenOnly)) {
        if (!row->isHidden() && row->focusPolicy() != Qt::NoFocus) {
            rows.append(row);
        }
    }
    // With rows A, B and C and this row B, a step of 1 gives index 2 and focuses C. From C it
    // gives 3, and nothing moves.
    const qsizetype at = rows.indexOf(this) + step;
    if (at < 0 || at >= rows.size()) {
        return;
    }
    ProfileListItem* next = rows.at(at);
    next->setFocus(Qt::OtherFocusReason);
    // As Tab would, the list scrolls to the row.
    for (QWidget* above = list; above; above = above->parentWidget()) {
        // The nearest scroll area above the list scrolls the new row fully into view, with no
        // margin.
        if (auto* area = qobject_cast<QScrollArea*>(above)) {
            area->ensureWidgetVisible(next, 0, 0);
            break;
        }
    }
}

} // namespace quorvex::gui
