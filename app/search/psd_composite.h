#pragma once

// The merged picture a Photoshop document keeps after its layers. Qt has no reader for these
// documents, and the preview and the grid only need that one picture.

#include <QImage>
#include <cstdint>

class QIODevice;

namespace quorvel {

// True when the next bytes of `device` are the document signature "8BPS"; nothing is consumed.
bool HasPsdSignature(QIODevice& device);

// The largest picture ReadPsdComposite builds by default, in bytes of ARGB32: the allocation limit
// Qt's own readers keep (QImageReader::allocationLimit).
std::uint64_t DefaultPsdImageLimit();

// Reads the merged picture of the document in `device` (random access, read from its start): PSD or
// its large-document variant PSB, 8 or 16 bits per sample, grey, duotone (shown as grey), indexed or
// RGB, stored uncompressed or PackBits-packed. Answers ARGB32; the first channel after the colour
// channels becomes the alpha when the document says the merged picture has transparency, else every
// pixel is opaque. Null when the document is damaged, cut short, of an unsupported kind, or its
// picture would need more than `maxImageBytes`.
QImage ReadPsdComposite(QIODevice& device, std::uint64_t maxImageBytes = DefaultPsdImageLimit());

}  // namespace quorvel
