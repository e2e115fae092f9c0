#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace quorvel {

// Byte bounds of a size choice: item of ComboBoxFileSize, unit item of ComboBoxFileSizeValue and the
// custom start and end. MaxSize 0 means no upper bound.
struct SizeBounds {
    qint64 MinSize = 0;
    qint64 MaxSize = 0;
};
SizeBounds SizeBoundsOf(int sizeItem, int unitItem, int start, int end);

// The extension of a name without its dot: empty when there is no dot, or when "\", "/" or ":" follows
// it. The rule of the engine's volume library, which the tool's filters use too.
QString NameExtension(const QString& name);

// Whether an engine file passes the type and size filter of a run.
// Whether an engine file passes the type and size filter of a run; `size` is the whole 64-bit size.
bool Admitted(const QString& longName, const QString& engineExtension, qint64 size,
              const QStringList& extensions, const SizeBounds& bounds);

// 8-bit text from the disk (FAT short names and their extensions) in the program's code page,
// windows-1251.
QString DecodeAnsi(const char* bytes);

// A FAT short name whose first byte is the deletion mark 0xE5.
inline bool HasDeletionMark(const char* shortName) {
    return shortName && static_cast<unsigned char>(shortName[0]) == 0xE5;
}

// The name a user sees for a FAT entry that has no long name: a deleted entry's first byte is the
// deletion mark 0xE5, which must not read as the Cyrillic letter it also is in windows-1251. It becomes
// `guessedInitial` when the engine could tell it from the folder's live files, else "_".
// `shortName` and `extension` are the entry's raw bytes; `guessed` says whether the letter was guessed.
// Returns `longName` unchanged when it is not the short name.
QString DisplayName(const QString& longName, const char* shortName, const char* extension,
                    char guessedInitial, bool& guessed);

// The number part of a generated name and of the adaptive key's tail for catalogue index r:
// four digits up to 9999 entries ("0001" for r = 0), the plain index after that.
QString CatalogueNumber(int r);
// "Unnamed0001.jpg" for the first entry without a name.
QString GeneratedName(int r, const QString& engineExtension);

// "h:mm:ss" of a millisecond count.
QString FormatDuration(qint64 ms);
// The remaining time for an elapsed time at a progress fraction above 0.
qint64 RemainingMs(qint64 elapsed, double progress);

// The remaining time of a long run from its recent rate: the progress of the last half minute, so
// that a slow stretch of the disk (or a fast one) counts as it goes, not averaged over the whole run.
// Nothing is said until the figure means something: a few seconds into the run, some progress made,
// and progress seen moving.
class RemainingEstimate {
public:
    // Takes the progress fraction at `elapsed` ms since the start; the remaining ms, or -1 while the
    // figure would mean nothing. An elapsed time below the last one starts a new run.
    qint64 update(qint64 elapsed, double progress);

private:
    struct Sample {
        qint64 elapsed;
        double progress;
    };
    QVector<Sample> samples_;
};

// A name from the disk made safe to join to a folder: no "/", NUL or control characters, never empty,
// "." or "..". Names that are safe already come back unchanged.
QString SafeRestoreName(const QString& name);
// The first name of the collision rule that no file in `folder` has: the name, then base_1.ext,
// base_2.ext, ... The name is claimed as it is found: its file is created, empty, with exclusive
// creation, so no other writer can take it in between and nothing that exists is written over. The
// caller fills the file or removes it. Empty when no name could be claimed; errno then says why.
QString FreeRestoreName(const QString& folder, const QString& name);
// The same for a run that claims many names in one folder: `nextNumber` (1 at first) is where the
// numbering of this name goes on, so many files of one name do not try every number again.
QString FreeRestoreName(const QString& folder, const QString& name, unsigned& nextNumber);

}  // namespace quorvel
