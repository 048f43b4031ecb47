/*
 * Provides the Trello tracker: it registers itself with the provider factory during static
 * initialisation, keeps key, token, board id, list id and default label ids from configure, and
 * turns issue requests into card creates, updates and deletes over Trello's REST API, plus the
 * board, list and label listings used during setup. Every request URL comes from authenticatedUrl,
 * which appends key and token as query values, and goes through sendExchange to
 * trello::sendRequest, except the upload, which builds its own exchange. Error details are passed
 * through redact so neither secret reaches a message. configure must run before create, update or
 * delete, which refuse until all four credentials are set. A screenshot is uploaded only after its
 * card exists; an upload failure is recorded and printed, but it does not fail the call.
 */
#include "providers/trello/TrelloProvider.h"

#include "providers/Endpoints.h"
#include "providers/Listing.h"
#include "providers/ProviderFactory.h"
#include "providers/ProviderText.h"
#include "providers/TrackerReference.h"
#include "providers/trello/TrelloHttpClient.h"
#include "storage/ImageFile.h"
#include "util/FileUtil.h"
#include "util/Utf8.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <string_view>

namespace quorvex {

namespace {

using nlohmann::json;

// Its constructor registers a factory under "trello" that returns a new TrelloProvider on every
// call.
class TrelloProviderRegistrar {
public:
    TrelloProviderRegistrar()
    {
        ProviderFactory::registerProvider("trello",
                                          [] { return std::make_unique<TrelloProvider>(); });
    }
};

// Constructing this global during static initialisation performs the registration; nothing else
// reads it.
const TrelloProviderRegistrar trelloProviderRegistrar;

// Byte limit given to utf8::truncate for the card name in both createIssue and updateIssue.
constexpr std::size_t maxCardNameBytes = 100;

const char* const notConfiguredMessage = "Trello provider is not configured";
const char* const unknownCardMessage = "Unrecognised Trello card identifier";

// Puts a newline between items but none after the last, so {"a", "b"} gives "a\nb" and an empty
// list gives "". A newline is added only once the text is non-empty, so {"", "b"} gives "b".
std::string joinLines(std::initializer_list<std::string_view> lines)
{
    std::string text;
    for (const auto line : lines) {
        if (!text.empty()) {
            text += '\n';
        }
        text += line;
    }
    return text;
}

// The web site's host (with a port when the override names one), as it appears in card
// addresses.
std::string webAuthority()
{
    std::string url = endpoints::trelloWebUrl();
    if (const auto scheme = url.find("://"); scheme != std::string::npos) {
        url.erase(0, scheme + 3);
    }
    if (const auto path = url.find('/'); path != std::string::npos) {
        url.erase(path);
    }
    return url;
}

// Compact, keys ascending; the library refuses text that is not valid UTF-8 by throwing, which
// comes back here as a failure of the operation.
Result<std::string> writeBody(const json& body, const char* failureMessage)
{
    try {
        return body.dump();
    } catch (const json::exception&) {
        return Error(ErrorCode::ProviderRequestFailed, failureMessage,
                     "the text is not valid UTF-8");
    }
}

// Trello's own default is 50 labels a board; 1000 is the most it gives.
const char* const labelsQuery = "limit=1000";
// Archived boards cannot take cards.
const char* const boardsQuery = "filter=open";

// Body and content type default to empty for GET and DELETE. Failures come back as
// FailureKind::Request, and nothing is redacted here: httpGet cleans the result, and the other
// verbs' callers pass the error through trackerSays.
Result<std::string> sendExchange(trello::HttpVerb verb, std::string url, std::string body = {},
                                 std::string contentType = {})
{
    trello::HttpExchange exchange;
    exchange.verb = verb;
    exchange.url = std::move(url);
    exchange.contentType = std::move(contentType);
    exchange.body = std::move(body);
    return trello::sendRequest(exchange, trello::FailureKind::Request);
}

// Only prints to stderr; the callers also store the same error in m_attachmentFailure.
void reportUploadFailure(const Error& error)
{
    std::cerr << "[ERROR] Failed to upload attachment: " << error.message << "\n";
}

// Whether Trello's answer to an upload is the attachment it made: an object with its id.
bool isAttachment(const std::string& answer)
{
    // Parsing with exceptions off yields a discarded value on malformed text, which fails the
    // is_object test, so a broken answer returns false and does not throw.
    const json value = json::parse(utf8::valid(answer), nullptr, false);
    if (!value.is_object()) {
        return false;
    }
    const auto id = value.find("id");
    // The id must be a non-empty string: {"id": ""} and {"id": 5} both count as no attachment.
    return id != value.end() && id->is_string() && !id->get_ref<const std::string&>().empty();
}

// The file name the card shows: the file's own, with the suffix of its real format when the
// name does not end in one.
std::string attachmentFileName(const ScreenshotAttachment& attachment)
{
    // Example: with an image kind whose extension is "png", "C:\shots\Grab.PNG" stays "Grab.PNG"
    // because the lowercased ".png" matches. "shot" becomes "shot.png", and "shot.jpeg" is kept
    // when the kind's suffix is ".jpg".
    const std::string& path = attachment.filePath;
    const auto slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string suffix = "." + std::string(provider_text::imageKind(attachment).extension);
    const auto dot = name.find_last_of('.');
    std::string own = dot == std::string::npos ? std::string() : name.substr(dot);
    for (char& c : own) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (own != suffix && !(suffix == ".jpg" && own == ".jpeg")) {
        name += suffix;
    }
    return name;
}

} // namespace

std::string TrelloProvider::type() const
{
    return "trello";
}

std::string TrelloProvider::displayName() const
{
    return "Trello";
}

std::string TrelloProvider::description() const
{
    return "Create cards on Trello boards with screenshots and metadata";
}

// configure counts the provider as configured only when all four of these are set;
// validateCredentials checks only the first two.
std::vector<std::string> TrelloProvider::requiredCredentials() const
{
    return {"api_key", "token", "board_id", "list_id"};
}

std::vector<std::string> TrelloProvider::optionalSettings() const
{
    return {"default_labels", "due_date_offset"};
}

std::string TrelloProvider::apiKeyPageUrl()
{
    return endpoints::trelloWebUrl() + "/app-key";
}

// Keys without a specific prompt fall back to "Enter <key>:".
std::string TrelloProvider::credentialPrompt(const std::string& key) const
{
    if (key == "api_key") {
        const std::string from = "  Get it from: " + apiKeyPageUrl();
        return joinLines(
            {"Trello API Key", from, "  (32-character alphanumeric string)", "  Enter API Key"});
    }
    if (key == "token") {
        return joinLines({"Trello API Token",
                          "  Generate from the API Key page by clicking 'Token' link",
                          "  Grant Quorvex read/write access when prompted",
                          "  (64-character alphanumeric string)", "  Enter Token"});
    }
    if (key == "board_id") {
        return joinLines(
            {"Trello Board ID", "  How to find it:", "    1. Open your Trello board in a browser",
             "    2. Add '.json' to the end of the URL",
             "    3. Copy the 'id' field (24-character string)",
             "  OR: Look in the URL - it's the alphanumeric string after /b/", "  Enter Board ID"});
    }
    if (key == "list_id") {
        return joinLines({"Trello List ID (where cards will be created)",
                          "  How to find it:", "    1. Open your board with '.json' in URL",
                          "    2. Search for your list name in 'lists' array",
                          "    3. Copy the 'id' field for that list", "  Enter List ID"});
    }
    return "Enter " + key + ":";
}

// Unknown keys get "Enter <key> (optional):".
std::string TrelloProvider::settingPrompt(const std::string& key) const
{
    if (key == "default_labels") {
        return joinLines({"Default Label IDs", "  Auto-apply these labels to every new card",
                          "  Find label IDs in board JSON under 'labels' array",
                          "  Format: comma-separated (e.g., 5f123...,5f456...)",
                          "  Enter Label IDs (or press Enter to skip)"});
    }
    if (key == "due_date_offset") {
        return joinLines(
            {"Default Due Date Offset", "  Automatically set due date X days from card creation",
             "  Example: 7 = due in one week", "  Enter days (or press Enter to skip)"});
    }
    return "Enter " + key + " (optional):";
}

// Requires a non-empty api_key and token, then lists boards with a separate probe provider built
// from only those two values, so this object's own settings stay untouched. getBoards does not
// check configured, so the probe works without a board or list id.
Result<bool> TrelloProvider::validateCredentials(const ProviderConfig& config)
{
    for (const char* key : {"api_key", "token"}) {
        const auto it = config.credentials.find(key);
        if (it == config.credentials.end() || it->second.empty()) {
            return Error(ErrorCode::ProviderNotConfigured,
                         std::string("Missing required credential: ") + key);
        }
    }
    ProviderConfig probeConfig;
    probeConfig.providerType = "trello";
    // at() cannot throw here because the loop above already returned when either key was absent.
    probeConfig.credentials["api_key"] = config.credentials.at("api_key");
    probeConfig.credentials["token"] = config.credentials.at("token");
    TrelloProvider probe;
    probe.configure(probeConfig);
    const ListingResult boards = probe.getBoards();
    // The transport's own failures (no connection, no complete answer) carry no HTTP status:
    // then nothing was learnt of the credentials, and the user is told what did happen.
    if (boards.isError() && boards.error().is(ErrorCode::ProviderRequestFailed) &&
        !boards.error().message.starts_with(trello::httpErrorPrefix)) {
        return Error(ErrorCode::ProviderRequestFailed, "Trello could not be reached",
                     boards.error().withDetails());
    }
    if (boards.isError()) {
        // What Trello said ("invalid token") is the part the user can act on.
        return Error(ErrorCode::ProviderValidationFailed, "Failed to validate Trello credentials",
                     boards.error().withDetails());
    }
    return true;
}

// A key missing from config leaves the earlier value of its field in place, so a second configure
// with fewer credentials keeps the old ones. defaultLabelIds, by contrast, is cleared and rebuilt
// on every call.
void TrelloProvider::configure(const ProviderConfig& config)
{
    const std::pair<const char*, std::string*> fields[] = {
        {"api_key", &apiKey}, {"token", &token}, {"board_id", &boardId}, {"list_id", &listId}};
    for (const auto& [key, field] : fields) {
        if (const auto it = config.credentials.find(key); it != config.credentials.end()) {
            *field = it->second;
        }
    }
    defaultLabelIds.clear();
    if (const auto it = config.settings.find("default_labels"); it != config.settings.end()) {
        const std::string& value = it->second;
        std::size_t start = 0;
        // Splits on commas, drops empty pieces and does not trim spaces. For "a,,b," it pushes
        // "a", skips the empty piece, pushes "b", then stops once start reaches 6, past the size
        // of 5. "a, b" yields "a" and " b".
        while (start <= value.size()) {
            std::size_t end = value.find(',', start);
            if (end == std::string::npos) {
                end = value.size();
            }
            if (end > start) {
                defaultLabelIds.push_back(value.substr(start, end - start));
            }
            start = end + 1;
        }
    }
    // Requires all four credentials. Setting them after a configure would not update this flag
    // until configure runs again.
    configured = !apiKey.empty() && !token.empty() && !boardId.empty() && !listId.empty();
}

bool TrelloProvider::isConfigured() const
{
    return configured;
}

std::string TrelloProvider::buildCardDescription(const IssueRequest& request) const
{
    return provider_text::issueBody(request, provider_text::KeyColon::InsideBold);
}

// Builds the card JSON, POSTs it to /cards, and reads the card's id and address from the answer.
// It then tells the caller the reference and uploads the screenshot. The returned reference is the
// card's address when Trello gave one, otherwise its id.
Result<std::string> TrelloProvider::createIssue(const IssueRequest& request)
{
    m_attachmentFailure.reset();
    m_answerProblem.reset();
    if (!configured) {
        return Error(ErrorCode::ProviderNotConfigured, notConfiguredMessage);
    }
    // "pos": "top" asks Trello to place the new card first in the list given by idList.
    json card = {
        {"name", utf8::truncate(request.description, maxCardNameBytes)},
        {"desc", buildCardDescription(request)},
        {"idList", listId},
        {"pos", "top"},
    };
    // Trello receives the label ids as a single comma-joined string, so {"x", "y"} becomes "x,y".
    if (!defaultLabelIds.empty()) {
        std::string labels;
        for (const auto& id : defaultLabelIds) {
            if (!labels.empty()) {
                labels += ',';
            }
            labels += id;
        }
        card["idLabels"] = labels;
    }
    const char* const failure = "Failed to create Trello card";
    const Result<std::string> body = writeBody(card, failure);
    if (body.isError()) {
        return body.error();
    }
    // The raw result is used here; trackerSays redacts and appends Trello's text only when the
    // failure carries an HTTP status.
    const Result<std::string> answer = httpPost("/cards", body.value(), "application/json");
    if (answer.isError()) {
        return Error(ErrorCode::ProviderRequestFailed, failure, trackerSays(answer.error()));
    }

    // Each text() call names the field, the check it must pass, and wording for a problem report;
    // an empty result is treated below as not found.
    tracker_reference::CreateAnswer created("Trello", answer.value());
    std::string cardId =
        created.text("id", tracker_reference::isTrelloId, "its card id", "a Trello id");
    std::string cardUrl =
        created.text("url", tracker_reference::isHttpUrl, "its address", "an http(s) address");
    // Falls back to shortUrl when url is empty or fails the http(s) check.
    if (cardUrl.empty()) {
        cardUrl = created.text("shortUrl", tracker_reference::isHttpUrl, "its short address",
                               "an http(s) address");
    }
    // extractCardId returns its input unchanged when it is not a card address, so isTrelloId
    // decides whether anything usable came out of the URL.
    if (cardId.empty() && tracker_reference::isTrelloId(extractCardId(cardUrl))) {
        // The card's short link stands for its id.
        cardId = extractCardId(cardUrl);
    }
    // Can be empty when the answer gave neither id nor address; created.problem is told whether a
    // reference exists.
    const std::string reference = cardUrl.empty() ? cardId : cardUrl;
    m_answerProblem = created.problem(!reference.empty());
    // Called before the upload, so the caller learns of the card even when the upload later fails.
    if (request.onCreated) {
        request.onCreated(reference);
    }

    // Without a card id there is nothing to attach to, so the noIssueToAttachTo error is recorded
    // the same way as a failed upload.
    if (!request.screenshot.filePath.empty()) {
        const auto upload =
            cardId.empty() ? Result<std::string>(tracker_reference::noIssueToAttachTo("Trello"))
                           : uploadAttachment(cardId, request.screenshot);
        if (upload.isError()) {
            reportUploadFailure(upload.error());
            m_attachmentFailure = upload.error();
        }
    }
    return reference;
}

std::string TrelloProvider::extractCardId(const std::string& issueId)
{
    if (issueId.find(webAuthority() + "/c/") == std::string::npos) {
        return issueId;
    }
    // Starts at the first "/c/" in the text; the check above ensured at least one is present.
    const std::size_t start = issueId.find("/c/") + 3;
    const std::size_t end = issueId.find('/', start);
    return issueId.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Sends only the name and the description, so the card's list, position and labels stay as they
// were. The screenshot is uploaded only after the PUT succeeds.
Result<bool> TrelloProvider::updateIssue(const std::string& issueId, const IssueRequest& request)
{
    m_attachmentFailure.reset();
    if (!configured) {
        return Error(ErrorCode::ProviderNotConfigured, notConfiguredMessage);
    }
    const std::string cardId = extractCardId(issueId);
    if (cardId.empty()) {
        return Error(ErrorCode::ProviderValidationFailed, unknownCardMessage);
    }
    const json card = {
        {"name", utf8::truncate(request.description, maxCardNameBytes)},
        {"desc", buildCardDescription(request)},
    };
    const char* const failure = "Failed to update Trello card";
    const Result<std::string> body = writeBody(card, failure);
    if (body.isError()) {
        return body.error();
    }
    const auto answer =
        httpPut("/cards/" + endpoints::pathSegment(cardId), body.value(), "application/json");
    if (answer.isError()) {
        return Error(ErrorCode::ProviderRequestFailed, failure, trackerSays(answer.error()));
    }
    if (!request.screenshot.filePath.empty()) {
        if (const auto upload = uploadAttachment(cardId, request.screenshot); upload.isError()) {
            reportUploadFailure(upload.error());
            m_attachmentFailure = upload.error();
        }
    }
    return true;
}

Result<bool> TrelloProvider::deleteIssue(const std::string& issueId)
{
    if (!configured) {
        return Error(ErrorCode::ProviderNotConfigured, notConfiguredMessage);
    }
    const std::string cardId = extractCardId(issueId);
    if (cardId.empty()) {
        // A filing whose answer named no card: "/cards/" would be another resource.
        return Error(ErrorCode::ProviderValidationFailed, unknownCardMessage);
    }
    // pathSegment encodes the id, so an address-derived id cannot add path segments.
    const auto answer = httpDelete("/cards/" + endpoints::pathSegment(cardId));
    if (answer.isError()) {
        return Error(ErrorCode::ProviderRequestFailed, "Failed to delete Trello card",
                     trackerSays(answer.error()));
    }
    return true;
}

// Reads the whole file, wraps it in a multipart form field named "file", and POSTs it to the
// card's attachments. It succeeds only when Trello's answer parses as an attachment object.
Result<std::string> TrelloProvider::uploadAttachment(const std::string& cardId,
                                                     const ScreenshotAttachment& attachment)
{
    const auto uploadError = [](const char* message) {
        return Error(ErrorCode::ProviderUploadFailed, message);
    };
    if (attachment.filePath.empty()) {
        return uploadError("Screenshot file path is empty");
    }
    // A directory or a pipe is no image, and its size could not be trusted either.
    const file_util::FileRead file =
        image_file::readBytes(file_util::utf8ToPath(attachment.filePath));
    // A failure to open the file is reported apart from any other non-Ok read status.
    if (file.status == file_util::FileRead::Status::OpenFailed) {
        return uploadError("Failed to open screenshot file");
    }
    if (file.status != file_util::FileRead::Status::Ok) {
        return uploadError("Failed to read screenshot file");
    }

    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // The boundary ends in whole seconds since the epoch, so two uploads in the same second get
    // the same boundary.
    const std::string boundary = "----WebKitFormBoundary" + std::to_string(seconds.count());
    const std::string fileName = attachmentFileName(attachment);
    const std::string contentType(provider_text::imageKind(attachment).mimeType);
    trello::HttpExchange exchange;
    exchange.verb = trello::HttpVerb::Post;
    // The exchange is built here rather than through httpPost so that failures carry
    // FailureKind::Upload.
    exchange.url = authenticatedUrl("/cards/" + endpoints::pathSegment(cardId) + "/attachments");
    exchange.contentType = "multipart/form-data; boundary=" + boundary;
    exchange.body = provider_text::formDataBody(boundary, {.name = "file",
                                                           .fileName = fileName,
                                                           .contentType = contentType,
                                                           .content = file.content});
    Result<std::string> answer =
        cleaned(trello::sendRequest(exchange, trello::FailureKind::Upload));
    if (answer.isSuccess() && !isAttachment(answer.value())) {
        // A sign-in proxy's page or an empty answer: the card did not take the file.
        return Error(ErrorCode::ProviderUploadFailed, "Invalid response from Trello",
                     "the answer is not an attachment with an id");
    }
    return answer;
}

// Lists only open boards. A plain-text refusal becomes a validation error, and any other JSON
// failure lands in the outer catch as an invalid response.
ListingResult TrelloProvider::getBoards()
{
    const Result<std::string> answer = httpGet("/members/me/boards", boardsQuery);
    if (answer.isError()) {
        return answer.error();
    }
    const std::string& body = answer.value();
    try {
        Listing items("Trello boards");
        std::optional<json> value;
        try {
            // An empty optional from parsePage is reported as too long at the check below.
            value = items.parsePage(body, 1, {"id", "name"});
        } catch (const json::parse_error&) {
            // Trello answers some refusals in plain text; a JSON answer is judged by its content,
            // so a board named "invalid ideas" is only a board.
            if (body.find("invalid") != std::string::npos ||
                body.find("unauthorized") != std::string::npos) {
                return Error(ErrorCode::ProviderValidationFailed,
                             "Trello API error: " + provider_text::trackerMessage(redact(body)));
            }
            // Non-refusal text is rethrown to the outer catch, which reports
            // ProviderInvalidResponse.
            throw;
        }
        if (!value) {
            return items.tooLong();
        }
        // A JSON object with a "message" is Trello's error. If that value is not a string, get
        // throws a type_error, and the outer catch reports an invalid response.
        if (value->is_object() && value->contains("message")) {
            return Error(ErrorCode::ProviderValidationFailed,
                         "Trello API error: " + provider_text::trackerMessage(redact(
                                                    value->at("message").get<std::string>())));
        }
        if (!items.addIdNamePairs(*value)) {
            return items.tooLong();
        }
        return std::move(items).take();
    } catch (const json::exception& e) {
        return Error(ErrorCode::ProviderInvalidResponse, "Failed to parse boards response",
                     provider_text::trackerMessage(redact(e.what())));
    }
}

// Has no query, so Trello's default filter for lists applies.
ListingResult TrelloProvider::getLists(const std::string& boardId)
{
    const Result<std::string> answer =
        httpGet("/boards/" + endpoints::pathSegment(boardId) + "/lists");
    if (answer.isError()) {
        return answer.error();
    }
    try {
        return Listing::ofIdNamePairs(answer.value(), "Trello lists");
    } catch (const json::exception& e) {
        return Error(ErrorCode::ProviderInvalidResponse, "Failed to parse lists response",
                     provider_text::trackerMessage(redact(e.what())));
    }
}

// Lists a board's labels as "name (colour)". Entries lacking a string id, a string name, or a
// string-or-null colour are counted through skip(), while labels with an empty name are dropped
// without counting.
ListingResult TrelloProvider::getLabels(const std::string& boardId)
{
    const Result<std::string> answer =
        httpGet("/boards/" + endpoints::pathSegment(boardId) + "/labels", labelsQuery);
    if (answer.isError()) {
        return answer.error();
    }
    Listing labels("Trello labels");
    try {
        const std::optional<json> value =
            labels.parsePage(answer.value(), 1, {"id", "name", "color"});
        if (!value) {
            return labels.tooLong();
        }
        // get_ref throws a json type_error when the parsed value is not an array; the catch below
        // turns it into an invalid-response error.
        for (const auto& label : value->get_ref<const json::array_t&>()) {
            const std::string* id = Listing::idOf(label);
            std::optional<std::string> name = Listing::textOf(label, "name");
            // Trello sends a null colour for labels that have none.
            const bool noColor = !label.contains("color") || label.at("color").is_null();
            const std::optional<std::string> color =
                noColor ? std::string() : Listing::textOf(label, "color");
            if (id == nullptr || id->empty() || !name || !color) {
                labels.skip();
                continue;
            }
            // A label with a colour only cannot be chosen by its name.
            if (name->empty()) {
                continue;
            }
            if (!color->empty()) {
                // Example: name "Bug" with colour "red" becomes "Bug (red)"; with a null colour it
                // stays "Bug".
                name->append(" (").append(*color).append(")");
            }
            if (!labels.add(*id, std::move(*name))) {
                return labels.tooLong();
            }
        }
    } catch (const json::exception& e) {
        return Error(ErrorCode::ProviderInvalidResponse, "Failed to parse labels response",
                     provider_text::trackerMessage(redact(e.what())));
    }
    return std::move(labels).take();
}

std::string TrelloProvider::urlEncode(const std::string& text)
{
    return endpoints::percentEncode(text);
}

// Example: "/cards" becomes the API base followed by "/1/cards".
std::string TrelloProvider::buildUrl(const std::string& path) const
{
    return endpoints::trelloApiUrl() + "/1" + path;
}

std::string TrelloProvider::authenticatedUrl(const std::string& path,
                                             const std::string& query) const
{
    // Example: path "/cards" with query "filter=open" gives
    // "<base>/1/cards?key=K&token=T&filter=open", where K and T are percent-encoded. The query is
    // appended as given, so it must already be encoded.
    std::string url = buildUrl(path) + "?key=" + urlEncode(apiKey) + "&token=" + urlEncode(token);
    if (!query.empty()) {
        url += "&" + query;
    }
    return url;
}

std::string TrelloProvider::redact(std::string text) const
{
    // Hands both secrets to provider_text::redact, so an error echoing the request URL loses them.
    return provider_text::redact(std::move(text), {apiKey, token});
}

// A success passes through unchanged; a failure keeps its code and message, and only its details
// are redacted and passed through trackerMessage.
Result<std::string> TrelloProvider::cleaned(Result<std::string> answer) const
{
    if (answer.isSuccess()) {
        return answer;
    }
    Error error = std::move(answer).error();
    error.details = provider_text::trackerMessage(redact(std::move(error.details)));
    return error;
}

std::string TrelloProvider::trackerSays(const Error& error) const
{
    // Trello explains a refusal in a plain-text body, which the transport puts in the details of
    // an error status. A failure below HTTP has only the transport's own step and cause: its
    // message says enough, and the cause goes to the log.
    if (error.details.empty() || !error.message.starts_with(trello::httpErrorPrefix)) {
        return error.message;
    }
    // Example: an HTTP failure whose details say "invalid token" gives the message, then ": ",
    // then that text cleaned.
    return error.message + ": " + provider_text::trackerMessage(redact(error.details));
}

Result<std::string> TrelloProvider::httpGet(const std::string& path, const std::string& query)
{
    // The only verb cleaned here: its callers, the listings, return the error as-is without
    // trackerSays.
    return cleaned(sendExchange(trello::HttpVerb::Get, authenticatedUrl(path, query)));
}

Result<std::string> TrelloProvider::httpPost(const std::string& path, const std::string& body,
                                             const std::string& contentType)
{
    // Returned raw; createIssue passes any failure through trackerSays.
    return sendExchange(trello::HttpVerb::Post, authenticatedUrl(path), body, contentType);
}

Result<std::string> TrelloProvider::httpPut(const std::string& path, const std::string& body,
                                            const std::string& contentType)
{
    // Returned raw; updateIssue passes any failure through trackerSays.
    return sendExchange(trello::HttpVerb::Put, authenticatedUrl(path), body, contentType);
}

Result<std::string> TrelloProvider::httpDelete(const std::string& path)
{
    // Returned raw; deleteIssue passes any failure through trackerSays.
    return sendExchange(trello::HttpVerb::Delete, authenticatedUrl(path));
}

} // namespace quorvex
