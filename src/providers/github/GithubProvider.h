#pragma once

#include "providers/Provider.h"
#include "providers/QtHttpClient.h"

#include <QObject>

#include <optional>
#include <string>
#include <vector>

class QNetworkAccessManager;

namespace quorvex {

// Files reports as issues of one GitHub repository through the REST API v3. The screenshot is
// committed into the repository and linked from a comment on the issue; issues are closed rather
// than deleted.
class GithubProvider : public QObject, public Provider {
    Q_OBJECT

public:
    GithubProvider();
    ~GithubProvider() override;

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

    // Every repository of the authenticated user (most recently updated first), each as
    // ("owner/name", "owner/name").
    ListingResult getRepositories();
    // Breaks off the request on its way and refuses every later one: for a setup dialog the
    // user has left.
    void stopRequests();
    // Every label name of the repository.
    Result<std::vector<std::string>> getLabels(const std::string& owner, const std::string& repo);
    // Commits the file as "quorvex/screenshots/<fileName>" into the configured repository and
    // returns the address that shows it to whoever may read the repository, without any token.
    Result<std::string> uploadScreenshot(const std::string& filePath, const std::string& fileName);
    // One exchange with the API: GET, POST, PUT or PATCH. Returns the answer body; a refusal
    // comes back with GitHub's own explanation in the error's details.
    Result<std::string> sendRequest(const std::string& method, const std::string& url,
                                    const std::string& body, const std::string& contentType);

private:
    // The repository and number an issue identifier addresses.
    struct IssueRef {
        std::string owner;
        std::string repo;
        std::string number;
    };

    std::optional<IssueRef> issueRef(const std::string& issueId) const;
    Result<HttpResponse> exchange(const std::string& method, const std::string& url,
                                  const std::string& body, const std::string& contentType);
    Error requestError(const HttpResponse& response) const;
    // One string member of every element on every page, following GitHub's rel="next" links,
    // as (member, member) pairs; `what` names the listing in the log.
    ListingResult listAll(std::string url, const char* member, const char* message,
                          const char* what);
    std::string repoUrl(const std::string& owner, const std::string& repo) const;
    Result<std::string> uploadTo(const std::string& owner, const std::string& repo,
                                 const std::string& filePath, const std::string& fileName);
    // Commits the screenshot and links it from a comment on the issue; why not, when it failed.
    std::optional<Error> attachScreenshot(const std::string& owner, const std::string& repo,
                                          const std::string& issueUrl, const std::string& filePath,
                                          const std::string& fileName, const char* heading);
    std::string withoutToken(std::string text) const;

    std::string accessToken;
    std::string owner;
    std::string repo;
    std::vector<std::string> defaultLabels;
    bool configured = false;
    QNetworkAccessManager* manager = nullptr; // created on the first request, child of this
};

} // namespace quorvex
