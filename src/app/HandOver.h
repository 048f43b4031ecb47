#pragma once

#include <QByteArray>

namespace quorvex {

// Hands a command word to the instance that listens at the single-instance socket: one word, no
// terminator, nothing read back. Plain socket calls with no event loop, so that a second start can
// do it before any application object exists. False when nobody accepted the connection within
// `timeoutMs`; once connected, the word counts as handed over even if writing it timed out.
bool handOverCommandWord(const QByteArray& word, int timeoutMs = 500);

} // namespace quorvex
