// Fuzz target for the picture-information reader: any bytes, read as a file from its first byte.
// tests/fuzz/run_all.sh builds it with libFuzzer and runs it over tests/fuzz/picture_info_corpus.
#include <cstddef>
#include <cstdint>

#include "engine/io/picture_info_reader.h"
#include "engine/io/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 24)) {
        return 0;
    }
    norvex::MemoryStream stream(static_cast<std::uint32_t>(size));
    std::int32_t done = 0;
    stream.Write(data, static_cast<std::uint32_t>(size), done);
    stream.Seek(0, 0);

    norvex::PictureInfoReader reader(nullptr);
    reader.ReadPictureInfo(stream);

    // The thumbnail must be the reader's own copy, and every text zero-terminated in its field.
    const PictureInfo& info = reader.block();
    if (info.ThumbnailPointer != nullptr && (info.ThumbnailPointer != reader.thumbnail().data() ||
                                             info.ThumbnailSize != reader.thumbnail().size())) {
        __builtin_trap();
    }
    if (info.Version[sizeof(info.Version) - 1] != 0 || info.CameraMake[sizeof(info.CameraMake) - 1] != 0 ||
        info.CameraModel[sizeof(info.CameraModel) - 1] != 0 ||
        info.DateTime[sizeof(info.DateTime) - 1] != 0 || info.Comments[sizeof(info.Comments) - 1] != 0) {
        __builtin_trap();
    }
    return 0;
}
