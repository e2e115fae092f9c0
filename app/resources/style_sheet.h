#pragma once

#include <QString>

class QApplication;

namespace quorvel {

// The program's one style sheet (resources/quorvel.qss, compiled in) and its base font.
QString StyleSheetText();
void ApplyStyleSheet(QApplication& app);

}  // namespace quorvel
