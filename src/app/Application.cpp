#include "Application.h"

namespace quorvex {

Application::Application(QObject* parent) : QObject(parent) {}

Application::~Application() = default;

bool Application::isAnotherInstanceRunning(const QString& commandWord)
{
    // The single-instance guard (local socket plus lock file) is not built yet: every start
    // counts as the first instance and the word goes nowhere.
    Q_UNUSED(commandWord);
    return false;
}

int Application::runConsoleConfiguration()
{
    // The console wizard is not built yet: it writes nothing and ends as an incomplete
    // configuration would.
    return 1;
}

bool Application::initialize()
{
    // Start-up is completed with the single-instance server, configuration, GUI manager,
    // hotkeys, provider and tray; until then it only records that it ran and shows nothing, so
    // the process sits in its event loop.
    initialized = true;
    return true;
}

void Application::captureScreenshot()
{
    // Capture and submit are not built yet: a queued or requested capture does nothing.
}

void Application::showProfileSelector()
{
    // The profile selector dialog is not built yet: nothing opens.
}

void Application::editLastSubmission()
{
    // The redo of the last submission is not built yet: nothing happens.
}

void Application::onTrayActivated()
{
    // There is no GUI manager yet, so there is no settings window to show.
}

} // namespace quorvex
