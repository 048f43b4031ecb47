#pragma once

// What an end-to-end test prints when a step fails: what quorvex wrote to its stderr and every
// request the fake tracker saw, with the status it answered.

#include "FakeTracker.h"
#include "QuorvexProcess.h"

#include <QByteArray>
#include <QString>

namespace quorvex::e2e {

inline QByteArray diagnosticsOf(const test::QuorvexProcess& quorvex, const test::FakeTracker& fake)
{
    QString requests;
    for (const auto& request : fake.requests()) {
        requests += QStringLiteral("#%1 %2 %3 -> %4\n")
                        .arg(request.seq)
                        .arg(QString::fromLatin1(request.method), request.path)
                        .arg(request.status);
    }
    return "quorvex stderr:\n" + quorvex.stderrText() + "\nrequests:\n" + requests.toUtf8();
}

} // namespace quorvex::e2e
