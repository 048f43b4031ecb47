/*
 * Lists stored screenshots as a grid of tiles or a table, with sorting, search, selection,
 * deleting and uploading. The GalleryModel in `gallery` holds the entries, sort, search,
 * selection, in-flight uploads and the upload batch, and both views read from it. The grid,
 * through updateVisibleTiles, creates tiles only for rows near the viewport and reuses tiles that
 * scroll away. The table, through ScreenshotListModel, maps rows to the gallery's shown positions.
 * A control change updates the gallery, then rebuildCurrentView, updateSelectionLabel and
 * updateActionButtons run in that order. Thumbnails come from ThumbnailLoader, whose
 * thumbnailReady is routed by size. Uploads go out as uploadRequested and come back through
 * onUploadFinished.
 */
#include "gui/ImagesPage.h"

#include "gui/Palette.h"

#include "gui/ConfirmDialog.h"
#include "gui/FlowLayout.h"
#include "gui/FocusHandOver.h"
#include "gui/GalleryText.h"
#include "gui/ImagePreviewDialog.h"
#include "gui/LoadingIndicator.h"
#include "gui/NoticeBox.h"
#include "gui/ScreenshotGridItem.h"
#include "gui/ScreenshotListDelegate.h"
#include "gui/ScreenshotListModel.h"
#include "gui/ThumbnailLoader.h"

#include "providers/Provider.h"
#include "storage/ScreenshotStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace quorvex::gui {

namespace {

// The size grid tiles ask the loader for. onThumbnailReady tells grid from list answers by
// comparing against the list's ThumbnailSize.
constexpr int GridThumbnailSize = 150;
// Used both as layout spacing and in the row stride of updateVisibleTiles, so rows computed there
// match rows laid out.
constexpr int TileGap = 4;
// Rows of tiles made above and below the visible ones, so that a scroll step finds them ready.
constexpr int MarginRows = 1;
// Tiles kept for reuse beyond those in view; more are deleted (later, never at once).
constexpr std::size_t MaxSpareTiles = 24;
constexpr int SearchFieldMinimumWidth = 120;

// The fixed slot size the flow layout and updateVisibleTiles both compute rows from.
const QSize TileSize(ScreenshotGridItem::TileWidth, ScreenshotGridItem::TileHeight);

const char* const PageStyle = R"(
#emptyStateLabel { color: @textMuted; font-size: 14px; background: transparent; }
#imagesToolbar { background: transparent; }
#viewModeButton {
    background-color: @field; color: @textSecondary; border: 1px solid @border; border-radius: 6px;
    padding: 6px 16px; font-weight: 500;
}
#viewModeButton:checked { background-color: @accent; border: 1px solid @accent; color: @windowBackground; }
#viewModeButton:hover:!checked { background-color: @fieldHover; }
#viewModeButton:pressed { background-color: @accentPressed; }
#sortLabel, #selectionLabel { color: @textSecondary; }
#sortCombo, #searchField {
    background-color: @field; color: @text; border: 1px solid @border; border-radius: 6px;
    padding: 0px 12px;
}
#sortCombo:hover, #searchField:hover { border: 1px solid @borderHover; background-color: @fieldHover; }
#sortCombo:focus, #searchField:focus { border: 1px solid @accent; background-color: @field; }
#sortCombo::drop-down { border: none; width: 20px; }
#sortCombo QAbstractItemView {
    background-color: @panel; color: @text; border: 1px solid @border; border-radius: 6px;
    selection-background-color: @border; outline: none;
}
#selectionBar { background-color: @panel; border: 1px solid @field; border-radius: 8px; }
#selectAllCheckbox { color: @textSecondary; spacing: 8px; }
#selectAllCheckbox::indicator {
    width: 18px; height: 18px; border-radius: 4px; border: 2px solid @border;
    background-color: @field;
}
#selectAllCheckbox::indicator:hover { border: 2px solid @borderHover; background-color: @fieldHover; }
#selectAllCheckbox::indicator:checked { background-color: @accent; border: 2px solid @accent; }
#deleteButton {
    background-color: @danger; color: @windowBackground; border: none; border-radius: 6px;
    padding: 6px 16px; font-weight: 600;
}
#deleteButton:hover { background-color: @dangerHover; }
#deleteButton:pressed { background-color: @danger; }
#deleteButton:disabled { background-color: @field; color: @textMuted; }
#uploadSelectedButton {
    background-color: @accent; color: @windowBackground; border: none; border-radius: 6px;
    padding: 6px 16px; font-weight: 600;
}
#uploadSelectedButton:hover { background-color: @accentHover; }
#uploadSelectedButton:pressed { background-color: @accentPressed; }
#uploadSelectedButton:disabled { background-color: @field; color: @textMuted; }
#gridScrollArea, #gridContainer { background: transparent; border: none; padding: 0px; margin: 0px; }
#listTable {
    background-color: @windowBackground; color: @text; border: 1px solid @field; border-radius: 8px;
    gridline-color: @field; alternate-background-color: @panel;
    selection-background-color: @border; selection-color: @selectionText;
}
#listTable::item { padding: 8px; }
#listTable::item:selected { background-color: @border; color: @selectionText; }
#listTable::item:selected:active { background-color: @fieldHover; color: @selectionTextActive; }
#listTable::item:selected:!active { background-color: @fieldHover; color: @selectionTextInactive; }
#listTable QHeaderView::section {
    background-color: @panel; color: @textSecondary; border: none; border-bottom: 1px solid @field;
    padding: 8px; font-weight: 600;
}
#listTable QTableCornerButton::section { background-color: @panel; border: none; border-bottom: 1px solid @field; }
)";

// data holds the sort field plus 100 for ascending. onSortChanged decodes 103 as field 3
// ascending, the same field as "Description (Z-A)" (3) in descending order.
struct SortChoice {
    const char* text;
    int data;
};
constexpr SortChoice SortChoices[] = {
    {"Date (Newest)", 0}, {"Date (Oldest)", 100},     {"Upload Status", 2},
    {"Profile", 1},       {"Description (A-Z)", 103}, {"Description (Z-A)", 3},
};

QPushButton* makeButton(const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    // 32 px, the height the combo, search field and selection bar also use, so the rows line up.
    button->setFixedHeight(32);
    return button;
}

} // namespace

ImagesPage::ImagesPage(QWidget* parent) : ImagesPage(ScreenshotStore::instance(), parent)
{
    // Set after the delegated constructor has run, so from the next refresh on the page moves to
    // whatever store ScreenshotStore::instance() then returns.
    followsSaveLocation = true;
}

ImagesPage::ImagesPage(ScreenshotStore& s, QWidget* parent) : QWidget(parent), store(&s)
{
    // Created before setupUi, which hands it to the list model.
    thumbnails = new ThumbnailLoader(*store, this);
    connect(thumbnails, &ThumbnailLoader::thumbnailReady, this, &ImagesPage::onThumbnailReady);
    setupUi();
    setStyleSheet(palette::themed(PageStyle) + palette::themed(palette::scrollBarRules) +
                  ScreenshotGridItem::styleSheetText());
    // Wide enough for either of its texts, so that "Uploading..." does not move Delete.
    uploadSelectedButton->ensurePolished();
    // Both texts are measured, ending with "Upload Selected", so the idle text is the one left on
    // the button.
    int uploadWidth = 0;
    for (const QString& text :
         {QStringLiteral("Uploading..."), QStringLiteral("Upload Selected")}) {
        uploadSelectedButton->setText(text);
        uploadWidth = std::max(uploadWidth, uploadSelectedButton->sizeHint().width());
    }
    uploadSelectedButton->setMinimumWidth(uploadWidth);
    // First fill of the views from the store.
    refresh();
}

ImagesPage::~ImagesPage()
{
    // Pool tasks post to the loader; stop them before the widgets go.
    thumbnails->settle();
    // The list's rows are the gallery's entries, which go before QWidget's destructor hides the
    // table, and hiding it still asks the model for sizes.
    listModel->showEntries(false);
    // Hiding the table resizes its header's sections, whose slot would reach this page after its
    // own destructor has run.
    listTable->horizontalHeader()->disconnect(this);
}

void ImagesPage::setupUi()
{
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(16);

    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("imagesToolbar"));
    auto* toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(0, 0, 0, 0);
    toolbarLayout->setSpacing(12);
    auto* viewButtons = new QWidget(toolbar);
    auto* viewLayout = new QHBoxLayout(viewButtons);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    viewLayout->setSpacing(8);
    gridButton = makeButton(QStringLiteral("Grid"), "viewModeButton", viewButtons);
    listButton = makeButton(QStringLiteral("List"), "viewModeButton", viewButtons);
    gridButton->setCheckable(true);
    listButton->setCheckable(true);
    gridButton->setChecked(true);
    // Indices 0 and 1 are the grid and list pages in the order they are added to contentStack
    // below.
    connect(gridButton, &QPushButton::clicked, this, [this] { onViewModeChanged(0); });
    connect(listButton, &QPushButton::clicked, this, [this] { onViewModeChanged(1); });
    viewLayout->addWidget(gridButton);
    viewLayout->addWidget(listButton);
    toolbarLayout->addWidget(viewButtons);

    auto* sortLabel = new QLabel(QStringLiteral("Sort:"), toolbar);
    sortLabel->setObjectName(QStringLiteral("sortLabel"));
    toolbarLayout->addWidget(sortLabel);
    sortCombo = new QComboBox(toolbar);
    sortCombo->setObjectName(QStringLiteral("sortCombo"));
    // As wide as its longest choice: a fixed width cut "Description (A-Z)" short.
    sortCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    sortCombo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    sortCombo->setFixedHeight(32);
    sortCombo->setAccessibleName(QStringLiteral("Sort"));
    // The buddy gives the combo focus through the label's mnemonic and names it for accessibility.
    sortLabel->setBuddy(sortCombo);
    for (const SortChoice& choice : SortChoices) {
        sortCombo->addItem(QLatin1String(choice.text), choice.data);
    }
    // Connected after the items are added: the first addItem makes index 0 current and would
    // otherwise sort and rebuild before the page exists.
    connect(sortCombo, &QComboBox::currentIndexChanged, this, &ImagesPage::onSortChanged);
    toolbarLayout->addWidget(sortCombo);

    searchField = new QLineEdit(toolbar);
    searchField->setObjectName(QStringLiteral("searchField"));
    searchField->setPlaceholderText(QStringLiteral("Search description or date..."));
    // 240 wide where there is room; narrower rather than cut off in a small window.
    searchField->setFixedHeight(32);
    searchField->setMinimumWidth(SearchFieldMinimumWidth);
    searchField->setMaximumWidth(240);
    searchField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    searchField->setAccessibleName(QStringLiteral("Search screenshots"));
    // Every keystroke filters the gallery and rebuilds the shown view.
    connect(searchField, &QLineEdit::textChanged, this, &ImagesPage::onSearchTextChanged);
    // Grows first, up to its width; the stretch after it takes the rest.
    toolbarLayout->addWidget(searchField, 1);

    // Shown only while an upload batch runs; see onUploadClicked and endBatch.
    loadingIndicator = new LoadingIndicator(toolbar);
    loadingIndicator->setFixedSize(24, 24);
    loadingIndicator->hide();
    toolbarLayout->addWidget(loadingIndicator);
    toolbarLayout->addStretch();
    pageLayout->addWidget(toolbar);

    auto* selectionRow = new QWidget(this);
    auto* selectionLayout = new QHBoxLayout(selectionRow);
    selectionLayout->setContentsMargins(0, 0, 0, 0);
    selectionLayout->setSpacing(16);
    auto* selectionBar = new QWidget(selectionRow);
    selectionBar->setObjectName(QStringLiteral("selectionBar"));
    selectionBar->setAttribute(Qt::WA_StyledBackground, true);
    selectionBar->setFixedHeight(32);
    auto* barLayout = new QHBoxLayout(selectionBar);
    barLayout->setContentsMargins(4, 0, 16, 0);
    barLayout->setSpacing(12);
    selectAllCheckbox = new QCheckBox(QStringLiteral("Select All"), selectionBar);
    selectAllCheckbox->setObjectName(QStringLiteral("selectAllCheckbox"));
    connect(selectAllCheckbox, &QCheckBox::toggled, this, &ImagesPage::onSelectAllChanged);
    selectionLabel = new QLabel(QStringLiteral("0 selected"), selectionBar);
    selectionLabel->setObjectName(QStringLiteral("selectionLabel"));
    barLayout->addWidget(selectAllCheckbox);
    barLayout->addWidget(selectionLabel);
    selectionLayout->addWidget(selectionBar);
    selectionLayout->addStretch();
    deleteButton = makeButton(QStringLiteral("Delete"), "deleteButton", selectionRow);
    // Both actions stay disabled until updateActionButtons finds a selection that allows them.
    deleteButton->setEnabled(false);
    connect(deleteButton, &QPushButton::clicked, this, &ImagesPage::onDeleteClicked);
    uploadSelectedButton =
        makeButton(QStringLiteral("Upload Selected"), "uploadSelectedButton", selectionRow);
    uploadSelectedButton->setEnabled(false);
    connect(uploadSelectedButton, &QPushButton::clicked, this, &ImagesPage::onUploadClicked);
    selectionLayout->addWidget(deleteButton);
    selectionLayout->addWidget(uploadSelectedButton);
    pageLayout->addWidget(selectionRow);

    contentStack = new QStackedWidget(this);
    gridScrollArea = new QScrollArea(contentStack);
    gridScrollArea->setObjectName(QStringLiteral("gridScrollArea"));
    gridScrollArea->setWidgetResizable(true);
    gridScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridScrollArea->setFrameShape(QFrame::NoFrame);
    gridScrollArea->setAccessibleName(QStringLiteral("Screenshots"));
    // Its tiles take the focus; a stop on the area itself would show nothing.
    gridScrollArea->setFocusPolicy(Qt::NoFocus);
    // No parent here; setWidget below gives the container to the scroll area.
    gridContainer = new QWidget;
    gridContainer->setObjectName(QStringLiteral("gridContainer"));
    flowLayout = new FlowLayout(gridContainer, 0, TileGap, TileGap);
    gridScrollArea->setWidget(gridContainer);
    // Viewport resizes change tiles per row and rows in view: see eventFilter.
    gridScrollArea->viewport()->installEventFilter(this);
    connect(gridScrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { updateVisibleTiles(false); });
    contentStack->addWidget(gridScrollArea);
    // Resizes of the stack reposition the empty-state label, which is laid over it by hand.
    contentStack->installEventFilter(this);

    listTable = new QTableView(contentStack);
    listTable->setObjectName(QStringLiteral("listTable"));
    // Reads entries from the gallery and images from the loader; the table owns it.
    listModel = new ScreenshotListModel(gallery, *thumbnails, listTable);
    listTable->setModel(listModel);
    listTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A plain click toggles a row without modifiers, as a click on a tile toggles it.
    listTable->setSelectionMode(QAbstractItemView::MultiSelection);
    listTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* header = listTable->horizontalHeader();
    // It only carries the record's id for the model: shown, it was an empty first column.
    listTable->setColumnHidden(ScreenshotListModel::IdColumn, true);
    header->setSectionResizeMode(ScreenshotListModel::PreviewColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(ScreenshotListModel::DescriptionColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(ScreenshotListModel::DateColumn, QHeaderView::ResizeToContents);
    // Sized by fitListColumns: its texts as far as the description keeps its share.
    header->setSectionResizeMode(ScreenshotListModel::StatusColumn, QHeaderView::Fixed);
    listTable->setColumnWidth(ScreenshotListModel::PreviewColumn, 80);
    listTable->setIconSize(
        QSize(ScreenshotListModel::ThumbnailSize, ScreenshotListModel::ThumbnailSize));
    listTable->verticalHeader()->hide();
    listTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    listTable->verticalHeader()->setDefaultSectionSize(70);
    listTable->setShowGrid(false);
    listTable->setAlternatingRowColors(true);
    listTable->setWordWrap(false);
    listTable->setItemDelegate(new ScreenshotListDelegate(listTable));
    listTable->setAccessibleName(QStringLiteral("Screenshots"));
    // Width changes redistribute the status column's share; see fitListColumns.
    listTable->viewport()->installEventFilter(this);
    // The date column follows its texts, which may change the status column's share.
    connect(header, &QHeaderView::sectionResized, this, [this](int column) {
        if (column == ScreenshotListModel::DateColumn) {
            fitListColumns();
        }
    });
    connect(listTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ImagesPage::onListItemSelectionChanged);
    connect(listTable, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        onListItemDoubleClicked(index.row(), index.column());
    });
    connect(listTable->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ImagesPage::trimListLoads);
    contentStack->addWidget(listTable);
    pageLayout->addWidget(contentStack, 1);
}

// ---- loading, sorting, searching -------------------------------------------------------------

void ImagesPage::refresh()
{
    // Only the page built with the default constructor follows the store instance; a page given a
    // store keeps it.
    if (followsSaveLocation && store != &ScreenshotStore::instance()) {
        store = &ScreenshotStore::instance();
        thumbnails->setStore(*store);
    }
    auto listed = store->listScreenshots(ScreenshotSortField::date, false);
    std::vector<ScreenshotRecord> records;
    // A failed listing leaves the gallery empty, so the page shows its empty state rather than
    // stale entries.
    if (listed.isSuccess()) {
        records = std::move(listed).value();
    }
    gallery.setEntries(std::move(records));
    // Thumbnails that failed before get another try after this reload.
    thumbnails->forgetFailures();
    rebuildCurrentView();
    updateSelectionLabel();
    updateActionButtons();
}

void ImagesPage::onSortChanged(int index)
{
    // Example: "Date (Oldest)" has data 100, giving field 0 ascending; "Profile" has data 1,
    // giving field 1 descending.
    const int data = sortCombo->itemData(index).toInt();
    const bool ascending = data >= 100;
    gallery.setSort(static_cast<ScreenshotSortField>(ascending ? data - 100 : data), ascending);
    rebuildCurrentView();
    updateSelectionLabel();
    updateActionButtons();
}

void ImagesPage::onSearchTextChanged(const QString& text)
{
    gallery.setSearch(text);
    rebuildCurrentView();
    updateSelectionLabel();
    updateActionButtons();
}

// ---- the two views ---------------------------------------------------------------------------

void ImagesPage::updateEmptyState()
{
    // Created once, as a child of the stack rather than a page of it, so it lies over whichever
    // view is current. Clicks pass through it.
    if (!emptyStateLabel) {
        emptyStateLabel = new QLabel(contentStack);
        emptyStateLabel->setObjectName(QStringLiteral("emptyStateLabel"));
        emptyStateLabel->setTextFormat(Qt::PlainText);
        emptyStateLabel->setAlignment(Qt::AlignCenter);
        emptyStateLabel->setWordWrap(true);
        emptyStateLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (gallery.shownCount() > 0) {
        emptyStateLabel->hide();
        return;
    }
    // The search text is trimmed, so a search of only spaces counts as no search.
    emptyStateLabel->setText(
        gallery.searchText().trimmed().isEmpty()
            ? QStringLiteral("No screenshots yet. Captured screenshots appear here.")
            : QStringLiteral("No screenshots match \"%1\".").arg(gallery.searchText().trimmed()));
    // Below the table's header, so that the columns still show what the view lists.
    const int top = viewMode == ImagesViewMode::List ? listTable->horizontalHeader()->height() : 0;
    // The geometry is set by hand; eventFilter calls this again on every resize of the stack.
    emptyStateLabel->setGeometry(contentStack->rect().adjusted(16, top + 16, -16, -16));
    emptyStateLabel->show();
    // Raised so it stays above the stack's pages.
    emptyStateLabel->raise();
}

void ImagesPage::rebuildCurrentView()
{
    // First, so the label matches the entries the gallery shows now.
    updateEmptyState();
    if (viewMode == ImagesViewMode::Grid) {
        // The hidden table must not keep rows of entries that may be gone; it is filled again
        // when it is shown.
        if (listModel->rowCount() > 0) {
            // syncingList makes onListItemSelectionChanged ignore the deselection that clearing
            // rows reports. Without it, clearing the table would deselect the entries in the
            // gallery.
            const QScopedValueRollback quiet(syncingList, true);
            listModel->showEntries(false);
        }
        rebuildGrid();
    } else {
        rebuildList();
    }
}

void ImagesPage::onViewModeChanged(int index)
{
    // Index 0 is the grid; anything else is the list.
    viewMode = index == 0 ? ImagesViewMode::Grid : ImagesViewMode::List;
    gridButton->setChecked(viewMode == ImagesViewMode::Grid);
    listButton->setChecked(viewMode == ImagesViewMode::List);
    // The enum's values are used as the stack's page indices: grid first, list second.
    contentStack->setCurrentIndex(static_cast<int>(viewMode));
    rebuildCurrentView();
    updateSelectionLabel();
    updateActionButtons();
}

void ImagesPage::rebuildGrid()
{
    // Forced, so tiles that stay in view still take the entries' current records.
    updateVisibleTiles(true);
}

void ImagesPage::rebuildList()
{
    {
        const QScopedValueRollback quiet(syncingList, true);
        // The table's pixel ratio reaches the model before rows exist, so thumbnails are asked for
        // at the screen's density.
        listModel->setDevicePixelRatio(listTable->devicePixelRatioF());
        listModel->showEntries();
    }
    // After the rows exist: the selection copies the gallery's, then the columns fit the new
    // texts.
    selectListRows();
    fitListColumns();
}

// Copies the gallery's selection into the table, treating table row i and the gallery's shown
// position i as the same entry. Example: rows 0, 1, 2 and 5 selected become two ranges, 0–2 and
// 5–5.
void ImagesPage::selectListRows()
{
    const QScopedValueRollback quiet(syncingList, true);
    QItemSelectionModel* model = listTable->selectionModel();
    if (gallery.selectedCount() == 0) {
        model->clearSelection();
        return;
    }
    // Runs of selected rows as ranges: one range for Select All, whatever the count.
    QItemSelection rows;
    const int count = listModel->rowCount();
    const int lastColumn = listModel->columnCount() - 1;
    for (int row = 0; row < count;) {
        if (!gallery.isSelectedAt(row)) {
            ++row;
            continue;
        }
        const int first = row;
        while (row < count && gallery.isSelectedAt(row)) {
            ++row;
        }
        rows.append(
            QItemSelectionRange(listModel->index(first, 0), listModel->index(row - 1, lastColumn)));
    }
    // ClearAndSelect replaces the previous selection. syncingList keeps the resulting signal from
    // being read back into the gallery.
    model->select(rows, QItemSelectionModel::ClearAndSelect);
}

void ImagesPage::fitListColumns()
{
    // The description takes the free width. The status column shows its longest text only as
    // far as the description keeps at least as much as the status gets; a longer status is
    // elided, whole in its tooltip.
    QHeaderView* header = listTable->horizontalHeader();
    const int fixedWidth = header->sectionSize(ScreenshotListModel::PreviewColumn) +
                           header->sectionSize(ScreenshotListModel::DateColumn);
    // Example: a 900 px viewport with an 80 px preview and a 150 px date gives a share of (900 −
    // 230) / 2 = 335.
    const int share = (listTable->viewport()->width() - fixedWidth) / 2;
    const QAbstractItemView* view = listTable;
    const int least = header->sectionSizeHint(ScreenshotListModel::StatusColumn);
    const int needed = std::max(view->sizeHintForColumn(ScreenshotListModel::StatusColumn), least);
    // Continuing the example: a status needing 400 px gets 335. One needing 200 gets its 200. When
    // the share drops below the header's own hint, the status still gets that hint.
    const int width = std::min(needed, std::max(share, least));
    if (header->sectionSize(ScreenshotListModel::StatusColumn) != width) {
        // This emits sectionResized, but the lambda in setupUi reacts only to the date column, so
        // the call does not recurse.
        header->resizeSection(ScreenshotListModel::StatusColumn, width);
    }
}

bool ImagesPage::eventFilter(QObject* watched, QEvent* event)
{
    // Only resizes are handled, and the event is always passed on, never consumed.
    if (event->type() == QEvent::Resize) {
        if (watched == contentStack) {
            updateEmptyState();
        } else if (watched == gridScrollArea->viewport()) {
            updateVisibleTiles(false);
        } else if (watched == listTable->viewport()) {
            fitListColumns();
        }
    }
    return QWidget::eventFilter(watched, event);
}

ScreenshotGridItem* ImagesPage::makeTile(const ScreenshotRecord& record)
{
    // A reused tile keeps the connections it got when created, so only its record changes.
    if (!spareTiles.empty()) {
        ScreenshotGridItem* tile = spareTiles.back();
        spareTiles.pop_back();
        tile->updateEntry(record);
        return tile;
    }
    // Without a parent until flowLayout->addWidget places it in gridContainer.
    auto* tile = new ScreenshotGridItem(record);
    connect(tile, &ScreenshotGridItem::selectionChanged, this,
            &ImagesPage::onGridItemSelectionChanged);
    connect(tile, &ScreenshotGridItem::clicked, this, &ImagesPage::onGridItemClicked);
    connect(tile, &ScreenshotGridItem::viewRequested, this, &ImagesPage::onGridItemViewRequested);
    connect(tile, &ScreenshotGridItem::uploadRequested, this,
            &ImagesPage::onGridItemUploadRequested);
    return tile;
}

void ImagesPage::updateVisibleTiles(bool force)
{
    // Layout changes made here move the scroll bar, which calls back in: run once more instead.
    if (updatingTiles) {
        tilesAgain = true;
        tilesForced = tilesForced || force;
        return;
    }
    updatingTiles = true;
    // Builds tiles only for shown positions [first, last): the visible rows plus MarginRows on
    // each side. Example with a 200 px stride, 5 per row, scroll 1000 and a 700 px viewport:
    // firstRow = 5 − 1 = 4, lastRow = 1700 / 200 + 1 = 9, so positions 20 to 50, capped at total.
    const int total = gallery.shownCount();
    const QWidget* viewport = gridScrollArea->viewport();
    const int perRow = flowLayout->slotsPerRow(viewport->width(), TileSize);
    const int rowStride = TileSize.height() + TileGap;
    const int top = gridScrollArea->verticalScrollBar()->value();
    const int firstRow = std::max(0, top / rowStride - MarginRows);
    const int lastRow = (top + viewport->height()) / rowStride + MarginRows;
    const int first = std::min(total, firstRow * perRow);
    const int last = std::min(total, (lastRow + 1) * perRow);

    const bool sameRange =
        first == firstShown && last - first == static_cast<int>(gridItems.size());
    // An unchanged range is not enough: a change of total, for example after a search, also
    // rebuilds, since the layout must reserve room for every entry.
    if (!force && sameRange && flowLayout->slotCount() == total) {
        updatingTiles = false;
        return;
    }

    // Keyed by record id, so an entry that stays in view keeps its tile and thumbnail across
    // rebuilds.
    std::unordered_map<std::string, ScreenshotGridItem*> previous;
    previous.reserve(gridItems.size());
    for (ScreenshotGridItem* tile : gridItems) {
        previous.emplace(tile->getRecord().id, tile);
    }
    // Only the layout's items are deleted here; the tile widgets live on in gridItems and
    // previous.
    while (QLayoutItem* item = flowLayout->takeAt(0)) {
        delete item;
    }
    std::vector<ScreenshotGridItem*> shown;
    shown.reserve(static_cast<std::size_t>(last - first));
    std::vector<int> fresh;
    QSet<QString> inView;
    // Known entries take their old tile at once. New ones only note their slot, so that tiles left
    // over in `previous` can be recycled for them first.
    for (int i = first; i < last; ++i) {
        const ScreenshotRecord& record = gallery.shownRecord(i);
        inView.insert(QString::fromStdString(record.id));
        ScreenshotGridItem* tile = nullptr;
        if (const auto it = previous.find(record.id); it != previous.end()) {
            tile = it->second;
            previous.erase(it);
            if (force) {
                // Another copy of the id's sidecar may answer for it now, with another image.
                const bool otherImage = tile->getRecord().filename != record.filename;
                tile->updateEntry(record);
                // The thumbnail is asked for again only when the file behind the id changed; the
                // same image keeps the pixmap the tile has.
                if (otherImage) {
                    showThumbnail(tile);
                }
            }
        } else {
            tile = nullptr;
            fresh.push_back(static_cast<int>(shown.size()));
        }
        shown.push_back(tile);
    }
    // Tiles that left the view serve the entries that came into it.
    for (auto& [id, tile] : previous) {
        tile->hide();
        spareTiles.push_back(tile);
    }
    // makeTile takes from spareTiles first, which now holds the tiles that just left the view.
    for (int slot : fresh) {
        ScreenshotGridItem* tile = makeTile(gallery.shownRecord(first + slot));
        shown[slot] = tile;
        showThumbnail(tile);
    }
    for (std::size_t slot = 0; slot < shown.size(); ++slot) {
        ScreenshotGridItem* tile = shown[slot];
        {
            // Blocked, so the tile's selectionChanged does not report back into the gallery what
            // the gallery just told it.
            const QSignalBlocker quiet(tile);
            tile->setSelected(gallery.isSelectedAt(first + static_cast<int>(slot)));
        }
        // The in-flight state comes from the gallery, so a tile recycled from another entry never
        // keeps that entry's upload state.
        tile->setUploadInFlight(gallery.isUploadInFlight(tile->getRecord().id));
        flowLayout->addWidget(tile);
        tile->show();
    }
    // A tile may be deleted here from inside one of its own signals (a refresh it started):
    // only later, through the event loop.
    while (spareTiles.size() > MaxSpareTiles) {
        spareTiles.back()->deleteLater();
        spareTiles.pop_back();
    }
    gridItems = std::move(shown);
    firstShown = first;
    // The layout gets the full count and the first shown position, not only the tiles, so the
    // container's height covers every entry.
    flowLayout->setSlots(total, first, TileSize);
    // Thumbnail work is narrowed to the ids whose tiles now exist.
    thumbnails->keepOnly(inView);
    gridContainer->updateGeometry();
    // Placed now, not at the next layout pass: a new tile never shows at the corner first.
    flowLayout->activate();
    updatingTiles = false;
    // A call made during this rebuild runs once now, with the merged force flag, and not once per
    // nested call.
    if (tilesAgain) {
        const bool forced = tilesForced;
        tilesAgain = false;
        tilesForced = false;
        updateVisibleTiles(forced);
    }
}

void ImagesPage::showThumbnail(ScreenshotGridItem* tile)
{
    // thumbnail() returns the pixmap and reports its status through the out parameter. Loading
    // shows a placeholder until thumbnailReady calls this again; any other status sets whatever
    // pixmap came back.
    ThumbnailLoader::Status status = ThumbnailLoader::Status::Loading;
    const QPixmap pixmap = thumbnails->thumbnail(tile->getRecord(), GridThumbnailSize,
                                                 gridScrollArea->devicePixelRatioF(), &status);
    if (status == ThumbnailLoader::Status::Loading) {
        tile->showLoadingThumbnail();
    } else {
        tile->setThumbnail(pixmap);
    }
}

void ImagesPage::onThumbnailReady(const QString& id, int size)
{
    // Loads of the list's size belong to the table's model; the rest belong to grid tiles.
    if (size == ScreenshotListModel::ThumbnailSize) {
        listModel->thumbnailArrived(id);
        return;
    }
    // Only tiles that exist now are updated; an answer for an entry scrolled away is dropped.
    if (ScreenshotGridItem* tile = tileOf(id.toStdString())) {
        showThumbnail(tile);
    }
}

void ImagesPage::trimListLoads()
{
    // rowAt gives −1 above the first row and below the last one. The first row is clamped to 0. A
    // viewport bottom below the last row means every row up to the model's end is in view.
    const int firstRow = std::max(0, listTable->rowAt(0));
    int lastRow = listTable->rowAt(listTable->viewport()->height() - 1);
    if (lastRow < 0) {
        lastRow = listModel->rowCount() - 1;
    }
    QSet<QString> inView;
    for (int row = firstRow; row <= lastRow; ++row) {
        // recordAt may return null; such rows are skipped.
        if (const ScreenshotRecord* record = listModel->recordAt(row)) {
            inView.insert(QString::fromStdString(record->id));
        }
    }
    thumbnails->keepOnly(inView);
}

// Searches only the tiles built for the current range, so an entry out of view has no tile and
// gets nullptr.
ScreenshotGridItem* ImagesPage::tileOf(const std::string& id) const
{
    for (ScreenshotGridItem* tile : gridItems) {
        if (tile->getRecord().id == id) {
            return tile;
        }
    }
    return nullptr;
}

// ---- preview ---------------------------------------------------------------------------------

void ImagesPage::onGridItemViewRequested()
{
    // Only a tile's own signal reaches here with a tile as sender.
    if (auto* tile = qobject_cast<ScreenshotGridItem*>(sender())) {
        showPreview(tile->getRecord().id);
    }
}

void ImagesPage::onListItemDoubleClicked(int row, int column)
{
    Q_UNUSED(column);
    const ScreenshotRecord* record = listModel->recordAt(row);
    if (!record) {
        return;
    }
    // The double click's first press toggled the row: a preview leaves the selection as it was,
    // as a tile's double click does.
    listTable->selectionModel()->select(listModel->index(row, 0),
                                        QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    // The preview shows the gallery's record of the id, found by its shown position.
    showPreview(record->id);
}

void ImagesPage::showPreview(const std::string& id)
{
    // The image is loaded first: a file that cannot be read ends with a warning before any dialog
    // is built.
    const QPixmap image = store->getScreenshotImage(id);
    if (image.isNull()) {
        NoticeBox::warning(this, QStringLiteral("Error"), QStringLiteral("Failed to load image"));
        return;
    }
    const int shown = gallery.shownPosition(id);
    if (shown < 0) {
        NoticeBox::warning(this, QStringLiteral("Error"),
                           QStringLiteral("Screenshot entry not found"));
        return;
    }
    // Parented to the page, shown without blocking; the dialog deletes itself when closed.
    auto* dialog = new ImagePreviewDialog(image, gallery.shownRecord(shown), this);
    dialog->show();
}

// ---- selection -------------------------------------------------------------------------------

void ImagesPage::updateSelectionLabel()
{
    // Only shown entries are ever selected, in either view.
    const std::size_t selected = gallery.selectedCount();
    const std::size_t total = static_cast<std::size_t>(gallery.shownCount());
    selectionLabel->setText(QStringLiteral("%1 selected").arg(selected));
    // Blocked, so setting the box does not run onSelectAllChanged. Between none and all, the box
    // is left as the user set it.
    const QSignalBlocker quiet(selectAllCheckbox);
    if (selected == 0) {
        selectAllCheckbox->setChecked(false);
    } else if (selected == total) {
        selectAllCheckbox->setChecked(true);
    }
}

void ImagesPage::updateActionButtons()
{
    bool canDelete = false;
    bool canUpload = false;
    // While a batch runs, both actions stay disabled whatever is selected.
    if (!gallery.isBatchActive()) {
        const GalleryModel::SelectionSummary selected = gallery.summarizeSelection();
        // Deleting waits for the selection's uploads to be answered.
        canDelete = selected.count > 0 && !selected.anyUploadInFlight;
        // Uploading needs a provider and at least one selected entry not yet uploaded.
        canUpload = selected.count > 0 && selected.anyNotUploaded && provider != nullptr;
    }
    std::vector<QWidget*> leaving;
    for (auto [button, enabled] :
         {std::pair{deleteButton, canDelete}, std::pair{uploadSelectedButton, canUpload}}) {
        if (!enabled) {
            leaving.push_back(button);
        }
    }
    // Called before setEnabled(false), while the buttons about to be disabled may still hold the
    // focus.
    handFocusOn(leaving);
    deleteButton->setEnabled(canDelete);
    uploadSelectedButton->setEnabled(canUpload);
}

void ImagesPage::onSelectAllChanged(bool checked)
{
    if (checked) {
        gallery.selectAll();
    } else {
        gallery.clearSelection();
    }
    // Only tiles in view exist; tiles made later read the selection from the gallery in
    // updateVisibleTiles.
    for (ScreenshotGridItem* tile : gridItems) {
        const QSignalBlocker quiet(tile);
        tile->setSelected(checked);
    }
    if (viewMode == ImagesViewMode::List) {
        // In grid mode the hidden table has no rows, and rebuildList selects them when the table
        // is shown.
        selectListRows();
    }
    updateSelectionLabel();
    updateActionButtons();
}

void ImagesPage::onGridItemSelectionChanged(bool selected)
{
    if (auto* tile = qobject_cast<ScreenshotGridItem*>(sender())) {
        if (selected) {
            gallery.select(tile->getRecord().id);
        } else {
            gallery.deselect(tile->getRecord().id);
        }
    }
    updateSelectionLabel();
    updateActionButtons();
}

void ImagesPage::onGridItemClicked()
{
    if (auto* tile = qobject_cast<ScreenshotGridItem*>(sender())) {
        // Not blocked here, unlike the other setSelected calls, so the change reaches the gallery
        // through the tile's own signal.
        tile->setSelected(!tile->isSelected());
    }
}

void ImagesPage::onListItemSelectionChanged(const QItemSelection& selected,
                                            const QItemSelection& deselected)
{
    // Set while the page itself changes the table's rows or selection, so the gallery stays the
    // source of the selection.
    if (syncingList) {
        return;
    }
    // Deselections are applied before selections, so a row in both ends up selected.
    for (const QItemSelectionRange& range : deselected) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (const ScreenshotRecord* record = listModel->recordAt(row)) {
                gallery.deselect(record->id);
            }
        }
    }
    for (const QItemSelectionRange& range : selected) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (const ScreenshotRecord* record = listModel->recordAt(row)) {
                gallery.select(record->id);
            }
        }
    }
    updateSelectionLabel();
    updateActionButtons();
}

// ---- deleting --------------------------------------------------------------------------------

void ImagesPage::onDeleteClicked()
{
    // The ids are copied before the dialog, so the list confirmed is the list deleted.
    const std::vector<std::string> ids = gallery.selectedIds();
    if (ids.empty()) {
        return;
    }
    ConfirmDialog dialog(this);
    dialog.setTitle(QStringLiteral("Delete Screenshots"));
    dialog.setMessage(QStringLiteral("Are you sure you want to delete %1 selected screenshot%2?\n\n"
                                     "This will delete the image files and their metadata.")
                          .arg(ids.size())
                          .arg(ids.size() >= 2 ? QStringLiteral("s") : QString()));
    dialog.setConfirmText(QStringLiteral("Delete"));
    dialog.setType(ConfirmDialogType::Danger);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // No thumbnail may be written for a screenshot after it is gone.
    thumbnails->settle();
    std::size_t deleted = 0;
    std::optional<Error> failure;
    // Stops at the first failure; screenshots deleted before it stay deleted, and later ones are
    // not tried.
    for (const std::string& id : ids) {
        if (auto result = store->deleteScreenshot(id); result.isError()) {
            failure = result.error();
            break;
        }
        ++deleted;
    }
    if (deleted > 0) {
        emit notificationRequested(QStringLiteral("Deleted"),
                                   QStringLiteral("%1 screenshot(s) deleted").arg(deleted));
    }
    // Also after a failure part way: what was deleted must not stay listed or selected.
    refresh();
    if (failure) {
        NoticeBox::warning(this, QStringLiteral("Error"),
                           QStringLiteral("Failed to delete screenshots: %1")
                               .arg(QString::fromStdString(failure->message)));
    }
}

// ---- uploading -------------------------------------------------------------------------------

void ImagesPage::setProvider(quorvex::Provider* newProvider)
{
    // Not owned by the page. Null makes requestUpload refuse and keeps Upload Selected disabled.
    provider = newProvider;
}

bool ImagesPage::requestUpload(const std::string& id)
{
    // Refused before any state changes, so the entry is never marked in flight without a request
    // going out.
    if (!provider || !provider->isConfigured()) {
        emit notificationRequested(QStringLiteral("Error"),
                                   QStringLiteral("No provider configured for upload"));
        return false;
    }
    // In flight before the signal goes out: its answer may come back inside the emit.
    gallery.markUploadRequested(id);
    if (ScreenshotGridItem* tile = tileOf(id)) {
        tile->setUploadInFlight(true);
    }
    // The table's row repaints its upload state in either view mode.
    listModel->uploadStateChanged(id);
    updateActionButtons();
    emit uploadRequested(QString::fromStdString(id));
    return true;
}

void ImagesPage::onUploadClicked()
{
    if (gallery.selectedCount() == 0) {
        return;
    }
    const std::vector<std::string> toUpload = gallery.selectedToUpload();
    if (toUpload.empty()) {
        // Every selected entry is already uploaded; no batch is started.
        emit notificationRequested(QStringLiteral("Info"),
                                   QStringLiteral("All selected screenshots are already uploaded"));
        return;
    }
    // The batch waits for its own ids, also those already in flight from a tile's own upload,
    // which are not asked for again.
    // Until every request is out, an answer never ends the batch: the answers of a tile's own
    // uploads may come in while the state is painted.
    gallery.beginBatch(toUpload);
    loadingIndicator->start();
    uploadSelectedButton->setText(QStringLiteral("Uploading..."));
    updateActionButtons();
    // Paints the indicator and the button's new text before the requests go out. User input stays
    // queued, so no click can start another action meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    for (const std::string& id : toUpload) {
        // Answered meanwhile, or still in flight from a tile's own request: not asked again.
        if (!gallery.batchAwaits(id) || gallery.isUploadInFlight(id)) {
            continue;
        }
        if (!requestUpload(id)) {
            // A request that was refused leaves the batch, so the batch does not wait for an
            // answer that will never come.
            gallery.dropFromBatch(id);
        }
    }
    // With every request out, the batch ends here if the gallery reports nothing left to wait for.
    if (gallery.requestsSent()) {
        endBatch();
    }
}

void ImagesPage::onGridItemUploadRequested()
{
    auto* tile = qobject_cast<ScreenshotGridItem*>(sender());
    if (!tile) {
        return;
    }
    const std::string id = tile->getRecord().id;
    // A second request for an id already in flight is ignored.
    if (gallery.isUploadInFlight(id)) {
        return;
    }
    requestUpload(id);
}

void ImagesPage::onUploadFinished(const QString& screenshotId, bool success)
{
    // Success and failure are handled alike: either way the entry is reread from the store.
    Q_UNUSED(success);
    const std::string id = screenshotId.toStdString();
    const GalleryModel::Answer answer = gallery.markUploadAnswered(id);
    // An answer the gallery does not count, such as one for an id it no longer awaits, changes
    // nothing here.
    if (answer == GalleryModel::Answer::Ignored) {
        return;
    }
    if (ScreenshotGridItem* tile = tileOf(id)) {
        tile->setUploadInFlight(false);
    }
    listModel->uploadStateChanged(id);
    if (answer == GalleryModel::Answer::EndsBatch) {
        endBatch();
        return;
    }
    if (answer == GalleryModel::Answer::OutsideBatch) {
        // An answer outside any batch reloads the whole page at once.
        refresh();
        return;
    }
    // During a batch only its end refreshes everything; meanwhile an answer updates its entry.
    reloadEntry(id);
    updateActionButtons();
}

void ImagesPage::endBatch()
{
    // The gallery's batch ends before refresh, so the action buttons are computed without it.
    gallery.endBatch();
    loadingIndicator->stop();
    uploadSelectedButton->setText(QStringLiteral("Upload Selected"));
    // Rereads all entries from the store, so every uploaded state shown is current.
    refresh();
}

void ImagesPage::reloadEntry(const std::string& id)
{
    // Entries no longer in the gallery, for example after a search or deletion, are not reread.
    if (!gallery.record(id)) {
        return;
    }
    auto stored = store->getScreenshot(id);
    // A failed read, or an entry the gallery refuses, leaves the shown state as it was.
    if (stored.isError() || !gallery.updateEntry(std::move(stored).value())) {
        return;
    }
    if (ScreenshotGridItem* tile = tileOf(id)) {
        tile->updateEntry(*gallery.record(id));
    }
    const int row = listModel->rowOf(id);
    if (row >= 0) {
        // Columns 0 to 4 are repainted for the entry's row. The columns are then fitted again,
        // since the new status text may be longer.
        emit listModel->dataChanged(listModel->index(row, 0), listModel->index(row, 4));
        fitListColumns();
    }
}

} // namespace quorvex::gui
