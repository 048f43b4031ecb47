/*
 * Files reports as issues in one Jira Cloud project through REST API v3, reached via the Atlassian
 * gateway, and lists the sites, projects and issue types a setup dialog offers. createIssue turns
 * the report into a one-line summary and an ADF description, posts it, reads the new issue's key
 * from the answer, then uploads the screenshot as a multipart attachment. Every request goes
 * through sendRequest, which first adopts the token pair stored for the profile and, on a 401,
 * renews the access token once and resends. The token fields are shared state: configure sets
 * them, while adoptStoredPair and refreshAccessToken may replace them before any request.
 */
#include "providers/jira/JiraProvider.h"

#include "config/ConfigManager.h"
#include "providers/Endpoints.h"
#include "providers/Listing.h"
#include "providers/ProviderFactory.h"
#include "providers/ProvidersLog.h"
#include "providers/ProviderText.h"
#include "providers/QtHttpClient.h"
#include "providers/RenewalGate.h"
#include "providers/TrackerReference.h"
#include "storage/ImageFile.h"
#include "util/FileUtil.h"
#include "util/Utf8.h"

#include <nlohmann/json.hpp>

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace quorvex {

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Cap in bytes for the summary, applied after its first line is trimmed; a longer line is cut with
// utf8::truncate.
constexpr std::size_t kSummaryMaxBytes = 200;
// Projects asked for per page; the next page's startAt is the count of projects collected so far.
constexpr int kProjectPageSize = 50;
// Summary used when the description's first line is blank after trimming and cutting.
const char* const kDefaultSummary = "New Issue from Quorvex";
const char* const kJsonContentType = "application/json";

// The diagnostics go straight to the error stream, not through the message handler.
void writeErrorLine(const std::string& text)
{
    const std::string line = text + '\n';
    // Line and newline go out in one write, and the flush keeps nothing waiting in the buffer.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Whether an attachment upload's answer is what Jira documents: the array of the attachments it
// made, each with its id.
bool listsAttachment(const QByteArray& body)
{
    // The non-throwing parse turns unreadable input into a discarded value, which is no array, so
    // the answer is refused.
    const json answer = json::parse(utf8::valid(body.toStdString()), nullptr, false);
    // Holds if at least one element has a non-empty string "id"; an empty array gives false.
    return answer.is_array() && std::any_of(answer.begin(), answer.end(), [](const json& item) {
               const auto id = item.find("id");
               return id != item.end() && id->is_string() &&
                      !id->get_ref<const std::string&>().empty();
           });
}

ordered_json textNode(const std::string& text)
{
    // A plain ADF text node; strongTextNode adds the bold mark to one of these.
    return ordered_json{{"type", "text"}, {"text", text}};
}

ordered_json strongTextNode(const std::string& text)
{
    ordered_json node = textNode(text);
    node["marks"] = ordered_json::array({ordered_json{{"type", "strong"}}});
    return node;
}

// What Jira says in an error answer: its "errorMessages" and the field "errors" (the gateway's
// "message", the token endpoint's "error_description"); the body itself when it says nothing
// in those terms.
std::string jiraSays(const QByteArray& body)
{
    // Non-throwing parse: a body that is not JSON, or not an object, is returned as it stands.
    const json answer = json::parse(body.toStdString(), nullptr, false);
    if (!answer.is_object()) {
        return body.toStdString();
    }
    std::vector<std::string> parts;
    // Example: {"errorMessages":["A"],"errors":{"summary":"B"}} gives "A; summary: B"; members of
    // other types are skipped.
    if (const auto it = answer.find("errorMessages"); it != answer.end() && it->is_array()) {
        for (const auto& message : *it) {
            if (message.is_string()) {
                parts.push_back(message.get<std::string>());
            }
        }
    }
    if (const auto it = answer.find("errors"); it != answer.end() && it->is_object()) {
        for (const auto& [field, message] : it->items()) {
            if (message.is_string()) {
                parts.push_back(field + ": " + message.get<std::string>());
            }
        }
    }
    // Both members are read when present, "message" first.
    for (const char* member : {"message", "error_description"}) {
        if (const auto it = answer.find(member); it != answer.end() && it->is_string()) {
            parts.push_back(it->get<std::string>());
        }
    }
    // An object that names none of these members, such as {}, falls back to the raw body, so the
    // user still sees something.
    if (parts.empty()) {
        return body.toStdString();
    }
    // Parts are joined with "; " in the order they were collected.
    std::string text = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        text += "; " + parts[i];
    }
    return text;
}

// The description's lines as ADF inline nodes: a text node holds no line break, so each break
// (LF, CR LF or CR) is a hardBreak node, and an empty line is no text node at all.
ordered_json descriptionLines(const std::string& description)
{
    // Example: "a\r\n\r\nb" gives [text a, hardBreak, hardBreak, text b]; a trailing break leaves
    // a final hardBreak and no empty text; an empty description gives [].
    ordered_json nodes = ordered_json::array();
    std::size_t start = 0;
    while (true) {
        const std::size_t end = description.find_first_of("\r\n", start);
        // When end is npos, substr clamps the length and takes the rest of the string.
        const std::string line = description.substr(start, end - start);
        if (!line.empty()) {
            nodes.push_back(textNode(line));
        }
        if (end == std::string::npos) {
            break;
        }
        nodes.push_back(ordered_json{{"type", "hardBreak"}});
        // CR LF counts as one break; a lone CR or LF, and LF CR, count one each.
        start = end + (description.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return nodes;
}

ordered_json paragraph(ordered_json content)
{
    // Wraps inline nodes in an ADF paragraph block.
    return ordered_json{{"type", "paragraph"}, {"content", std::move(content)}};
}

} // namespace

JiraProvider::JiraProvider() = default;

JiraProvider::~JiraProvider() = default;

std::string JiraProvider::type() const
{
    return "jira";
}

std::string JiraProvider::displayName() const
{
    return "Jira";
}

std::string JiraProvider::description() const
{
    return "Create issues on Jira Cloud projects with screenshots";
}

std::vector<std::string> JiraProvider::requiredCredentials() const
{
    // The renewal keys refresh_token, client_id and client_secret are read by configure without
    // being required; without them refreshAccessToken returns false and a 401 is final.
    return {"access_token", "cloud_id", "project_id", "issue_type_id"};
}

std::vector<std::string> JiraProvider::optionalSettings() const
{
    return {};
}

std::string JiraProvider::credentialPrompt(const std::string& key) const
{
    if (key == "access_token") {
        return "Jira OAuth Access Token";
    }
    // Every key but the token gets the generic prompt.
    return "Enter " + key + ":";
}

std::string JiraProvider::settingPrompt(const std::string& key) const
{
    return "Enter " + key + ":";
}

Result<bool> JiraProvider::validateCredentials(const ProviderConfig& config)
{
    // Only the token is checked here; the site, project and issue type ids are checked when an
    // issue is created.
    const auto token = config.credentials.find("access_token");
    if (token == config.credentials.end() || token->second.empty()) {
        return Error(ErrorCode::ProviderNotConfigured, "Missing required credential: access_token");
    }
    // A provider of its own, so that this one's fields and network objects stay as they are.
    JiraProvider probe;
    // The probe has no profile name and no refresh token, so it adopts nothing stored and cannot
    // renew: a refused token fails at once.
    probe.configure(ProviderConfig{"jira", {{"access_token", token->second}}, {}, {}});
    // Any readable listing of accessible sites counts as valid credentials.
    const ListingResult sites = probe.getAccessibleResources();
    if (sites.isError()) {
        // What Jira said is the part the user can act on.
        return Error(ErrorCode::ProviderValidationFailed, "Failed to validate Jira credentials",
                     sites.error().withDetails());
    }
    return true;
}

void JiraProvider::configure(const ProviderConfig& config)
{
    // A key missing from the config leaves its field as it was, so configure can be called again
    // with only some keys; a present but empty value does overwrite.
    const auto assign = [&config](const char* key, std::string& field) {
        if (const auto it = config.credentials.find(key); it != config.credentials.end()) {
            field = it->second;
        }
    };
    assign("access_token", accessToken);
    assign("refresh_token", refreshToken);
    assign("client_id", clientId);
    assign("client_secret", clientSecret);
    assign("cloud_id", cloudId);
    assign("project_id", projectId);
    assign("issue_type_id", issueTypeId);
    // An empty profile name keeps the one set earlier.
    if (!config.profileName.empty()) {
        profileName = config.profileName;
    }
    // Only the access token decides this; an instance can be configured and still refuse
    // createIssue for missing ids.
    configured = !accessToken.empty();
}

bool JiraProvider::isConfigured() const
{
    return configured;
}

Result<std::string> JiraProvider::createIssue(const IssueRequest& request)
{
    // Both are cleared so that a failure from an earlier call is never reported for this one.
    m_attachmentFailure.reset();
    m_answerProblem.reset();
    // The project and issue type ids go into the body and the cloud id into the address; without
    // any of them nothing is sent.
    if (cloudId.empty() || projectId.empty() || issueTypeId.empty()) {
        return Error(ErrorCode::ProviderNotConfigured, "Jira provider incompletely configured");
    }

    std::string body;
    try {
        ordered_json fields = ordered_json::object();
        fields["project"] = ordered_json{{"id", projectId}};
        fields["issuetype"] = ordered_json{{"id", issueTypeId}};
        fields["summary"] = buildSummary(request.description);
        fields["description"] = buildDescription(request);
        body = ordered_json{{"fields", std::move(fields)}}.dump();
    } catch (const json::exception&) {
        // The writer refuses text that is not UTF-8; nothing has been sent.
        return Error(ErrorCode::InvalidData, "Issue text is not valid UTF-8", "nothing was sent");
    }

    // sendRequest renews the token and resends once on a 401, so a stale token still creates the
    // issue.
    auto answer = sendRequest("POST", restBase(cloudId) + "/issue", body, kJsonContentType);
    if (answer.isError()) {
        return std::move(answer).error();
    }

    // The key is looked for in order: a "key" shaped PROJECT-NUMBER, then a numeric "id", then the
    // last path segment of "self".
    tracker_reference::CreateAnswer created("Jira", answer.value());
    std::string key =
        created.text("key", tracker_reference::isJiraKey, "its issue key", "PROJECT-NUMBER");
    if (key.empty()) {
        // Jira takes the issue's id wherever it takes its key.
        key = created.number("id", "its issue id");
    }
    if (key.empty()) {
        // The issue's REST address ends in its id.
        const std::string self =
            created.text("self", tracker_reference::isHttpUrl, "its address", "an http(s) address");
        // Example: self ".../rest/api/3/issue/10042" gives "10042"; with no slash, npos + 1 wraps
        // to 0 and the whole text is taken.
        const std::string last = self.substr(self.find_last_of('/') + 1);
        if (tracker_reference::isIssueNumber(last) || tracker_reference::isJiraKey(last)) {
            key = last;
        }
    }
    // The issue was created either way; the answer's irregularities are kept for the caller, and
    // the key returned may be empty.
    m_answerProblem = created.problem(!key.empty());
    if (request.onCreated) {
        // Called even when no key was found, with the empty string.
        request.onCreated(key);
    }

    if (!request.screenshot.filePath.empty()) {
        // Without a key there is nothing to attach to, so the failure is recorded without any
        // upload.
        const auto upload = key.empty()
                                ? Result<std::string>(tracker_reference::noIssueToAttachTo("Jira"))
                                : uploadAttachment(key, request.screenshot);
        if (upload.isError()) {
            // The issue exists; the caller tells the user what is missing.
            writeErrorLine("Warning: Failed to upload screenshot to Jira: " +
                           upload.error().message);
            m_attachmentFailure = upload.error();
        }
    }
    // Returned even when the screenshot failed; that failure is left in m_attachmentFailure.
    return key;
}

Result<bool> JiraProvider::updateIssue(const std::string& /*issueId*/,
                                       const IssueRequest& /*request*/)
{
    return Error(ErrorCode::NotImplemented, "Update not implemented for Jira yet");
}

Result<bool> JiraProvider::deleteIssue(const std::string& /*issueId*/)
{
    return Error(ErrorCode::NotImplemented, "Delete not implemented for Jira yet");
}

ListingResult JiraProvider::getAccessibleResources()
{
    // The sites the token may reach, read from the gateway rather than from one site.
    auto answer =
        sendRequest("GET", endpoints::atlassianApiUrl() + "/oauth/token/accessible-resources", {},
                    kJsonContentType);
    if (answer.isError()) {
        return std::move(answer).error();
    }
    return listingOf(answer.value(), "Failed to parse sites", "Jira sites");
}

ListingResult JiraProvider::getProjects(const std::string& site)
{
    // Pages are read until Jira says isLast, with guards against answers that would loop or stop
    // short; an answer without "isLast" counts as the last page.
    Listing projects("Jira projects");
    std::size_t startAt = 0;
    for (int page = 0; page < Listing::maxPages; ++page) {
        auto answer =
            sendRequest("GET",
                        restBase(site) + "/project/search?startAt=" + std::to_string(startAt) +
                            "&maxResults=" + std::to_string(kProjectPageSize),
                        {}, kJsonContentType);
        if (answer.isError()) {
            return std::move(answer).error();
        }
        // Count before this page, used below to catch a page that added nothing.
        const std::size_t before = projects.size();
        bool last = true;
        try {
            const std::optional<json> value = projects.parsePage(answer.value(), 2, {"id", "name"});
            if (!value) {
                return projects.tooLong();
            }
            const auto& members = value->get_ref<const json::object_t&>();
            if (const auto values = members.find("values"); values != members.end()) {
                const std::string* first = values->second.is_array() && !values->second.empty()
                                               ? Listing::idOf(values->second.front())
                                               : nullptr;
                // A page whose first id is already held means Jira ignored startAt; reading on
                // would repeat entries.
                if (first != nullptr && projects.contains(*first)) {
                    return Listing::withoutEnd("Jira", "a page repeats one already read");
                }
                if (!projects.addIdNamePairs(values->second)) {
                    return projects.tooLong();
                }
            }
            if (const auto isLast = members.find("isLast"); isLast != members.end()) {
                // A non-boolean "isLast" throws here and is reported as an unreadable answer.
                last = isLast->second.get<bool>();
            }
        } catch (const json::exception& e) {
            return Error(ErrorCode::ProviderInvalidResponse, "Failed to parse projects",
                         provider_text::trackerMessage(redact(e.what())));
        }
        if (last) {
            return std::move(projects).take();
        }
        // Asked for again, a page that added nothing would answer the same; stopping would pass
        // a part for the whole.
        if (projects.size() == before) {
            return Listing::withoutEnd("Jira", "a page that is not the last is empty");
        }
        // Example: two pages of 50 give startAt 100 for the third request.
        startAt = projects.size();
    }
    // Stops after Listing::maxPages pages rather than returning part of the list as if it were
    // whole.
    return Listing::withoutEnd("Jira", "more than " + std::to_string(Listing::maxPages) + " pages");
}

ListingResult JiraProvider::getIssueTypes(const std::string& site, const std::string& project)
{
    // First asks for the project with its issue types expanded; only if that answer has no
    // "issueTypes" member is the second endpoint tried.
    auto answer = sendRequest("GET",
                              restBase(site) + "/project/" + endpoints::pathSegment(project) +
                                  "?expand=issueTypes",
                              {}, kJsonContentType);
    if (answer.isError()) {
        return std::move(answer).error();
    }
    // The raw answer is logged with the tokens and client secret removed and the text cleaned.
    writeErrorLine(utf8::cleaned(redact("[DEBUG] Jira Issue Types Response: " + answer.value())));

    try {
        Listing types("Jira issue types");
        const std::optional<json> projectAnswer =
            types.parsePage(answer.value(), 2, {"id", "name"});
        if (!projectAnswer) {
            return types.tooLong();
        }
        if (projectAnswer->is_object() && projectAnswer->contains("issueTypes")) {
            if (!types.addIdNamePairs(projectAnswer->at("issueTypes"))) {
                return types.tooLong();
            }
            return std::move(types).take();
        }
    } catch (const json::exception& e) {
        return Error(ErrorCode::ProviderInvalidResponse, "Failed to parse issue types",
                     provider_text::trackerMessage(redact(e.what())));
    }

    // The fallback passes the project as its projectId query value.
    auto fallback = sendRequest(
        "GET", restBase(site) + "/issuetype/project?projectId=" + endpoints::pathSegment(project),
        {}, kJsonContentType);
    if (fallback.isError()) {
        writeErrorLine("[DEBUG] Fallback failed: " + fallback.error().message + " - " +
                       fallback.error().details);
        return Error(ErrorCode::ProviderInvalidResponse,
                     "Response missing 'issueTypes' field and fallback failed");
    }
    writeErrorLine(
        utf8::cleaned(redact("[DEBUG] Fallback Issue Types Response: " + fallback.value())));
    // The fallback's answer is taken as a plain array of id and name pairs.
    return listingOf(fallback.value(), "Failed to parse issue types", "Jira issue types");
}

void JiraProvider::stopRequests()
{
    // Creates the network manager if there is none yet, so the stop reaches every later request
    // too.
    quorvex::stopRequests(*networkManager());
}

ListingResult JiraProvider::listingOf(const std::string& answer, const char* failure,
                                      const char* what) const
{
    // JSON errors become ProviderInvalidResponse, with the parser's text redacted and passed
    // through trackerMessage.
    try {
        return Listing::ofIdNamePairs(answer, what);
    } catch (const json::exception& e) {
        return Error(ErrorCode::ProviderInvalidResponse, failure,
                     provider_text::trackerMessage(redact(e.what())));
    }
}

std::string JiraProvider::buildSummary(const std::string& description)
{
    // Jira refuses a summary that holds a line break or is blank.
    const std::string firstLine = description.substr(0, description.find_first_of("\r\n"));
    QString summary = QString::fromUtf8(firstLine).trimmed();
    // Cutting may leave white space at the new end.
    summary = QString::fromUtf8(utf8::truncate(summary.toStdString(), kSummaryMaxBytes)).trimmed();
    if (summary.isEmpty()) {
        return kDefaultSummary;
    }
    return summary.toStdString();
}

nlohmann::ordered_json JiraProvider::buildDescription(const IssueRequest& request)
{
    // Document order: the description paragraph if any, a rule, the bold "System Information:"
    // heading, then a bullet list of metadata.
    ordered_json content = ordered_json::array();
    if (!request.description.empty()) {
        content.push_back(paragraph(descriptionLines(request.description)));
    }
    content.push_back(ordered_json{{"type", "rule"}});
    content.push_back(paragraph(ordered_json::array({strongTextNode("System Information:")})));

    ordered_json items = ordered_json::array();
    // Entries with empty values are left out; the list follows toMap's order.
    for (const auto& [key, value] : request.metadata.toMap()) {
        if (value.empty()) {
            continue;
        }
        // Window titles and process names are other programs' text: one plain text node each.
        items.push_back(ordered_json{
            {"type", "listItem"},
            {"content",
             ordered_json::array({paragraph(ordered_json::array(
                 {strongTextNode(key + ": "), textNode(provider_text::singleLine(value))}))})}});
    }
    // ADF refuses a list without items.
    if (!items.empty()) {
        content.push_back(ordered_json{{"type", "bulletList"}, {"content", std::move(items)}});
    }

    // Version 1 is the ADF document version.
    return ordered_json{{"version", 1}, {"type", "doc"}, {"content", std::move(content)}};
}

Result<std::string> JiraProvider::sendRequest(const std::string& method, const std::string& url,
                                              const std::string& body,
                                              const std::string& contentType)
{
    // Any other method, PATCH included, is refused before anything is sent.
    if (method != "GET" && method != "POST" && method != "PUT" && method != "DELETE") {
        return Error(ErrorCode::ProviderRequestFailed, "Unsupported HTTP method");
    }
    // A pair renewed and stored by another instance of the same profile is taken up before
    // sending.
    adoptStoredPair();
    // The token actually sent; renewAccessToken compares against it to tell whether someone else
    // has already replaced it.
    const std::string used = accessToken;
    HttpResponse response = sendOnce(method, url, body, contentType);
    // Renewal is tried only once: a second 401 falls through to the error below.
    if (response.status == 401) {
        // Access tokens last an hour; a failed renewal reports the original answer.
        const Error original =
            redact(Error(ErrorCode::ProviderRequestFailed, "Jira API error: " + replyText(response),
                         failureDetails(response)));
        if (!renewAccessToken(used)) {
            return original;
        }
        response = sendOnce(method, url, body, contentType);
    }
    // Covers both transport failures and HTTP error statuses.
    if (response.error != QNetworkReply::NoError) {
        return redact(Error(ErrorCode::ProviderRequestFailed,
                            "Jira API error: " + replyText(response), failureDetails(response)));
    }
    return response.body.toStdString();
}

HttpResponse JiraProvider::sendOnce(const std::string& method, const std::string& url,
                                    const std::string& body, const std::string& contentType)
{
    QNetworkRequest request{QUrl(QString::fromUtf8(url))};
    // Uses whatever token adoptStoredPair or a renewal last set.
    request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(accessToken));
    request.setRawHeader("Content-Type", QByteArray::fromStdString(contentType));
    request.setRawHeader("Accept", "application/json");

    // Only POST and PUT carry the body; GET and DELETE send an empty one.
    const bool withBody = method == "POST" || method == "PUT";
    return sendHttpRequest(*networkManager(), request, QByteArray::fromStdString(method),
                           withBody ? QByteArray::fromStdString(body) : QByteArray());
}

void JiraProvider::adoptStoredPair()
{
    // Without a profile there is no stored pair to compare, and the pair in hand stays.
    if (profileName.empty()) {
        return;
    }
    const auto config = ConfigManager::instance().getConfig();
    if (!config) {
        return;
    }
    const auto profile = config.value().profiles.find(profileName);
    // A profile that is missing or belongs to another provider type is ignored.
    if (profile == config.value().profiles.end() || profile->second.providerType != type()) {
        return;
    }
    const StringMap& stored = profile->second.credentials;
    const auto access = stored.find("access_token");
    // A credential that did not decrypt loads empty: the pair in hand is the better one then.
    if (access == stored.end() || access->second.empty()) {
        return;
    }
    accessToken = access->second;
    // The refresh token is replaced only when the profile stores one; otherwise the one in hand
    // stays.
    if (const auto refresh = stored.find("refresh_token"); refresh != stored.end()) {
        refreshToken = refresh->second;
    }
}

bool JiraProvider::renewAccessToken(const std::string& refusedToken)
{
    // Without a profile there is no gate or stored pair: a plain refresh decides.
    if (profileName.empty()) {
        return refreshAccessToken();
    }
    // The gate is held until this method returns.
    const RenewalGate gate(profileName);
    // A renewal this one waited for has stored its pair: that pair is the one to use, and the
    // refresh token in hand is spent.
    adoptStoredPair();
    // Example: token A was refused; after the wait the profile stores B, so B is used without
    // another renewal.
    if (accessToken != refusedToken) {
        return true;
    }
    if (refreshAccessToken()) {
        return true;
    }
    // Refused: the refresh token may have been rotated by someone this gate does not hold back
    // (a profile that shares the pair, another process), who stored the result; the file is
    // read again for the latter.
    (void)ConfigManager::instance().loadConfig();
    adoptStoredPair();
    // True only when the reread file brought a token other than the refused one.
    return accessToken != refusedToken;
}

bool JiraProvider::refreshAccessToken()
{
    // The refresh grant needs all three; a missing one means no renewal is tried.
    if (refreshToken.empty() || clientId.empty() || clientSecret.empty()) {
        return false;
    }
    // The OAuth refresh_token grant, sent as JSON to the Atlassian auth host.
    const json body{{"client_id", clientId},
                    {"client_secret", clientSecret},
                    {"grant_type", "refresh_token"},
                    {"refresh_token", refreshToken}};
    QNetworkRequest request{
        QUrl(QString::fromStdString(endpoints::atlassianAuthUrl()) + "/oauth/token")};
    request.setRawHeader("Content-Type", kJsonContentType);
    request.setRawHeader("Accept", "application/json");
    const HttpResponse response =
        sendHttpRequest(*networkManager(), request, "POST", QByteArray::fromStdString(body.dump()));
    if (response.error != QNetworkReply::NoError) {
        // Only the status is logged, never the body.
        qCWarning(lcProviders, "Failed to renew the Jira access token: HTTP %d", response.status);
        return false;
    }
    std::string newAccess;
    // If the answer has no new refresh token, the current one is kept.
    std::string newRefresh = refreshToken;
    try {
        const json answer = json::parse(response.body.toStdString());
        // A missing or non-string access_token throws and is caught below as an unreadable answer.
        newAccess = answer.at("access_token").get<std::string>();
        if (answer.contains("refresh_token")) {
            newRefresh = answer.at("refresh_token").get<std::string>();
        }
    } catch (const json::exception&) {
        qCWarning(lcProviders, "Failed to renew the Jira access token: unreadable answer");
        return false;
    }
    // An empty token is no renewal, and the old pair stays.
    if (newAccess.empty()) {
        return false;
    }
    // The spent refresh token is passed along with the new pair when it is stored.
    const std::string oldRefresh = refreshToken;
    accessToken = newAccess;
    refreshToken = newRefresh;
    // Rotated refresh tokens work once: the new pair must outlive this process.
    const auto stored = ConfigManager::instance().rotateCredentials(
        "jira", "refresh_token", oldRefresh,
        {{"access_token", newAccess}, {"refresh_token", newRefresh}});
    // A failed store is only logged: the new pair is used in memory and the renewal still
    // succeeds.
    if (stored.isError()) {
        qCWarning(lcProviders, "Failed to store the renewed Jira access token: %s",
                  stored.error().message.c_str());
    }
    return true;
}

Result<std::string> JiraProvider::uploadAttachment(const std::string& issueKey,
                                                   const ScreenshotAttachment& screenshot)
{
    if (cloudId.empty()) {
        // The cloud id forms the upload address.
        return Error(ErrorCode::ProviderNotConfigured, "Cloud ID not set");
    }
    const QUrl url(QString::fromStdString(restBase(cloudId) + "/issue/" +
                                          endpoints::pathSegment(issueKey) + "/attachments"));

    // Read whole, as every stored image is: a FIFO or device in the file's place never holds the
    // upload, and a file's size is bounded.
    const file_util::FileRead file =
        image_file::readBytes(file_util::utf8ToPath(screenshot.filePath));
    // Any status other than Ok, including a missing file, fails the upload before any request.
    if (file.status != file_util::FileRead::Status::Ok) {
        return Error(ErrorCode::ProviderUploadFailed, "Failed to open image file");
    }

    // The reply owns the multipart body, so it goes with the reply.
    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    // Part type and the "screenshot.<ext>" file name both come from the detected image kind.
    const provider_text::ImageKind kind = provider_text::imageKind(screenshot);
    part.setHeader(QNetworkRequest::ContentTypeHeader,
                   QString::fromLatin1(kind.mimeType.data(), qsizetype(kind.mimeType.size())));
    part.setHeader(
        QNetworkRequest::ContentDispositionHeader,
        QStringLiteral("form-data; name=\"file\"; filename=\"screenshot.%1\"")
            .arg(QString::fromLatin1(kind.extension.data(), qsizetype(kind.extension.size()))));
    part.setBody(QByteArray::fromStdString(file.content));
    multiPart->append(part);

    QNetworkRequest request{url};
    prepareRequest(request);
    // Unlike sendRequest, this path does not renew a refused token: a 401 returns as an upload
    // error.
    adoptStoredPair();
    request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(accessToken));
    // Jira requires this header on attachment uploads, which otherwise fail its XSRF check.
    request.setRawHeader("X-Atlassian-Token", "no-check");

    QNetworkReply* reply = networkManager()->post(request, multiPart);
    // Parenting to the reply frees the multipart body when the reply is deleted.
    multiPart->setParent(reply);
    const HttpResponse response = awaitReply(reply);
    if (response.error != QNetworkReply::NoError) {
        return redact(Error(ErrorCode::ProviderUploadFailed,
                            "Upload failed: " + replyText(response), failureDetails(response)));
    }
    if (!listsAttachment(response.body)) {
        // Jira answers the attachments it made: without one, the issue has no screenshot.
        return Error(ErrorCode::ProviderUploadFailed, "Invalid response from Jira",
                     "the answer lists no attachment");
    }
    // The raw answer is returned; createIssue looks only at whether this is an error.
    return response.body.toStdString();
}

QNetworkAccessManager* JiraProvider::networkManager()
{
    // Created on first use and parented to this provider, so it is deleted with it.
    if (!manager) {
        manager = new QNetworkAccessManager(this);
    }
    return manager;
}

std::string JiraProvider::restBase(const std::string& site) const
{
    // Example: site "abc" gives <atlassianApiUrl>/ex/jira/abc/rest/api/3, with the site escaped as
    // one path segment.
    return endpoints::atlassianApiUrl() + "/ex/jira/" + endpoints::pathSegment(site) +
           "/rest/api/3";
}

std::string JiraProvider::redact(std::string text) const
{
    // The access token, refresh token and client secret are removed from the text.
    return provider_text::redact(std::move(text), {accessToken, refreshToken, clientSecret});
}

Error JiraProvider::redact(Error error) const
{
    return provider_text::redact(std::move(error), {accessToken, refreshToken, clientSecret});
}

std::string JiraProvider::failureDetails(const HttpResponse& response) const
{
    // A failure below HTTP has no answer to quote, only its cause. Secrets go before the cut,
    // which could otherwise leave half a token behind.
    if (response.failedInTransport()) {
        // A transport failure has no answer body, only its cause, and that is redacted too.
        return redact(response.cause.toStdString());
    }
    // Jira's own words, redacted, then cut by trackerMessage.
    return provider_text::trackerMessage(redact(jiraSays(response.body)));
}

std::string JiraProvider::replyText(const HttpResponse& response) const
{
    // Qt's error text for the reply, redacted and cut like the details.
    return provider_text::trackerMessage(redact(response.errorText.toStdString()));
}

namespace {

struct JiraProviderRegistrar {
    JiraProviderRegistrar()
    {
        // Maps "jira" to a factory that builds a fresh provider each call.
        ProviderFactory::registerProvider("jira", [] { return std::make_unique<JiraProvider>(); });
    }
};

// Its construction during static initialization performs the registration before main runs.
const JiraProviderRegistrar jiraProviderRegistrar;

} // namespace

} // namespace quorvex
