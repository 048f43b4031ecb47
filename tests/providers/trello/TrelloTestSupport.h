/*
 * Helpers for the Trello provider tests: a complete provider configuration whose credentials
 * default to the fake tracker's values, a byte-array conversion, checks that a text or an Error
 * holds neither the key, the token nor a "key=" or "token=" fragment, and a scope object that
 * sends the process's standard error into a temporary file until it is read or destroyed.
 */
#pragma once

#include "config/AppConfig.h"
#include "FakeTracker.h"
#include "providers/trello/TrelloProvider.h"
#include "util/Error.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace quorvex::test::trello {

using Defaults = FakeDefaults;

inline ProviderConfig fullConfig(const std::string& key = Defaults::trelloKey,
                                 const std::string& token = Defaults::trelloToken)
{
    ProviderConfig config;
    config.providerType = "trello";
    config.credentials = {{"api_key", key},
                          {"token", token},
                          {"board_id", Defaults::trelloBoardId},
                          {"list_id", Defaults::trelloListId}};
    return config;
}

inline QByteArray bytes(const std::string& text)
{
    // The length is passed explicitly, so bytes after an embedded NUL are kept.
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Whatever a failure says, the key and the token it was made with are not in it.
inline bool mentionsSecret(const std::string& text, const std::string& key = Defaults::trelloKey,
                           const std::string& token = Defaults::trelloToken)
{
    // The emptiness tests matter because find of an empty string returns 0, so an empty key or
    // token would otherwise match every text.
    return (!key.empty() && text.find(key) != std::string::npos) ||
           (!token.empty() && text.find(token) != std::string::npos) ||
           text.find("key=") != std::string::npos || text.find("token=") != std::string::npos;
}

inline bool leaksSecret(const Error& error, const std::string& key = Defaults::trelloKey,
                        const std::string& token = Defaults::trelloToken)
{
    return mentionsSecret(error.message, key, token) || mentionsSecret(error.details, key, token);
}

// Collects what the code under test writes to the standard error stream while it lives.
class StderrCapture {
public:
    StderrCapture()
    {
        m_file.open();
        // Flushing before the descriptor is swapped sends already buffered text to the old target
        // instead of into the capture; dup keeps that old descriptor so restore can put it back.
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }

    QByteArray text()
    {
        // Restoring first flushes pending output into the file and stops further writes, so the
        // read sees a finished text; the destructor then finds m_saved at -1 and does nothing.
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace quorvex::test::trello
