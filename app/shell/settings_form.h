#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quorvel {

class TMainForm;

// "Настройки программы": the base folder of the working copies and whether new results start marked.
// What it changes takes effect at once; it is stored with the other settings when the program ends.
class TFormSettings : public QDialog {
    Q_OBJECT
public:
    explicit TFormSettings(TMainForm& form, QWidget* parent = nullptr);

    QLineEdit* TempDir = nullptr;
    QToolButton* TempDirButton = nullptr;
    QCheckBox* CheckBoxCheckAll = nullptr;
    QPushButton* ButtonApply = nullptr;
    QPushButton* ButtonCancel = nullptr;

public slots:
    void TempDirBeforeDialog();
    void ButtonApplyClick();

private:
    void FormCreate();
    TMainForm& form_;
};

// The system's folder dialog: the chosen folder with a trailing separator, or "" when it was cancelled
// or the choice is not an existing folder.
QString SelectFolderWithTrailingSlash(QWidget* parent, const QString& caption);

// What the settings window shows and changes, as the settings store holds it: the base folder of the
// working copies (the default base when none is stored) and whether new results start marked.
struct WorkSettings {
    QString base;
    bool checkAll = true;
};
WorkSettings StoredWorkSettings();
void StoreWorkSettings(const WorkSettings& settings);

}  // namespace quorvel
