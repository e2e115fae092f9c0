#pragma once

#include <QString>

namespace quorvel {

// What a restore run did with the marked files: every marked file is in exactly one of the three
// counts, so they always add up to what the user marked.
struct RestoreOutcome {
    int whole = 0;  // written completely, with data that is the file's own
    qint64 wholeBytes = 0;
    int inPart = 0;      // written as far as it went, or with data that may be another file's: kept
    int notWritten = 0;  // nothing of it is in the folder
    // The run stopped before the end: the destination was full or went away.
    bool stopped = false;
};

// The final page's account of a run: the files written whole with their size, then the ones written
// in part and the ones not written at all, where there are any.
QString RestoreOutcomeText(const RestoreOutcome& outcome);

}  // namespace quorvel
