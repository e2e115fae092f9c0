#pragma once

// Hand-built ZIP archives of stored members, for the edge cases no archiver writes on purpose.
#include <string>
#include <vector>

#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex::test {

// A stored member of a hand-built archive. CRCs stay 0: nothing here checks them.
struct ZipMember {
    std::string name;
    Bytes data;
    bool descriptor = false;  // sizes after the data (general-purpose flag bit 3)
};

struct ZipLayout {
    std::string comment;
    std::size_t gapAfterFirstLocal = 0;  // stray bytes between the first and second local header
    bool withCentral = true;
    bool localAfterCentral = false;  // a local header between two central headers
    bool withEnd = true;
};

inline Bytes localHeader(const ZipMember& m) {
    Bytes h(30, 0);
    putLe32(h, 0, 0x04034B50);
    putLe16(h, 4, 20);                                                             // version needed
    putLe16(h, 6, m.descriptor ? 0x0008 : 0);                                      // flags
    putLe16(h, 8, 0);                                                              // method: stored
    putLe32(h, 18, m.descriptor ? 0 : static_cast<std::uint32_t>(m.data.size()));  // compressed size
    putLe32(h, 22, m.descriptor ? 0 : static_cast<std::uint32_t>(m.data.size()));  // uncompressed size
    putLe16(h, 26, static_cast<std::uint16_t>(m.name.size()));
    putLe16(h, 28, 0);  // extra length
    append(h, m.name);
    return h;
}

inline Bytes buildZip(const std::vector<ZipMember>& members, const ZipLayout& layout = {}) {
    Bytes zip;
    Bytes central;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const ZipMember& m = members[i];
        const auto offset = static_cast<std::uint32_t>(zip.size());
        append(zip, localHeader(m));
        append(zip, m.data);
        if (m.descriptor) {
            Bytes d(16, 0);
            putLe32(d, 0, 0x08074B50);
            putLe32(d, 8, static_cast<std::uint32_t>(m.data.size()));
            putLe32(d, 12, static_cast<std::uint32_t>(m.data.size()));
            append(zip, d);
        }
        if (i == 0)
            zip.resize(zip.size() + layout.gapAfterFirstLocal, 0);
        Bytes c(46, 0);
        putLe32(c, 0, 0x02014B50);
        putLe16(c, 4, 20);  // version made by
        putLe16(c, 6, 20);  // version needed
        putLe16(c, 8, m.descriptor ? 0x0008 : 0);
        putLe32(c, 20, static_cast<std::uint32_t>(m.data.size()));
        putLe32(c, 24, static_cast<std::uint32_t>(m.data.size()));
        putLe16(c, 28, static_cast<std::uint16_t>(m.name.size()));
        putLe32(c, 42, offset);  // local header offset
        append(c, m.name);
        append(central, c);
    }
    const auto centralOffset = static_cast<std::uint32_t>(zip.size());
    if (layout.withCentral)
        append(zip, central);
    if (layout.localAfterCentral) {
        // An empty member's header, then one more central header: in order but for the local header.
        append(zip, localHeader({"late", {}}));
        append(zip, Bytes(central.begin(), central.begin() + 46 + static_cast<long>(members[0].name.size())));
    }
    if (layout.withEnd) {
        Bytes e(22, 0);
        putLe32(e, 0, 0x06054B50);
        putLe16(e, 8, static_cast<std::uint16_t>(members.size()));
        putLe16(e, 10, static_cast<std::uint16_t>(members.size()));
        putLe32(e, 12, static_cast<std::uint32_t>(central.size()));
        putLe32(e, 16, centralOffset);
        putLe16(e, 20, static_cast<std::uint16_t>(layout.comment.size()));
        append(e, layout.comment);
        append(zip, e);
    }
    return zip;
}

}  // namespace norvex::test
