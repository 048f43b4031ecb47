/*
 * Holds the gallery's screenshot records and the views of them that the window shows. Entries keep
 * their place once set; sortEntries orders indices into them, and applyFilter keeps those that
 * match the search as the shown list. The methods that take a position expect a position in that
 * shown list. Selection flags live on the entries with a running count, and the filter clears any
 * selection it hides. A set of ids tracks uploads in flight, and a batch tracks which of them one
 * round of requests still awaits.
 */
#include "gui/GalleryModel.h"

#include "gui/GalleryText.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace quorvex::gui {

namespace {

// Whether `term` is an in-order subsequence of `text`, unit by unit.
bool isSubsequence(const QString& term, const QString& text)
{
    const QChar* t = term.constData();
    const QChar* const tEnd = t + term.size();
    // Units are compared exactly, so the caller lowercases both sides; an empty term matches any
    // text, and "cam" matches "a cat on a mat".
    for (const QChar *s = text.constData(), *sEnd = s + text.size(); s != sEnd && t != tEnd; ++s) {
        if (*s == *t) {
            ++t;
        }
    }
    return t == tEnd;
}

QString searchTextOf(const ScreenshotRecord& record)
{
    // The parts are joined with spaces, and because a term need not be contiguous, one term may
    // match across the description and the times.
    return QString::fromStdString(record.description).toLower() + QLatin1Char(' ') +
           formatTime(record.capturedAt, TimeText::Numeric).toLower() + QLatin1Char(' ') +
           formatTime(record.capturedAt, TimeText::ShortCompact).toLower();
}

} // namespace

// ---- entries ---------------------------------------------------------------------------------

void GalleryModel::setEntries(std::vector<ScreenshotRecord> records)
{
    // Indices change with the new records, so the selection is carried over by id; only ids that
    // were shown are kept.
    std::vector<std::string> wasSelected = selectedIds();
    entries.clear();
    entries.reserve(records.size());
    entryById.clear();
    entryById.reserve(records.size());
    for (ScreenshotRecord& record : records) {
        // Tiles, the selection and uploads go by id: each is shown once.
        if (entryById.emplace(record.id, static_cast<int>(entries.size())).second) {
            entries.push_back(Entry{std::move(record), QString()});
        }
    }
    // Search texts are built at the next non-empty search rather than now.
    searchTextsBuilt = false;
    selectedTotal = 0;
    for (const std::string& id : wasSelected) {
        if (const int index = indexOf(id); index >= 0) {
            // Restored flags may land on entries the new filter hides; applyFilter below clears
            // those.
            setSelected(index, true);
        }
    }
    sortEntries();
    applyFilter();
}

bool GalleryModel::updateEntry(ScreenshotRecord record)
{
    const int index = indexOf(record.id);
    if (index < 0) {
        return false;
    }
    Entry& entry = entries[index];
    entry.record = std::move(record);
    // Only the record and its cached search text change; the order and the shown list stay as they
    // were until the next sort or filter.
    if (searchTextsBuilt) {
        entry.searchText = searchTextOf(entry.record);
    }
    return true;
}

int GalleryModel::indexOf(const std::string& id) const
{
    const auto it = entryById.find(id);
    return it == entryById.end() ? -1 : it->second;
}

const ScreenshotRecord* GalleryModel::record(const std::string& id) const
{
    const int index = indexOf(id);
    return index < 0 ? nullptr : &entries[index].record;
}

// ---- sorting and searching -------------------------------------------------------------------

void GalleryModel::setSort(ScreenshotSortField newField, bool newAscending)
{
    field = newField;
    ascending = newAscending;
    sortEntries();
    applyFilter();
}

void GalleryModel::setSearch(const QString& text)
{
    search = text;
    applyFilter();
}

void GalleryModel::sortEntries()
{
    sorted.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The sorted list holds indices into entries, which keep their place, so entryById stays
        // valid.
        sorted[i] = static_cast<int>(i);
    }
    // The store lists newest first by the same comparison: nothing to do for that order.
    if (field == ScreenshotSortField::date && !ascending) {
        return;
    }
    std::sort(sorted.begin(), sorted.end(), [this](int a, int b) {
        return recordComesBefore(field, ascending, entries[a].record, entries[b].record);
    });
}

void GalleryModel::applyFilter()
{
    const QString query = search.trimmed();
    if (query.isEmpty()) {
        shown = sorted;
    } else {
        static const QRegularExpression Blanks(QStringLiteral("\\s+"));
        if (!searchTextsBuilt) {
            for (Entry& entry : entries) {
                entry.searchText = searchTextOf(entry.record);
            }
            searchTextsBuilt = true;
        }
        // A query such as "Cat  mat" becomes the terms "cat" and "mat", and an entry is shown only
        // when every term is a subsequence of its text.
        const QStringList terms = query.toLower().split(Blanks, Qt::SkipEmptyParts);
        shown.clear();
        for (int index : sorted) {
            const QString& text = entries[index].searchText;
            if (std::all_of(terms.begin(), terms.end(),
                            [&text](const QString& term) { return isSubsequence(term, text); })) {
                shown.push_back(index);
            }
        }
    }
    for (Entry& entry : entries) {
        entry.shownAt = -1;
    }
    // shownAt is an entry's position in the shown list, or -1 while hidden; select and
    // shownPosition rely on it.
    for (std::size_t position = 0; position < shown.size(); ++position) {
        entries[shown[position]].shownAt = static_cast<int>(position);
    }
    // An entry that is no longer shown is no longer selected: no action may take what the user
    // cannot see.
    if (selectedTotal > 0) {
        for (std::size_t index = 0; index < entries.size(); ++index) {
            if (entries[index].shownAt < 0) {
                setSelected(static_cast<int>(index), false);
            }
        }
    }
}

const ScreenshotRecord& GalleryModel::shownRecord(int position) const
{
    // Expects a position within the shown list; no bounds are checked.
    return entries[shown[position]].record;
}

int GalleryModel::shownPosition(const std::string& id) const
{
    const int index = indexOf(id);
    return index < 0 ? -1 : entries[index].shownAt;
}

std::vector<std::string> GalleryModel::shownIds() const
{
    std::vector<std::string> ids;
    ids.reserve(shown.size());
    for (int index : shown) {
        ids.push_back(entries[index].record.id);
    }
    return ids;
}

// ---- selection -------------------------------------------------------------------------------

void GalleryModel::setSelected(int index, bool selected)
{
    Entry& entry = entries[index];
    if (entry.selected != selected) {
        entry.selected = selected;
        // The count changes only when the flag really changes, so setting a flag twice keeps the
        // count right.
        selectedTotal = selected ? selectedTotal + 1 : selectedTotal - 1;
    }
}

void GalleryModel::select(const std::string& id)
{
    const int index = indexOf(id);
    if (index >= 0 && entries[index].shownAt >= 0) {
        setSelected(index, true);
    }
}

void GalleryModel::deselect(const std::string& id)
{
    if (const int index = indexOf(id); index >= 0) {
        setSelected(index, false);
    }
}

void GalleryModel::selectAll()
{
    // Setting the count to the shown size relies on no hidden entry being selected, which
    // applyFilter and select maintain.
    for (int index : shown) {
        entries[index].selected = true;
    }
    selectedTotal = shown.size();
}

void GalleryModel::clearSelection()
{
    for (Entry& entry : entries) {
        entry.selected = false;
    }
    selectedTotal = 0;
}

bool GalleryModel::isSelected(const std::string& id) const
{
    const int index = indexOf(id);
    return index >= 0 && entries[index].selected;
}

bool GalleryModel::isSelectedAt(int position) const
{
    return entries[shown[position]].selected;
}

std::vector<std::string> GalleryModel::selectedIds() const
{
    std::vector<std::string> ids;
    if (selectedTotal == 0) {
        return ids;
    }
    ids.reserve(selectedTotal);
    // Lists the ids in shown order; walking only the shown list is enough because nothing hidden
    // is selected.
    for (int index : shown) {
        if (entries[index].selected) {
            ids.push_back(entries[index].record.id);
        }
    }
    return ids;
}

std::vector<std::string> GalleryModel::selectedToUpload() const
{
    std::vector<std::string> ids;
    for (int index : shown) {
        if (entries[index].selected && !entries[index].record.isUploaded) {
            ids.push_back(entries[index].record.id);
        }
    }
    return ids;
}

GalleryModel::SelectionSummary GalleryModel::summarizeSelection() const
{
    SelectionSummary summary;
    summary.count = selectedTotal;
    if (selectedTotal == 0) {
        return summary;
    }
    for (int index : shown) {
        const Entry& entry = entries[index];
        if (!entry.selected) {
            continue;
        }
        summary.anyNotUploaded = summary.anyNotUploaded || !entry.record.isUploaded;
        // The empty check spares a lookup for each selected entry when no upload is in flight.
        summary.anyUploadInFlight =
            summary.anyUploadInFlight ||
            (!uploadsInFlight.empty() && uploadsInFlight.count(entry.record.id) > 0);
    }
    return summary;
}

// ---- uploads ---------------------------------------------------------------------------------

void GalleryModel::markUploadRequested(const std::string& id)
{
    uploadsInFlight.insert(id);
}

bool GalleryModel::isUploadInFlight(const std::string& id) const
{
    return uploadsInFlight.count(id) > 0;
}

GalleryModel::Answer GalleryModel::markUploadAnswered(const std::string& id)
{
    // Only an answer to a request of the gallery counts, and only once.
    if (uploadsInFlight.erase(id) == 0) {
        return Answer::Ignored;
    }
    // Example with a batch of a and b after requestsSent: the answer for a gives InBatch, and the
    // one for b empties the set and gives EndsBatch. If b answers while requests are still being
    // sent, it gives InBatch, and requestsSent then returns true instead.
    const bool lastAwaited = batchActive && batchPending.erase(id) > 0 && batchPending.empty();
    if (lastAwaited && !batchRequesting) {
        return Answer::EndsBatch;
    }
    return batchActive ? Answer::InBatch : Answer::OutsideBatch;
}

void GalleryModel::beginBatch(const std::vector<std::string>& ids)
{
    batchActive = true;
    batchRequesting = true;
    batchPending = std::unordered_set<std::string>(ids.begin(), ids.end());
}

bool GalleryModel::batchAwaits(const std::string& id) const
{
    return batchPending.count(id) > 0;
}

void GalleryModel::dropFromBatch(const std::string& id)
{
    // Removes an id the batch will get no answer for, while leaving it in the set of uploads in
    // flight.
    batchPending.erase(id);
}

bool GalleryModel::requestsSent()
{
    batchRequesting = false;
    return batchPending.empty();
}

void GalleryModel::endBatch()
{
    // The in-flight set is left as it is, so answers arriving later give OutsideBatch.
    batchActive = false;
    batchRequesting = false;
    batchPending.clear();
}

} // namespace quorvex::gui
