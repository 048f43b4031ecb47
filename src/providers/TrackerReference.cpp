/*
 * Checks the strings a tracker returns against the shapes an issue reference may take, and reads a
 * create answer member by member. The free checks bound the size in bytes before anything else and
 * accept ASCII shapes only, except for addresses, which are checked per code point. CreateAnswer
 * parses the body once, after passing it through utf8::valid. Each text() or number() call either
 * returns a usable value or appends a fault in plain words. problem() then joins those faults into
 * one Error, whose headline depends on whether the caller found any usable reference.
 */
#include "providers/TrackerReference.h"

#include "util/Utf8.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace quorvex::tracker_reference {

namespace {

using nlohmann::json;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// ASCII only and independent of the locale, unlike std::isalnum, so no byte of a multibyte UTF-8
// character ever counts.
bool isAsciiAlnum(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Characters that would make an address read differently from where it leads, or break the
// line it is shown or logged on.
bool misleads(char32_t c)
{
    // Beyond what cleaning hides: spaces, invisible and zero-width characters, the Arabic
    // letter mark, the byte-order mark and the replacement characters.
    return utf8::isHidden(c) || c == 0x20 || c == 0xA0 || c == 0xAD || c == 0x061C ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x2065) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFD);
}

} // namespace

bool isHttpUrl(std::string_view text)
{
    // The size bound is in bytes and is checked before decoding. utf8::valid gives back different
    // text when the input is not valid UTF-8, so that input fails here.
    if (text.empty() || text.size() > MaxBytes || utf8::valid(text) != text) {
        return false;
    }
    const QString address = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // Checked per code point, so a multibyte character such as U+200B is recognised whole.
    // QChar::isSpace adds the Unicode spaces that misleads does not list.
    const QList<uint> points = address.toUcs4();
    if (std::any_of(points.begin(), points.end(),
                    [](uint c) { return misleads(char32_t(c)) || QChar::isSpace(c); })) {
        return false;
    }
    // StrictMode makes QUrl refuse an address with characters it would otherwise tolerate, instead
    // of quietly repairing them.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    // An address with user info is refused, because the text before an '@' can make it read like
    // another host.
    return url.isValid() && (scheme == "https" || scheme == "http") && !url.host().isEmpty() &&
           url.userInfo().isEmpty();
}

bool isJiraKey(std::string_view text)
{
    // rfind takes the last hyphen, so a hyphen inside the project fails the character test instead
    // of being split there: 'AB-C-12' gives the project 'AB-C', which fails.
    const std::size_t hyphen = text.rfind('-');
    // A hyphen first or last leaves an empty project or number, so '-12' and 'AB-' both fail.
    if (text.size() > MaxBytes || hyphen == std::string_view::npos || hyphen == 0 ||
        hyphen + 1 == text.size()) {
        return false;
    }
    const std::string_view project = text.substr(0, hyphen);
    const std::string_view number = text.substr(hyphen + 1);
    return std::all_of(project.begin(), project.end(),
                       [](char c) { return isAsciiAlnum(c) || c == '_'; }) &&
           std::all_of(number.begin(), number.end(), isDigit);
}

bool isIssueNumber(std::string_view text)
{
    // digits10 of int32 is 9, so at most 10 digits are allowed. This keeps stoll from overflowing,
    // and the comparison below then drops 10-digit values above 2147483647, such as '2147483648'.
    constexpr std::size_t digits = std::numeric_limits<std::int32_t>::digits10 + 1;
    // A leading '0' is refused, which also refuses '0' itself, so only positive numbers pass.
    if (text.empty() || text.size() > digits || text[0] == '0' ||
        !std::all_of(text.begin(), text.end(), isDigit)) {
        return false;
    }
    return std::stoll(std::string(text)) <= std::numeric_limits<std::int32_t>::max();
}

bool isTrelloId(std::string_view text)
{
    constexpr std::size_t longest = 64;
    return !text.empty() && text.size() <= longest &&
           std::all_of(text.begin(), text.end(), isAsciiAlnum);
}

CreateAnswer::CreateAnswer(std::string tracker, std::string_view body)
    : m_tracker(std::move(tracker))
{
    // As text, invalid bytes would fail the whole answer: one bad member must not cost the rest.
    m_document = json::parse(utf8::valid(body), nullptr, false);
    // Parsing was told not to throw, so a failure yields a discarded value, and valid JSON that is
    // not an object also lands here. Both leave one fault and a null document, so every later
    // text() and number() call returns empty without noting more.
    if (!m_document.is_object()) {
        m_faults.emplace_back(m_document.is_discarded() ? "the answer is not JSON"
                                                        : "the answer is not a JSON object");
        m_document = json();
    }
}

void CreateAnswer::note(const char* what, const char* member, const std::string& fault)
{
    // Faults are noted only for an object answer; a non-object answer already has its single fault
    // from the constructor.
    if (isObject()) {
        m_faults.push_back(std::string(what) + " (" + member + ") " + fault);
    }
}

std::string CreateAnswer::text(const char* member, bool (*usable)(std::string_view),
                               const char* what, const char* expected)
{
    if (!isObject()) {
        return {};
    }
    const auto it = m_document.find(member);
    // A member set to null counts as missing, the same as an absent one.
    if (it == m_document.end() || it->is_null()) {
        note(what, member, "is missing");
        return {};
    }
    if (!it->is_string()) {
        note(what, member, "is not text");
        return {};
    }
    const auto& value = it->get_ref<const std::string&>();
    // The size is checked before `usable`, so the checker never sees overlong text, and the fault
    // names the bound rather than the value.
    if (value.size() > MaxBytes) {
        note(what, member, "is longer than " + std::to_string(MaxBytes) + " bytes");
        return {};
    }
    if (!usable(value)) {
        note(what, member, std::string("is not ") + expected);
        return {};
    }
    return value;
}

std::string CreateAnswer::number(const char* member, const char* what)
{
    if (!isObject()) {
        return {};
    }
    const auto it = m_document.find(member);
    std::string digits;
    // An unsigned JSON number is turned into digits so it goes through the same check as a string.
    // A negative or fractional number matches neither branch and leaves the digits empty. For
    // example, 42 becomes '42', while -3 gives empty and is noted as not a positive number.
    if (it != m_document.end() && it->is_number_unsigned()) {
        digits = std::to_string(it->get<std::uint64_t>());
    } else if (it != m_document.end() && it->is_string() &&
               it->get_ref<const std::string&>().size() <= MaxBytes) {
        digits = it->get<std::string>();
    }
    if (isIssueNumber(digits)) {
        return digits;
    }
    // Absent or null reads as missing; anything present but unusable, including a string longer
    // than MaxBytes, reads as not a positive number.
    note(what, member,
         it == m_document.end() || it->is_null() ? "is missing" : "is not a positive number");
    return {};
}

std::optional<Error> CreateAnswer::problem(bool referenced) const
{
    if (m_faults.empty()) {
        return std::nullopt;
    }
    std::string details;
    for (const std::string& fault : m_faults) {
        // Faults are joined with '; ' in the order they were noted, for example 'its issue number
        // (number) is missing; its address (html_url) is not an http(s) address'.
        details += (details.empty() ? "" : "; ") + fault;
    }
    // With no usable reference, the caller cannot point at the issue, so the headline says the
    // answer could not be read. Both headlines use ProviderInvalidResponse.
    if (!referenced) {
        return Error(ErrorCode::ProviderInvalidResponse,
                     m_tracker + " answered that it created the issue, but its answer could not "
                                 "be read",
                     details);
    }
    return Error(ErrorCode::ProviderInvalidResponse,
                 m_tracker + " created the issue, but part of its answer could not be used",
                 details);
}

Error noIssueToAttachTo(const std::string& tracker)
{
    return Error(ErrorCode::ProviderUploadFailed, "The screenshot was not sent",
                 tracker + "'s answer named no issue to attach it to");
}

} // namespace quorvex::tracker_reference
