/*
 * Implements the GitHub tracker on its REST API. Issues are created, edited, and closed by PATCH.
 * Screenshots are committed into the repository and linked from an issue comment, and repository
 * and label names are listed page by page. Every call goes through exchange(), which checks the
 * verb, adds the bearer token and headers, and sends on a QNetworkAccessManager the provider
 * creates on first use. Any transport failure or status of 400 or more becomes an Error with the
 * token redacted. configure() must run before the issue methods, and createIssue and updateIssue
 * leave screenshot and answer problems in members beside their result.
 */
#include "providers/github/GithubProvider.h"

#include "providers/Endpoints.h"
#include "providers/Listing.h"
#include "providers/ProviderFactory.h"
#include "providers/ProviderText.h"
#include "providers/QtHttpClient.h"
#include "providers/TrackerReference.h"
#include "storage/ImageFile.h"
#include "util/FileUtil.h"
#include "util/Utf8.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>

namespace quorvex {

namespace {

using nlohmann::json;

constexpr const char* NotConfigured = "GitHub provider is not configured";
constexpr const char* JsonType = "application/json";
// Counted in bytes, not characters. issueTitle cuts on a character boundary and then adds '...',
// so a title can reach 103 bytes.
constexpr std::size_t TitleLimit = 100;
// Ends with a space because the text from rateLimitWait is appended directly, as in 'try again in
// 5 minutes'.
constexpr const char* RateLimited = "GitHub's rate limit is reached; try again ";

// Constructing the namespace-scope instance below, during static initialisation, registers the
// 'github' factory with ProviderFactory before main runs.
struct GithubProviderRegistrar {
    GithubProviderRegistrar()
    {
        ProviderFactory::registerProvider("github",
                                          [] { return std::make_unique<GithubProvider>(); });
    }
};

GithubProviderRegistrar githubProviderRegistrar;

// Digits only, of any length, with leading zeros allowed. It decides whether an id is a bare issue
// number, which is looser than tracker_reference::isIssueNumber.
bool isNumber(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The JSON writer refuses text that is not valid UTF-8; that must come back as an error, not an
// exception through the caller. The writer's own text is for no user.
Result<std::string> writeJson(const json& value, ErrorCode code, const char* message)
{
    try {
        return value.dump();
    } catch (const json::exception&) {
        return Error(code, message, "nothing was sent");
    }
}

Result<std::string> writeIssueJson(const json& value)
{
    return writeJson(value, ErrorCode::InvalidData, "Issue text is not valid UTF-8");
}

std::string issueTitle(const std::string& description, const char* fallback)
{
    // find gives npos when there is no newline, and substr(0, npos) keeps the whole description. A
    // description that starts with a newline gives an empty title and so the fallback.
    std::string title = description.substr(0, description.find('\n'));
    // For a first line of 150 bytes, the title becomes at most its first 100 bytes, ending on a
    // character boundary, followed by '...'.
    if (title.size() > TitleLimit) {
        // Cut on a character boundary so the title stays valid UTF-8.
        title = utf8::truncate(title, TitleLimit) + "...";
    }
    // GitHub refuses a title that is only white space, as it does an empty one.
    const bool blank = title.find_first_not_of(" \t\r\v\f") == std::string::npos;
    return blank ? fallback : title;
}

std::string issueBody(const IssueRequest& request)
{
    return provider_text::issueBody(request, provider_text::KeyColon::AfterBold);
}

std::string fileNameOf(const std::string& filePath, const char* fallback)
{
    // filename() of a path ending in a separator is empty, which falls back to the given name.
    std::string name = std::filesystem::path(filePath).filename().string();
    return name.empty() ? fallback : name;
}

// One string member of every element of a JSON array of objects, added to the listing as both
// id and text; an element without a non-empty one is skipped. False when the listing is past a
// bound.
Result<bool> addNamesOf(const std::string& answer, const char* member, const char* message,
                        Listing& listing)
{
    try {
        // The caller answers a false result with listing.tooLong(), so an empty optional from
        // parsePage is taken as the listing having passed a bound.
        const std::optional<json> doc = listing.parsePage(answer, 1, {member});
        if (!doc) {
            return false;
        }
        if (!doc->is_array()) {
            return Error(ErrorCode::ProviderInvalidResponse, message, "the answer is not an array");
        }
        // A non-string or empty name is counted with skip() instead of failing the page, while a
        // false addName stops the whole listing at once.
        for (const auto& element : *doc) {
            std::optional<std::string> name = Listing::textOf(element, member);
            if (!name || name->empty()) {
                listing.skip();
            } else if (!listing.addName(std::move(*name))) {
                return false;
            }
        }
        return true;
    } catch (const json::exception& e) {
        return Error(ErrorCode::ProviderInvalidResponse, message,
                     provider_text::trackerMessage(e.what()));
    }
}

// What GitHub said about a refused request: its "message" and the "errors" entries (their own
// message, else the field and code of a validation error); a plain-text answer as it is.
std::string trackerSaid(const QByteArray& body, const QByteArray& contentType)
{
    try {
        // This parse throws on bad input, which sends a non-JSON body on to the plain-text check
        // below.
        const json doc = json::parse(body.begin(), body.end());
        // Valid JSON that is not an object, such as an array or a string, says nothing usable and
        // does not fall through to the plain-text branch.
        if (!doc.is_object()) {
            return {};
        }
        const auto text = [](const json& object, const char* key) {
            const auto it = object.find(key);
            return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        std::string said = text(doc, "message");
        std::string reasons;
        if (const auto errors = doc.find("errors"); errors != doc.end() && errors->is_array()) {
            for (const json& item : *errors) {
                std::string reason;
                if (item.is_string()) {
                    reason = item.get<std::string>();
                } else if (item.is_object()) {
                    reason = text(item, "message");
                    const std::string field = text(item, "field");
                    // A validation entry with no message but a code reads as 'field: code', so
                    // {field: 'title', code: 'missing_field'} gives 'title: missing_field'.
                    // Without a field, the code stands alone.
                    if (reason.empty() && !text(item, "code").empty()) {
                        reason =
                            field.empty() ? text(item, "code") : field + ": " + text(item, "code");
                    }
                }
                if (!reason.empty()) {
                    reasons += (reasons.empty() ? "" : "; ") + reason;
                }
            }
        }
        if (!reasons.empty()) {
            // A message of 'Validation Failed' with that reason gives 'Validation Failed: title:
            // missing_field'.
            said += (said.empty() ? "" : ": ") + reasons;
        }
        return said;
    } catch (const json::exception&) {
        // Not JSON: only a plain-text answer is an explanation; an HTML page is not.
    }
    // The header may carry parameters such as '; charset=utf-8', hence the prefix match after
    // trimming and lowering the case.
    if (contentType.trimmed().toLower().startsWith("text/plain")) {
        return body.toStdString();
    }
    return {};
}

// A time of day the user can act on; the date too when it is not today.
std::string clockTime(qint64 epochSeconds)
{
    // Rounded up: trying at the minute shown must not be early.
    const QDateTime at = QDateTime::fromSecsSinceEpoch((epochSeconds + 59) / 60 * 60);
    // The date check uses the rounded time, so a reset at 23:59:30 rounds to the next day's 00:00
    // and is shown with its date.
    const char* format = at.date() == QDate::currentDate() ? "HH:mm" : "yyyy-MM-dd HH:mm";
    return at.toString(QString::fromLatin1(format)).toStdString();
}

// Longer than any limit GitHub sets: a wait past it is a broken header, and no time is named.
constexpr qint64 longestWait = qint64(24) * 3600;

// A header's whole count of seconds; one too large to count is as far off as can be.
std::optional<qint64> secondsIn(const QByteArray& header)
{
    // Only plain digits count after trimming. '-5', '1.5', or an HTTP date give nothing, so the
    // caller moves on to its next rule.
    const QByteArray text = header.trimmed();
    if (text.isEmpty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    // The text is all digits, so toLongLong fails here only on overflow. That case becomes the
    // largest qint64, which waitFor reports as 'later'.
    return ok ? seconds : std::numeric_limits<qint64>::max();
}

std::string waitFor(qint64 seconds)
{
    if (seconds > longestWait) {
        return "later";
    }
    // From an hour on, a clock time reads better than a count: 7200 seconds gives 'after' the
    // local time two hours from now.
    if (seconds >= 3600) {
        return "after " + clockTime(QDateTime::currentSecsSinceEpoch() + seconds);
    }
    if (seconds < 60) {
        // Both 0 and 1 read 'in 1 second', so the text never says 'in 0 seconds'.
        return seconds <= 1 ? "in 1 second" : "in " + std::to_string(seconds) + " seconds";
    }
    // Rounded up to whole minutes: 60 seconds gives 'in 1 minute', while 61 and 120 both give 'in
    // 2 minutes'.
    const qint64 minutes = (seconds + 59) / 60;
    return minutes == 1 ? "in 1 minute" : "in " + std::to_string(minutes) + " minutes";
}

// When the answer is GitHub's rate limit, when to try again, as GitHub's documentation tells
// clients to read it: retry-after first, then the reset time of a spent limit, else a minute.
std::optional<std::string> rateLimitWait(const HttpResponse& response, const std::string& said)
{
    // Only 403 and 429 can be a rate limit; any other status is reported through the usual
    // headline.
    if (response.status != 403 && response.status != 429) {
        return std::nullopt;
    }
    // A Retry-After in seconds wins. An HTTP-date value is not digits and skips to the next rule.
    if (const auto retryAfter = secondsIn(response.header("Retry-After"))) {
        return waitFor(*retryAfter);
    }
    if (response.header("X-RateLimit-Remaining").trimmed() == "0") {
        const auto reset = secondsIn(response.header("X-RateLimit-Reset"));
        // A missing, malformed, or zero reset time gives the default minute.
        if (!reset || *reset == 0) {
            return "in 1 minute";
        }
        // The reset value is read as epoch seconds, so the wait is its distance from now. Beyond
        // 24 hours it says 'later'; otherwise it gives the reset time on the clock.
        return *reset - QDateTime::currentSecsSinceEpoch() > longestWait
                   ? "later"
                   : "after " + clockTime(*reset);
    }
    // A 429 without those headers, or a 403 whose message mentions a rate limit, is still treated
    // as one. Any other 403 is reported as refused.
    if (response.status == 429 || said.find("rate limit") != std::string::npos) {
        return "in 1 minute";
    }
    return std::nullopt;
}

// The target of the rel="next" entry of a Link header, empty when there is none.
QString nextLink(const QByteArray& header)
{
    // A header looks like '<url>; rel="next", <url>; rel="last"'. The parameters of one entry run
    // from its '>' up to the next '<', or to the end.
    const QString text = QString::fromLatin1(header);
    for (qsizetype at = text.indexOf('<'); at >= 0;) {
        const qsizetype close = text.indexOf('>', at + 1);
        if (close < 0) {
            return {};
        }
        const qsizetype following = text.indexOf('<', close + 1);
        const QString params = text.mid(close + 1, following < 0 ? -1 : following - close - 1);
        for (QString param : params.split(';')) {
            param = param.trimmed();
            // Trailing commas separate entries, so they are chopped off before the parameter is
            // compared.
            while (param.endsWith(',')) {
                param.chop(1);
            }
            if (!param.startsWith(QLatin1String("rel="), Qt::CaseInsensitive)) {
                continue;
            }
            QString value = param.mid(4).trimmed();
            // rel may be quoted and may hold several space-separated types, as in rel="next last".
            // Any of them equal to next, ignoring case, matches.
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
                value = value.mid(1, value.size() - 2);
            }
            if (value.split(' ', Qt::SkipEmptyParts).contains("next", Qt::CaseInsensitive)) {
                // The target is the text between the entry's '<' and '>', which may be relative;
                // listAll resolves it.
                return text.mid(at + 1, close - at - 1);
            }
        }
        at = following;
    }
    return {};
}

} // namespace

GithubProvider::GithubProvider() = default;

GithubProvider::~GithubProvider() = default;

std::string GithubProvider::type() const
{
    return "github";
}

std::string GithubProvider::displayName() const
{
    return "GitHub";
}

std::string GithubProvider::description() const
{
    return "Create issues on GitHub repositories with screenshots";
}

std::vector<std::string> GithubProvider::requiredCredentials() const
{
    return {"access_token", "owner", "repo"};
}

std::vector<std::string> GithubProvider::optionalSettings() const
{
    return {"default_labels"};
}

std::string GithubProvider::credentialPrompt(const std::string& key) const
{
    if (key == "access_token") {
        return "GitHub Access Token";
    }
    if (key == "owner") {
        return "Repository Owner";
    }
    if (key == "repo") {
        return "Repository Name";
    }
    return "Enter " + key;
}

std::string GithubProvider::settingPrompt(const std::string& key) const
{
    return key == "default_labels" ? "Default Labels (comma separated)" : "";
}

Result<bool> GithubProvider::validateCredentials(const ProviderConfig& config)
{
    // Missing or empty keys are reported before any network call is made.
    for (const char* key : {"access_token", "owner", "repo"}) {
        const auto it = config.credentials.find(key);
        if (it == config.credentials.end() || it->second.empty()) {
            return Error(ErrorCode::ProviderNotConfigured, std::string("Missing ") + key);
        }
    }
    // A throwaway provider with the candidate config probes by listing the repository's labels,
    // leaving this provider's settings untouched. Any failure, such as a rejected token or an
    // unknown repository, becomes a validation failure that keeps the probe's details.
    Result<std::vector<std::string>> probe = [&config] {
        GithubProvider temporary;
        temporary.configure(config);
        return temporary.getLabels(config.credentials.at("owner"), config.credentials.at("repo"));
    }();
    if (probe.isError()) {
        return Error(ErrorCode::ProviderValidationFailed,
                     "Failed to validate credentials: " + probe.error().message,
                     probe.error().details);
    }
    return true;
}

void GithubProvider::configure(const ProviderConfig& config)
{
    // A key absent from the config leaves its field as it was, whereas the default labels are
    // cleared and rebuilt on every call.
    const auto copy = [&config](const char* key, std::string& field) {
        if (const auto it = config.credentials.find(key); it != config.credentials.end()) {
            field = it->second;
        }
    };
    copy("access_token", accessToken);
    copy("owner", owner);
    copy("repo", repo);

    defaultLabels.clear();
    if (const auto it = config.settings.find("default_labels"); it != config.settings.end()) {
        std::size_t start = 0;
        const std::string& text = it->second;
        // Splits on commas, keeping each piece as it is, spaces included, and dropping empty
        // pieces. 'bug,,ui' gives 'bug' and 'ui', and an empty text gives none. The loop ends once
        // start passes size().
        while (start <= text.size()) {
            const std::size_t comma = std::min(text.find(',', start), text.size());
            if (comma > start) {
                defaultLabels.push_back(text.substr(start, comma - start));
            }
            start = comma + 1;
        }
    }
    configured = !accessToken.empty() && !owner.empty() && !repo.empty();
}

bool GithubProvider::isConfigured() const
{
    return configured;
}

Result<std::string> GithubProvider::createIssue(const IssueRequest& request)
{
    // Both reports are cleared first, so the caller reads only this call's outcome.
    m_attachmentFailure.reset();
    m_answerProblem.reset();
    if (!configured) {
        return Error(ErrorCode::ProviderNotConfigured, NotConfigured);
    }
    json payload{{"title", issueTitle(request.description, "New Issue from Quorvex")},
                 {"body", issueBody(request)}};
    if (!defaultLabels.empty()) {
        payload["labels"] = defaultLabels;
    }
    const auto body = writeIssueJson(payload);
    if (body.isError()) {
        return body.error();
    }
    // No issue is known to exist if this POST fails, so its error is returned unchanged.
    const auto answer =
        sendRequest("POST", repoUrl(owner, repo) + "/issues", body.value(), JsonType);
    if (answer.isError()) {
        return answer.error();
    }

    tracker_reference::CreateAnswer created("GitHub", answer.value());
    const std::string number = created.number("number", "its issue number");
    const std::string htmlUrl =
        created.text("html_url", tracker_reference::isHttpUrl, "its address", "an http(s) address");
    // The address names the issue best; the number alone names it in the profile's repository.
    const std::string id = htmlUrl.empty() ? number : htmlUrl;
    // A problem is recorded even when an id was found, so the caller can show the issue and the
    // fault together.
    m_answerProblem = created.problem(!id.empty());
    // onCreated hears the id before the screenshot upload, which can take far longer. It is called
    // even with an empty id when neither member was usable.
    if (request.onCreated) {
        request.onCreated(id);
    }

    const std::string& filePath = request.screenshot.filePath;
    if (!filePath.empty()) {
        // The issue exists whatever happens to the screenshot: a failure is reported beside it.
        const auto ref = issueRef(number.empty() ? id : number);
        m_attachmentFailure =
            !ref
                ? tracker_reference::noIssueToAttachTo("GitHub")
                : attachScreenshot(ref->owner, ref->repo,
                                   repoUrl(ref->owner, ref->repo) + "/issues/" +
                                       endpoints::pathSegment(ref->number),
                                   filePath, fileNameOf(filePath, "screenshot.png"), "Screenshot:");
    }
    // The id is returned even when the attachment failed; that failure stays in
    // m_attachmentFailure.
    return id;
}

Result<bool> GithubProvider::updateIssue(const std::string& issueId, const IssueRequest& request)
{
    m_attachmentFailure.reset();
    if (!configured) {
        return Error(ErrorCode::ProviderNotConfigured, NotConfigured);
    }
    // Accepts a bare number, which refers to the profile's repository, or a GitHub web issue
    // address.
    const auto ref = issueRef(issueId);
    if (!ref) {
        return Error(ErrorCode::ProviderValidationFailed, "Unrecognised GitHub issue identifier");
    }
    const json payload{{"title", issueTitle(request.description, "Updated Issue from Quorvex")},
                       {"body", issueBody(request)}};
    const auto body = writeIssueJson(payload);
    if (body.isError()) {
        return body.error();
    }
    const std::string issueUrl =
        repoUrl(ref->owner, ref->repo) + "/issues/" + endpoints::pathSegment(ref->number);
    if (const auto answer = sendRequest("PATCH", issueUrl, body.value(), JsonType);
        answer.isError()) {
        return answer.error();
    }

    const std::string& filePath = request.screenshot.filePath;
    if (!filePath.empty()) {
        m_attachmentFailure =
            attachScreenshot(ref->owner, ref->repo, issueUrl, filePath,
                             fileNameOf(filePath, "screenshot_updated.png"), "Updated Screenshot:");
    }
    return true;
}

Result<bool> GithubProvider::deleteIssue(const std::string& issueId)
{
    if (!configured) {
        return Error(ErrorCode::ProviderNotConfigured, NotConfigured);
    }
    const auto ref = issueRef(issueId);
    if (!ref) {
        return Error(ErrorCode::ProviderValidationFailed, "Unrecognised GitHub issue identifier");
    }
    // The issue is closed, not removed: this PATCH sets its state to closed.
    const auto answer = sendRequest(
        "PATCH", repoUrl(ref->owner, ref->repo) + "/issues/" + endpoints::pathSegment(ref->number),
        R"({"state":"closed"})", JsonType);
    if (answer.isError()) {
        return answer.error();
    }
    return true;
}

ListingResult GithubProvider::getRepositories()
{
    // 100 per page keeps the number of pages low; listAll follows the Link header for the rest.
    return listAll(endpoints::githubApiUrl() + "/user/repos?sort=updated&per_page=100", "full_name",
                   "Failed to parse repos", "GitHub repositories");
}

void GithubProvider::stopRequests()
{
    // The manager is created here if needed, so a stop raised before any request still covers
    // every later request, since they use the same manager.
    if (!manager) {
        manager = new QNetworkAccessManager(this);
    }
    quorvex::stopRequests(*manager);
}

Result<std::vector<std::string>> GithubProvider::getLabels(const std::string& owner,
                                                           const std::string& repo)
{
    auto labels = listAll(repoUrl(owner, repo) + "/labels?per_page=100", "name",
                          "Failed to parse labels", "GitHub labels");
    if (labels.isError()) {
        return std::move(labels).error();
    }
    std::vector<std::string> names;
    // Only the first of each listing pair is kept, because addNamesOf stores the name as both id
    // and text.
    names.reserve(labels.value().size());
    for (auto& entry : labels.value()) {
        names.push_back(std::move(entry.first));
    }
    return names;
}

ListingResult GithubProvider::listAll(std::string url, const char* member, const char* message,
                                      const char* what)
{
    // The API base is the only origin the listing may continue to, because the token travels with
    // every page request.
    const QUrl api(QString::fromStdString(endpoints::githubApiUrl()));
    Listing listing(what);
    std::set<std::string> read;
    // At most Listing::maxPages pages are read. The loop ends early only on the last page, a
    // repeated URL, an error, or a listing bound.
    for (int page = 0; page < Listing::maxPages; ++page) {
        // read holds every URL already requested, and insert's second is false on a repeat, such
        // as a next link pointing back at page 1.
        if (!read.insert(url).second) {
            // A page seen before would be read again and again.
            return Listing::withoutEnd("GitHub", "the next page is one already read");
        }
        const auto answer = exchange("GET", url, "", JsonType);
        if (answer.isError()) {
            return answer.error();
        }
        const auto added = addNamesOf(answer.value().body.toStdString(), member, message, listing);
        if (added.isError()) {
            return added.error();
        }
        if (!added.value()) {
            return listing.tooLong();
        }
        const QString next = nextLink(answer.value().header("Link"));
        if (next.isEmpty()) {
            return std::move(listing).take();
        }
        // A relative next link is resolved against the URL of the page just read.
        const QUrl target = QUrl(QString::fromStdString(url)).resolved(QUrl(next));
        if (!target.isValid() || !sameOrigin(target, api)) {
            // The Authorization header goes only to the API host it was given for.
            return Error(
                ErrorCode::ProviderInvalidResponse, "GitHub's listing continues on another host",
                "not followed to " + target
                                         .toString(QUrl::RemoveUserInfo | QUrl::RemovePath |
                                                   QUrl::RemoveQuery | QUrl::RemoveFragment)
                                         .toStdString());
        }
        // FullyEncoded keeps the percent-encoding, so the next request goes out exactly as
        // resolved.
        url = target.toString(QUrl::FullyEncoded).toStdString();
    }
    // Stopping with what was read would pass a part for the whole.
    return Listing::withoutEnd("GitHub",
                               "more than " + std::to_string(Listing::maxPages) + " pages");
}

std::optional<Error>
GithubProvider::attachScreenshot(const std::string& owner, const std::string& repo,
                                 const std::string& issueUrl, const std::string& filePath,
                                 const std::string& fileName, const char* heading)
{
    // The image is committed before the comment is posted, so no comment is posted without an
    // image to link to.
    const auto link = uploadTo(owner, repo, filePath, fileName);
    if (link.isError()) {
        // Nothing was committed, so there is nothing to link to.
        return link.error();
    }
    // The comment embeds the file's raw link with Markdown image syntax under the given heading.
    const json comment{{"body", std::string(heading) + "\n\n![Screenshot](" + link.value() + ")"}};
    const auto text = writeIssueJson(comment);
    if (text.isError()) {
        return text.error();
    }
    if (auto posted = sendRequest("POST", issueUrl + "/comments", text.value(), JsonType);
        posted.isError()) {
        Error error = std::move(posted).error();
        // Prefixed so the user knows the file is in the repository even though no comment points
        // to it.
        error.message =
            "The screenshot was committed but its link could not be posted: " + error.message;
        return error;
    }
    return std::nullopt;
}

Result<std::string> GithubProvider::uploadScreenshot(const std::string& filePath,
                                                     const std::string& fileName)
{
    return uploadTo(owner, repo, filePath, fileName);
}

Result<std::string> GithubProvider::uploadTo(const std::string& owner, const std::string& repo,
                                             const std::string& filePath,
                                             const std::string& fileName)
{
    const file_util::FileRead file = image_file::readBytes(file_util::utf8ToPath(filePath));
    if (file.status != file_util::FileRead::Status::Ok) {
        return Error(ErrorCode::ProviderUploadFailed, "Failed to read local screenshot file");
    }
    // The contents API takes the file as base64 text inside the JSON body.
    const std::string content =
        QByteArray::fromRawData(file.content.data(), static_cast<qsizetype>(file.content.size()))
            .toBase64()
            .toStdString();
    // A path that is taken already (a redo of the same file, two screenshots named in the same
    // second) is refused without the sha of what is there. Replacing it would change the image
    // an earlier issue shows, so the screenshot goes under the next free name instead.
    constexpr int NameTries = 10;
    const std::filesystem::path name(fileName);
    Result<std::string> answer = Error(ErrorCode::ProviderUploadFailed, "No free file name");
    // Names are tried as 'shot.png', then 'shot-2.png', up to 'shot-10.png'. stem and extension
    // split at the last dot.
    for (int attempt = 1; attempt <= NameTries; ++attempt) {
        const std::string tried =
            attempt == 1
                ? fileName
                : name.stem().string() + "-" + std::to_string(attempt) + name.extension().string();
        const json payload{{"message", "Upload screenshot " + tried + " via Quorvex"},
                           {"content", content}};
        const auto body = writeJson(payload, ErrorCode::ProviderUploadFailed,
                                    "Screenshot file name is not valid UTF-8");
        if (body.isError()) {
            return body.error();
        }
        // The folders stay path separators; only the file name is one segment.
        const std::string url =
            repoUrl(owner, repo) + "/contents/quorvex/screenshots/" + endpoints::pathSegment(tried);
        answer = sendRequest("PUT", url, body.value(), JsonType);
        // A taken path is recognised by 422 in the headline, which requestError puts there as the
        // status number, and by "sha" in GitHub's reason. Success or any other failure ends the
        // loop.
        const bool taken = answer.isError() &&
                           answer.error().message.find("422") != std::string::npos &&
                           answer.error().details.find("\"sha\"") != std::string::npos;
        if (!taken) {
            break;
        }
    }
    // After ten taken names, the last 422 error is what is returned.
    if (answer.isError()) {
        return answer.error();
    }
    constexpr const char* unreadUpload =
        "Invalid response from GitHub: the answer to the screenshot's upload could not be read";
    // Parsed without exceptions; a failure gives a discarded value, which is reported as not JSON.
    const json doc = json::parse(utf8::valid(answer.value()), nullptr, false);
    const auto uploaded = doc.is_object() ? doc.find("content") : doc.end();
    if (!doc.is_object() || uploaded == doc.end() || !uploaded->is_object() ||
        !uploaded->contains("html_url") || !uploaded->at("html_url").is_string()) {
        return Error(ErrorCode::ProviderInvalidResponse, unreadUpload,
                     doc.is_discarded() ? "the answer is not JSON"
                                        : "it names no file page (content.html_url)");
    }
    const auto& page = uploaded->at("html_url").get_ref<const std::string&>();
    // Not download_url: in a private repository it carries a read token that expires within
    // days, which would break the image and leave the token in the issue. The file's page with
    // raw=true sends every reader who may see the repository on to the file, as it stands.
    if (page.rfind("https://", 0) != 0 || page.find_first_of("?#") != std::string::npos ||
        !tracker_reference::isHttpUrl(page)) {
        return Error(ErrorCode::ProviderInvalidResponse, unreadUpload,
                     "its file page (content.html_url) is not a plain https address");
    }
    return page + "?raw=true";
}

Result<std::string> GithubProvider::sendRequest(const std::string& method, const std::string& url,
                                                const std::string& body,
                                                const std::string& contentType)
{
    auto answer = exchange(method, url, body, contentType);
    if (answer.isError()) {
        return std::move(answer).error();
    }
    // Only the body is kept; callers that need the headers, as listAll does, call exchange()
    // instead.
    return answer.value().body.toStdString();
}

Result<HttpResponse> GithubProvider::exchange(const std::string& method, const std::string& url,
                                              const std::string& body,
                                              const std::string& contentType)
{
    // Any other verb, DELETE included, fails before a request is built.
    if (method != "GET" && method != "POST" && method != "PUT" && method != "PATCH") {
        return Error(ErrorCode::ProviderRequestFailed, "Unsupported method: " + method);
    }
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    // The token goes on every request; sendHttpRequest carries it across same-origin redirects
    // only.
    request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(accessToken));
    request.setRawHeader("Accept", "application/vnd.github.v3+json");
    request.setRawHeader("User-Agent", "Quorvex");
    // An empty body, as with every GET here, is sent without a Content-Type.
    if (!body.empty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromStdString(contentType));
    }
    if (!manager) {
        // Parented to the provider, so Qt deletes it together with the provider.
        manager = new QNetworkAccessManager(this);
    }
    HttpResponse response =
        sendHttpRequest(*manager, request, QByteArray::fromStdString(method),
                        method == "GET" ? QByteArray() : QByteArray::fromStdString(body));
    if (response.error != QNetworkReply::NoError || response.status >= 400) {
        return requestError(response);
    }
    return response;
}

Error GithubProvider::requestError(const HttpResponse& response) const
{
    // The status number is in the headline either way, as in 'Request failed: 422' or 'HTTP Error
    // 422', and uploadTo searches for it there.
    const std::string failed =
        (response.error != QNetworkReply::NoError ? "Request failed: " : "HTTP Error ") +
        std::to_string(response.status);
    // A transport failure carries a cause and no usable body; only the cause is reported, with the
    // token removed.
    if (response.failedInTransport()) {
        return Error(ErrorCode::ProviderRequestFailed, failed,
                     withoutToken(response.cause.toStdString()));
    }
    // Redacted before it is cut, so no piece of the token survives the cut.
    std::string said = provider_text::trackerMessage(
        withoutToken(trackerSaid(response.body, response.header("Content-Type"))));
    // A rate limit replaces the headline with when to retry, keeping GitHub's own words as the
    // details.
    if (const auto wait = rateLimitWait(response, said)) {
        return Error(ErrorCode::ProviderRequestFailed, RateLimited + *wait, said);
    }
    if (said.empty()) {
        // GitHub gave no reason: Qt's words for the status are better than none. They quote
        // the server's reason phrase, which is as untrusted as its body.
        said = provider_text::trackerMessage(withoutToken(response.errorText.toStdString()));
    }
    return Error(ErrorCode::ProviderRequestFailed, failed, said);
}

std::optional<GithubProvider::IssueRef> GithubProvider::issueRef(const std::string& issueId) const
{
    // A bare number refers to the profile's configured owner and repository.
    if (isNumber(issueId)) {
        return IssueRef{owner, repo, issueId};
    }
    // Otherwise only an issue page of the GitHub web host: its own owner and repository win over
    // the profile's, so a profile repointed since the filing cannot touch an unrelated issue.
    const QUrl url(QString::fromStdString(issueId), QUrl::StrictMode);
    const QUrl web(QString::fromStdString(endpoints::githubWebUrl()));
    // Ports are compared with the scheme's default filled in, so an address with no port matches
    // one that states 443.
    const auto portOf = [](const QUrl& u) { return u.port(u.scheme() == "http" ? 80 : 443); };
    if (!url.isValid() || url.scheme() != web.scheme() || url.host() != web.host() ||
        portOf(url) != portOf(web) || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment()) {
        return std::nullopt;
    }
    // Trailing slashes are dropped from the web base path, so a base ending in '/' and one without
    // it compare alike.
    QString prefix = web.path(QUrl::FullyEncoded);
    while (prefix.endsWith('/')) {
        prefix.chop(1);
    }
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.startsWith(prefix + '/')) {
        return std::nullopt;
    }
    // After the prefix, the path must be exactly owner/repo/issues/number: '/o/r/issues/7' gives
    // four parts, while a trailing slash gives five and fails.
    const QStringList parts = path.mid(prefix.size() + 1).split('/');
    if (parts.size() != 4 || parts[2] != "issues") {
        return std::nullopt;
    }
    // Decoded only after the split, so an encoded '/' stays inside its part and cannot add a
    // segment.
    const auto decoded = [](const QString& part) {
        return QUrl::fromPercentEncoding(part.toUtf8()).toStdString();
    };
    IssueRef ref{decoded(parts[0]), decoded(parts[1]), decoded(parts[3])};
    for (const std::string* name : {&ref.owner, &ref.repo}) {
        // Empty, '.', or '..' names are refused, because repoUrl puts them into a path where they
        // would read as a dot segment.
        if (name->empty() || *name == "." || *name == "..") {
            return std::nullopt;
        }
    }
    if (!isNumber(ref.number)) {
        return std::nullopt;
    }
    return ref;
}

std::string GithubProvider::repoUrl(const std::string& owner, const std::string& repo) const
{
    // Owner and repository each go in as one path segment, so a '/' inside either cannot lead to
    // another API path.
    return endpoints::githubApiUrl() + "/repos/" + endpoints::pathSegment(owner) + "/" +
           endpoints::pathSegment(repo);
}

std::string GithubProvider::withoutToken(std::string text) const
{
    // Removes the access token from text that can quote the request, such as GitHub's answer, Qt's
    // error text, or a transport cause.
    return provider_text::redact(std::move(text), {accessToken});
}

} // namespace quorvex
