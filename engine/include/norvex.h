/* Norvex recovery engine: the flat C interface.
 *
 * A search function opens a session on a volume, runs the whole search and returns an opaque
 * handle. The other functions read the session's found files, fill a caller-owned information
 * record, write a found file's data out, and close the session. Nothing but plain values, UTF-16
 * strings, the handle, the record and the scan callback crosses this boundary.
 *
 * Volume paths are POSIX paths of block devices or raw disk image files, in UTF-16. A path may name
 * a byte range: "card.img@1048576" is the volume that starts 1048576 bytes into card.img. A path that
 * names an existing file is always taken whole, so a file whose name contains "@" still opens.
 * "/proc/self/fd/N" (also with "@offset") names a descriptor the caller holds, for a device the
 * caller was granted but may not open by its name: the engine duplicates the descriptor instead of
 * opening the path again, and refuses one that is open for writing.
 */
#ifndef NORVEX_API_NORVEX_H
#define NORVEX_API_NORVEX_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
typedef char16_t NorvexChar;
#else
#include <uchar.h>
typedef char16_t NorvexChar;
#endif

#if defined(_WIN32)
#define NORVEX_API __declspec(dllexport)
#else
#define NORVEX_API __attribute__((visibility("default")))
#endif

/* The last error of the calling thread after a failed call. */
#define NORVEX_ERROR_INVALID_PARAMETER 87u

/* GetFileInfo request bits. */
#define NORVEX_REQUEST_NAMES 1u
#define NORVEX_REQUEST_PICTURE 2u
#define NORVEX_REQUEST_RECOVERABILITY 4u

/* FindErasedFiles option bits. */
#define NORVEX_OPTION_LIVE_DIRECTORIES 1
#define NORVEX_OPTION_DELETED_DIRECTORIES 2
#define NORVEX_OPTION_CLUSTER_USE 4

#pragma pack(push, 1)

/* Camera data of a JPEG file and its embedded thumbnail. Texts are zero-terminated windows-1251. */
typedef struct PictureInfo {
    char Version[5];
    char CameraMake[32];
    char CameraModel[40];
    char DateTime[20];
    int32_t Height;
    int32_t Width;
    int32_t Orientation;
    int32_t IsColor;
    int32_t FlashUsed;
    float FocalLength;
    float ExposureTime;
    float ApertureFNumber;
    float Distance;
    float CCDWidth;
    float ExposureBias;
    int32_t WhiteBalance;
    int32_t MeteringMode;
    int32_t ExposureProgram;
    int32_t ISOequivalent;
    int32_t CompressionLevel;
    float FocalPlaneXRes;
    float FocalPlaneYRes;
    float FocalPlaneUnits;
    float XResolution;
    float YResolution;
    float ResolutionUnit;
    float Brightness;
    char Comments[1000];
    const uint8_t* ThumbnailPointer;
    uint32_t ThumbnailSize;
    uint8_t IsExif;
} PictureInfo;

/* Filled by GetFileInfo. The caller sets RecordSize to sizeof(FoundFileInfo) and Request to the
 * parts it wants. The pointers stay valid until the session is closed. */
typedef struct FoundFileInfo {
    uint16_t RecordSize;
    uint32_t Request;
    const char* Name;
    const char* Extension;
    const NorvexChar* LongName;
    uint8_t Recoverability;
    const char* Path;
    const NorvexChar* PathW;
    uint32_t SizeLow;
    uint32_t SizeHigh;
    uint8_t Attributes;
    uint32_t TypeCode;
    PictureInfo Picture;
} FoundFileInfo;

#pragma pack(pop)

/* The decoded picture a found-file notification of the picture plug-in carries as its image: 32-bit
 * pixels 0xAARRGGBB, row after row from the top, Width pixels a row. Valid only during the call.
 * A JPEG may come reduced to 1/2, 1/4 or 1/8 of its size (each side rounded up), never so far that
 * its shorter side falls below 256 pixels: enough for a thumbnail. Its length and its acceptance are
 * those of a decode at full size: every entropy-coded bit is still decoded and checked. */
typedef struct NorvexImage {
    int32_t Width;
    int32_t Height;
    const uint32_t* Pixels;
} NorvexImage;

/* Host callback of a scan: a found-file notification (type != 0) or a progress notification
 * (everything null or 0 but foundCount, cluster and limit). Returning 0 drops the found file, or
 * stops the scan after a progress notification. `image` is a NorvexImage for decoded pictures, else
 * null; it is valid only during the call. */
typedef uint8_t (*NorvexScanCallback)(const void* image, const char* extension, uint32_t type,
                                      uint32_t sizeLow, uint32_t sizeHigh, uint32_t foundCount,
                                      uint32_t cluster, uint32_t limit, uintptr_t userData);

typedef void* NorvexSession;

NORVEX_API NorvexSession FindErasedFiles(const NorvexChar* volumePath, int32_t options);
NORVEX_API NorvexSession FindErasedFilesOnPartition(NorvexSession scanSession, uint32_t index,
                                                    int32_t options);
NORVEX_API NorvexSession FindErasedFilesScan(const NorvexChar* volumePath, NorvexScanCallback callback,
                                             uintptr_t userData, uint32_t bufferSize);
/* Options of FindErasedFilesScanWithOptions, one bit each. NORVEX_SCAN_FREE_SPACE: only the clusters
 * the volume's file system does not use are scanned (FAT: the entries free in the first FAT; NTFS: the
 * clear bits of $Bitmap). The plug-ins see them as one run, so a file carved across them reads on over
 * the free clusters, skipping the used ones; the found files' clusters and their data are the volume's
 * own. A volume whose allocation cannot be read (no file system, a FAT that fails its checks) is
 * scanned whole, as without the bit; NorvexGetVolumeNotes tells which it was. */
#define NORVEX_SCAN_FREE_SPACE 1

NORVEX_API NorvexSession FindErasedFilesScanWithOptions(const NorvexChar* volumePath,
                                                        NorvexScanCallback callback, uintptr_t userData,
                                                        uint32_t bufferSize, int32_t options);
NORVEX_API NorvexSession FindErasedFilesOnPartitionScan(NorvexSession scanSession, uint32_t index,
                                                        NorvexScanCallback callback, uintptr_t userData,
                                                        uint32_t bufferSize);
NORVEX_API int32_t GetFoundFilesCount(NorvexSession session);
NORVEX_API bool UpdateFileFirstClusterData(NorvexSession session);
NORVEX_API int32_t GetFileInfo(NorvexSession session, uint32_t index, FoundFileInfo* info);
NORVEX_API bool RestoreErasedFile(NorvexSession session, uint32_t index, const NorvexChar* destination);
NORVEX_API void CloseErasedFiles(NorvexSession session);

/* This platform has no per-thread last error of its own: the engine keeps one per thread. Argument
 * errors set NORVEX_ERROR_INVALID_PARAMETER; failed system calls leave their errno value. */
NORVEX_API uint32_t NorvexGetLastError(void);

#ifdef __cplusplus
}
#endif

#endif /* NORVEX_API_NORVEX_H */
