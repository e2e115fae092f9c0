// The disc burner over libburn (recorders, media, writing) and libisofs (the ISO 9660 image with
// Joliet and Rock Ridge names): the only file that knows either library.
// libisofs.h uses the fixed-width types without including their header: <cstdint> comes first, in a
// block of its own so that the sorting of includes keeps it there.
#include <cstdint>

#include <libburn/libburn.h>
#include <libisofs/libisofs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "app/export/disc_burner.h"
#include "app/resources/texts.h"

namespace quorvel {

using namespace burn;

double DiscSpeedFactor(int discCode) {
    if (discCode >= 4 && discCode <= 12)
        return 1385;
    if (discCode >= 13 && discCode <= 19)
        return 4495.5;
    return 176.46;
}

QString RecordedVolumeIdentifier(const QString& label) {
    // libisofs turns the label into d-characters this way for the primary descriptor; cutting it to
    // the Joliet length keeps the two descriptors alike, so every system shows the same label.
    QString out;
    for (const QChar c : label.left(16)) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_')
            out += c;
        else if (u >= 'a' && u <= 'z')
            out += QChar(u - 'a' + 'A');
        else
            out += QLatin1Char('_');
    }
    return out;
}

namespace {

constexpr int kBlock = 2048;
constexpr char kStdio[] = "stdio:";

// The disc code of an MMC profile; a file written as an image counts as a DVD-RAM, as libburn
// treats it like one.
int discCodeOfProfile(int profile) {
    // clang-format off
    struct Row { int profile; int code; };
    static constexpr Row kRows[] = {
        {0x08, 0}, {0x09, 1}, {0x0a, 2},                                       // CD-ROM, CD-R, CD-RW
        {0x10, 4}, {0x11, 5}, {0x12, 6}, {0x13, 7}, {0x14, 8}, {0x15, 9},      // DVD-ROM … DVD-R DL
        {0x16, 9}, {0x1a, 10}, {0x1b, 11}, {0x2a, 10}, {0x2b, 12},             // DVD+RW, DVD+R, DVD+R DL
        {0x40, 13}, {0x41, 14}, {0x42, 15}, {0x43, 16},                        // BD-ROM, BD-R, BD-RE
        {0xffff, 6},                                                           // stdio: image file
    };
    // clang-format on
    for (const Row& r : kRows)
        if (r.profile == profile)
            return r.code;
    return kDiscCodeNone;
}

QByteArray local(const QString& s) {
    return QFile::encodeName(s);
}

// libburn and libisofs are set up once for the process; their message queue is read, never printed.
void initialiseLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        burn_initialize();
        burn_msgs_set_severities(const_cast<char*>("SORRY"), const_cast<char*>("NEVER"),
                                 const_cast<char*>("quorvel : "));
        iso_init();
        // Names on this system are UTF-8 whatever the locale says; Joliet gets them as UCS-2 from here.
        iso_set_local_charset(const_cast<char*>("UTF-8"), 0);
        iso_set_msgs_severities(const_cast<char*>("NEVER"), const_cast<char*>("NEVER"),
                                const_cast<char*>("quorvel : "));
    });
}

// The last message at SORRY or worse that libburn queued, "" when none.
QString takeLibburnMessage() {
    QString last;
    int code = 0, os = 0;
    char text[BURN_MSGS_MESSAGE_LEN];
    char severity[80];
    while (burn_msgs_obtain(const_cast<char*>("SORRY"), &code, text, &os, severity) > 0)
        last = QString::fromLocal8Bit(text);
    return last;
}

class LibburnBurner : public DiscBurner {
public:
    LibburnBurner() { initialiseLibraries(); }

    ~LibburnBurner() override {
        OnWriteDone = nullptr;
        if (drive_ && burn_drive_get_status(drive_, nullptr) != BURN_DRIVE_IDLE)
            burn_drive_cancel(drive_);
        if (watcher_.joinable())
            watcher_.join();
        releaseDrive();
        clearLayout();
    }

    void InitializeDeviceAccess(const QString& imageFile,
                                const std::function<bool(const QString&)>& forbidden) override {
        releaseDrive();
        devices_.clear();
        burn_drive_info* infos = nullptr;
        unsigned int count = 0;
        int done = 0;
        while ((done = burn_drive_scan(&infos, &count)) == 0)
            usleep(100000);
        if (done > 0) {
            for (unsigned int i = 0; i < count; ++i) {
                char adr[BURN_DRIVE_ADR_LEN] = {};
                if (burn_drive_get_adr(&infos[i], adr) <= 0)
                    continue;
                const QString address = QFile::decodeName(adr);
                DiscDevice d;
                d.address = address;
                d.description = address + QLatin1Char(' ') + QString::fromLatin1(infos[i].vendor).trimmed() +
                                QLatin1Char(' ') + QString::fromLatin1(infos[i].product).trimmed();
                d.location = address;
                if (!forbidden || !forbidden(address))
                    devices_.push_back(d);
            }
            // Scanned drives stay locked until forgotten; a drive is grabbed again when selected.
            for (unsigned int i = 0; i < count; ++i)
                burn_drive_info_forget(&infos[i], 0);
            burn_drive_info_free(infos);
        }
        if (!imageFile.isEmpty() && (!forbidden || !forbidden(imageFile))) {
            DiscDevice d;
            d.address = QString::fromLatin1(kStdio) + imageFile;
            d.description = text::tr(text::kDiscImageRecorder).arg(QDir::toNativeSeparators(imageFile));
            d.location = imageFile;
            devices_.push_back(d);
        }
    }

    int DeviceCount() const override { return static_cast<int>(devices_.size()); }
    DiscDevice Device(int index) const override {
        return index >= 0 && index < DeviceCount() ? devices_[index] : DiscDevice{};
    }

    bool SelectDevice(int index) override {
        releaseDrive();
        selected_ = index;
        if (index < 0 || index >= DeviceCount())
            return false;
        QByteArray adr = local(devices_[index].address);
        if (burn_drive_scan_and_grab(&info_, adr.data(), 1) != 1) {
            error_ = takeLibburnMessage();
            info_ = nullptr;
            return false;
        }
        drive_ = info_[0].drive;
        burner_ = burn_drive_get_drive_role(drive_) == 2 || burn_drive_get_drive_role(drive_) == 3 ||
                  info_[0].write_cdr || info_[0].write_cdrw || info_[0].write_dvdr || info_[0].write_dvdram;
        speed_ = MaxWriteSpeed();
        return true;
    }

    qint64 TotalBlocks() override {
        if (!drive_)
            return 0;
        const off_t bytes = burn_disc_available_space(drive_, nullptr);
        return bytes > 0 ? static_cast<qint64>(bytes) / kBlock : 0;
    }

    bool Writable() override {
        if (!reopen())
            return false;
        // An image file is written over from its start, whatever it held before.
        if (burn_drive_get_drive_role(drive_) == 2)
            return true;
        return burn_disc_get_status(drive_) == BURN_DISC_BLANK;
    }

    bool DeviceIsBurner() override { return reopen() && burner_; }

    int DiscCode() override {
        if (!drive_)
            return kDiscCodeNone;
        int profile = 0;
        char name[80] = {};
        if (burn_disc_get_profile(drive_, &profile, name) <= 0)
            return kDiscCodeNone;
        return discCodeOfProfile(profile);
    }

    int MaxWriteSpeed() override {
        if (!drive_)
            return 0;
        // An image file has no speed of its own; it is offered as the fastest DVD burner would be.
        if (burn_drive_get_drive_role(drive_) != 1)
            return static_cast<int>(std::lround(16 * DiscSpeedFactor(DiscCode())));
        return qBound(0, burn_drive_get_write_speed(drive_), 65535);
    }

    void SetDeviceSpeed(int read, int write) override {
        if (!drive_)
            return;
        burn_drive_set_speed(drive_, read, write);
        read_ = read;
        write_ = write;
        speed_ = nearestSupported(write);
    }

    int WriteSpeed() override { return speed_; }

    void SetVolumeIdentifier(const QString& label) override { volume_ = RecordedVolumeIdentifier(label); }
    QString VolumeIdentifier() const override { return volume_; }
    void SetFinalizeDisc(bool finalize) override { finalize_ = finalize; }

    void ClearAll() override {
        clearLayout();
        folders_.clear();
    }

    bool CreateDirectory(const QString& name) override {
        folders_.push_back({name, {}});
        return true;
    }

    bool InsertFile(const QString& folder, const QString& localPath) override {
        // The layout's folders are named as "\name\" or "/name/".
        QString name = folder;
        while (name.startsWith(QLatin1Char('\\')) || name.startsWith(QLatin1Char('/')))
            name.remove(0, 1);
        while (name.endsWith(QLatin1Char('\\')) || name.endsWith(QLatin1Char('/')))
            name.chop(1);
        for (Folder& f : folders_)
            if (f.name == name) {
                f.files << localPath;
                return true;
            }
        return false;
    }

    bool Prepare() override {
        clearLayout();
        if (iso_image_new(local(volume_).constData(), &image_) < 0) {
            error_ = QStringLiteral("libisofs");
            return false;
        }
        iso_image_set_volume_id(image_, local(volume_).constData());
        IsoDir* root = iso_image_get_root(image_);
        for (const Folder& f : folders_) {
            IsoDir* dir = nullptr;
            int r = iso_tree_add_new_dir(root, local(f.name).constData(), &dir);
            if (r < 0)
                return fail(r);
            for (const QString& path : f.files) {
                const QByteArray p = local(path);
                r = QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()
                        ? addFolder(dir, path)
                        : iso_tree_add_node(image_, dir, p.constData(), nullptr);
                if (r < 0)
                    return fail(r, path);
            }
        }
        IsoWriteOpts* opts = nullptr;
        if (iso_write_opts_new(&opts, 2) < 0)
            return fail(-1);
        // Level 3 lets a file pass 4 GiB; Joliet names of up to 103 characters and long paths keep
        // the long names cameras and people give.
        iso_write_opts_set_iso_level(opts, 3);
        iso_write_opts_set_rockridge(opts, 1);
        iso_write_opts_set_joliet(opts, 1);
        iso_write_opts_set_joliet_longer_paths(opts, 1);
        iso_write_opts_set_joliet_long_names(opts, 1);
        // libisofs declares libburn's source struct outside libburn's C++ namespace: one C struct
        // under two names.
        ::burn_source* src = nullptr;
        const int r = iso_image_create_burn_source(image_, opts, &src);
        iso_write_opts_free(opts);
        if (r < 0)
            return fail(r);
        source_ = reinterpret_cast<burn::burn_source*>(src);
        imageBlocks_.store(static_cast<qint64>(source_->get_size(source_)) / kBlock);
        written_.store(0);
        return true;
    }

    bool Burn() override {
        if (!drive_ || !source_) {
            error_ = text::tr(text::kDiscNoImage);
            return false;
        }
        if (watcher_.joinable())
            watcher_.join();
        // The drive is taken afresh for every recording: a run that failed leaves libburn's drive
        // state behind, and an image file is written from its start, so what it held goes first.
        const int device = selected_;
        const QString address = devices_[device].address;
        const bool imageFile = burn_drive_get_drive_role(drive_) == 2 &&
                               address.startsWith(QLatin1String(kStdio)) &&
                               QFileInfo(address.mid(6)).isFile();
        releaseDrive();
        if (imageFile)
            QFile(address.mid(6)).resize(0);
        if (!SelectDevice(device))
            return false;
        if (write_ > 0)
            SetDeviceSpeed(read_, write_);

        fifo_ = burn_fifo_source_new(source_, kBlock, 2048, 0);
        disc_ = burn_disc_create();
        session_ = burn_session_create();
        burn_disc_add_session(disc_, session_, BURN_POS_END);
        track_ = burn_track_create();
        burn_track_define_data(track_, 0, 0, 0, BURN_MODE1);
        burn_track_set_source(track_, fifo_ ? fifo_ : source_);
        burn_session_add_track(session_, track_, BURN_POS_END);

        burn_write_opts* opts = burn_write_opts_new(drive_);
        burn_write_opts_set_perform_opc(opts, 0);
        // A disc is left open for later sessions where the medium allows it; an image file and a
        // DVD+RW or BD-RE take one session and are written closed.
        burn_multi_caps* caps = nullptr;
        bool multi = false;
        if (burn_disc_get_multi_caps(drive_, BURN_WRITE_NONE, &caps, 0) > 0 && caps)
            multi = caps->multi_session != 0;
        if (caps)
            burn_disc_free_multi_caps(&caps);
        burn_write_opts_set_multi(opts, !finalize_ && multi ? 1 : 0);
        burn_write_opts_set_underrun_proof(opts, 1);
        char reasons[BURN_REASONS_LEN] = {};
        if (burn_write_opts_auto_write_type(opts, disc_, reasons, 0) == BURN_WRITE_NONE) {
            burn_write_opts_free(opts);
            error_ = QString::fromLocal8Bit(reasons).trimmed();
            freeRecording();
            return false;
        }
        takeLibburnMessage();
        written_.store(0);
        burn_disc_write(opts, disc_);
        burn_write_opts_free(opts);
        // libburn writes on its own thread; this one waits for its end and reports it once.
        watcher_ = std::thread([this, device] {
            try {
                burn_progress progress{};
                // The drive leaves IDLE once the writing thread runs; a write refused at once never does.
                while (burn_drive_get_status(drive_, &progress) == BURN_DRIVE_SPAWNING)
                    usleep(20000);
                burn_drive_status s;
                while ((s = burn_drive_get_status(drive_, &progress)) != BURN_DRIVE_IDLE) {
                    if (s == BURN_DRIVE_WRITING && progress.sector > 0)
                        written_.store(progress.sector);
                    usleep(100000);
                }
                const bool failed = !burn_drive_wrote_well(drive_);
                if (!failed)
                    written_.store(imageBlocks_.load());
                {
                    std::lock_guard<std::mutex> lock(errorMutex_);
                    const QString message = takeLibburnMessage();
                    if (failed)
                        error_ = message;
                }
                freeRecording();
                if (OnWriteDone)
                    OnWriteDone(device, failed);
            } catch (...) {
                // Nothing escapes the watcher; an end it could not report leaves the page waiting.
            }
        });
        return true;
    }

    qint64 ImageSize() const override { return imageBlocks_.load(); }
    qint64 BlocksWritten() const override { return written_.load(); }
    QString ErrorText() const override {
        std::lock_guard<std::mutex> lock(errorMutex_);
        return error_;
    }

private:
    struct Folder {
        QString name;
        QStringList files;
    };

    int addFolder(IsoDir* parent, const QString& path) {
        IsoDir* dir = nullptr;
        int r = iso_tree_add_new_dir(parent, local(QFileInfo(path).fileName()).constData(), &dir);
        if (r < 0)
            return r;
        return iso_tree_add_dir_rec(image_, dir, local(path).constData());
    }

    // A device lost on the way (a failed recording, a vanished image folder) is tried again when
    // asked about, so that a retry finds it once it is back.
    bool reopen() {
        if (!drive_ && selected_ >= 0 && selected_ < DeviceCount())
            SelectDevice(selected_);
        return drive_ != nullptr;
    }

    bool fail(int code, const QString& path = {}) {
        error_ = QString::fromLocal8Bit(iso_error_to_msg(code));
        if (!path.isEmpty())
            error_ += QStringLiteral(": ") + QDir::toNativeSeparators(path);
        return false;
    }

    int nearestSupported(int write) {
        burn_speed_descriptor* list = nullptr;
        int best = write;
        if (burn_drive_get_speedlist(drive_, &list) > 0 && list) {
            int bestDistance = -1;
            for (burn_speed_descriptor* d = list; d; d = d->next) {
                if (d->write_speed <= 0)
                    continue;
                const int distance = std::abs(d->write_speed - write);
                if (bestDistance < 0 || distance < bestDistance) {
                    bestDistance = distance;
                    best = d->write_speed;
                }
            }
            burn_drive_free_speedlist(&list);
        }
        return qBound(0, best, 65535);
    }

    void freeRecording() {
        if (track_)
            burn_track_free(track_);
        if (session_)
            burn_session_free(session_);
        if (disc_)
            burn_disc_free(disc_);
        if (fifo_)
            burn_source_free(fifo_);
        track_ = nullptr;
        session_ = nullptr;
        disc_ = nullptr;
        fifo_ = nullptr;
    }

    void clearLayout() {
        if (source_)
            burn_source_free(source_);
        source_ = nullptr;
        if (image_)
            iso_image_unref(image_);
        image_ = nullptr;
    }

    void releaseDrive() {
        if (watcher_.joinable())
            watcher_.join();
        if (drive_)
            burn_drive_release(drive_, 0);
        if (info_)
            burn_drive_info_free(info_);
        drive_ = nullptr;
        info_ = nullptr;
        burner_ = false;
        speed_ = 0;
    }

    std::vector<DiscDevice> devices_;
    int selected_ = -1;
    burn_drive_info* info_ = nullptr;
    burn_drive* drive_ = nullptr;
    bool burner_ = false;
    int speed_ = 0;
    int read_ = 0;
    int write_ = 0;
    QString volume_;
    bool finalize_ = false;
    std::vector<Folder> folders_;
    IsoImage* image_ = nullptr;
    burn::burn_source* source_ = nullptr;
    burn::burn_source* fifo_ = nullptr;
    burn_disc* disc_ = nullptr;
    burn_session* session_ = nullptr;
    burn_track* track_ = nullptr;
    std::atomic<qint64> imageBlocks_{0};
    std::atomic<qint64> written_{0};
    mutable std::mutex errorMutex_;
    QString error_;
    std::thread watcher_;
};

}  // namespace

std::shared_ptr<DiscBurner> MakeDiscBurner() {
    return std::make_shared<LibburnBurner>();
}

}  // namespace quorvel
