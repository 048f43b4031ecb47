/*
 * Builds the platform's metadata collector: create always returns a new LinuxMetadataCollector,
 * which the caller owns.
 */
#include "capture/MetadataCollector.h"

#include "capture/linux/LinuxMetadataCollector.h"

namespace quorvex {

std::unique_ptr<MetadataCollector> MetadataCollector::create()
{
    return std::make_unique<LinuxMetadataCollector>();
}

} // namespace quorvex
