#pragma once

#include <cstdint>

namespace norvex {

// Results of the NTFS operations: 0 for success, otherwise a system-style code. A failed read of
// the volume returns the platform's own error instead.
inline constexpr std::uint32_t kNtfsOk = 0;
inline constexpr std::uint32_t kNtfsNoMemory = 8;           // the MFT copy could not be allocated
inline constexpr std::uint32_t kNtfsNotOpen = 12;           // the drive is not open
inline constexpr std::uint32_t kNtfsNotNtfs = 15;           // the boot sector does not say "NTFS"
inline constexpr std::uint32_t kNtfsBeyondMft = 18;         // the record lies beyond the loaded MFT
inline constexpr std::uint32_t kNtfsEndOfVolume = 38;       // data runs on past the end of the volume
inline constexpr std::uint32_t kNtfsBadRecord = 87;         // a bad record, a bad run or bad parameters
inline constexpr std::uint32_t kNtfsIncompleteData = 1392;  // data missing from the record
inline constexpr std::uint32_t kNtfsNotMft = 1200;          // record 0 is not the MFT

}  // namespace norvex
