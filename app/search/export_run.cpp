// The export pages' work. This build neither uploads nor burns: each call leaves its page as it is.
#include "app/shell/main_form.h"

namespace quorvel {

void TMainForm::StartOrCancelUpload() {}

void TMainForm::CancelUpload() {}

void TMainForm::OpenFtpPage() {}

void TMainForm::BurnFiles() {}

void TMainForm::OpenDiscPage() {}

void TMainForm::LeaveExportPage(int) {}

}  // namespace quorvel
