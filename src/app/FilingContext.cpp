#include "app/FilingContext.h"

namespace quorvex {

void FilingContext::notifyFiled(const std::string& title, const std::string& filedText,
                                const Result<void>& recorded,
                                const std::optional<Error>& notAttached, const std::string& kept)
{
    constexpr int NoticeMs = 5000;
    std::string text = filedText;
    if (notAttached) {
        text += "\nThe screenshot could not be attached: " + notAttached->withDetails();
    }
    if (!kept.empty()) {
        text += "\n" + kept;
    }
    if (!recorded) {
        text += "\nThe screenshot's record could not be updated: " + recorded.error().withDetails();
    }
    const bool whole = recorded && !notAttached && kept.empty();
    notify(title, text, whole ? NotificationType::Success : NotificationType::Warning, NoticeMs);
}

} // namespace quorvex
