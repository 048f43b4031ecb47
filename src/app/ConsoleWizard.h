#pragma once

#include "config/AppConfig.h"

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex {

class Provider;

// Configures one tracker profile through a pair of streams, without the GUI: the provider type
// from a menu, its credentials and optional settings with the provider's own prompts, a
// validation, and the profile saved and made active. The answers are whole lines of `in`.
class ConsoleWizard {
public:
    using MenuOptions = std::vector<std::pair<std::string, std::string>>;

    // `terminal` is the descriptor of the terminal behind `in`, whose echo goes off while a
    // secret is typed; -1 (or a descriptor that is no terminal) leaves the echo alone.
    ConsoleWizard(std::istream& in, std::ostream& out, int terminal = -1);

    // The whole wizard; its result is the exit code: 0 configured or kept, 1 incomplete.
    int run();

private:
    // The steps, in the order run() and configureProvider() take them.
    void writeBanner();
    // Whether the user keeps the active profile; nullopt when the input ended.
    std::optional<bool> keepsExisting();
    bool configureProvider();
    std::optional<std::string> chooseProviderType();
    bool askCredentials(const Provider& chosen, ProviderConfig& config);
    bool askSettings(const Provider& chosen, ProviderConfig& config);
    bool validate(Provider& chosen, const ProviderConfig& config);
    void warnIfShortLived(const std::string& type);
    bool save(const std::string& type, const ProviderConfig& config);
    void writeCompletion();

    // Both return nullopt when the input ends.
    std::optional<int> selectOption(const std::string& title, const MenuOptions& options);
    std::optional<std::string> promptForField(const std::string& prompt, bool required,
                                              bool secret = false);

    void write(const std::string& text);
    // Writes what is pending (the prompt above all) first; nullopt when the input has ended.
    std::optional<std::string> readLine();

    std::istream& in;
    std::ostream& out;
    const int terminal;
};

} // namespace quorvex
