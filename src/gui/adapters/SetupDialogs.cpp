#include "gui/adapters/SetupDialogs.h"

#include "gui/adapters/AdapterTypeDialog.h"
#include "gui/adapters/GithubAdapterDialog.h"
#include "gui/adapters/JiraAdapterDialog.h"
#include "gui/adapters/TrelloAdapterDialog.h"

#include <QDialog>

namespace quorvex::gui {

namespace {

// Builds the process-wide pair of dialog factories: chooseType runs the provider-type chooser
// modally and returns its key, and create maps the exact keys "github", "jira" and "trello" to
// their setup dialogs; setupDialogs() hands out the one shared instance, which callers may
// overwrite.
SetupDialogs makeDefaults()
{
    SetupDialogs dialogs;
    dialogs.chooseType = [](QWidget* parent) {
        AdapterTypeDialog chooser(parent);
        if (chooser.exec() != QDialog::Accepted) {
            // A rejected or closed chooser yields the empty string, which callers take as "nothing
            // chosen".
            return std::string();
        }
        return chooser.selectedAdapterType();
    };
    dialogs.create = [](const std::string& type,
                        QWidget* parent) -> std::unique_ptr<AdapterDialog> {
        if (type == "github") {
            return std::make_unique<GithubAdapterDialog>(parent);
        }
        if (type == "jira") {
            return std::make_unique<JiraAdapterDialog>(parent);
        }
        if (type == "trello") {
            return std::make_unique<TrelloAdapterDialog>(parent);
        }
        // Any other key, including the empty one, has no dialog.
        return nullptr;
    };
    return dialogs;
}

} // namespace

SetupDialogs& setupDialogs()
{
    // A function-local static: built on the first call only, and each later call returns the same
    // object, so replaced functions stay in place.
    static SetupDialogs dialogs = makeDefaults();
    return dialogs;
}

} // namespace quorvex::gui
