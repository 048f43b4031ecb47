#pragma once

#include "storage/ScreenshotRecord.h"

#include <QString>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorvex::gui {

// What the gallery shows and acts on, without any widget: every listed record, the sorted and
// the shown (searched) orders, the one selection, and the uploads the gallery asked for with the
// batch that waits for some of them. The page's grid and its list model both read it.
//
// Built for galleries of many thousands: the orders are indices into the entries, the search
// texts are made once per listing when a search first needs them, and the selection is a flag per
// entry, so that Select All and the selection's summary touch no strings.
class GalleryModel {
public:
    // An answer to an upload request, by what the gallery must do about it.
    enum class Answer {
        Ignored,      // not an open request of the gallery's, or answered already
        OutsideBatch, // no batch runs: the whole gallery is listed again
        InBatch,      // the batch goes on: only this entry is read again
        EndsBatch,    // the batch's last awaited answer
    };

    struct SelectionSummary {
        std::size_t count = 0;
        bool anyUploadInFlight = false;
        bool anyNotUploaded = false;
    };

    // Replaces the entries with a listing in the store's order, each id once (the first copy).
    // The sort, the search, uploads and the batch stay; the selection keeps the ids still shown.
    void setEntries(std::vector<ScreenshotRecord> records);
    // The record of a listed entry, read again; it keeps its place in both orders. False when
    // the id is not listed.
    bool updateEntry(ScreenshotRecord record);

    void setSort(ScreenshotSortField field, bool ascending);
    ScreenshotSortField sortField() const { return field; }
    bool sortAscending() const { return ascending; }
    // Whitespace-separated terms, each of which must occur with its letters in order.
    void setSearch(const QString& text);
    const QString& searchText() const { return search; }

    // The shown entries, in display order.
    int shownCount() const { return static_cast<int>(shown.size()); }
    const ScreenshotRecord& shownRecord(int position) const;
    // The entry's place in display order, or -1 when it is not listed or not shown.
    int shownPosition(const std::string& id) const;
    std::vector<std::string> shownIds() const;
    // Any listed entry, shown or not.
    const ScreenshotRecord* record(const std::string& id) const;

    // Only shown entries can be selected; other ids are ignored.
    void select(const std::string& id);
    void deselect(const std::string& id);
    void selectAll();
    void clearSelection();
    bool isSelected(const std::string& id) const;
    bool isSelectedAt(int position) const;
    std::size_t selectedCount() const { return selectedTotal; }
    std::vector<std::string> selectedIds() const;
    // The selected ids whose screenshot is not uploaded, in display order.
    std::vector<std::string> selectedToUpload() const;
    SelectionSummary summarizeSelection() const;

    void markUploadRequested(const std::string& id);
    bool isUploadInFlight(const std::string& id) const;
    Answer markUploadAnswered(const std::string& id);

    // A batch awaits the answers for `ids`, also those already in flight. Until requestsSent,
    // no answer ends it: its requests are still going out.
    void beginBatch(const std::vector<std::string>& ids);
    bool batchAwaits(const std::string& id) const;
    // A request of the batch that did not go out: nothing to await for it.
    void dropFromBatch(const std::string& id);
    // Every request of the batch is out; true when nothing is left to await.
    bool requestsSent();
    void endBatch();
    bool isBatchActive() const { return batchActive; }

private:
    struct Entry {
        ScreenshotRecord record;
        QString searchText; // lower-cased description and both date renderings
        int shownAt = -1;   // position in `shown`, or -1
        bool selected = false;
    };

    int indexOf(const std::string& id) const;
    void sortEntries();
    void applyFilter();
    void setSelected(int index, bool selected);

    std::vector<Entry> entries;
    std::unordered_map<std::string, int> entryById;
    bool searchTextsBuilt = false;
    // Indices into `entries`: all of them in sort order, and the shown ones in the same order.
    std::vector<int> sorted;
    std::vector<int> shown;
    std::size_t selectedTotal = 0;

    ScreenshotSortField field = ScreenshotSortField::date;
    bool ascending = false;
    QString search;

    // Upload requests not answered yet, and those of them the running batch waits for. By id,
    // not by entry: an answer may come for a screenshot that is no longer listed.
    std::unordered_set<std::string> uploadsInFlight;
    std::unordered_set<std::string> batchPending;
    bool batchActive = false;
    bool batchRequesting = false;
};

} // namespace quorvex::gui
