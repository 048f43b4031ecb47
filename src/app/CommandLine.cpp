/*
 * Reads the program's arguments in three passes that run at different times. findInfoRequest scans
 * raw argv for a help or version request before any application object exists. findHandOverOptions
 * accepts argv only when every argument is a plain command that can be passed to a running
 * instance. parseCommandLine hands the full list to QCommandLineParser. The raw scans read
 * short-option groups letter by letter, as the parser does, so all three passes agree on the same
 * argv; printHelp, printVersion and commandWord turn the results into text or a single word.
 */
#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace quorvex {

namespace {

// Help text, one row a line; the generic Qt options only with --help-all.
constexpr const char* UsageRows[] = {
    "",
    "Quorvex - Cross-Platform Screenshot & Issue Capture Tool",
    "",
    "Usage: Quorvex.exe [options]",
    "",
    "Options:",
    "  -?, -h, --help         Displays help on commandline options.",
    "  --help-all             Displays help, including generic Qt options.",
    "  -v, --version          Displays version information.",
    "  -c, --configure        Open the configuration window",
    "  --console              Run configuration in console mode (CLI)",
    "  -s, --capture          Trigger a screenshot capture",
};

// Printed between the usage rows and the hotkey rows, and only when printHelp gets true, which is
// the --help-all case.
constexpr const char* GenericQtOptionRows[] = {
    "",
    "Generic Qt Options:",
    "  -platform <name>     Set the platform plugin (e.g., windows, xcb, wayland)",
    "  -platformpluginpath <path>  Path to platform plugins",
    "  -plugin <path>        Load a plugin",
    "  -qmljsdebugger <port> Enable QML/JS debugger on specified port",
    "  -reverse              Use right-to-left layout",
    "  -session <name>       Restore from previous session",
    "  -style <style>        Set the application style (e.g., fusion, windows)",
    "  -stylesheet <file>    Apply a stylesheet to the application",
    "  -widgetcount          Print debug message about number of widgets",
    "  -qwindowgeometry <geometry>  Set window geometry",
    "  -qwindowicon <icon>   Set window icon",
    "  -qwindowtitle <title> Set window title",
    "  -display <display>    Set X display (X11 only)",
    "  -geometry <geometry>  Set window geometry (X11 only)",
    "  -font <font>          Set default font (X11 only)",
    "  -fn <font>            Set default font (X11 only)",
    "  -bg <color>          Set default background color (X11 only)",
    "  -fg <color>          Set default foreground color (X11 only)",
    "  -button <color>      Set default button color (X11 only)",
    "  -name <name>         Set application name (X11 only)",
    "  -title <title>       Set application title (X11 only)",
    "  -visual <visual>     Force use of a specific X visual (X11 only)",
    "  -ncols <count>       Limit number of colors in color cube (X11 only)",
    "  -cmap                Use private color map (X11 only)",
    "  -im <inputmethod>    Set input method (X11 only)",
    "  -inputstyle <style>   Set input method style (X11 only)",
    "  -nograb               Don't grab mouse/keyboard (X11 only)",
    "  -dograb               Grab mouse/keyboard (X11 only)",
    "  -sync                 Run in synchronous mode (X11 only)",
};

// Ends every help text, whether or not the Qt rows were printed.
constexpr const char* HotkeyRows[] = {
    "",
    "Default hotkey: Ctrl+Alt+S",
    "",
    "When triggered, Quorvex will:",
    "  1. Allow you to select a screen region",
    "  2. Prompt for an issue description",
    "  3. Create an issue in your configured backlog (e.g., Trello)",
    "",
};

// N is deduced from the array itself, so each table is passed whole and every row, the empty ones
// included, prints as exactly one line.
template <std::size_t N> void printRows(const char* const (&rows)[N])
{
    for (const char* row : rows) {
        // fputs adds no newline of its own, hence the separate fputc after each row.
        std::fputs(row, stdout);
        std::fputc('\n', stdout);
    }
}

// The short options the parser knows, each a letter it reads inside a group too.
constexpr std::string_view ShortOptionLetters = "?hvcspr";

// Only h, ? and v carry an info request; the command letters c, s, p and r give None, so the scan
// moves on to the next letter.
InfoRequest classifyShort(char letter)
{
    switch (letter) {
    case 'h':
    case '?':
        return InfoRequest::Help;
    case 'v':
        return InfoRequest::Version;
    default:
        return InfoRequest::None;
    }
}

// The long forms must match exactly: "--help=x" or "--versions" give None here and are left to the
// parser.
InfoRequest classify(const char* argument)
{
    if (std::strcmp(argument, "--help-all") == 0) {
        return InfoRequest::HelpAll;
    }
    if (std::strcmp(argument, "--help") == 0) {
        return InfoRequest::Help;
    }
    if (std::strcmp(argument, "--version") == 0) {
        return InfoRequest::Version;
    }
    // A group of short options ("-h", "-vh", "-sh") is read as the parser reads it, letter by
    // letter; the first help or version letter decides. A group with any other letter is left to
    // the parser, which names the unknown one.
    const std::string_view group(argument);
    // Rejects "-" alone, anything not starting with a dash, and every "--" form, because the
    // second dash is not one of the letters. For "-hx" the x fails this check and None comes back,
    // since the parser would report x as unknown rather than show help.
    if (group.size() < 2 || group[0] != '-' ||
        group.find_first_not_of(ShortOptionLetters, 1) != std::string_view::npos) {
        return InfoRequest::None;
    }
    // Example: for "-sv" the s gives None and v returns Version; "-vh" returns Version, not Help,
    // because v comes first.
    for (const char letter : group.substr(1)) {
        if (const InfoRequest request = classifyShort(letter); request != InfoRequest::None) {
            return request;
        }
    }
    return InfoRequest::None;
}

// Sets the command option that `name` (without its dashes) stands for; false when it is none.
bool setCommand(CommandLineOptions& options, std::string_view name)
{
    // Each command answers to its long name and to its one-letter alias; "console" matches nothing
    // here, so it makes findHandOverOptions give up.
    bool* const option = name == "configure" || name == "c"        ? &options.configure
                         : name == "capture" || name == "s"        ? &options.capture
                         : name == "select-profile" || name == "p" ? &options.selectProfile
                         : name == "redo" || name == "r"           ? &options.redo
                                                                   : nullptr;
    // Naming the same command twice just sets the same flag again, so duplicates are accepted.
    if (option == nullptr) {
        return false;
    }
    *option = true;
    return true;
}

} // namespace

// The single source of the version string, which printVersion also uses.
QString getVersion()
{
    return QStringLiteral("1.0.0");
}

void printHelp(bool all)
{
    printRows(UsageRows);
    if (all) {
        printRows(GenericQtOptionRows);
    }
    printRows(HotkeyRows);
}

void printVersion()
{
    // The QString is converted to UTF-8 bytes so it can be passed to printf's %s.
    std::fprintf(stdout, "Quorvex version %s\n", getVersion().toUtf8().constData());
}

// The scan starts at index 1, past the program name. The first argument that classifies as
// anything but None ends it, so "-v --help" reports Version.
InfoRequest findInfoRequest(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        // A null entry is skipped so strcmp never receives it.
        if (argv[i] == nullptr) {
            continue;
        }
        const InfoRequest request = classify(argv[i]);
        if (request != InfoRequest::None) {
            return request;
        }
    }
    return InfoRequest::None;
}

// Starts with every flag false and returns nullopt at the first argument that is not a known
// command. A single stray argument therefore sends the whole start through the parser.
std::optional<CommandLineOptions> findHandOverOptions(int argc, const char* const* argv)
{
    CommandLineOptions options;
    for (int i = 1; i < argc; ++i) {
        // A null entry becomes an empty view, which the next check rejects.
        const std::string_view argument = argv[i] == nullptr ? std::string_view() : argv[i];
        // Rejects positional arguments, empty arguments and a lone "-".
        if (argument.size() < 2 || argument[0] != '-') {
            return std::nullopt;
        }
        // With two dashes, the rest must be a whole command name; "--" alone leaves an empty name,
        // which setCommand rejects.
        if (argument[1] == '-') {
            if (!setCommand(options, argument.substr(2))) {
                return std::nullopt;
            }
            continue;
        }
        // Compacted short options, as the parser reads a single dash.
        for (const char letter : argument.substr(1)) {
            // Each letter is looked up as a one-character name, so "-sp" sets capture and
            // selectProfile, while "-sh" fails at h.
            if (!setCommand(options, std::string_view(&letter, 1))) {
                return std::nullopt;
            }
        }
    }
    // Every accepted argument sets a command, so this fails only when there were no arguments
    // after the program name.
    if (!options.hasCommand()) {
        return std::nullopt;
    }
    return options;
}

Result<CommandLineOptions, QString> parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Cross-Platform Screenshot & Issue Capture Tool"));
    // Registering the help and version options lets the parser accept them instead of failing;
    // their flags are never copied into the result.
    parser.addHelpOption();
    parser.addVersionOption();

    const QCommandLineOption configure({QStringLiteral("c"), QStringLiteral("configure")},
                                       QStringLiteral("Open the configuration window"));
    const QCommandLineOption console(QStringLiteral("console"),
                                     QStringLiteral("Run configuration in console mode (CLI)"));
    const QCommandLineOption capture({QStringLiteral("s"), QStringLiteral("capture")},
                                     QStringLiteral("Trigger a screenshot capture"));
    const QCommandLineOption selectProfile({QStringLiteral("p"), QStringLiteral("select-profile")},
                                           QStringLiteral("Open the profile selector dialog"));
    const QCommandLineOption redo({QStringLiteral("r"), QStringLiteral("redo")},
                                  QStringLiteral("Redo (edit) last submission"));
    parser.addOptions({configure, console, capture, selectProfile, redo});

    // parse, unlike process, neither prints nor exits on an error, so the caller decides what to
    // do with errorText.
    if (!parser.parse(arguments)) {
        return parser.errorText();
    }

    // Options that were not given stay false; the parser accepts positional arguments, but they
    // are never read here.
    CommandLineOptions options;
    options.configure = parser.isSet(configure);
    options.console = parser.isSet(console);
    options.capture = parser.isSet(capture);
    options.selectProfile = parser.isSet(selectProfile);
    options.redo = parser.isSet(redo);
    return options;
}

// The checks run in a fixed order, so when several commands are set the first one wins: capture
// together with redo gives "capture". configure maps to "settings", which is also the answer when
// no command is set, including the case of --console alone.
QString commandWord(const CommandLineOptions& options)
{
    if (options.capture) {
        return QStringLiteral("capture");
    }
    if (options.selectProfile) {
        return QStringLiteral("select-profile");
    }
    if (options.configure) {
        return QStringLiteral("settings");
    }
    if (options.redo) {
        return QStringLiteral("redo");
    }
    return QStringLiteral("settings");
}

} // namespace quorvex
