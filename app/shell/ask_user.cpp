/*
 * Shows modal message boxes and turns the pressed button into the wizard's answer codes. AskUser
 * first asks the hook kept in a function-local static; without one it builds the box with
 * MakeMessageBox, runs it modally and reads the clicked button's role.
 */
#include "app/shell/ask_user.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

#include "app/resources/texts.h"

namespace quorvel {
namespace {

AskUserHook& hook() {
    static AskUserHook h;
    return h;
}

}  // namespace

void SetAskUserHook(AskUserHook h) {
    hook() = std::move(h);
}

QString DisplayText(const QString& text) {
    QString s = text;
    // Pairs go first: replacing lone CRs first would turn each CRLF into two line breaks.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

QMessageBox* MakeMessageBox(const QString& text, int flags, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(parent ? parent->windowTitle() : text::tr(text::kProductName));
    box->setText(DisplayText(text));
    box->setTextFormat(Qt::PlainText);
    if (flags == kMbQuestionYesNo) {
        box->setIcon(QMessageBox::Question);
        QPushButton* yes = box->addButton(text::tr(text::kYes), QMessageBox::YesRole);
        box->addButton(text::tr(text::kNo), QMessageBox::NoRole);
        box->setDefaultButton(yes);
    } else {
        box->setIcon(flags == kMbQuestionOk ? QMessageBox::Question : QMessageBox::Information);
        box->setDefaultButton(box->addButton(text::tr(text::kAboutOk), QMessageBox::AcceptRole));
    }
    return box;
}

int AskUser(const QString& text, int flags) {
    if (hook())
        return hook()(text, flags);
    QWidget* active = QApplication::activeWindow();
    std::unique_ptr<QMessageBox> box(MakeMessageBox(text, flags, active));
    box->exec();
    // Only the Yes/No box has two answers; any other flag value reports kIdOk, whatever closed the
    // box.
    if (flags != kMbQuestionYesNo)
        return kIdOk;
    // A box left without pressing Yes has some role other than YesRole and counts as kIdNo.
    const auto role = box->buttonRole(box->clickedButton());
    return role == QMessageBox::YesRole ? kIdYes : kIdNo;
}

}  // namespace quorvel
