#pragma once

// The three providers side by side, for the tests that run one table over the provider type:
// each made fresh or configured with the fake tracker's default account.

#include "FakeTracker.h"
#include "providers/github/GithubProvider.h"
#include "providers/jira/JiraProvider.h"
#include "providers/trello/TrelloProvider.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace quorvex::test {

enum class Tracker { GitHub, Jira, Trello };

// The create request of each tracker, and the variable that points its API at a server.
struct TrackerInfo {
    QString createPath;
    const char* apiVariable;
};

inline TrackerInfo infoOf(Tracker tracker)
{
    switch (tracker) {
    case Tracker::GitHub:
        return {QStringLiteral("^/repos/[^/]+/[^/]+/issues$"), "QUORVEX_GITHUB_API_URL"};
    case Tracker::Jira:
        return {QStringLiteral("^/ex/jira/[^/]+/rest/api/3/issue$"), "QUORVEX_ATLASSIAN_API_URL"};
    case Tracker::Trello:
        break;
    }
    return {QStringLiteral("^/1/cards$"), "QUORVEX_TRELLO_API_URL"};
}

inline std::unique_ptr<Provider> freshProvider(Tracker tracker)
{
    switch (tracker) {
    case Tracker::GitHub:
        return std::make_unique<GithubProvider>();
    case Tracker::Jira:
        return std::make_unique<JiraProvider>();
    case Tracker::Trello:
        break;
    }
    return std::make_unique<TrelloProvider>();
}

// The credentials of the fake tracker's default account and project, board or repository.
inline ProviderConfig defaultConfig(Tracker tracker)
{
    ProviderConfig config;
    switch (tracker) {
    case Tracker::GitHub:
        config.providerType = "github";
        config.credentials = {{"access_token", FakeDefaults::githubToken},
                              {"owner", FakeDefaults::githubOwner},
                              {"repo", FakeDefaults::githubRepo}};
        break;
    case Tracker::Jira:
        config.providerType = "jira";
        config.credentials = {{"access_token", FakeDefaults::jiraToken},
                              {"cloud_id", FakeDefaults::jiraCloudId},
                              {"project_id", FakeDefaults::jiraProjectId},
                              {"issue_type_id", FakeDefaults::jiraTaskTypeId}};
        break;
    case Tracker::Trello:
        config.providerType = "trello";
        config.credentials = {{"api_key", FakeDefaults::trelloKey},
                              {"token", FakeDefaults::trelloToken},
                              {"board_id", FakeDefaults::trelloBoardId},
                              {"list_id", FakeDefaults::trelloListId}};
        break;
    }
    return config;
}

inline std::unique_ptr<Provider> configuredProvider(Tracker tracker)
{
    std::unique_ptr<Provider> provider = freshProvider(tracker);
    provider->configure(defaultConfig(tracker));
    return provider;
}

// The first listing the tracker's setup dialog asks for.
inline ListingResult firstListing(Tracker tracker, Provider& provider)
{
    switch (tracker) {
    case Tracker::GitHub:
        return static_cast<GithubProvider&>(provider).getRepositories();
    case Tracker::Jira:
        return static_cast<JiraProvider&>(provider).getAccessibleResources();
    case Tracker::Trello:
        break;
    }
    return static_cast<TrelloProvider&>(provider).getBoards();
}

// The secrets a provider's errors must never show.
inline QStringList secretsOf(Tracker tracker)
{
    switch (tracker) {
    case Tracker::GitHub:
        return {FakeDefaults::githubToken, FakeDefaults::githubOtherToken};
    case Tracker::Jira:
        return {FakeDefaults::jiraToken};
    case Tracker::Trello:
        break;
    }
    return {FakeDefaults::trelloKey, FakeDefaults::trelloToken};
}

} // namespace quorvex::test
