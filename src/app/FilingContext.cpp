/*
 * Builds the notice that ends a filing. filedText gives its first line, and notifyFiled appends
 * one line for each part that fell short before showing the notice as a success or a warning.
 */
#include "app/FilingContext.h"

#include "app/Logging.h"
#include "config/ConfigManager.h"

namespace quorvex {

void FilingContext::notifyFiled(const std::string& title, const std::string& filedText,
                                const Result<void>& recorded,
                                const std::optional<Error>& notAttached, const std::string& kept,
                                const std::optional<Error>& answerProblem)
{
    // The notice stays up for five seconds, whether it is a success or a warning.
    constexpr int NoticeMs = 5000;
    std::string text = filedText;
    if (answerProblem) {
        qCWarning(lcApp, "%s", answerProblem->withDetails().c_str());
        text += "\n" + answerProblem->message;
    }
    if (notAttached) {
        text += "\nThe screenshot could not be attached: " + notAttached->withDetails();
    }
    if (!kept.empty()) {
        text += "\n" + kept;
    }
    if (!recorded) {
        text += "\nThe screenshot's record could not be updated: " + recorded.error().withDetails();
    }
    // A renewed sign-in that is not stored is lost when the program ends before a save succeeds.
    const auto unstored = ConfigManager::instance().unstoredRotations();
    // Each profile with an unstored renewed sign-in adds its own line, and any such line makes the
    // notice a warning.
    for (const auto& rotation : unstored) {
        text += "\nThe renewed sign-in of profile \"" + rotation.profileName +
                "\" could not be stored: " + rotation.error.withDetails() +
                ". It is stored with the next save of the settings, or when Quorvex ends.";
    }
    // For example, a recorded upload with its screenshot attached but one unstored sign-in still
    // gives a Warning.
    const bool whole =
        recorded && !notAttached && kept.empty() && unstored.empty() && !answerProblem;
    notify(title, text, whole ? NotificationType::Success : NotificationType::Warning, NoticeMs);
}

std::string FilingContext::filedText(const std::string& filed, const std::string& remoteId)
{
    if (remoteId.empty()) {
        return "The tracker answered that it created the issue, but its answer could not be read";
    }
    // No separator is added, so `filed` must bring its own: "Filed: " with "42" gives "Filed: 42".
    return filed + remoteId;
}

} // namespace quorvex
