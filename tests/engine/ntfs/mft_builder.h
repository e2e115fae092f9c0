#pragma once

// Small MFT records and NTFS volumes made byte by byte for the tests. Every field a test does not
// set has the value a freshly formatted volume would give it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace norvex::test {

using Bytes = std::vector<std::uint8_t>;

inline void putLe(Bytes& b, std::size_t at, std::uint64_t value, int width) {
    if (b.size() < at + width) {
        b.resize(at + width, 0);
    }
    for (int i = 0; i < width; ++i) {
        b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline std::size_t align8(std::size_t v) {
    return (v + 7) & ~std::size_t{7};
}

inline Bytes utf16(const std::u16string& text) {
    Bytes out;
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

// $FILE_NAME content: parent reference, four times, sizes, flags, name length, name space, name.
inline Bytes fileNameContent(std::uint64_t parent, const std::u16string& name, std::uint8_t nameSpace,
                             std::uint32_t flags = 0x20, std::uint64_t allocated = 0) {
    Bytes c(66, 0);
    putLe(c, 0, parent, 8);                          // parent reference (sequence number in the top 16 bits)
    putLe(c, 40, allocated, 8);                      // allocated size
    putLe(c, 48, allocated, 8);                      // real size
    putLe(c, 56, flags, 4);                          // 0x10000000 directory, 0x20 archive
    c[64] = static_cast<std::uint8_t>(name.size());  // name length in characters
    c[65] = nameSpace;                               // 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
    Bytes n = utf16(name);
    c.insert(c.end(), n.begin(), n.end());
    return c;
}

class RecordBuilder {
public:
    static constexpr std::uint16_t kSequenceNumber = 0x0ABC;

    explicit RecordBuilder(std::uint32_t size = 1024, std::uint16_t flags = 0x0001) : Size(size) {
        Record.assign(size, 0);
        std::memcpy(Record.data(), "FILE", 4);
        UsaCount = static_cast<std::uint16_t>(size / 512 + 1);
        putLe(Record, 4, 48, 2);        // update-sequence array offset
        putLe(Record, 6, UsaCount, 2);  // update-sequence count
        putLe(Record, 16, 1, 2);        // record sequence number
        putLe(Record, 18, 1, 2);        // link count
        Next = align8(48 + 2 * UsaCount);
        putLe(Record, 20, Next, 2);   // first attribute
        putLe(Record, 22, flags, 2);  // 1 in use, 2 directory
        putLe(Record, 28, size, 4);   // allocated bytes
    }

    // Any attribute: the common header is written here, `body` follows it from offset 16.
    RecordBuilder& raw(std::uint32_t type, const Bytes& attribute) {
        Bytes a = attribute;
        putLe(a, 0, type, 4);
        putLe(a, 4, a.size(), 4);
        std::copy(a.begin(), a.end(), Record.begin() + static_cast<std::ptrdiff_t>(Next));
        Next += a.size();
        return *this;
    }

    RecordBuilder& resident(std::uint32_t type, const Bytes& content, const std::u16string& name = u"") {
        Bytes n = utf16(name);
        std::size_t contentOffset = align8(24 + n.size());
        Bytes a(align8(contentOffset + content.size()), 0);
        a[8] = 0;                                       // resident
        a[9] = static_cast<std::uint8_t>(name.size());  // name length
        putLe(a, 10, 24, 2);                            // name offset
        putLe(a, 14, Id++, 2);                          // attribute id
        putLe(a, 16, content.size(), 4);                // content length
        putLe(a, 20, contentOffset, 2);                 // content offset
        std::copy(n.begin(), n.end(), a.begin() + 24);
        std::copy(content.begin(), content.end(), a.begin() + static_cast<std::ptrdiff_t>(contentOffset));
        return raw(type, a);
    }

    RecordBuilder& nonResident(std::uint32_t type, const Bytes& runs, std::uint64_t realSize,
                               std::uint64_t allocatedSize, const std::u16string& name = u"",
                               std::uint64_t lowestVcn = 0) {
        Bytes n = utf16(name);
        std::size_t runOffset = align8(64 + n.size());
        Bytes a(align8(runOffset + runs.size() + 1), 0);
        a[8] = 1;  // non-resident
        a[9] = static_cast<std::uint8_t>(name.size());
        putLe(a, 10, 64, 2);  // name offset
        putLe(a, 14, Id++, 2);
        putLe(a, 16, lowestVcn, 8);  // lowest VCN
        putLe(a, 32, runOffset, 2);  // data-run offset
        putLe(a, 40, allocatedSize, 8);
        putLe(a, 48, realSize, 8);
        putLe(a, 56, realSize, 8);  // initialized size
        std::copy(n.begin(), n.end(), a.begin() + 64);
        std::copy(runs.begin(), runs.end(), a.begin() + static_cast<std::ptrdiff_t>(runOffset));
        return raw(type, a);
    }

    RecordBuilder& standardInformation() {
        Bytes c(72, 0);
        for (int i = 0; i < 4; ++i) {
            putLe(c, 8 * i, 0x01D0000000000000ull + i, 8);  // creation, modification, MFT change, access
        }
        putLe(c, 32, 0x20, 4);  // attributes: archive
        return resident(0x10, c);
    }

    RecordBuilder& fileName(std::uint64_t parent, const std::u16string& name, std::uint8_t nameSpace = 1,
                            std::uint32_t flags = 0x20, std::uint64_t allocated = 0) {
        return resident(0x30, fileNameContent(parent, name, nameSpace, flags, allocated));
    }

    // The end marker and the update sequence: the last two bytes of every 512-byte block move into
    // the array and are replaced by the sequence number, as a driver writes a record.
    Bytes build(bool protect = true) {
        Bytes r = Record;
        putLe(r, Next, 0xFFFFFFFFu, 4);
        putLe(r, 24, Next + 8, 4);  // bytes in use
        if (protect) {
            putLe(r, 48, kSequenceNumber, 2);
            for (std::size_t i = 1; i < UsaCount; ++i) {
                std::size_t pos = i * 512 - 2;
                r[48 + 2 * i] = r[pos];
                r[48 + 2 * i + 1] = r[pos + 1];
                putLe(r, pos, kSequenceNumber, 2);
            }
        }
        return r;
    }

    std::size_t nextOffset() const { return Next; }

private:
    std::uint32_t Size;
    std::uint16_t UsaCount;
    std::size_t Next;
    std::uint16_t Id = 0;
    Bytes Record;
};

// A whole NTFS volume: boot sector, an MFT of `RecordCount` records at cluster 4 (record 0 describes
// it), and whatever data clusters a test writes.
class VolumeBuilder {
public:
    VolumeBuilder(std::uint32_t clusterSize = 4096, std::uint32_t recordSize = 1024,
                  std::uint64_t clusters = 64, std::uint32_t recordCount = 64)
        : ClusterSize(clusterSize), RecordSize(recordSize), Clusters(clusters), RecordCount(recordCount) {
        Image.assign(clusterSize * clusters, 0);
        std::memcpy(&Image[3], "NTFS    ", 8);                     // OEM id
        putLe(Image, 11, 512, 2);                                  // bytes per sector
        Image[13] = static_cast<std::uint8_t>(clusterSize / 512);  // sectors per cluster
        Image[21] = 0xF8;                                          // media
        putLe(Image, 40, clusters * clusterSize / 512 - 1, 8);     // total sectors
        putLe(Image, 48, kMftCluster, 8);                          // MFT cluster
        putLe(Image, 56, 2, 8);                                    // MFT mirror cluster
        Image[64] = recordCodeFor(recordSize, clusterSize);        // record size code
        Image[68] = 0xF4;                                          // index block size code
        Image[510] = 0x55;
        Image[511] = 0xAA;
        // Every record from 1 on is a formatted, unused record until a test sets it.
        for (std::uint32_t i = 1; i < recordCount; ++i) {
            setRecord(i, RecordBuilder(recordSize, 0).build());
        }
        setRecord(0, mftRecord());
    }

    static std::uint8_t recordCodeFor(std::uint32_t recordSize, std::uint32_t clusterSize) {
        if (recordSize >= clusterSize) {
            return static_cast<std::uint8_t>(recordSize / clusterSize);
        }
        int shift = 0;
        while ((1u << shift) < recordSize) {
            ++shift;
        }
        return static_cast<std::uint8_t>(-shift);
    }

    Bytes mftRecord(const std::u16string& name = u"$MFT") const {
        std::uint64_t bytes = std::uint64_t{RecordSize} * RecordCount;
        std::uint64_t clusters = (bytes + ClusterSize - 1) / ClusterSize;
        Bytes runs = {0x11, static_cast<std::uint8_t>(clusters), static_cast<std::uint8_t>(kMftCluster)};
        return RecordBuilder(RecordSize)
            .standardInformation()
            .fileName(5, name, 3, 0x06)
            .nonResident(0x80, runs, bytes, clusters * ClusterSize)
            .build();
    }

    void setRecord(std::uint32_t index, const Bytes& record) {
        std::uint64_t at = kMftCluster * ClusterSize + std::uint64_t{index} * RecordSize;
        std::copy(record.begin(), record.end(), Image.begin() + static_cast<std::ptrdiff_t>(at));
    }

    void setCluster(std::uint64_t cluster, const Bytes& data) {
        std::copy(data.begin(), data.end(),
                  Image.begin() + static_cast<std::ptrdiff_t>(cluster * ClusterSize));
    }

    // First cluster free for test data: after the MFT.
    std::uint64_t firstDataCluster() const {
        return kMftCluster + (std::uint64_t{RecordSize} * RecordCount + ClusterSize - 1) / ClusterSize;
    }

    static constexpr std::uint64_t kMftCluster = 4;
    std::uint32_t ClusterSize;
    std::uint32_t RecordSize;
    std::uint64_t Clusters;
    std::uint32_t RecordCount;
    Bytes Image;
};

// A one-run list: `clusters` clusters from `first` (both up to 0xFFFF).
inline Bytes singleRun(std::uint64_t clusters, std::uint64_t first) {
    return {0x22, static_cast<std::uint8_t>(clusters), static_cast<std::uint8_t>(clusters >> 8),
            static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8)};
}

// Record 6 as $Bitmap, its data `bits` in cluster `at` of the volume (one bit per cluster, set when
// in use; the volume's own clusters are the test's to set).
inline void setBitmap(VolumeBuilder& v, std::uint64_t at, const Bytes& bits) {
    v.setCluster(at, bits);
    v.setRecord(6, RecordBuilder(v.RecordSize)
                       .standardInformation()
                       .fileName(5, u"$Bitmap", 3, 0x06)
                       .nonResident(0x80, singleRun(1, at), bits.size(), v.ClusterSize)
                       .build());
}

// Bytes that name their own position, so data from the wrong place shows.
inline Bytes patternBytes(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) {
        b[i] = static_cast<std::uint8_t>((i * 7 + seed + (i >> 9)) & 0xFF);
    }
    return b;
}

}  // namespace norvex::test
