/*
 * Walks a Jira Cloud account down to one issue type once the OAuth flow hands over a token. A
 * provider is built from the access token, then sites, the chosen site's projects and the chosen
 * project's issue types are listed in turn, each listing through runListing so one never starts
 * under another. Choosing a site or project empties every list below it and Save, and an answer
 * that arrives after the choice moved is dropped. Save writes the chosen ids and the token into a
 * profile, with renewal data when the flow gave a refresh token.
 */
#include "gui/adapters/JiraAdapterDialog.h"

#include "gui/adapters/EditableCombo.h"
#include "gui/NoticeBox.h"
#include "gui/Palette.h"
#include "providers/jira/JiraProvider.h"
#include "providers/oauth/OAuthLoopbackServer.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

namespace quorvex::gui {

namespace {

QString instructionsHtml()
{
    // %1 becomes the loopback listener's redirect URI, which the Atlassian app's callback must
    // match for the browser to come back here.
    return palette::themed("<p style='margin:0;'><b>Setting up Jira Integration:</b></p>"
                           "<ol style='margin-top:5px; margin-bottom:5px; padding-left:20px;'>"
                           "<li>Create an OAuth 2.0 (3LO) integration in <a "
                           "href='https://developer.atlassian.com/console/myapps/' "
                           "style='color:@accent;'>Atlassian Developer Console</a>.</li>"
                           "<li>Set <b>Callback URL</b> to <tt>%1</tt>.</li>"
                           "<li>Enable <b>User Identity API</b> and <b>Jira platform REST API</b> "
                           "permissions.</li>"
                           "<li>Copy the <b>Client ID</b> and <b>Secret</b> below.</li>"
                           "</ol>")
        .arg(OAuthLoopbackServer::redirectUri());
}

void warn(QWidget* parent, const QString& text)
{
    NoticeBox::warning(parent, "Validation Error", text);
}

QString dataOf(const QComboBox* combo)
{
    // With nothing chosen (index -1) this yields an empty string, so callers compare ids before
    // and after a call without checking the selection themselves.
    return combo->currentIndex() >= 0 ? combo->currentData().toString() : QString();
}

} // namespace

JiraAdapterDialog::JiraAdapterDialog(QWidget* parent) : OAuthSetupDialog(OAuthTracker::Jira, parent)
{
    setupUi();
    setStyleSheet(styleSheetText());
    setWindowTitle("Configure Jira Adapter");
    resize(500, 700);
}

JiraAdapterDialog::~JiraAdapterDialog() = default;

void JiraAdapterDialog::setupUi()
{
    buildFrame();

    QFormLayout* profile = addGroup("Profile Settings");
    profileNameEdit = new QLineEdit(this);
    profileNameEdit->setPlaceholderText("e.g., My Jira Project");
    profile->addRow("Profile Name:", profileNameEdit);
    // Since C++17 the call is made before its argument is evaluated, so instructionsPanel already
    // points at the new panel and its themed rules are kept, with the font size appended.
    addInstructionsPanel(profile, instructionsHtml(), 150)
        ->setStyleSheet(instructionsPanel->styleSheet() + " QTextBrowser { font-size: 12px; }");

    QFormLayout* auth = addGroup("Authentication");
    addClientRows(auth, "Client ID from Atlassian App");
    addConnectRows(auth, "Connect to Jira");

    QFormLayout* project = addGroup("Project Configuration");
    // The group box addGroup made around the form; runListing disables it as the cascade while a
    // listing waits.
    projectGroup = qobject_cast<QGroupBox*>(project->parentWidget());
    siteCombo = new QComboBox(this);
    siteCombo->setEnabled(false);
    connect(siteCombo, &QComboBox::currentIndexChanged, this, &JiraAdapterDialog::onSiteSelected);
    project->addRow("Select Site:", siteCombo);
    projectCombo = new QComboBox(this);
    projectCombo->setEnabled(false);
    makeSearchableCombo(projectCombo);
    connect(projectCombo, &QComboBox::currentIndexChanged, this,
            &JiraAdapterDialog::onProjectSelected);
    project->addRow("Select Project:", projectCombo);
    issueTypeCombo = new QComboBox(this);
    issueTypeCombo->setEnabled(false);
    project->addRow("Issue Type:", issueTypeCombo);

    finishFrame();
}

void JiraAdapterDialog::onTokenReceived(const OAuthTokens& received)
{
    tokens = received;
    accessToken = received.accessToken;
    setStatus("Authenticated! Loading sites...", true);
    // If a listing is still running, this replaces any waiting one and runs once that listing
    // returns.
    runListing(projectGroup, "sites", [this] { loadSites(); });
}

void JiraAdapterDialog::clearList(QComboBox* combo)
{
    // Without the blocker, clear() would emit currentIndexChanged and start the selection handlers
    // on a list being emptied.
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->setEditText(QString());
    combo->setEnabled(false);
    // Save stays off until loadIssueTypes fills the last list.
    saveButton->setEnabled(false);
}

void JiraAdapterDialog::loadSites()
{
    // A new provider for each token; runListing guarantees no call is still under way on the one
    // replaced.
    provider = std::make_unique<JiraProvider>();
    ProviderConfig config;
    config.credentials["access_token"] = accessToken;
    provider->configure(config);

    const ListingResult sites = provider->getAccessibleResources();
    // The lists below belong to the token before this one.
    clearList(siteCombo);
    clearList(projectCombo);
    clearList(issueTypeCombo);
    if (sites.isError()) {
        endWork();
        setStatus("Failed to load sites: " + QString::fromStdString(sites.error().withDetails()),
                  false);
        return;
    }
    {
        // Filled silently and left at -1, so the setCurrentIndex(0) below is always a real change
        // and emits the one signal that loads projects.
        const QSignalBlocker blocker(siteCombo);
        fillCombo(siteCombo, sites.value());
        siteCombo->setCurrentIndex(-1);
    }
    siteCombo->setEnabled(true);
    if (siteCombo->count() == 0) {
        endWork();
        setStatus("No sites found.", false);
        return;
    }
    // The busy state is kept: onSiteSelected takes over and loadProjects ends the work.
    siteCombo->setCurrentIndex(0);
}

void JiraAdapterDialog::onSiteSelected(int index)
{
    // Items without data are skipped, so only a real cloud id starts a projects listing.
    if (index < 0 || siteCombo->itemData(index).toString().isEmpty()) {
        return;
    }
    clearList(projectCombo);
    clearList(issueTypeCombo);
    disableConnect();
    startBusy();
    setStatus("Loading projects...", true);
    // Back to the event loop first: the status and busy indicator can show, and a selection made
    // inside loadSites starts its listing after that listing returned rather than being queued
    // behind it.
    QTimer::singleShot(
        10, this, [this] { runListing(projectGroup, "projects", [this] { loadProjects(); }); });
}

void JiraAdapterDialog::loadProjects()
{
    if (!provider) {
        return;
    }
    // Taken before the call, so a site chosen meanwhile is noticed below; for example, site A
    // asked, site B chosen, A's projects are discarded.
    const QString cloudId = dataOf(siteCombo);
    const ListingResult projects = provider->getProjects(cloudId.toStdString());
    endWork();
    // A changed site leaves the status alone; the listing the new site started will set it.
    if (projects.isError() || dataOf(siteCombo) != cloudId) {
        clearList(projectCombo);
        if (projects.isError()) {
            setStatus("Failed to load projects: " +
                          QString::fromStdString(projects.error().withDetails()),
                      false);
        }
        return;
    }
    {
        // Blocked, so filling does not pick a project and start an issue-types listing the user
        // did not ask for.
        const QSignalBlocker blocker(projectCombo);
        fillCombo(projectCombo, projects.value());
        clearSearchableSelection(projectCombo);
        projectCombo->setEnabled(true);
    }
    setStatus("Select a project", true);
    bringIntoView({siteCombo, projectCombo});
}

void JiraAdapterDialog::onProjectSelected(int index)
{
    if (index < 0) {
        return;
    }
    clearList(issueTypeCombo);
    disableConnect();
    startBusy();
    setStatus("Loading issue types...", true);
    QTimer::singleShot(10, this, [this] {
        runListing(projectGroup, "issue types", [this] { loadIssueTypes(); });
    });
}

void JiraAdapterDialog::loadIssueTypes()
{
    if (!provider) {
        return;
    }
    const QString cloudId = dataOf(siteCombo);
    const QString projectId = dataOf(projectCombo);
    // The project or site was cleared while this listing waited, so there is nothing to ask for.
    if (cloudId.isEmpty() || projectId.isEmpty()) {
        endWork();
        return;
    }
    const ListingResult types =
        provider->getIssueTypes(cloudId.toStdString(), projectId.toStdString());
    endWork();
    if (types.isError()) {
        setStatus("Failed to load issue types: " +
                      QString::fromStdString(types.error().withDetails()),
                  false);
        return;
    }
    // Chosen elsewhere while the answer was on its way: these types belong to neither.
    if (dataOf(siteCombo) != cloudId || dataOf(projectCombo) != projectId) {
        return;
    }
    fillCombo(issueTypeCombo, types.value());
    // An exact, case-sensitive "Task" is preferred; otherwise the index fillCombo left stays.
    const int task = issueTypeCombo->findText("Task", Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (task >= 0) {
        issueTypeCombo->setCurrentIndex(task);
    }
    issueTypeCombo->setEnabled(true);
    saveButton->setEnabled(true);
    setStatus("Ready to save", true);
    bringIntoView({issueTypeCombo});
}

void JiraAdapterDialog::stopListings()
{
    OAuthSetupDialog::stopListings();
    if (provider) {
        // The base call has already blocked further steps; this also stops the provider's requests
        // in flight.
        provider->stopRequests();
    }
}

void JiraAdapterDialog::loadProfile(const ProfileConfig& profile)
{
    previousProfileName = profile.name;
    profileNameEdit->setText(QString::fromStdString(profile.name));
    // Only the access token comes back; the lists stay empty and Save disabled until Connect walks
    // the cascade again.
    if (const auto token = profile.credentials.find("access_token");
        token != profile.credentials.end()) {
        accessToken = token->second;
        setStatus("Token loaded. Re-connect to change settings.", true);
    }
}

void JiraAdapterDialog::onSave()
{
    // The lists are incomplete while a listing waits; the status line names what is still loading.
    if (saveWaitsForListing()) {
        return;
    }
    if (profileNameEdit->text().isEmpty()) {
        warn(this, "Please enter a profile name");
        return;
    }
    if (siteCombo->currentIndex() < 0) {
        warn(this, "Please select a site");
        return;
    }
    if (!showsCurrentItem(projectCombo)) {
        warn(this, "Please select a project");
        return;
    }
    if (issueTypeCombo->currentIndex() < 0) {
        warn(this, "Please select an issue type");
        return;
    }
    ProfileConfig profile;
    profile.name = profileNameEdit->text().toStdString();
    profile.providerType = "jira";
    // From the latest token, or from loadProfile when the profile was opened for editing.
    profile.credentials["access_token"] = accessToken;
    profile.credentials["cloud_id"] = dataOf(siteCombo).toStdString();
    profile.credentials["project_id"] = dataOf(projectCombo).toStdString();
    profile.credentials["issue_type_id"] = dataOf(issueTypeCombo).toStdString();
    // What it takes to renew the hour-long access token.
    if (!tokens.refreshToken.empty()) {
        profile.credentials["refresh_token"] = tokens.refreshToken;
        profile.credentials["client_id"] = tokens.clientId;
        profile.credentials["client_secret"] = tokens.clientSecret;
    }
    // accept() ends the dialog through done(), which stops every listing.
    emit profileSaved(profile);
    accept();
}

} // namespace quorvex::gui
