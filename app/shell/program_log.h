#pragma once

#include <QString>

namespace quorvel {

// Appends one line to the day log; a failure to write loses the line and nothing else.
void WriteLog(const QString& message);

}  // namespace quorvel
