/*
 * Sets up a GitHub profile: a profile name with a hidden instructions panel, client rows and a
 * Connect button from the OAuth frame, a searchable repository combo and default labels. A
 * received token, or one stored in a loaded profile, starts a repository listing through a fresh
 * GithubProvider that fills the combo. For a loaded profile, the saved owner/repo is then chosen
 * again. onSave checks the listing state, the name and the chosen repository, splits its
 * "owner/repo" id, then emits the profile and accepts.
 */
#include "gui/adapters/GithubAdapterDialog.h"

#include "gui/adapters/EditableCombo.h"
#include "gui/ElidingComboBox.h"
#include "gui/LoadingIndicator.h"
#include "gui/NoticeBox.h"
#include "gui/Palette.h"
#include "providers/Endpoints.h"
#include "providers/github/GithubProvider.h"
#include "providers/oauth/OAuthLoopbackServer.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

namespace quorvex::gui {

namespace {

QString developerSettingsUrl()
{
    return QString::fromStdString(endpoints::githubWebUrl()) + "/settings/developers";
}

QString instructionsHtml()
{
    // %1 is the escaped link target, %2 the loopback homepage on the OAuth server's port, and %3
    // its redirect URI; the @accent colour goes through palette::themed.
    return palette::themed(
               "<p style='margin:0;'><b>Setting up GitHub Integration:</b></p>"
               "<ol style='margin-top:5px; margin-bottom:5px; padding-left:20px;'>"
               "<li>Create a new OAuth App in <a href='%1' style='color:@accent;'>GitHub "
               "Developer Settings</a>.</li>"
               "<li>Set <b>Homepage URL</b> to <tt>%2</tt></li>"
               "<li>Set <b>Callback URL</b> to <tt>%3</tt></li>"
               "<li>Copy the <b>Client ID</b> and generate a <b>Client Secret</b> below.</li>"
               "</ol>")
        .arg(developerSettingsUrl().toHtmlEscaped(),
             QStringLiteral("http://127.0.0.1:%1").arg(OAuthLoopbackServer::port),
             OAuthLoopbackServer::redirectUri());
}

void warn(QWidget* parent, const QString& title, const QString& text)
{
    NoticeBox::warning(parent, title, text);
}

} // namespace

GithubAdapterDialog::GithubAdapterDialog(QWidget* parent)
    : OAuthSetupDialog(OAuthTracker::Github, parent)
{
    setupUi();
    setStyleSheet(styleSheetText());
    setWindowTitle("Configure GitHub Adapter");
    resize(500, 650);
}

GithubAdapterDialog::~GithubAdapterDialog() = default;

void GithubAdapterDialog::setupUi()
{
    buildFrame();

    QFormLayout* profile = addGroup("Profile Settings");
    profileNameEdit = new QLineEdit(this);
    profileNameEdit->setPlaceholderText("e.g., My GitHub Repo");
    auto* nameRow = new QHBoxLayout();
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(8);
    nameRow->addWidget(profileNameEdit);
    nameRow->addWidget(addInstructionsToggle());
    profile->addRow("Profile Name:", nameRow);
    // Hidden at first; the toggle beside the name field shows it.
    addInstructionsPanel(profile, instructionsHtml(), 300)->hide();

    QFormLayout* auth = addGroup("Authentication");
    auto* getIdButton = new QPushButton("Get ID", this);
    // At least 80 wide, wider where the font needs it: never a cut caption.
    getIdButton->setMinimumWidth(80);
    getIdButton->setFixedHeight(40);
    getIdButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    getIdButton->setCursor(Qt::PointingHandCursor);
    getIdButton->setToolTip("Open GitHub Developer Settings");
    connect(getIdButton, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(developerSettingsUrl())); });
    addClientRows(auth, "Client ID from GitHub OAuth App", getIdButton);
    addConnectRows(auth, "Connect to GitHub");

    QFormLayout* repository = addGroup("Repository Configuration");
    // The form's group box is kept so that each repository listing can be run through runListing
    // on it.
    repositoryGroup = qobject_cast<QGroupBox*>(repository->parentWidget());
    repositoryCombo = new ElidingComboBox(this);
    // Disabled until a listing has filled it.
    repositoryCombo->setEnabled(false);
    repositoryCombo->setMaxVisibleItems(20);
    // Made searchable before the placeholder is set, since only an editable combo has a line edit.
    makeSearchableCombo(repositoryCombo);
    repositoryCombo->lineEdit()->setPlaceholderText("Search repository...");
    connect(repositoryCombo, &QComboBox::currentIndexChanged, this,
            &GithubAdapterDialog::onRepoSelected);
    repository->addRow("Select Repository:", repositoryCombo);
    defaultLabelsEdit = new QLineEdit(this);
    defaultLabelsEdit->setPlaceholderText("bug, enhancement (optional)");
    repository->addRow("Default Labels (comma separated):", defaultLabelsEdit);

    finishFrame();
}

void GithubAdapterDialog::onTokenReceived(const OAuthTokens& tokens)
{
    // Kept for the listing and later for the saved profile.
    accessToken = tokens.accessToken;
    setStatus("Authenticated! Loading repositories...", true);
    runListing(repositoryGroup, "repositories", [this] { loadRepositories(); });
}

void GithubAdapterDialog::loadRepositories()
{
    // A fresh provider for each listing; stopListings cancels this one's requests.
    provider = std::make_unique<GithubProvider>();
    ProviderConfig config;
    config.credentials["access_token"] = accessToken;
    // The listing uses only the token; the provider wants a repository to count as configured.
    config.credentials["owner"] = "dummy";
    config.credentials["repo"] = "dummy";
    provider->configure(config);

    // Each listed id is "owner/repo", as onSave splits it and as the restored selection matches
    // it.
    const ListingResult repositories = provider->getRepositories();
    // Reached before either outcome, so both the error and the success path pass through it.
    endWork();
    if (repositories.isError()) {
        setStatus("Failed to load repositories: " +
                      QString::fromStdString(repositories.error().withDetails()),
                  false);
        return;
    }
    // Blocks the combo's signals while it is refilled and cleared, so those steps do not trigger
    // its index handlers.
    const QSignalBlocker blocker(repositoryCombo);
    fillCombo(repositoryCombo, repositories.value());
    // No repository is preselected; the user has to choose one, or a loaded profile's choice is
    // set afterwards.
    clearSearchableSelection(repositoryCombo);
    repositoryCombo->setEnabled(true);
    // Save becomes possible only once there is a list to choose from.
    saveButton->setEnabled(true);
    setStatus("Repositories loaded", true);
    bringIntoView({repositoryCombo});
}

void GithubAdapterDialog::stopListings()
{
    OAuthSetupDialog::stopListings();
    // No provider exists before the first listing.
    if (provider) {
        provider->stopRequests();
    }
}

void GithubAdapterDialog::loadProfile(const ProfileConfig& profile)
{
    previousProfileName = profile.name;
    profileNameEdit->setText(QString::fromStdString(profile.name));
    // Without a stored token nothing is listed; the user has to Connect.
    if (const auto token = profile.credentials.find("access_token");
        token != profile.credentials.end()) {
        accessToken = token->second;
        setStatus("Token loaded. Click Connect to re-authenticate if needed.", true);
        startBusy();
        // The profile is captured by value, since the reference may not outlive this call; the
        // listing starts 100 ms later, with the busy state already shown.
        QTimer::singleShot(100, this, [this, profile] { restoreRepositorySelection(profile); });
    }
    if (const auto labels = profile.settings.find("default_labels");
        labels != profile.settings.end()) {
        defaultLabelsEdit->setText(QString::fromStdString(labels->second));
    }
}

void GithubAdapterDialog::restoreRepositorySelection(const ProfileConfig& profile)
{
    // Listing and reselection run in one callback, so the selection lands on the freshly filled
    // combo.
    runListing(repositoryGroup, "repositories", [this, profile] {
        loadRepositories();
        const auto owner = profile.credentials.find("owner");
        const auto repo = profile.credentials.find("repo");
        // A profile missing owner or repo gets a listing but no selection.
        if (owner == profile.credentials.end() || repo == profile.credentials.end()) {
            return;
        }
        // An exact, case-sensitive match of the joined id, e.g. owner "me" and repo "site" look
        // for "me/site"; a repository no longer listed gives -1 and no selection.
        const int index =
            repositoryCombo->findData(QString::fromStdString(owner->second + "/" + repo->second),
                                      Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) {
            // Set outside the blocker, so the combo's index handlers run, and the name shows from
            // its start.
            repositoryCombo->setCurrentIndex(index);
        }
    });
}

void GithubAdapterDialog::onRepoSelected(int index)
{
    Q_UNUSED(index);
}

void GithubAdapterDialog::onSave()
{
    if (saveWaitsForListing()) {
        return;
    }
    if (profileNameEdit->text().isEmpty()) {
        warn(this, "Validation Error", "Please enter a profile name");
        return;
    }
    // Typed search text that does not equal the current item's text, e.g. "sit" while "me/site" is
    // current, is refused.
    if (!showsCurrentItem(repositoryCombo)) {
        warn(this, "Validation Error", "Please select a repository");
        return;
    }
    // "me/site" gives two parts; an id with no slash or with more than one slash fails below.
    const QStringList parts = repositoryCombo->currentData().toString().split(QLatin1Char('/'));
    if (parts.size() != 2) {
        warn(this, "Error", "Invalid repository format");
        return;
    }
    ProfileConfig profile;
    profile.name = profileNameEdit->text().toStdString();
    profile.providerType = "github";
    profile.credentials["access_token"] = accessToken;
    profile.credentials["owner"] = parts[0].toStdString();
    profile.credentials["repo"] = parts[1].toStdString();
    // Stored as typed, even when empty.
    profile.settings["default_labels"] = defaultLabelsEdit->text().toStdString();
    // Emitted before accept, so the receiver gets the profile while the dialog is still open.
    emit profileSaved(profile);
    accept();
}

} // namespace quorvex::gui
