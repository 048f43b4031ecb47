#include "app/FilingContext.h"

namespace quorvex {

void FilingContext::notifyFiled(const std::string& title, const std::string& filedText,
                                const Result<void>& recorded)
{
    constexpr int NoticeMs = 5000;
    if (recorded) {
        notify(title, filedText, NotificationType::Success, NoticeMs);
        return;
    }
    notify(title,
           filedText +
               "\nThe screenshot's record could not be updated: " + recorded.error().withDetails(),
           NotificationType::Warning, NoticeMs);
}

} // namespace quorvex
