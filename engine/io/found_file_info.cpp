#include "engine/io/found_file_info.h"

#include <algorithm>
#include <cstring>

#include "engine/io/picture_info_reader.h"
#include "engine/io/undeleter.h"
#include "engine/util/ascii.h"

namespace norvex {

namespace {

// Any outcome other than a cached copy records None, so a file's picture data is looked up at most
// once. `block` is the caller's record, used as scratch space.
void LoadPictureInfo(FoundFile& file, PictureInfo& block, const DataStreamOpener& openData) {
    if (!WantsPictureInfo(file)) {
        file.PictureState = PictureInfoState::None;
        return;
    }
    std::memset(&block, 0, sizeof(block));
    std::unique_ptr<Stream> stream = openData(file);
    if (!stream) {
        file.PictureState = PictureInfoState::None;
        return;
    }
    PictureInfoReader reader(&block);
    if (!reader.ReadPictureInfo(*stream) || block.IsExif == 0) {
        file.PictureState = PictureInfoState::None;
        return;
    }
    keepPictureInfo(file, block, reader.thumbnail());
}

}  // namespace

bool WantsPictureInfo(const FoundFile& file) {
    auto named = [&](const char* extension) { return equalsIgnoringCase(file.Extension, extension); };
    // Besides the JPEG extensions (in any case), this accepts a file with neither an extension nor
    // a long name.
    return named("JPG") || named("JPEG") || named("JFIF") ||
           (file.Extension.empty() && file.LongName.empty());
}

void fillNames(const FoundFile& file, FoundFileInfo& info) {
    info.Name = file.Name.c_str();
    info.Extension = file.Extension.c_str();
    info.LongName = file.LongName.c_str();
    info.Path = file.path().c_str();
    info.PathW = file.pathW().c_str();
    info.SizeLow = file.SizeLow;
    info.SizeHigh = file.SizeHigh;
    info.Attributes = file.Attributes;
    info.TypeCode = file.TypeCode;
}

void keepPictureInfo(FoundFile& file, PictureInfo& block, const std::vector<std::uint8_t>& thumbnail) {
    // Keeps no more thumbnail bytes than both the block claims and the reader holds. The pointer
    // is moved to the file's own copy, so it stays valid until the session closes, or it is null
    // when nothing is kept.
    std::size_t length = std::min<std::size_t>(block.ThumbnailSize, thumbnail.size());
    file.Thumbnail.assign(thumbnail.begin(), thumbnail.begin() + static_cast<std::ptrdiff_t>(length));
    block.ThumbnailSize = static_cast<std::uint32_t>(length);
    block.ThumbnailPointer = length != 0 ? file.Thumbnail.data() : nullptr;
    file.PictureInfoCache = std::make_unique<PictureInfo>(block);
    file.PictureState = PictureInfoState::Cached;
}

// Returns the request bits actually filled; a requested part that is unavailable leaves its bit
// clear. The picture is copied from the file's cache on every call after the first load.
int FillFileInfo(FoundFile& file, FoundFileInfo& info, const DataStreamOpener& openData,
                 const RecoverabilityServer& serveRecoverability) {
    int result = 0;
    if ((info.Request & NORVEX_REQUEST_NAMES) != 0) {
        fillNames(file, info);
        result |= NORVEX_REQUEST_NAMES;
    }
    if ((info.Request & NORVEX_REQUEST_PICTURE) != 0) {
        if (file.PictureState == PictureInfoState::NotRead) {
            LoadPictureInfo(file, info.Picture, openData);
        }
        if (file.PictureState == PictureInfoState::Cached) {
            std::memcpy(&info.Picture, file.PictureInfoCache.get(), sizeof(PictureInfo));
            result |= NORVEX_REQUEST_PICTURE;
        }
    }
    // The recoverability value is copied only when the server reports it has one for this file.
    if ((info.Request & NORVEX_REQUEST_RECOVERABILITY) != 0 && serveRecoverability(file)) {
        info.Recoverability = file.Recoverability;
        result |= NORVEX_REQUEST_RECOVERABILITY;
    }
    return result;
}

}  // namespace norvex
