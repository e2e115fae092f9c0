#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace quorvel {

// Message box flags and answers, with the values the wizard's logic is written in.
inline constexpr int kMbInformation = 64;    // information icon, OK
inline constexpr int kMbQuestionOk = 32;     // question icon, OK
inline constexpr int kMbQuestionYesNo = 36;  // question icon, Yes and No
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Shows a message box with the active window's caption and returns the pressed button.
int AskUser(const QString& text, int flags);

// Tests answer the message boxes: while a hook is set it is called instead of showing a box.
using AskUserHook = std::function<int(const QString& text, int flags)>;
void SetAskUserHook(AskUserHook hook);

// The box AskUser shows, for callers that need the window itself (pictures of the dialogs).
QMessageBox* MakeMessageBox(const QString& text, int flags, QWidget* parent);

// Texts keep Windows line breaks; a label shows them as plain line breaks.
QString DisplayText(const QString& text);

}  // namespace quorvel
