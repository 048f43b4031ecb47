#pragma once

#include "providers/Provider.h"
#include "util/Error.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

// One listing of a tracker (repositories, labels, sites, projects, boards...) gathered across
// all its pages and bounded as a whole: each page is capped by the transports, but a server
// that keeps sending pages, or packs a page with tiny entries, would otherwise fill the memory.
// Past a bound the listing fails with tooLong(); what it held goes with it.
class Listing {
public:
    // `what` names the listing in the log line that counts its skipped entries ("GitHub labels").
    explicit Listing(std::string what = "entries") : what(std::move(what)) {}

    // Far above any real account.
    static constexpr std::size_t maxEntries = 10000;
    static constexpr std::size_t maxBytes = std::size_t(32) * 1024 * 1024;
    // Enough for 10,000 repositories at 100 a page; a server whose pages go on past it is
    // broken, and must not hold a dialog for ever.
    static constexpr int maxPages = 100;

    // Adds one entry; false once the listing is past a bound.
    bool add(std::string id, std::string text);
    // Adds one entry whose name is its id too; the name counts once against the bound.
    bool addName(std::string name);
    // Counts an entry of the tracker's that cannot be used: it is left out of the listing, not
    // the end of it.
    void skip() { ++skipped; }
    std::size_t skippedCount() const { return skipped; }
    std::size_t size() const { return entries.size(); }
    bool contains(std::string_view id) const;
    // The entries; one warning in the log says how many were skipped, when any were.
    std::vector<std::pair<std::string, std::string>> take() &&;

    // Parses one page, keeping of each entry (a value at entryDepth: 1 for the elements of a
    // top-level array, 2 for those of an array member of a top-level object) only the members
    // named in keep. Malformed UTF-8 is read as U+FFFD. Empty, with nothing parsed further, once
    // the page holds more entries than the listing has room for: a page of tiny entries takes
    // many times its size as a document. Throws nlohmann::json::exception for text that is not
    // JSON.
    std::optional<nlohmann::json> parsePage(std::string_view page, int entryDepth,
                                            std::initializer_list<std::string_view> keep) const;

    // A string member of an entry, its text cleaned as text from outside is; nothing for an
    // entry that is no object or whose member is missing or no string.
    static std::optional<std::string> textOf(const nlohmann::json& entry, const char* member);
    // An entry's "id" as it came, for the tracker; null when it is no string.
    static const std::string* idOf(const nlohmann::json& entry);

    // (id, name) of every element of a tracker's JSON array of objects; an element without a
    // string id and a string name is skipped. False once past a bound; throws
    // nlohmann::json::exception for a value that is no array.
    bool addIdNamePairs(const nlohmann::json& array);
    // The listing of an answer that is one such array, in one page; `what` names it.
    static ListingResult ofIdNamePairs(std::string_view answer, std::string what);

    // The failure past a bound.
    Error tooLong() const;
    // The failure of a listing whose pages repeat or go on past maxPages; tracker names it
    // ("GitHub").
    static Error withoutEnd(std::string_view tracker, std::string details);

private:
    std::string what;
    std::vector<std::pair<std::string, std::string>> entries;
    std::size_t skipped = 0;
    std::size_t bytes = 0;
    bool pastBytes = false;
};

} // namespace quorvex
