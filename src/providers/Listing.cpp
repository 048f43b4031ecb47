/*
 * Collects id/text pairs from a tracker's JSON answers and stops at fixed caps on entry count and
 * on bytes. parsePage parses a page, counts the entries at one depth and keeps only the named
 * members of each entry. addIdNamePairs then feeds each usable element to add, and take hands the
 * pairs over and logs how many were skipped. ofIdNamePairs runs these steps in that order and
 * turns a cap being hit into the error from tooLong.
 */
#include "providers/Listing.h"

#include "providers/ProvidersLog.h"
#include "util/Utf8.h"

#include <algorithm>

namespace quorvex {

namespace {

using json = nlohmann::json;

// Ends a parse from inside its callback; caught in parsePage.
struct PageTooLong {};

} // namespace

bool Listing::add(std::string id, std::string text)
{
    // Bytes are counted even for a refused entry, so once the byte cap is passed pastBytes stays
    // set and tooLong reports the MiB limit rather than the count.
    bytes += id.size() + text.size();
    if (bytes > maxBytes) {
        pastBytes = true;
    }
    // False means the listing is full, by bytes or by count, and callers stop adding.
    if (pastBytes || entries.size() >= maxEntries) {
        return false;
    }
    entries.emplace_back(std::move(id), std::move(text));
    return true;
}

bool Listing::addName(std::string name)
{
    bytes += name.size();
    if (bytes > maxBytes) {
        pastBytes = true;
    }
    if (pastBytes || entries.size() >= maxEntries) {
        return false;
    }
    // The name serves as both the id and the shown text, so it is copied before both are moved in.
    std::string id = name;
    entries.emplace_back(std::move(id), std::move(name));
    return true;
}

bool Listing::contains(std::string_view id) const
{
    return std::any_of(entries.begin(), entries.end(),
                       [id](const auto& entry) { return entry.first == id; });
}

std::vector<std::pair<std::string, std::string>> Listing::take() &&
{
    if (skipped > 0) {
        qCWarning(lcProviders,
                  "Listing of %s: skipped %zu unusable entries of the tracker's, kept %zu",
                  what.c_str(), skipped, entries.size());
    }
    return std::move(entries);
}

std::optional<json> Listing::parsePage(std::string_view page, int entryDepth,
                                       std::initializer_list<std::string_view> keep) const
{
    // This is how many entries still fit. The min keeps the subtraction from wrapping when the
    // listing is already full. For example, with 98 of 100 kept, room is 2 and the third entry on
    // the page throws.
    const std::size_t room = maxEntries - std::min(entries.size(), maxEntries);
    std::size_t seen = 0;
    const json::parser_callback_t callback = [&](int depth, json::parse_event_t event,
                                                 json& parsed) {
        if (depth == entryDepth &&
            (event == json::parse_event_t::object_start ||
             event == json::parse_event_t::array_start || event == json::parse_event_t::value)) {
            // Objects, arrays and scalars all count as entries at this depth. Throwing here aborts
            // before the rest of a long page is built in memory.
            if (++seen > room) {
                throw PageTooLong{};
            }
        }
        // Returning false for a key drops that member, so each entry holds only the members in
        // keep.
        if (depth == entryDepth + 1 && event == json::parse_event_t::key) {
            const auto& name = parsed.get_ref<const std::string&>();
            return std::find(keep.begin(), keep.end(), name) != keep.end();
        }
        return true;
    };
    try {
        // A page that is valid already, as nearly all are, is parsed where it lies.
        if (utf8::isValid(page)) {
            return json::parse(page, callback);
        }
        return json::parse(utf8::valid(page), callback);
    } catch (const PageTooLong&) {
        // Only PageTooLong is caught; a malformed page still throws from json::parse.
        return std::nullopt;
    }
}

std::optional<std::string> Listing::textOf(const json& entry, const char* member)
{
    if (!entry.is_object()) {
        return std::nullopt;
    }
    const auto it = entry.find(member);
    if (it == entry.end() || !it->is_string()) {
        return std::nullopt;
    }
    return utf8::cleaned(it->get_ref<const std::string&>());
}

const std::string* Listing::idOf(const json& entry)
{
    if (!entry.is_object()) {
        return nullptr;
    }
    const auto it = entry.find("id");
    return it != entry.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

bool Listing::addIdNamePairs(const json& array)
{
    for (const json& element : array.get_ref<const json::array_t&>()) {
        std::optional<std::string> name = textOf(element, "name");
        const std::string* id = idOf(element);
        // An element without a string name or a non-empty string id is only counted, for the
        // warning in take.
        if (!name || id == nullptr || id->empty()) {
            skip();
            continue;
        }
        // The id goes back to the tracker as it came; only what is shown is cleaned.
        if (!add(*id, std::move(*name))) {
            // add fails only at a cap, so the rest of the page is not read.
            return false;
        }
    }
    return true;
}

ListingResult Listing::ofIdNamePairs(std::string_view answer, std::string what)
{
    Listing listing(std::move(what));
    const std::optional<json> value = listing.parsePage(answer, 1, {"id", "name"});
    // Both failures here mean a cap was hit, so both become the too-long error.
    if (!value || !listing.addIdNamePairs(*value)) {
        return listing.tooLong();
    }
    return std::move(listing).take();
}

Error Listing::tooLong() const
{
    return Error(ErrorCode::ProviderInvalidResponse, "The tracker's listing is too long",
                 pastBytes
                     ? "more than " + std::to_string(maxBytes / (std::size_t(1024) * 1024)) + " MiB"
                     : "more than " + std::to_string(maxEntries) + " entries");
}

Error Listing::withoutEnd(std::string_view tracker, std::string details)
{
    return Error(ErrorCode::ProviderInvalidResponse,
                 std::string(tracker) + "'s listing does not end", std::move(details));
}

} // namespace quorvex
