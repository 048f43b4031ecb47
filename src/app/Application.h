#pragma once

#include <QObject>
#include <QString>

namespace quorvex {

// The program's controller: made once by main, which asks it about other instances, runs the
// console wizard through it or starts it and queues the command-line commands on it.
class Application : public QObject {
    Q_OBJECT

public:
    explicit Application(QObject* parent = nullptr);
    ~Application() override;

    // True when another instance runs (and, where it answered, has been handed `commandWord`).
    static bool isAnotherInstanceRunning(const QString& commandWord);

    // The console configuration wizard; its result is the process exit code.
    int runConsoleConfiguration();

    // Starts the GUI side; false only when the GUI cannot be built. A second call does nothing.
    bool initialize();

public slots:
    void captureScreenshot();
    void showProfileSelector();
    void editLastSubmission();
    void onTrayActivated();

private:
    bool initialized = false;
};

} // namespace quorvex
