#pragma once

#include "util/Result.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvex {

// What a help or version argument asks for; decided before any application object exists.
enum class InfoRequest {
    None,
    Help,
    HelpAll,
    Version,
};

// The options that start or steer the program; help and version never get this far.
struct CommandLineOptions {
    bool configure = false;
    bool console = false;
    bool capture = false;
    bool selectProfile = false;
    bool redo = false;

    // One of the options that names something to do once running (and makes a second start
    // succeed quietly when an instance already runs).
    bool hasCommand() const { return configure || capture || selectProfile || redo; }
};

QString getVersion();

// Writes the help text to stdout; `all` adds the generic Qt options.
void printHelp(bool all);
void printVersion();

// The first argument after the program name that is exactly one of the help or version
// arguments, or a group of the parser's short options holding -h, -? or -v, decides (in a group,
// its first such letter); anything else on the command line is not looked at.
InfoRequest findInfoRequest(int argc, const char* const* argv);

// The options of a start that can hand its command to a running instance before any application
// object exists: every argument after the program name is one of the four command options, long
// or short, or a group of their short letters, which the application object leaves alone and the
// parser reads just so. Empty for anything else (no command, --console, Qt's own options, values,
// positional arguments, "--"), which goes the whole way through the parser instead.
std::optional<CommandLineOptions> findHandOverOptions(int argc, const char* const* argv);

// Parses the whole argument list (program name first) without printing or exiting. Fails with
// the parser's own message.
Result<CommandLineOptions, QString> parseCommandLine(const QStringList& arguments);

// The word handed to an instance that is already running.
QString commandWord(const CommandLineOptions& options);

} // namespace quorvex
