/*
 * Builds a modal frameless popup that lists a "None" row and each configured profile as
 * ProfileListItem rows inside a QListWidget, and reports the chosen profile name. Rows are rebuilt
 * from ConfigManager on every show. The dialog is then grown to fit all rows, up to
 * maxDialogHeight, placed, scrolled and focused. Tab, Backtab and the arrows are taken before the
 * list or the focus chain sees them, and they move the current row with wrap-around.
 * currentItemChanged keeps the row widgets' selected look in step. Enter, activation and a click
 * all end in acceptSelection, whose selectionAccepted flag lets it report only once for the
 * dialog's lifetime.
 */
#include "gui/ProfileSelectorDialog.h"

#include "gui/Palette.h"

#include "gui/ProfileListItem.h"

#include "config/ConfigManager.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvex::gui {

namespace {

// Height asked for by each item's size hint, the same 60 pixels a ProfileListItem row is drawn at.
constexpr int rowHeight = 60;
// showEvent grows the dialog to fit every row only up to this height; past it the list scrolls.
constexpr int maxDialogHeight = 600;

// The @ names are left for palette::themed, which the constructor runs this text through. Items
// are drawn transparent even when selected, so only the row widget shows the selection.
const char* const styleSheetText = R"(
#titleLabel { color: @text; font-size: 18px; font-weight: bold; padding: 8px; }
#profileList {
    background-color: @panel; border: 1px solid @field; border-radius: 8px; color: @text;
    outline: none; padding: 6px;
}
#profileList::item {
    background: transparent; border-radius: 8px; margin: 4px 2px;
}
#profileList::item:selected { background: transparent; border: none; }
#hintLabel { color: @textMuted; font-size: 11px; padding: 4px; }
)";

// Shift is allowed and picks the direction in handleNavigationKey; Ctrl+Tab and Alt+Tab are left
// to the normal handling.
bool isTabKey(const QKeyEvent* key)
{
    return (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

} // namespace

ProfileSelectorDialog::ProfileSelectorDialog(QWidget* parent) : FramelessDialog(parent)
{
    setupUi();
    setStyleSheet(frameStyleSheet() + palette::themed(styleSheetText));
    setWindowTitle("Select Profile");
    setWindowFlags(frameFlags);
    setModal(true);
    setMinimumSize(450, 250);
    // Raises the 450 of setMinimumSize to 500, so only its minimum height of 250 still counts.
    setMinimumWidth(500);
    setMaximumHeight(maxDialogHeight);
    resize(500, 400);
}

void ProfileSelectorDialog::setupUi()
{
    QWidget* container = addMainContainer();

    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);

    titleLabel = new QLabel("Select Profile", container);
    titleLabel->setObjectName("titleLabel");
    titleLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(titleLabel);

    profileList = new QListWidget(container);
    profileList->setObjectName("profileList");
    profileList->setAccessibleName("Select Profile");
    profileList->setFocusPolicy(Qt::StrongFocus);
    profileList->setSelectionMode(QAbstractItemView::SingleSelection);
    profileList->setSpacing(4);
    // The list would use Tab and the arrows on its own, without wrapping.
    profileList->installEventFilter(this);
    // Activation and a plain click both end in acceptSelection. A click that also activates is
    // reported only once because of acceptSelection's flag.
    connect(profileList, &QListWidget::itemActivated, this,
            &ProfileSelectorDialog::onItemActivated);
    connect(profileList, &QListWidget::itemClicked, this, &ProfileSelectorDialog::onItemClicked);
    connect(profileList, &QListWidget::currentItemChanged, this,
            &ProfileSelectorDialog::onCurrentItemChanged);
    layout->addWidget(profileList, 1);

    hintLabel =
        new QLabel("Use arrows or Tab to navigate, Enter to select, Escape to cancel", container);
    hintLabel->setObjectName("hintLabel");
    hintLabel->setAlignment(Qt::AlignCenter);
    hintLabel->setWordWrap(true);
    layout->addWidget(hintLabel);
}

void ProfileSelectorDialog::populateProfiles()
{
    // With no configuration the list stays empty and no row is current.
    profileList->clear();
    auto config = ConfigManager::instance().getConfig();
    if (!config) {
        return;
    }
    const QString active = QString::fromStdString(config.value().activeProfile);

    // The profile name goes in UserRole, empty for "None", for acceptSelection and the current-row
    // search. The shown name goes to screen readers. The row is created without a parent because
    // setItemWidget hands it to the list.
    auto addRow = [this, &active](const QString& profileName, const QString& shownName,
                                  const QString& providerType) {
        auto* item = new QListWidgetItem(profileList);
        item->setData(Qt::UserRole, profileName);
        item->setSizeHint(QSize(0, rowHeight));
        item->setData(Qt::AccessibleTextRole, shownName);
        auto* row = new ProfileListItem(shownName, providerType);
        // The popup only picks a profile, so the row's Edit / Delete button is turned off.
        row->setEllipsisEnabled(false);
        row->setActive(profileName == active);
        profileList->setItemWidget(item, row);
    };
    // "None" has an empty name, so an empty activeProfile marks it active and makes it current.
    addRow(QString(), "None", "none");
    // std::map keeps the profiles in name order.
    for (const auto& [name, profile] : config.value().profiles) {
        const QString profileName = QString::fromStdString(name);
        addRow(profileName, profileName, QString::fromStdString(profile.providerType));
    }

    // Stays at row 0, "None", when activeProfile matches no row. For example, with profiles a and
    // b and b active, the rows are None, a and b, so the current row is 2.
    int current = 0;
    for (int row = 0; row < profileList->count(); ++row) {
        if (profileList->item(row)->data(Qt::UserRole).toString() == active) {
            current = row;
            break;
        }
    }
    profileList->setCurrentRow(current);
}

void ProfileSelectorDialog::showEvent(QShowEvent* event)
{
    FramelessDialog::showEvent(event);
    // Repopulating on each show picks up profiles changed since the last show.
    populateProfiles();
    // height() minus the list's height is the fixed part: title, hint and margins. For example, a
    // 400-pixel dialog with a 300-pixel list that needs 540 asks for 640 and is capped at 600.
    resize(500,
           std::min(height() - profileList->height() + listHeightForAllRows(), maxDialogHeight));
    placeOnScreen(this);
    showFromTheTop();
    // The focus goes to the list last, so its keys pass through the event filter from the start.
    profileList->setFocus(Qt::OtherFocusReason);
}

void ProfileSelectorDialog::showFromTheTop()
{
    // The current row was scrolled to while the list was still of its earlier height: from the
    // top of the final list as far as the current row stays in view, so "None" shows whenever it
    // fits beside that row.
    profileList->doItemsLayout();
    profileList->scrollToTop();
    if (QListWidgetItem* current = profileList->currentItem()) {
        // From the top, EnsureVisible scrolls only as far as needed to bring the current row into
        // view at the bottom.
        profileList->scrollToItem(current, QAbstractItemView::EnsureVisible);
    }
}

int ProfileSelectorDialog::listHeightForAllRows() const
{
    // Measured from the list's own layout of the rows, which adds its spacing and the items'
    // margins to each row: a fixed allowance per row leaves the last rows out of view as soon as
    // either differs from it. The first row's distance from the top is left below the last one
    // too; then the list's border and padding around its viewport.
    const int chrome = profileList->height() - profileList->viewport()->height();
    const int count = profileList->count();
    // With no rows, only the border and padding are needed.
    if (count == 0) {
        return chrome;
    }
    // Forces the layout so visualItemRect is current even before the list has painted.
    profileList->doItemsLayout();
    const QRect first = profileList->visualItemRect(profileList->item(0));
    const QRect last = profileList->visualItemRect(profileList->item(count - 1));
    const QWidget* firstRow = profileList->itemWidget(profileList->item(0));
    const QWidget* lastRow = profileList->itemWidget(profileList->item(count - 1));
    // Where the first row sits in a list not scrolled.
    const int above = profileList->spacing() +
                      (firstRow ? std::max(firstRow->geometry().top() - first.top(), 0) : 0);
    const int rowHeight = lastRow ? lastRow->height() : last.height();
    // For example, spacing 4 and a widget 6 pixels into its item give an above of 10. With the
    // last row at 140, a 60-pixel row and 14 of chrome, the result is 10 + 140 + 60 + 10 + 14 =
    // 234.
    return above + (last.top() - first.top()) + rowHeight + above + chrome;
}

void ProfileSelectorDialog::onItemActivated(QListWidgetItem* item)
{
    if (item) {
        acceptSelection();
    }
}

void ProfileSelectorDialog::onItemClicked(QListWidgetItem* item)
{
    if (item) {
        acceptSelection();
    }
}

// The style sheet hides the list's own selection, so the current row is shown by the row widgets
// alone.
void ProfileSelectorDialog::onCurrentItemChanged(QListWidgetItem* current,
                                                 QListWidgetItem* previous)
{
    if (previous) {
        if (auto* row = qobject_cast<ProfileListItem*>(profileList->itemWidget(previous))) {
            row->setSelected(false);
        }
    }
    if (current) {
        if (auto* row = qobject_cast<ProfileListItem*>(profileList->itemWidget(current))) {
            row->setSelected(true);
        }
    }
}

bool ProfileSelectorDialog::handleNavigationKey(const QKeyEvent* key)
{
    if (isTabKey(key)) {
        // Backtab, or Tab held with Shift, steps back.
        if (key->key() == Qt::Key_Backtab || key->modifiers().testFlag(Qt::ShiftModifier)) {
            selectPrevious();
        } else {
            selectNext();
        }
        return true;
    }
    if (key->key() == Qt::Key_Up) {
        selectPrevious();
        return true;
    }
    if (key->key() == Qt::Key_Down) {
        selectNext();
        return true;
    }
    return false;
}

bool ProfileSelectorDialog::event(QEvent* event)
{
    // QWidget::event would move the focus on Tab before keyPressEvent is reached. Taking it here
    // keeps Tab cycling the rows even when the list lacks the focus.
    if (event->type() == QEvent::KeyPress && isTabKey(static_cast<QKeyEvent*>(event))) {
        handleNavigationKey(static_cast<QKeyEvent*>(event));
        return true;
    }
    return FramelessDialog::event(event);
}

bool ProfileSelectorDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Runs ahead of the list's own key handling, so Tab and the arrows wrap here. Keys that are
    // not handled, Enter among them, go on to the list.
    if (watched == profileList && event->type() == QEvent::KeyPress &&
        handleNavigationKey(static_cast<QKeyEvent*>(event))) {
        return true;
    }
    return FramelessDialog::eventFilter(watched, event);
}

void ProfileSelectorDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        acceptSelection();
        return;
    // Reached only when the arrows did not pass through the list's filter, such as when the focus
    // is elsewhere in the dialog.
    case Qt::Key_Up:
    case Qt::Key_Down:
        handleNavigationKey(event);
        return;
    default:
        FramelessDialog::keyPressEvent(event);
    }
}

void ProfileSelectorDialog::selectNext()
{
    const int count = profileList->count();
    if (count == 0) {
        return;
    }
    const int row = profileList->currentRow();
    // Wraps round. With 4 rows, row 3 goes to 0, and with no current row it starts at 0.
    profileList->setCurrentRow(row < 0 ? 0 : (row + 1) % count);
}

void ProfileSelectorDialog::selectPrevious()
{
    const int count = profileList->count();
    if (count == 0) {
        return;
    }
    const int row = profileList->currentRow();
    // With 4 rows, row 0 goes to (0 + 4 - 1) % 4 = 3, and with no current row it starts at the
    // last.
    profileList->setCurrentRow(row < 0 ? count - 1 : (row + count - 1) % count);
}

void ProfileSelectorDialog::acceptSelection()
{
    if (selectionAccepted) {
        return;
    }
    const QListWidgetItem* item = profileList->currentItem();
    // No current row reports an empty name, the same as "None".
    const QString name = item ? item->data(Qt::UserRole).toString() : QString();
    // Set before emitting, so a handler that causes another accept returns at the top.
    selectionAccepted = true;
    // Whoever handles the report may close or delete the dialog meanwhile.
    const QPointer<ProfileSelectorDialog> self(this);
    emit profileSelected(name);
    if (self) {
        accept();
    }
}

} // namespace quorvex::gui
