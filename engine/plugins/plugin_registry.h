#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/scan/plugin.h"

namespace norvex {

// One row of the registry: the plug-ins are tried on every cluster in the order of these rows.
struct PluginRegistration {
    const char* Name;
    // Makes the plug-in for one scan; null for a format this build does not recognise yet.
    std::unique_ptr<Plugin> (*Create)(ScanCallback callback, std::uintptr_t userData);
};

std::span<const PluginRegistration> PluginRegistry();

// Whether the plug-ins name files they find with this extension (any case): the formats the full
// analysis recognises by their content.
bool PluginsReportExtension(std::string_view extension);

// One instance of every available plug-in, in registry order, for one scan.
std::vector<std::unique_ptr<Plugin>> CreatePlugins(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex
