#include "app/Resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the generated function in the enclosing namespace, so these helpers
// have to live in the global one.
static void initEmbeddedResources()
{
    Q_INIT_RESOURCE(resources);
}

static void cleanupEmbeddedResources()
{
    Q_CLEANUP_RESOURCE(resources);
}

namespace {

// Registers the resources before main runs, for anything that needs them that early, and
// releases them at exit.
struct StaticResourceRegistration {
    StaticResourceRegistration() { initEmbeddedResources(); }
    ~StaticResourceRegistration() { cleanupEmbeddedResources(); }
    StaticResourceRegistration(const StaticResourceRegistration&) = delete;
    StaticResourceRegistration& operator=(const StaticResourceRegistration&) = delete;
};

const StaticResourceRegistration staticResourceRegistration;

} // namespace

namespace quorvex {

void registerResources()
{
    initEmbeddedResources();
}

} // namespace quorvex
