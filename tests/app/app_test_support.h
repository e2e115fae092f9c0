#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "app/shell/ask_user.h"
#include "app/shell/main_form.h"
#include "app/shell/widgets.h"

namespace quorvel::test {

// Answers the message boxes in order and remembers what was asked. Without a scripted answer a
// question is answered No and a message OK.
class ScriptedAnswers {
public:
    ScriptedAnswers() {
        SetAskUserHook([this](const QString& text, int flags) {
            asked << text;
            flagsSeen << flags;
            if (!answers.isEmpty())
                return answers.takeFirst();
            return flags == kMbQuestionYesNo ? kIdNo : kIdOk;
        });
    }
    ~ScriptedAnswers() { SetAskUserHook({}); }
    QList<int> answers;
    QStringList asked;
    QList<int> flagsSeen;
};

// The main window with the volume queries and the page work scripted, so that navigation can be
// driven without devices and without an engine run.
class ScriptedForm : public TMainForm {
public:
    ScriptedForm() {
        volumes.setDeviceFilter([](const std::string&) { return false; });
    }
    int kind = 2;
    QChar temp;
    bool searchResult = false;
    bool restoreResult = true;
    int searchCalls = 0;
    int cancelSearchCalls = 0;
    int restoreCalls = 0;
    int cancelRestoreCalls = 0;
    int cancelUploadCalls = 0;
    std::function<void(ScriptedForm&)> onRestore;

    int VolumeFsType(QChar) override { return kind; }
    QChar TempDriveLetter() override { return temp; }
    bool RunSearch(QChar, bool) override {
        ++searchCalls;
        return searchResult;
    }
    void CancelSearch() override { ++cancelSearchCalls; }
    bool RunRestore() override {
        ++restoreCalls;
        if (onRestore)
            onRestore(*this);
        return restoreResult;
    }
    void CancelRestore() override { ++cancelRestoreCalls; }
    void CancelUpload() override { ++cancelUploadCalls; }
};

}  // namespace quorvel::test
