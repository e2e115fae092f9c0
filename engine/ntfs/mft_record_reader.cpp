/*
 * Serves a file's unnamed data as a read-only stream, copying it from the record into memory only
 * as reads and seeks need it. The constructor checks the header and copies the first unnamed $DATA
 * attribute. Each later ParseMore resumes the walk at NextAttribute and appends one more. Reaches
 * repeats that until the copied bytes cover a wanted end, and once the walk ends the reader stays
 * exhausted.
 */
#include "engine/ntfs/mft_record_reader.h"

#include <cstring>

#include "engine/ntfs/ntfs_errors.h"
#include "engine/util/byte_reader.h"

namespace norvex {

MFTRecordReader::MFTRecordReader(std::unique_ptr<CMFTRecord> record, std::vector<std::uint8_t> bytes)
    : Record(std::move(record)), Bytes(std::move(bytes)) {
    // After a bad header the reader has no data, so any read of one byte or more fails.
    if (Record->BeginParse(Bytes, NextAttribute) != kNtfsOk) {
        Exhausted = true;
        return;
    }
    ParseMore();
}

bool MFTRecordReader::ParseMore() {
    if (Exhausted) {
        return false;
    }
    // The limit holds for all the data together, however many attributes the record has.
    const std::uint64_t held = Data.bytes().size();
    if (held >= kReaderDataLimit) {
        Exhausted = true;
        return false;
    }
    Record->SetDataLimit(kReaderDataLimit - held);
    // Appending moves the memory stream to its end; the reader's position stays where it was.
    const std::int64_t position = Data.position();
    const bool appended = Record->ParseUntilData(Bytes, NextAttribute, &Data);
    Data.Seek(position, 0);
    if (!appended) {
        Exhausted = true;
    }
    return appended;
}

bool MFTRecordReader::Reaches(std::uint64_t end) {
    // Each ParseMore adds one attribute's content, so a far target may copy several.
    while (end > Data.bytes().size()) {
        if (!ParseMore()) {
            return false;
        }
    }
    return true;
}

bool MFTRecordReader::Read(void* buffer, std::uint32_t count, std::int32_t& done) {
    done = 0;
    if (!Reaches(std::uint64_t{Data.position()} + count)) {
        return false;
    }
    return Data.Read(buffer, count, done);
}

bool MFTRecordReader::Write(const void*, std::uint32_t, std::int32_t& done) {
    done = 0;
    return false;
}

std::int64_t MFTRecordReader::Seek(std::int64_t distance, std::int32_t origin) {
    std::int64_t base = 0;
    if (origin == 1) {
        base = Data.position();
    } else if (origin == 2) {
        // This end is that of the data copied so far, not of the whole file.
        base = static_cast<std::int64_t>(Data.bytes().size());
    } else if (origin != 0) {
        return Data.position();
    }
    std::int64_t target = 0;
    if (!checkedAdd(base, distance, target) || target < 0) {
        return 0;
    }
    if (!Reaches(static_cast<std::uint64_t>(target))) {
        return 0;
    }
    return Data.Seek(target, 0);
}

}  // namespace norvex
