#pragma once

#include "providers/Provider.h"
#include "providers/QtHttpClient.h"

#include <nlohmann/json_fwd.hpp>

#include <QObject>

#include <string>
#include <vector>

class QNetworkAccessManager;

namespace quorvex {

// Files reports as issues in one Jira Cloud project (REST API v3 through the Atlassian gateway,
// OAuth bearer token). Jira issues cannot be updated or deleted from here: both answer 901, and
// the capture road files a new issue instead.
class JiraProvider : public QObject, public Provider {
    Q_OBJECT

public:
    JiraProvider();
    ~JiraProvider() override;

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

    // Used by the setup dialog, which configures the token only and passes the ids itself.
    ListingResult getAccessibleResources();
    ListingResult getProjects(const std::string& cloudId);
    ListingResult getIssueTypes(const std::string& cloudId, const std::string& projectId);
    // Breaks off the request on its way and refuses every later one: for a setup dialog the
    // user has left.
    void stopRequests();

private:
    // The issue title Jira accepts: one line, trimmed, never empty, at most 200 bytes of UTF-8.
    static std::string buildSummary(const std::string& description);
    // The Atlassian Document Format document of the issue's description.
    static nlohmann::ordered_json buildDescription(const IssueRequest& request);

    // One exchange with the API; a 401 renews the access token once (when the profile carries a
    // refresh token) and the request goes again.
    Result<std::string> sendRequest(const std::string& method, const std::string& url,
                                    const std::string& body, const std::string& contentType);
    HttpResponse sendOnce(const std::string& method, const std::string& url,
                          const std::string& body, const std::string& contentType);
    // Takes the token pair stored with the profile when another provider of it has renewed the
    // pair since this one last looked. Done before every request.
    void adoptStoredPair();
    // After `refusedToken` got a 401: a new access token to try, got by this provider's renewal
    // or by one of another provider of the profile. False when there is none.
    bool renewAccessToken(const std::string& refusedToken);
    // Trades the refresh token for a new pair and stores the rotated pair with the profile.
    bool refreshAccessToken();
    // Named and typed after the screenshot's real format.
    Result<std::string> uploadAttachment(const std::string& issueKey,
                                         const ScreenshotAttachment& screenshot);
    QNetworkAccessManager* networkManager();

    std::string restBase(const std::string& site) const;
    // The (id, name) pairs of an answer that is a JSON array of them.
    ListingResult listingOf(const std::string& answer, const char* failure, const char* what) const;
    // Every text that leaves the provider (errors, stderr lines) goes through this, so a server
    // that echoes the token cannot make us show it.
    std::string redact(std::string text) const;
    Error redact(Error error) const;
    // An error answer's details: the tracker's own words, bounded and without secrets; or the
    // cause of a failure below HTTP.
    std::string failureDetails(const HttpResponse& response) const;
    // The network layer's words for a failed reply, which quote the server's reason phrase:
    // without secrets, on one line and bounded like the tracker's own.
    std::string replyText(const HttpResponse& response) const;

    std::string accessToken;
    std::string refreshToken;
    std::string clientId;
    std::string clientSecret;
    std::string cloudId;
    std::string projectId;
    std::string issueTypeId;
    // The stored profile the credentials belong to; empty for a provider of no profile.
    std::string profileName;
    bool configured = false;
    QNetworkAccessManager* manager = nullptr;
};

} // namespace quorvex
