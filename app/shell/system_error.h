#pragma once

#include <QString>

namespace quorvel {

// The user's words for a system error number: our own Russian wording for the errors a user meets
// while reading a card or writing files (the system's own texts are English without a Russian locale),
// and a numbered fallback for the rest. 0 gives an empty text.
QString SystemErrorText(int code);

}  // namespace quorvel
