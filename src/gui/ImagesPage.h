#pragma once

#include "storage/ScreenshotRecord.h"

#include <QString>
#include <QWidget>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QCheckBox;
class QComboBox;
class QItemSelection;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableView;

namespace quorvex {
class Provider;
class ScreenshotStore;
} // namespace quorvex

namespace quorvex::gui {

class FlowLayout;
class LoadingIndicator;
class ScreenshotGridItem;
class ScreenshotListModel;
class ThumbnailLoader;

enum class ImagesViewMode : int {
    Grid = 0,
    List = 1,
};

// The gallery of stored screenshots, the settings window's Images page: a grid of tiles or a
// table, six sort orders, a search filter, a selection to delete or upload, and a preview.
//
// Built for galleries of many thousands: the entries are data (records, their search texts made
// once per refresh, the sorted and filtered orders as indices, the selection as a set of ids that
// both views show); tiles exist only for the entries in view and are recycled as the user
// scrolls; the list is a model/view table; thumbnails load lazily off the GUI thread.
class ImagesPage : public QWidget {
    Q_OBJECT

public:
    explicit ImagesPage(QWidget* parent = nullptr);
    // A page on a store of its own, for tools and benchmarks.
    explicit ImagesPage(ScreenshotStore& store, QWidget* parent = nullptr);
    ~ImagesPage() override;

    void refresh();
    // Not owned; the page only asks it whether it is configured.
    void setProvider(quorvex::Provider* provider);
    void onUploadFinished(const QString& screenshotId, bool success);

    // The tiles that exist, in display order: the entries in view and a margin around them.
    const std::vector<ScreenshotGridItem*>& visibleTiles() const { return gridItems; }
    // The shown entries' ids in display order.
    std::vector<std::string> shownIds() const;
    bool isUploading() const { return batchActive; }
    ThumbnailLoader& thumbnailLoader() const { return *thumbnails; }

signals:
    void uploadRequested(QString screenshotId);
    void notificationRequested(QString title, QString message);

private slots:
    void onViewModeChanged(int index);
    void onSortChanged(int index);
    void onSearchTextChanged(const QString& text);
    void onSelectAllChanged(bool checked);
    void onDeleteClicked();
    void onUploadClicked();
    void onGridItemSelectionChanged(bool selected);
    void onGridItemClicked();
    void onGridItemViewRequested();
    void onGridItemUploadRequested();
    void onListItemSelectionChanged(const QItemSelection& selected,
                                    const QItemSelection& deselected);
    void onListItemDoubleClicked(int row, int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        ScreenshotRecord record;
        QString searchText; // lower-cased description and both date renderings
    };

    void setupUi();
    bool compareEntries(int a, int b) const;
    void sortEntries();
    void applyFilter();
    void rebuildCurrentView();
    void rebuildGrid();
    void rebuildList();
    void selectListRows();
    void fitListColumns();
    void updateVisibleTiles(bool force);
    void showThumbnail(ScreenshotGridItem* tile);
    void onThumbnailReady(const QString& id, int size);
    void trimListLoads();
    void showPreview(const std::string& id);
    ScreenshotGridItem* makeTile(const ScreenshotRecord& record);
    ScreenshotGridItem* tileOf(const std::string& id) const;
    const Entry* entryOf(const std::string& id) const;
    void reloadEntry(const std::string& id);

    std::vector<std::string> selectedIds() const;
    void updateSelectionLabel();
    void updateActionButtons();
    bool requestUpload(const std::string& id);
    void endBatch();

    ScreenshotStore* store;
    // The settings window's page lists whatever folder the save location names now.
    bool followsSaveLocation = false;
    ThumbnailLoader* thumbnails = nullptr;

    QPushButton* gridButton = nullptr;
    QPushButton* listButton = nullptr;
    QComboBox* sortCombo = nullptr;
    QLineEdit* searchField = nullptr;
    QCheckBox* selectAllCheckbox = nullptr;
    QLabel* selectionLabel = nullptr;
    QPushButton* deleteButton = nullptr;
    QPushButton* uploadSelectedButton = nullptr;
    LoadingIndicator* loadingIndicator = nullptr;
    QStackedWidget* contentStack = nullptr;
    QScrollArea* gridScrollArea = nullptr;
    QWidget* gridContainer = nullptr;
    FlowLayout* flowLayout = nullptr;

    // Tiles in view in display order; gridItems[i] shows filteredEntries[firstShown + i].
    std::vector<ScreenshotGridItem*> gridItems;
    std::vector<ScreenshotGridItem*> spareTiles;
    int firstShown = 0;
    bool updatingTiles = false;
    bool tilesAgain = false;
    bool tilesForced = false;

    QTableView* listTable = nullptr;
    ScreenshotListModel* listModel = nullptr;

    // Every listed record, in the store's order; allEntries and filteredEntries index into it.
    std::vector<Entry> entries;
    bool searchTextsBuilt = false;
    std::unordered_map<std::string, int> entryById;
    std::vector<int> allEntries;
    std::vector<int> filteredEntries;
    // The one selection both views show and every action takes: ids of shown entries only.
    std::unordered_set<std::string> selection;
    // Set while the page itself moves the table's selection to match `selection`.
    bool syncingList = false;

    ScreenshotSortField sortField = ScreenshotSortField::date;
    bool sortAscending = false;
    quorvex::Provider* provider = nullptr;
    ImagesViewMode viewMode = ImagesViewMode::Grid;

    // Upload requests that have not been answered, and those of them the running batch waits for.
    std::unordered_set<std::string> uploadsInFlight;
    std::unordered_set<std::string> batchPending;
    bool batchActive = false;
    bool batchRequesting = false;
};

} // namespace quorvex::gui
