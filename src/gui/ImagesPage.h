#pragma once

#include "gui/GalleryModel.h"

#include <QString>
#include <QWidget>

#include <string>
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
// Built for galleries of many thousands: the entries, their orders, the selection and the
// uploads are data in a GalleryModel that both views read; tiles exist only for the entries in
// view and are recycled as the user scrolls; the list is a model/view table over the same
// entries; thumbnails load lazily off the GUI thread.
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
    std::vector<std::string> shownIds() const { return gallery.shownIds(); }
    bool isUploading() const { return gallery.isBatchActive(); }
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
    void setupUi();
    void rebuildCurrentView();
    void updateEmptyState();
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
    void reloadEntry(const std::string& id);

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
    // Over the view while it shows nothing, saying why.
    QLabel* emptyStateLabel = nullptr;
    QScrollArea* gridScrollArea = nullptr;
    QWidget* gridContainer = nullptr;
    FlowLayout* flowLayout = nullptr;

    GalleryModel gallery;

    // Tiles in view in display order; gridItems[i] shows the gallery's shown entry firstShown + i.
    std::vector<ScreenshotGridItem*> gridItems;
    std::vector<ScreenshotGridItem*> spareTiles;
    int firstShown = 0;
    bool updatingTiles = false;
    bool tilesAgain = false;
    bool tilesForced = false;

    QTableView* listTable = nullptr;
    ScreenshotListModel* listModel = nullptr;

    // Set while the page itself moves the table's selection to match the gallery's.
    bool syncingList = false;

    quorvex::Provider* provider = nullptr;
    ImagesViewMode viewMode = ImagesViewMode::Grid;
};

} // namespace quorvex::gui
