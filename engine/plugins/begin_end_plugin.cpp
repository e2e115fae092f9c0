#include "engine/plugins/begin_end_plugin.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/io/volume_reader.h"
#include "engine/util/ascii.h"

namespace norvex {

using BeginMatcher = bool (*)(const MarkerDefinition& definition, const std::uint8_t* at,
                              std::int32_t& depth);
using EndMatcher = bool (*)(const MarkerDefinition& definition, const std::uint8_t* at, std::int32_t& depth);

struct MarkerDefinition {
    const char* Begin;
    std::uint32_t BeginLength;
    bool BeginAnyCase;
    const char* End;
    std::uint32_t EndLength;
    bool EndAnyCase;
    const char* Extension;
    std::int32_t Type;
    BeginMatcher MatchBegin;
    EndMatcher MatchEnd;
};

namespace {

bool sameBytes(const char* marker, const std::uint8_t* at, std::uint32_t length, bool anyCase) {
    for (std::uint32_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(at[i]);
        if (anyCase ? foldAscii(c) != foldAscii(marker[i]) : c != marker[i]) {
            return false;
        }
    }
    return true;
}

bool plainBegin(const MarkerDefinition& d, const std::uint8_t* at, std::int32_t& /*depth*/) {
    return sameBytes(d.Begin, at, d.BeginLength, d.BeginAnyCase);
}

// The begin marker's case rule governs the end comparison too.
bool plainEnd(const MarkerDefinition& d, const std::uint8_t* at, std::int32_t& /*depth*/) {
    return sameBytes(d.End, at, d.EndLength, d.BeginAnyCase);
}

bool nestingBegin(const MarkerDefinition& d, const std::uint8_t* at, std::int32_t& depth) {
    if (!plainBegin(d, at, depth)) {
        return false;
    }
    depth = 0;
    return true;
}

// Every opening byte ("{", "<") goes one level down, every end marker one level up; the file ends
// where the level it began at is reached again. The begin marker's own first byte is the first
// opening byte the search meets.
bool nestingEnd(const MarkerDefinition& d, const std::uint8_t* at, std::int32_t& depth) {
    if (sameBytes(d.End, at, d.EndLength, d.BeginAnyCase)) {
        --depth;
        return depth <= 0;
    }
    if (static_cast<char>(at[0]) == d.Begin[0]) {
        ++depth;
    }
    return false;
}

// Whether the begin marker fits into the cluster and its first byte is there: what every match of
// the marker needs.
bool mayBegin(const MarkerDefinition& d, const std::uint8_t* data, std::uint32_t n) {
    if (n < d.BeginLength + 3) {
        return false;
    }
    const char c = static_cast<char>(data[0]);
    return d.BeginAnyCase ? foldAscii(c) == foldAscii(d.Begin[0]) : c == d.Begin[0];
}

// clang-format off
const std::array<MarkerDefinition, 8> kDefinitions = {{
    {"%PDF-1.",               7, false, "%%EOF",            5, false, "pdf",  kTypePdf,  plainBegin,   plainEnd},
    {"<!DOCTYPE html",       14, true,  "</html>",          7, true,  "html", kTypeHtml, plainBegin,   plainEnd},
    {"\xEF\xBB\xBF<!DOCTYPE html", 17, true, "</html>",     7, true,  "html", kTypeHtml, plainBegin,   plainEnd},
    {"<html>",                6, true,  "</html>",          7, true,  "html", kTypeHtml, plainBegin,   plainEnd},
    {"<html xmlns:",         12, true,  "</html>",          7, true,  "html", kTypeHtml, plainBegin,   plainEnd},
    {"{\\rtf1\\",             7, true,  "}",                1, true,  "rtf",  kTypeRtf,  nestingBegin, nestingEnd},
    {"<?xml ",                6, true,  ">",                1, true,  "xml",  kTypeXml,  nestingBegin, nestingEnd},
    {"\x00\x00\x01\xB3",      4, false, "\x00\x00\x01\xB7", 4, false, "mpg",  kTypeMpeg, plainBegin,   plainEnd},
}};
// clang-format on

}  // namespace

BeginEngPlugin::BeginEngPlugin(ScanCallback callback, std::uintptr_t userData) : Host(callback, userData) {
    FewestForBegin.fill(UINT32_MAX);
    for (const auto& definition : kDefinitions) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const std::uint8_t lead = static_cast<std::uint8_t>(byte);
            if (mayBegin(definition, &lead, UINT32_MAX)) {
                FewestForBegin[byte] = std::min(FewestForBegin[byte], definition.BeginLength + 3);
            }
        }
    }
    States.reserve(kDefinitions.size());
    for (const auto& definition : kDefinitions) {
        MarkerState state;
        state.Definition = &definition;
        state.Carry.assign(2 * std::size_t{definition.EndLength} - 1, 0);
        States.push_back(std::move(state));
    }
}

bool BeginEngPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                             std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                             std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                             std::uint32_t* startCluster) {
    *size = 0;
    if (reader == nullptr) {
        return true;
    }
    const std::uint32_t n = std::min(available, clusterSize);
    // Most clusters open no marker and lie in no open match: they are passed by before the reader is
    // asked anything.
    const bool anyOpen = std::any_of(States.begin(), States.end(),
                                     [](const MarkerState& state) { return state.StartPosition >= 0; });
    if (!anyOpen && (n == 0 || n < FewestForBegin[data[0]])) {
        return true;
    }
    // The reader only tells where the examined cluster lies.
    const std::uint64_t saved = reader->Seek(0, 1);
    reader->SeekToCluster(cluster, false);
    const auto position = static_cast<std::int64_t>(reader->Seek(0, 1));
    reader->Seek(static_cast<std::int64_t>(saved), 0);

    for (auto& state : States) {
        const MarkerDefinition& d = *state.Definition;
        if (mayBegin(d, data, n) && d.MatchBegin(d, data, NestingDepth)) {
            state.StartPosition = position;  // a later begin marker restarts the match
            state.StartCluster = cluster;
        }
        if (state.StartPosition < 0 || n == 0) {
            continue;
        }
        const std::int64_t distance = position - state.StartPosition;
        if (distance < 0 || distance > kAbandonDistance) {
            state.StartPosition = -1;
            std::fill(state.Carry.begin(), state.Carry.end(), 0);
            continue;
        }

        const std::uint32_t e = d.EndLength;
        std::uint8_t* carry = state.Carry.data();
        std::uint64_t length = 0;
        bool boundaryHit = false;
        if (e > 1) {
            // The carry holds the last e - 1 bytes of the cluster searched before, then the first e of
            // this one: an end marker across the boundary lies wholly inside it.
            const std::uint32_t head = std::min(e, n);
            std::memcpy(carry + e - 1, data, head);
            std::fill(carry + e - 1 + head, carry + 2 * e - 1, 0);
            for (std::uint32_t k = 0; k < e && k < n; ++k) {
                if (d.MatchEnd(d, carry + k, NestingDepth)) {
                    length = static_cast<std::uint64_t>(position + k + 1 - state.StartPosition);
                    boundaryHit = true;
                    break;
                }
            }
        }
        if (!boundaryHit) {
            for (std::uint32_t k = 0; n >= e && k <= n - e; ++k) {
                if (d.MatchEnd(d, data + k, NestingDepth)) {
                    length = static_cast<std::uint64_t>(position + k + e - state.StartPosition);
                    break;
                }
            }
        }
        if (length != 0) {
            state.StartPosition = -1;
            CurrentType = d.Type;
            std::fill(state.Carry.begin(), state.Carry.end(), 0);
        }
        if (!boundaryHit && e > 1) {
            // Keep the last e - 1 bytes searched; a cluster shorter than that keeps part of the old tail.
            const std::uint32_t keep = e - 1;
            if (n >= keep) {
                std::memcpy(carry, data + (n - keep), keep);
            } else {
                std::memmove(carry, carry + n, keep - n);
                std::memcpy(carry + (keep - n), data, n);
            }
        }
        if (length != 0) {
            // The remaining definitions do not see this cluster.
            *size = length;
            *extension = d.Extension;
            *startCluster = state.StartCluster;
            return Host.notify(nullptr, d.Extension, static_cast<std::uint32_t>(CurrentType), length,
                               foundCount, state.StartCluster, limit);
        }
    }
    return true;
}

std::unique_ptr<Plugin> CreateBeginEngPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<BeginEngPlugin>(callback, userData);
}

}  // namespace norvex
