// Compiled with -m32: the records keep the byte layout a 32-bit client reads.
#include <cstddef>

#include "engine/include/norvex.h"

// The offsets below hold only with 4-byte pointers: on a 64-bit build Path, PathW,
// ThumbnailPointer and every field after them would shift, so the check refuses to compile there.
static_assert(sizeof(void*) == 4, "compile this check for a 32-bit target");

// clang-format off
static_assert(offsetof(FoundFileInfo, RecordSize)     == 0);
// Fields follow one another with no padding: RecordSize takes 2 bytes, so Request starts at 2.
// Name, Extension, LongName, Path and PathW each take 4 bytes on this target.
static_assert(offsetof(FoundFileInfo, Request)        == 2);
static_assert(offsetof(FoundFileInfo, Name)           == 6);
static_assert(offsetof(FoundFileInfo, Extension)      == 10);
static_assert(offsetof(FoundFileInfo, LongName)       == 14);
// Recoverability is a single byte, so Path lands on the odd offset 19. A record aligned in the
// usual way would have put padding here.
static_assert(offsetof(FoundFileInfo, Recoverability) == 18);
static_assert(offsetof(FoundFileInfo, Path)           == 19);
static_assert(offsetof(FoundFileInfo, PathW)          == 23);
static_assert(offsetof(FoundFileInfo, SizeLow)        == 27);
static_assert(offsetof(FoundFileInfo, SizeHigh)       == 31);
static_assert(offsetof(FoundFileInfo, Attributes)     == 35);
static_assert(offsetof(FoundFileInfo, TypeCode)       == 36);
static_assert(offsetof(FoundFileInfo, Picture)        == 40);
// The inner fields are checked again at their absolute positions in the record: 40 + 1189 = 1229,
// 40 + 1193 = 1233 and 40 + 1197 = 1237.
static_assert(offsetof(FoundFileInfo, Picture) + offsetof(PictureInfo, ThumbnailPointer) == 1229);
static_assert(offsetof(FoundFileInfo, Picture) + offsetof(PictureInfo, ThumbnailSize)    == 1233);
static_assert(offsetof(FoundFileInfo, Picture) + offsetof(PictureInfo, IsExif)           == 1237);
// 1238 is Picture's offset of 40 plus sizeof(PictureInfo) of 1198, so nothing follows Picture.
// GetFileInfo refuses a RecordSize of 1237, one byte short of this.
static_assert(sizeof(FoundFileInfo) == 1238);

static_assert(offsetof(PictureInfo, Version)          == 0);
static_assert(offsetof(PictureInfo, CameraMake)       == 5);
static_assert(offsetof(PictureInfo, CameraModel)      == 37);
static_assert(offsetof(PictureInfo, DateTime)         == 77);
static_assert(offsetof(PictureInfo, Height)           == 97);
static_assert(offsetof(PictureInfo, Width)            == 101);
static_assert(offsetof(PictureInfo, Orientation)      == 105);
static_assert(offsetof(PictureInfo, IsColor)          == 109);
static_assert(offsetof(PictureInfo, FlashUsed)        == 113);
static_assert(offsetof(PictureInfo, FocalLength)      == 117);
static_assert(offsetof(PictureInfo, ExposureTime)     == 121);
static_assert(offsetof(PictureInfo, ApertureFNumber)  == 125);
static_assert(offsetof(PictureInfo, Distance)         == 129);
static_assert(offsetof(PictureInfo, CCDWidth)         == 133);
static_assert(offsetof(PictureInfo, ExposureBias)     == 137);
static_assert(offsetof(PictureInfo, WhiteBalance)     == 141);
static_assert(offsetof(PictureInfo, MeteringMode)     == 145);
static_assert(offsetof(PictureInfo, ExposureProgram)  == 149);
static_assert(offsetof(PictureInfo, ISOequivalent)    == 153);
static_assert(offsetof(PictureInfo, CompressionLevel) == 157);
static_assert(offsetof(PictureInfo, FocalPlaneXRes)   == 161);
static_assert(offsetof(PictureInfo, FocalPlaneYRes)   == 165);
static_assert(offsetof(PictureInfo, FocalPlaneUnits)  == 169);
static_assert(offsetof(PictureInfo, XResolution)      == 173);
static_assert(offsetof(PictureInfo, YResolution)      == 177);
static_assert(offsetof(PictureInfo, ResolutionUnit)   == 181);
static_assert(offsetof(PictureInfo, Brightness)       == 185);
// Comments spans the 1000 bytes from 189 to 1189. The 4-byte ThumbnailPointer starts right after
// it.
static_assert(offsetof(PictureInfo, Comments)         == 189);
static_assert(offsetof(PictureInfo, ThumbnailPointer) == 1189);
static_assert(offsetof(PictureInfo, ThumbnailSize)    == 1193);
// IsExif is the last byte of the struct: 1197 + 1 = 1198.
static_assert(offsetof(PictureInfo, IsExif)           == 1197);
static_assert(sizeof(PictureInfo) == 1198);
// clang-format on
