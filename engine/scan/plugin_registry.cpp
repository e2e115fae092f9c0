/*
 * Keeps the ordered table of plug-in names and their factories, and builds one plug-in per row
 * that has a factory, in table order. Rows without a factory are listed but never built.
 */
#include "engine/scan/plugin_registry.h"

#include <array>

#include "engine/plugins/boot_sector_plugin.h"
#include "engine/plugins/gdiplus_plugin.h"

namespace norvex {

namespace {

// The order decides which plug-in a cluster is credited to when two would accept it.
// clang-format off
constexpr std::array<PluginRegistration, 15> kRegistry = {{
    {"GdiPlusPlugin",    &CreateGdiPlusPlugin},
    {"BootSectorPlugin", &CreateBootSectorPlugin},
    {"RiffPlugin",       nullptr},
    {"OpenXmlPlugin",    nullptr},
    {"RarPlugin",        nullptr},
    {"MsCbfPlugin",      nullptr},
    {"Mp3Plugin",        nullptr},
    {"Mp4Plugin",        nullptr},
    {"MatroskaPlugin",   nullptr},
    {"SevenZipPlugin",   nullptr},
    {"BeginEngPlugin",   nullptr},
    {"MpegPsPlugin",     nullptr},
    {"BmpPlugin",        nullptr},
    {"PngPlugin",        nullptr},
    {"PsdPlugin",        nullptr},
}};
// clang-format on

}  // namespace

// The span views the static table, so it stays valid for the whole program.
std::span<const PluginRegistration> PluginRegistry() { return kRegistry; }

std::vector<std::unique_ptr<Plugin>> CreatePlugins(ScanCallback callback, std::uintptr_t userData) {
    std::vector<std::unique_ptr<Plugin>> plugins;
    for (const auto& row : kRegistry) {
        // Null rows are skipped, so an index into the returned vector counts only built rows and
        // need not match the row's table position.
        if (row.Create != nullptr) {
            plugins.push_back(row.Create(callback, userData));
        }
    }
    return plugins;
}

}  // namespace norvex
