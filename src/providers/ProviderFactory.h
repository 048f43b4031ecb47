/*
 * Static registry that maps a provider type name to a creator function; all registrations share
 * one map, and create returns null for a type neither registered nor built in.
 */
#pragma once

#include "providers/Provider.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvex {

class ProviderFactory {
public:
    using Creator = std::function<std::unique_ptr<Provider>()>;

    static std::map<std::string, Creator>& registry();
    static void registerProvider(const std::string& type, Creator creator);
    static std::unique_ptr<Provider> create(const std::string& type);
    static std::vector<std::string> availableTypes();
    static std::vector<std::string> registeredTypes();
};

} // namespace quorvex
