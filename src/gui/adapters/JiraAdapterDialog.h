#pragma once

#include "gui/adapters/OAuthSetupDialog.h"

#include <memory>

class QComboBox;
class QGroupBox;

namespace quorvex {
class JiraProvider;
}

namespace quorvex::gui {

// Creates or edits a Jira Cloud profile: the user's OAuth 2.0 (3LO) app authorizes in the
// browser, then a cascade of sites, projects and issue types is walked.
class JiraAdapterDialog : public OAuthSetupDialog {
    Q_OBJECT

public:
    explicit JiraAdapterDialog(QWidget* parent = nullptr);
    ~JiraAdapterDialog() override;

    void loadProfile(const ProfileConfig& profile) override;

private slots:
    void onSiteSelected(int index);
    void onProjectSelected(int index);
    void onSave() override;

private:
    void setupUi();
    void onTokenReceived(const OAuthTokens& tokens) override;
    void stopListings() override;
    void loadSites();
    void loadProjects();
    void loadIssueTypes();
    // Empties and disables a list and Save: what it held belongs to the choice above it.
    void clearList(QComboBox* combo);

    QComboBox* siteCombo = nullptr;
    QComboBox* projectCombo = nullptr;
    QComboBox* issueTypeCombo = nullptr;
    QGroupBox* projectGroup = nullptr;
    std::unique_ptr<JiraProvider> provider;
    OAuthTokens tokens;
};

} // namespace quorvex::gui
