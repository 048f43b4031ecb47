/*
 * Keeps one shared map from provider type names to creator functions and builds providers from it.
 * create tries a registered creator first and otherwise builds a TrelloProvider directly for
 * "trello", so that type works with no registration; availableTypes always lists it too.
 */
#include "providers/ProviderFactory.h"

#include "providers/trello/TrelloProvider.h"

#include <algorithm>

namespace quorvex {

std::map<std::string, ProviderFactory::Creator>& ProviderFactory::registry()
{
    // Function-local so that registrars in other translation units can use it during static
    // initialisation, whatever the order.
    static std::map<std::string, Creator> providers;
    return providers;
}

void ProviderFactory::registerProvider(const std::string& type, Creator creator)
{
    // Registering a type again replaces its earlier creator.
    registry()[type] = std::move(creator);
}

std::unique_ptr<Provider> ProviderFactory::create(const std::string& type)
{
    const auto& providers = registry();
    if (const auto it = providers.find(type); it != providers.end() && it->second) {
        // An empty creator, or one that returns null, falls through to the built-in case instead
        // of failing.
        if (auto provider = it->second()) {
            return provider;
        }
    }
    if (type == "trello") {
        return std::make_unique<TrelloProvider>();
    }
    return nullptr;
}

std::vector<std::string> ProviderFactory::registeredTypes()
{
    std::vector<std::string> types;
    for (const auto& [type, creator] : registry()) {
        types.push_back(type);
    }
    return types;
}

std::vector<std::string> ProviderFactory::availableTypes()
{
    auto types = registeredTypes();
    if (std::find(types.begin(), types.end(), "trello") == types.end()) {
        types.push_back("trello");
    }
    return types;
}

} // namespace quorvex
