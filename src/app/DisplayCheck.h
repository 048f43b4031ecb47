#pragma once

#include <QString>

#include <memory>
#include <vector>

struct xcb_connection_t;

namespace quorvex {

// Whether the platform Qt would load for this command line and environment can show windows,
// found out before the application object exists by connecting as Qt would: Qt aborts the process
// when it cannot, and only the GUI start needs a display. Without one, the application runs on Qt's
// offscreen platform, so the command line, the instance check and the console wizard behave as they
// do with a display.
class DisplayCheck {
public:
    DisplayCheck(int argc, char** argv);

    bool available() const { return problem.isEmpty(); }
    // Why no window can be shown; empty when one can.
    const QString& missingReason() const { return problem; }

    // The arguments to make the application object with, ending in a null entry. Without a
    // display Qt's own -platform and -display options are left out, as the platform that would
    // have taken them is not loaded.
    std::vector<char*> applicationArguments() const;

    // Without a display: makes the application object come up offscreen.
    void useOffscreenPlatformIfNeeded() const;

    // The check's own X connection stays open until the application object has its own: a bare X
    // server resets once its last client leaves and would turn away the connection that follows.
    void releaseConnection();

    struct XcbDisconnect {
        void operator()(xcb_connection_t* connection) const;
    };
    using Connection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

private:
    std::vector<char*> arguments;
    QString problem;
    Connection connection;
};

} // namespace quorvex
