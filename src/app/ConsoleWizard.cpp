/*
 * Runs a text dialogue over an input and an output stream to create one tracker profile. run stops
 * while the stored configuration cannot be read, then asks whether to keep the active profile.
 * Otherwise it calls configureProvider, whose steps form a chain that stops at the first false:
 * pick a type, ask for credentials and settings, validate, warn, and save. Every question goes
 * through readLine, which flushes output first and reports end of input as nullopt, and each step
 * passes that upward so closed input ends the wizard as incomplete. Secret answers are read with
 * echo switched off by an EchoOff guard.
 */
#include "app/ConsoleWizard.h"

#include "config/ConfigManager.h"
#include "providers/ProviderFactory.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <termios.h>
#include <unistd.h>

namespace quorvex {

namespace {

// The characters that isspace treats as white space in the C locale.
const char* const whiteSpace = " \t\n\v\f\r";

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(whiteSpace);
    if (first == std::string::npos) {
        return {};
    }
    // The length is the last index minus the first plus one; for " abc\t" that is substr(1, 3),
    // giving "abc".
    return text.substr(first, text.find_last_not_of(whiteSpace) - first + 1);
}

bool isYes(const std::string& answer)
{
    // Only a lone y or Y counts as yes; "yes", or "Y " with a trailing space, counts as no because
    // answers are not trimmed before this test.
    return answer == "y" || answer == "Y";
}

bool isSecretKey(const std::string& key)
{
    // Answers for these credential keys are typed with echo off; every other key echoes.
    return key == "access_token" || key == "api_key" || key == "token";
}

// Turns the terminal's echo off while a secret is typed, and back on however the read ends,
// a signal that ends the program included. The switches keep what is typed ahead: answers pasted
// together reach the questions after this one.
class EchoOff {
public:
    // Does nothing, and leaves active false, when there is no descriptor, the descriptor is not a
    // terminal, or its settings cannot be read; the destructor then does nothing either.
    EchoOff(int terminal, std::ostream& out) : terminal(terminal), out(out)
    {
        if (terminal < 0 || !::isatty(terminal) || ::tcgetattr(terminal, &saved) != 0) {
            return;
        }
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active = true;
        // A signal handler receives no object, so the settings to restore are reached through
        // these statics, which point into this object until the destructor clears them.
        restoreOnSignal = &saved;
        restoreTerminal = terminal;
        // The handlers are installed before echo goes off, so a signal can never arrive while echo
        // is off without a handler able to turn it back on.
        previousInt = std::signal(SIGINT, &EchoOff::onSignal);
        previousTerm = std::signal(SIGTERM, &EchoOff::onSignal);
        previousHup = std::signal(SIGHUP, &EchoOff::onSignal);
        ::tcsetattr(terminal, TCSANOW, &quiet);
    }
    // Restores the terminal first, then the previous handlers, and only then drops the static
    // pointer, so a signal arriving in between still finds valid settings.
    ~EchoOff()
    {
        if (!active) {
            return;
        }
        ::tcsetattr(terminal, TCSANOW, &saved);
        std::signal(SIGINT, previousInt);
        std::signal(SIGTERM, previousTerm);
        std::signal(SIGHUP, previousHup);
        restoreOnSignal = nullptr;
        // The user's Enter was not echoed either.
        out << "\n";
    }
    // A copy would restore the terminal and the handlers a second time, so copying is not allowed.
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    // Restores the terminal, then reinstalls the default action and raises the same signal again,
    // so the program still ends by that signal.
    static void onSignal(int signalNumber)
    {
        if (restoreOnSignal) {
            ::tcsetattr(restoreTerminal, TCSANOW, restoreOnSignal);
        }
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
    }

    static inline const termios* restoreOnSignal = nullptr;
    static inline int restoreTerminal = -1;
    const int terminal;
    std::ostream& out;
    // The terminal's settings from before the switch; restoreOnSignal points at them while the
    // guard is active.
    termios saved{};
    bool active = false;
    void (*previousInt)(int) = SIG_DFL;
    void (*previousTerm)(int) = SIG_DFL;
    void (*previousHup)(int) = SIG_DFL;
};

} // namespace

ConsoleWizard::ConsoleWizard(std::istream& in, std::ostream& out, int terminal)
    : in(in), out(out), terminal(terminal)
{
}

int ConsoleWizard::run()
{
    writeBanner();
    // A profile saved now would replace the whole file with defaults around it: the user mends
    // the file first.
    if (const auto config = ConfigManager::instance().getConfig(); config.isError()) {
        write(ConfigManager::unreadableText(config.error()) + "\n");
        write("The file was left unchanged: correct it, or move it away to start afresh, then "
              "run the wizard again.\n");
        write("\nConfiguration incomplete.\n");
        out.flush();
        return 1;
    }
    // nullopt means the input ended, true means the user keeps the profile, and false means there
    // is none to keep or the user wants a new one.
    const std::optional<bool> keeps = keepsExisting();
    // value_or(false) lets both false and nullopt pass, and the next test separates them, so ended
    // input reaches the incomplete message without another question.
    if (keeps.value_or(false)) {
        write("Configuration unchanged.\n");
        out.flush();
        return 0;
    }
    if (keeps && configureProvider()) {
        writeCompletion();
        out.flush();
        return 0;
    }
    write("\nConfiguration incomplete.\n");
    out.flush();
    return 1;
}

void ConsoleWizard::writeBanner()
{
    write("\n");
    write("  ╔══════════════════════════════════════════╗\n");
    write("  ║        Quorvex Configuration             ║\n");
    write("  ╚══════════════════════════════════════════╝\n");
    write("\n");
    write("This wizard will help you configure Quorvex.\n\n");
}

std::optional<bool> ConsoleWizard::keepsExisting()
{
    const auto config = ConfigManager::instance().getConfig();
    // A missing configuration, or one with no active profile, goes straight to configuring without
    // asking anything.
    if (!config || config.value().activeProfile.empty()) {
        return false;
    }
    const std::string& name = config.value().activeProfile;
    write("Existing configuration found.\n");
    const auto profile = config.value().profiles.find(name);
    // The active name may not match any stored profile; in that case only the name is shown.
    if (profile != config.value().profiles.end()) {
        write("Current profile: " + name + " (" + profile->second.providerType + ")\n\n");
    } else {
        write("Current profile: " + name + "\n\n");
    }
    write("Would you like to reconfigure? (y/n): ");
    const auto answer = readLine();
    if (!answer) {
        return std::nullopt;
    }
    // Any answer other than y or Y, an empty line included, keeps the profile.
    return !isYes(*answer);
}

bool ConsoleWizard::configureProvider()
{
    const std::optional<std::string> type = chooseProviderType();
    if (!type) {
        return false;
    }
    const std::unique_ptr<Provider> chosen = ProviderFactory::create(*type);
    if (!chosen) {
        write("Failed to create provider.\n");
        return false;
    }
    write("\n");
    write("Configuring " + chosen->displayName() + "...\n");
    write(chosen->description() + "\n\n");

    ProviderConfig config;
    config.providerType = *type;
    // Each step runs only when the one before it returned true. The comma operator runs the Jira
    // warning and then takes save's result, so the warning appears only after validation passed or
    // the user chose to save anyway.
    return askCredentials(*chosen, config) && askSettings(*chosen, config) &&
           validate(*chosen, config) && (warnIfShortLived(*type), save(*type, config));
}

std::optional<std::string> ConsoleWizard::chooseProviderType()
{
    MenuOptions options;
    // Types whose provider cannot be created are left out, so menu positions index options and not
    // availableTypes.
    for (const std::string& type : ProviderFactory::availableTypes()) {
        if (auto candidate = ProviderFactory::create(type)) {
            options.emplace_back(type, candidate->displayName());
        }
    }
    if (options.empty()) {
        write("No providers available.\n");
        return std::nullopt;
    }
    const auto choice = selectOption("Select a backlog provider", options);
    if (!choice) {
        return std::nullopt;
    }
    // selectOption has already checked the zero-based index against the menu size.
    return options[static_cast<std::size_t>(*choice)].first;
}

bool ConsoleWizard::askCredentials(const Provider& chosen, ProviderConfig& config)
{
    // Each required credential is asked in the provider's order and stored under its key; ended
    // input abandons everything collected so far.
    for (const std::string& key : chosen.requiredCredentials()) {
        const auto answer = promptForField(chosen.credentialPrompt(key), true, isSecretKey(key));
        if (!answer) {
            return false;
        }
        config.credentials[key] = *answer;
    }
    return true;
}

bool ConsoleWizard::askSettings(const Provider& chosen, ProviderConfig& config)
{
    const auto settings = chosen.optionalSettings();
    if (settings.empty()) {
        return true;
    }
    write("\nOptional settings (press Enter to skip):\n");
    for (const std::string& key : settings) {
        // Settings are not marked secret, so they always echo.
        const auto answer = promptForField(chosen.settingPrompt(key), false);
        if (!answer) {
            return false;
        }
        // A skipped setting is left out of the map rather than stored as an empty string.
        if (!answer->empty()) {
            config.settings[key] = *answer;
        }
    }
    return true;
}

// A failed validation may still be saved: the tracker may be out of reach just now.
bool ConsoleWizard::validate(Provider& chosen, const ProviderConfig& config)
{
    write("\nValidating credentials...\n");
    const auto valid = chosen.validateCredentials(config);
    if (valid) {
        write("Credentials validated successfully!\n");
        return true;
    }
    write("Validation failed: " + valid.error().withDetails() + "\n");
    write("Would you like to save anyway? (y/n): ");
    const auto answer = readLine();
    // Ended input counts as no, so nothing gets saved.
    return answer && isYes(*answer);
}

// An Atlassian access token lasts an hour, and a profile made from one alone cannot renew it; the
// setup dialog's browser sign-in keeps a refresh token as well.
void ConsoleWizard::warnIfShortLived(const std::string& type)
{
    // Only the "jira" type gets the note; every other type returns at once.
    if (type != "jira") {
        return;
    }
    write("\nNote: a Jira access token expires within an hour, and this profile has no refresh "
          "token to renew it: it will stop working today.\n"
          "For a lasting Jira profile, open Quorvex's settings (tray menu: Open Profiles), press "
          "\"+ Add Adapter\" and choose Jira: it signs in through your browser and keeps the "
          "profile renewed.\n");
}

bool ConsoleWizard::save(const std::string& type, const ProviderConfig& config)
{
    ConfigManager& manager = ConfigManager::instance();
    // The profile is stored under its type name and then activated by that same name.
    if (const auto saved = manager.setProviderConfig(type, config); saved.isError()) {
        write("Failed to save configuration: " + saved.error().withDetails() + "\n");
        return false;
    }
    // The profile just saved is named after its type; make that one active, not whichever
    // profile of the type sorts first.
    if (const auto active = manager.setActiveProfile(type); active.isError()) {
        write("Failed to set active provider: " + active.error().withDetails() + "\n");
        return false;
    }
    write("\nConfiguration saved successfully!\n");
    return true;
}

void ConsoleWizard::writeCompletion()
{
    const std::string rule = "═══════════════════════════════════════════";
    write("\n" + rule + "\n");
    write(" Configuration complete!\n");
    write(rule + "\n");
    write("\n");
    write("You can now run Quorvex by simply launching 'quorvex'.\n");
    write("The default hotkey is Ctrl+Alt+S.\n");
    write("\n");
}

std::optional<int> ConsoleWizard::selectOption(const std::string& title, const MenuOptions& options)
{
    write("\n" + title + ":\n");
    // Menu numbers start at 1 while the returned index starts at 0: typing 2 returns 1.
    for (std::size_t i = 0; i < options.size(); ++i) {
        const auto& [id, name] = options[i];
        std::string line = "  [" + std::to_string(i + 1) + "] " + name;
        // The id is shown after the name only when it differs, so an entry whose id equals its
        // name shows just once.
        if (!id.empty() && id != name) {
            line += " (" + id + ")";
        }
        write(line + "\n");
    }
    for (;;) {
        write("Enter selection (1-" + std::to_string(options.size()) + "): ");
        const auto line = readLine();
        if (!line) {
            return std::nullopt;
        }
        // errno is cleared first because strtol only sets it on failure; a stale ERANGE would
        // otherwise reject valid input.
        errno = 0;
        char* end = nullptr;
        // strtol skips leading spaces and stops at the first non-digit, so " 2" and "2x" both read
        // as 2. An empty or non-numeric line leaves end at the start and is rejected.
        const long number = std::strtol(line->c_str(), &end, 10);
        const bool parsed =
            end != line->c_str() && errno != ERANGE && number >= INT_MIN && number <= INT_MAX;
        if (parsed && number >= 1 && number <= static_cast<long>(options.size())) {
            return static_cast<int>(number - 1);
        }
        write("  Invalid selection. Please try again.\n");
    }
}

std::optional<std::string> ConsoleWizard::promptForField(const std::string& prompt, bool required,
                                                         bool secret)
{
    // Repeats until a required field gets a non-blank answer; an optional field returns at once,
    // even when the answer is empty.
    for (;;) {
        // Declared outside the inner block so the answer outlives the EchoOff guard, whose
        // destructor restores echo and ends the hidden line before the checks below run.
        std::optional<std::string> line;
        {
            // Echo goes off before the prompt shows: whatever is typed once it is visible stays
            // hidden.
            std::optional<EchoOff> echoOff;
            if (secret) {
                echoOff.emplace(terminal, out);
            }
            write(prompt + (required ? "" : " (optional)") + ": ");
            line = readLine();
        }
        if (!line) {
            return std::nullopt;
        }
        // Blanks around the answer are dropped, so a line of spaces counts as empty for a required
        // field.
        std::string answer = trimmed(*line);
        if (!required || !answer.empty()) {
            return answer;
        }
        write("  This field is required. Please enter a value.\n");
    }
}

void ConsoleWizard::write(const std::string& text)
{
    // Nothing is flushed here; readLine flushes before each read, and run flushes at the end.
    out << text;
}

std::optional<std::string> ConsoleWizard::readLine()
{
    out.flush();
    std::string line;
    // getline fails only when nothing at all could be read, so a last line without a newline is
    // still returned.
    if (!std::getline(in, line)) {
        return std::nullopt;
    }
    // Drops the carriage return left by CRLF input, so those lines still compare equal to y or
    // parse as a number.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

} // namespace quorvex
