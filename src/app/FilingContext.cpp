#include "app/FilingContext.h"

#include "app/Logging.h"

namespace quorvex {

void FilingContext::notifyFiled(const std::string& title, const std::string& filedText,
                                const Result<void>& recorded,
                                const std::optional<Error>& notAttached, const std::string& kept,
                                const std::optional<Error>& answerProblem)
{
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
    const bool whole = recorded && !notAttached && kept.empty() && !answerProblem;
    notify(title, text, whole ? NotificationType::Success : NotificationType::Warning, NoticeMs);
}

std::string FilingContext::filedText(const std::string& filed, const std::string& remoteId)
{
    if (remoteId.empty()) {
        return "The tracker answered that it created the issue, but its answer could not be read";
    }
    return filed + remoteId;
}

} // namespace quorvex
