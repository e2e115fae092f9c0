// The work of the progress, saving and export pages as the wizard sees it. This build runs no engine
// search, restore, upload or burn yet: each call leaves its page as it is and reports "not done".
#include <QApplication>
#include <QTreeWidget>

#include "app/shell/main_form.h"

namespace quorvel {

bool TMainForm::RunSearch(QChar, bool) { return false; }

void TMainForm::CancelSearch() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ListViewFiles->clear();
    QApplication::restoreOverrideCursor();
}

void TMainForm::SortingItems() {}

bool TMainForm::RunRestore() { return false; }

void TMainForm::CancelRestore() {}

void TMainForm::StartOrCancelUpload() {}

void TMainForm::CancelUpload() {}

void TMainForm::OpenFtpPage() {}

void TMainForm::BurnFiles() {}

void TMainForm::OpenDiscPage() {}

void TMainForm::LeaveExportPage(int) {}

}  // namespace quorvel
