#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/io/stream.h"
#include "engine/ntfs/mft_record.h"

namespace norvex {

// Picture information reads only the head of a file (at most twenty JPEG segments of up to 64 KiB),
// so a reader keeps no more than this of a file's data in memory.
inline constexpr std::uint64_t kReaderDataLimit = 4 * 1024 * 1024;

// A read-only stream over a file's unnamed data. The data is copied into memory attribute by
// attribute, as far as reads and seeks need it.
class MFTRecordReader final : public Stream {
public:
    // `record` has its volume and parameters; `bytes` are the repaired record.
    MFTRecordReader(std::unique_ptr<CMFTRecord> record, std::vector<std::uint8_t> bytes);

    // Fails without reading when the data does not reach position + count.
    bool Read(void* buffer, std::uint32_t count, std::int32_t& done) override;
    bool Write(const void* buffer, std::uint32_t count, std::int32_t& done) override;
    // Returns 0 without moving when the data does not reach the target position.
    std::int64_t Seek(std::int64_t distance, std::int32_t origin) override;
    void SetSize(std::int64_t) override {}
    std::int64_t GetSize() override { return 0; }

    bool exhausted() const { return Exhausted; }
    std::uint64_t available() const { return Data.bytes().size(); }

private:
    // Copies the next unnamed $DATA attribute; false (and exhausted) when there is none.
    bool ParseMore();
    bool Reaches(std::uint64_t end);

    std::unique_ptr<CMFTRecord> Record;
    std::vector<std::uint8_t> Bytes;
    std::uint32_t NextAttribute = 0;
    MemoryStream Data{0};
    bool Exhausted = false;
};

}  // namespace norvex
