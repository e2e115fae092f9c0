/*
 * Keeps one fixed, ordered table of plug-in names and factory functions. PluginRegistry exposes
 * that table as it stands. CreatePlugins turns it into one plug-in per row that has a factory, in
 * table order, for a single scan. PluginsReportExtension separately answers whether an extension
 * is one the plug-ins give their findings, matched without regard to case.
 */
#include "engine/plugins/plugin_registry.h"

#include <algorithm>

#include <array>

#include "engine/plugins/begin_end_plugin.h"
#include "engine/plugins/bmp_plugin.h"
#include "engine/plugins/boot_sector_plugin.h"
#include "engine/plugins/crw_plugin.h"
#include "engine/plugins/gdiplus_plugin.h"
#include "engine/plugins/iso_photo_plugin.h"
#include "engine/plugins/matroska_plugin.h"
#include "engine/plugins/mp3_plugin.h"
#include "engine/plugins/mp4_plugin.h"
#include "engine/plugins/mpeg_ps_plugin.h"
#include "engine/plugins/mrw_plugin.h"
#include "engine/plugins/ms_cbf_plugin.h"
#include "engine/plugins/open_xml_plugin.h"
#include "engine/plugins/png_plugin.h"
#include "engine/plugins/psd_plugin.h"
#include "engine/plugins/raf_plugin.h"
#include "engine/plugins/rar_plugin.h"
#include "engine/plugins/raw_tiff_plugin.h"
#include "engine/plugins/riff_plugin.h"
#include "engine/plugins/seven_zip_plugin.h"
#include "engine/plugins/x3f_plugin.h"
#include "engine/util/ascii.h"

namespace norvex {

namespace {

// The order decides which plug-in a cluster is credited to when two would accept it. The camera
// formats come after the first fifteen, which are tried in their order as before.
// clang-format off
constexpr std::array<PluginRegistration, 21> kRegistry = {{
    {"GdiPlusPlugin",    &CreateGdiPlusPlugin},
    {"BootSectorPlugin", &CreateBootSectorPlugin},
    {"RiffPlugin",       &CreateRiffPlugin},
    {"OpenXmlPlugin",    &CreateOpenXmlPlugin},
    {"RarPlugin",        &CreateRarPlugin},
    {"MsCbfPlugin",      &CreateMsCbfPlugin},
    {"Mp3Plugin",        &CreateMp3Plugin},
    {"Mp4Plugin",        &CreateMp4Plugin},
    {"MatroskaPlugin",   &CreateMatroskaPlugin},
    {"SevenZipPlugin",   &CreateSevenZipPlugin},
    {"BeginEngPlugin",   &CreateBeginEngPlugin},
    {"MpegPsPlugin",     &CreateMpegPsPlugin},
    {"BmpPlugin",        &CreateBmpPlugin},
    {"PngPlugin",        &CreatePngPlugin},
    {"PsdPlugin",        &CreatePsdPlugin},
    {"RawTiffPlugin",    &CreateRawTiffPlugin},
    {"IsoPhotoPlugin",   &CreateIsoPhotoPlugin},
    {"RafPlugin",        &CreateRafPlugin},
    {"CrwPlugin",        &CreateCrwPlugin},
    {"MrwPlugin",        &CreateMrwPlugin},
    {"X3fPlugin",        &CreateX3fPlugin},
}};
// clang-format on

}  // namespace

// The span views the static table, so it stays valid for the program's lifetime and also shows
// rows whose factory is null.
std::span<const PluginRegistration> PluginRegistry() {
    return kRegistry;
}

std::vector<std::unique_ptr<Plugin>> CreatePlugins(ScanCallback callback, std::uintptr_t userData) {
    std::vector<std::unique_ptr<Plugin>> plugins;
    // Walking the table in order keeps the vector in the order plug-ins are tried, so the earlier
    // row wins a cluster that two plug-ins would accept.
    for (const auto& row : kRegistry) {
        // Rows without a factory are skipped, so the vector can be shorter than the table. Every
        // created plug-in gets the same callback and userData.
        if (row.Create != nullptr) {
            plugins.push_back(row.Create(callback, userData));
        }
    }
    // The caller owns the result, and every call runs each factory again rather than handing back
    // earlier instances.
    return plugins;
}

bool PluginsReportExtension(std::string_view extension) {
    // Every extension a plug-in gives the files it reports; the registry's tests hold the plug-ins
    // to it.
    static constexpr std::string_view kReported[] = {
        "3fr", "7z",   "arw", "avi",  "avif", "bmp",  "cr2",  "cr3",  "crw", "dcr", "dng",
        "doc", "docx", "erf", "gif",  "heic", "heif", "html", "iiq",  "jpg", "kdc", "mkv",
        "mmp", "mos",  "mp3", "mp4",  "mpg",  "mrw",  "nef",  "nrw",  "orf", "pal", "pdf",
        "pef", "png",  "ppt", "pptx", "psd",  "raf",  "rar",  "rdi",  "rmi", "rtf", "rw2",
        "rwl", "sr2",  "srw", "tif",  "wav",  "x3f",  "xls",  "xlsx", "xml", "zip"};
    // Each listed extension is compared in turn, ignoring case, so "PNG" or "Mp4" matches and the
    // first hit returns true.
    for (std::string_view reported : kReported) {
        if (equalsIgnoringCase(reported, extension)) {
            return true;
        }
    }
    // Other names of the same formats.
    return equalsIgnoringCase(extension, "jpeg") || equalsIgnoringCase(extension, "tiff");
}

}  // namespace norvex
