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
    // Far above any real account.
    static constexpr std::size_t maxEntries = 10000;
    static constexpr std::size_t maxBytes = std::size_t(32) * 1024 * 1024;
    // Enough for 10,000 repositories at 100 a page; a server whose pages go on past it is
    // broken, and must not hold a dialog for ever.
    static constexpr int maxPages = 100;

    // Adds one entry; false once the listing is past a bound.
    bool add(std::string id, std::string text);
    std::size_t size() const { return entries.size(); }
    bool contains(std::string_view id) const;
    std::vector<std::pair<std::string, std::string>> take() &&;

    // Parses one page, keeping of each entry (a value at entryDepth: 1 for the elements of a
    // top-level array, 2 for those of an array member of a top-level object) only the members
    // named in keep. Empty, with nothing parsed further, once the page holds more entries than
    // the listing has room for: a page of tiny entries takes many times its size as a document.
    // Throws nlohmann::json::exception for text that is not JSON.
    std::optional<nlohmann::json> parsePage(std::string_view page, int entryDepth,
                                            std::initializer_list<std::string_view> keep) const;

    // (id, name) of every element of a tracker's JSON array of objects, reading each name before
    // its id. False once past a bound; throws nlohmann::json::exception for anything else.
    bool addIdNamePairs(const nlohmann::json& array);
    // The listing of an answer that is one such array, in one page.
    static ListingResult ofIdNamePairs(std::string_view answer);

    // The failure past a bound.
    Error tooLong() const;
    // The failure of a listing whose pages repeat or go on past maxPages; tracker names it
    // ("GitHub").
    static Error withoutEnd(std::string_view tracker, std::string details);

private:
    std::vector<std::pair<std::string, std::string>> entries;
    std::size_t bytes = 0;
    bool pastBytes = false;
};

} // namespace quorvex
