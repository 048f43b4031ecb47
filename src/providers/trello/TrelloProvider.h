#pragma once

#include "providers/Provider.h"

#include <string>
#include <vector>

namespace quorvex {

// Files reports as cards in one list of one Trello board (REST API v1). Key and token travel as
// query parameters of every request, so no URL is ever shown, logged or put into an error.
class TrelloProvider : public Provider {
public:
    TrelloProvider() = default;
    ~TrelloProvider() override = default;

    std::string type() const override;
    std::string displayName() const override;
    std::string description() const override;
    std::vector<std::string> requiredCredentials() const override;
    std::vector<std::string> optionalSettings() const override;
    std::string credentialPrompt(const std::string& key) const override;
    std::string settingPrompt(const std::string& key) const override;
    Result<bool> validateCredentials(const ProviderConfig& config) override;
    void configure(const ProviderConfig& config) override;
    bool isConfigured() const override;
    Result<std::string> createIssue(const IssueRequest& request) override;
    Result<bool> updateIssue(const std::string& issueId, const IssueRequest& request) override;
    Result<bool> deleteIssue(const std::string& issueId) override;

    // The web site's page where a user creates an API key.
    static std::string apiKeyPageUrl();

    // Used by the setup dialog; they need only the key and the token.
    ListingResult getBoards();
    ListingResult getLists(const std::string& boardId);
    ListingResult getLabels(const std::string& boardId);

    std::string buildCardDescription(const IssueRequest& request) const;
    // The card id in a card's web address, or the text itself when it is no such address.
    static std::string extractCardId(const std::string& issueId);
    // Percent-encodes every byte outside the unreserved characters of RFC 3986; used for the
    // query values and for every id placed in a path.
    static std::string urlEncode(const std::string& text);

    // Attaches the screenshot file (read from its path) to the card; the answer body on success.
    Result<std::string> uploadAttachment(const std::string& cardId,
                                         const ScreenshotAttachment& attachment);

private:
    // `query` (already encoded) follows the key and the token.
    Result<std::string> httpGet(const std::string& path, const std::string& query = {});
    Result<std::string> httpPost(const std::string& path, const std::string& body,
                                 const std::string& contentType);
    Result<std::string> httpPut(const std::string& path, const std::string& body,
                                const std::string& contentType);
    Result<std::string> httpDelete(const std::string& path);
    std::string buildUrl(const std::string& path) const;
    std::string authenticatedUrl(const std::string& path, const std::string& query = {}) const;
    std::string redact(std::string text) const;
    // The failure with its details (the answer body) bounded, cleaned and without key or token.
    Result<std::string> cleaned(Result<std::string> answer) const;
    // A failed request's message, followed by what Trello said when it answered with an error
    // status: the details of an error of this provider's own.
    std::string trackerSays(const Error& error) const;

    std::string apiKey;
    std::string token;
    std::string boardId;
    std::string listId;
    std::vector<std::string> defaultLabelIds;
    bool configured = false;
};

} // namespace quorvex
