#pragma once

#include "gui/adapters/OAuthSetupDialog.h"

#include <memory>

class QComboBox;
class QGroupBox;

namespace quorvex {
class GithubProvider;
}

namespace quorvex::gui {

// Creates or edits a GitHub profile: the user's OAuth app authorizes in the browser, then one of
// the user's repositories is picked from a searchable list.
class GithubAdapterDialog : public OAuthSetupDialog {
    Q_OBJECT

public:
    explicit GithubAdapterDialog(QWidget* parent = nullptr);
    ~GithubAdapterDialog() override;

    void loadProfile(const ProfileConfig& profile) override;

private slots:
    void onRepoSelected(int index);
    void onSave() override;

private:
    void setupUi();
    void onTokenReceived(const OAuthTokens& tokens) override;
    void stopListings() override;
    void loadRepositories();
    void restoreRepositorySelection(const ProfileConfig& profile);

    QComboBox* repositoryCombo = nullptr;
    QLineEdit* defaultLabelsEdit = nullptr;
    QGroupBox* repositoryGroup = nullptr;
    std::unique_ptr<GithubProvider> provider;
};

} // namespace quorvex::gui
