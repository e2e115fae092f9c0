/*
 * Turns a RestoreOutcome into the multi-line text of the final page, using the plural helpers of
 * restore_folder.
 */
#include "app/search/restore_outcome.h"

#include "app/resources/texts.h"
#include "app/search/restore_folder.h"

namespace quorvel {

QString RestoreOutcomeText(const RestoreOutcome& outcome) {
    // The summary leads when something was written whole, or when the other two counts are zero,
    // so an empty run still gets the summary with a count of 0.
    QString result = outcome.whole > 0 || (outcome.inPart == 0 && outcome.notWritten == 0)
                         ? RestoredSummaryText(outcome.whole, outcome.wholeBytes)
                         : text::tr(text::kRestoredNone);
    if (outcome.inPart > 0)
        result += QLatin1Char('\n') +
                  text::tr(text::kRestoredInPart).arg(outcome.inPart).arg(FilesNoun(outcome.inPart));
    if (outcome.notWritten > 0)
        result +=
            QLatin1Char('\n') +
            text::tr(text::kRestoredNotWritten).arg(outcome.notWritten).arg(FilesNoun(outcome.notWritten));
    if (outcome.inPart > 0 || outcome.notWritten > 0)
        result += QLatin1Char('\n') + text::tr(text::kRestoredListInLog);
    return result;
}

}  // namespace quorvel
