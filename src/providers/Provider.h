#pragma once

#include "config/AppConfig.h"
#include "storage/ScreenshotRecord.h"
#include "util/Result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex {

struct ScreenshotAttachment {
    std::vector<std::uint8_t> imageData;
    std::string format;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string filePath; // UTF-8; empty means there is no screenshot to upload
};

struct IssueRequest {
    std::string description;
    ScreenshotAttachment screenshot;
    SystemMetadata metadata;
    // Called by createIssue once, the moment the tracker has answered that the issue exists
    // (any 2xx answer to the create, however odd its body), before the screenshot is sent, with
    // the issue's id as createIssue will return it (empty when the answer named no usable
    // reference). Never called when the create failed. A caller writes its record here, so that
    // a filing broken off later never leads to a second issue.
    std::function<void(const std::string& issueId)> onCreated;
};

// (id, display text) pairs in the order the tracker answered.
using ListingResult = Result<std::vector<std::pair<std::string, std::string>>>;

// Everything that files or changes an issue reaches the tracker through this interface.
class Provider {
public:
    virtual ~Provider() = default;

    virtual std::string type() const = 0;
    virtual std::string displayName() const = 0;
    virtual std::string description() const = 0;
    virtual std::vector<std::string> requiredCredentials() const = 0;
    virtual std::vector<std::string> optionalSettings() const = 0;
    virtual std::string credentialPrompt(const std::string& key) const = 0;
    virtual std::string settingPrompt(const std::string& key) const = 0;
    virtual Result<bool> validateCredentials(const ProviderConfig& config) = 0;
    virtual void configure(const ProviderConfig& config) = 0;
    virtual bool isConfigured() const = 0;
    virtual Result<std::string> createIssue(const IssueRequest& request) = 0;
    virtual Result<bool> updateIssue(const std::string& issueId, const IssueRequest& request) = 0;
    virtual Result<bool> deleteIssue(const std::string& issueId) = 0;

    // Why the screenshot of the last createIssue or updateIssue could not be attached; empty
    // when it was, when there was none, or when the operation itself failed. The issue stands
    // either way, so callers read this right after a successful call to tell the user what is
    // missing.
    const std::optional<Error>& attachmentFailure() const { return m_attachmentFailure; }

    // What of the last createIssue's answer could not be used although the issue was created
    // (an unreadable body, a reference or address that is not what it should be); empty when
    // the answer was whole or the create failed. createIssue then still succeeds, with an empty
    // id when no usable reference was in the answer (and the screenshot is not sent, which
    // attachmentFailure says), and callers warn with this. Its text never quotes the answer.
    const std::optional<Error>& answerProblem() const { return m_answerProblem; }

protected:
    std::optional<Error> m_attachmentFailure;
    std::optional<Error> m_answerProblem;
};

} // namespace quorvex
