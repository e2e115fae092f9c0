#pragma once

#include <QString>

namespace quorvel {

// Registers (load) or unregisters every .ttf and .otf font directly in programFolder/Data/Fonts for
// this process only. Returns how many fonts changed state.
int LoadPrivateFonts(bool load, const QString& programFolder);

}  // namespace quorvel
