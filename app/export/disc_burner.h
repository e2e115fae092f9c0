#pragma once

// The disc recorder the disc export needs, behind an interface of our own so that another platform
// can bring its own library. One thread at a time calls a burner; the scan and device selection may
// wait on hardware for seconds, so the program calls them beside the GUI thread. Recording runs in the
// burner's own background and ends with OnWriteDone, called on a thread of the burner's.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace quorvel {

// Disc codes: the family of the inserted medium. 0 to 3 are CDs (3: no medium or one we cannot tell),
// 4 to 12 DVDs, 13 to 19 Blu-ray discs.
inline constexpr int kDiscCodeNone = 3;

// Kilobytes per second of 1x for the family of `discCode`, in the units the burner counts speeds in.
double DiscSpeedFactor(int discCode);

// The speed list's item for a multiple of 1x and the speed the device adopts for it, in kilobytes a
// second: "16x (22 160 КБ/с)".
QString DiscSpeedItemText(int multiple, int kilobytesPerSecond);

// The label as it is recorded: the image's volume identifier holds only A-Z, 0-9 and "_" (every
// other character becomes "_", letters are capitalised) and is cut to the 16 characters the Joliet
// descriptor has room for, so that both descriptors carry the same label.
QString RecordedVolumeIdentifier(const QString& label);

// One recorder the scan found.
struct DiscDevice {
    QString address;      // what the library opens: "/dev/sr0", "stdio:/home/u/photos.iso"
    QString description;  // what the user is shown
    QString location;     // where the recorded files can be looked at afterwards
};

class DiscBurner {
public:
    virtual ~DiscBurner() = default;

    // Finds the recorders. May take seconds. `imageFile`, when not empty, adds a recorder that writes
    // an image file there. Devices for which `forbidden(address)` holds are left out.
    virtual void InitializeDeviceAccess(const QString& imageFile,
                                        const std::function<bool(const QString& path)>& forbidden) = 0;
    virtual int DeviceCount() const = 0;
    virtual DiscDevice Device(int index) const = 0;

    // Opens the device and reads what the inserted medium is. May take seconds. False when the device
    // cannot be opened; the queries below then answer for no medium.
    virtual bool SelectDevice(int index) = 0;
    virtual qint64 TotalBlocks() = 0;  // 2048-byte blocks that can be written
    virtual bool Writable() = 0;
    virtual bool DeviceIsBurner() = 0;
    virtual int DiscCode() = 0;
    virtual int MaxWriteSpeed() = 0;  // kilobytes per second, 0 when unknown
    // The device adopts the supported speed nearest to `write`; WriteSpeed tells which.
    virtual void SetDeviceSpeed(int read, int write) = 0;
    virtual int WriteSpeed() = 0;

    virtual void SetVolumeIdentifier(const QString& label) = 0;
    virtual QString VolumeIdentifier() const = 0;
    virtual void SetFinalizeDisc(bool finalize) = 0;

    // The layout: folders at the root and local files or folders inserted into them.
    virtual void ClearAll() = 0;
    virtual bool CreateDirectory(const QString& name) = 0;
    virtual bool InsertFile(const QString& folder, const QString& localPath) = 0;
    // Lays the image out; false with ErrorText when a file cannot be taken.
    virtual bool Prepare() = 0;
    // Starts writing the prepared image; true when it has started. OnWriteDone follows exactly once.
    virtual bool Burn() = 0;
    // Progress of the running or last recording, in 2048-byte blocks. Any thread.
    virtual qint64 ImageSize() const = 0;
    virtual qint64 BlocksWritten() const = 0;
    virtual QString ErrorText() const = 0;

    // Called once when writing ends, on the burner's thread.
    std::function<void(int device, bool failed)> OnWriteDone;
};

// The burner of this platform.
std::shared_ptr<DiscBurner> MakeDiscBurner();

}  // namespace quorvel
