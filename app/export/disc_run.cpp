// The disc pages' work. This build does not burn: each call leaves its page as it is.
#include "app/shell/main_form.h"

namespace quorvel {

void TMainForm::BurnFiles() {}

void TMainForm::OpenDiscPage() {}

}  // namespace quorvel
