#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QSpinBox;
class QWidget;

namespace quorvel {

// The results page's filter dialog "Фильтрация": a copy of the options page's type boxes and size
// controls. The caller copies the states in and out; the dialog only edits its copy.
class TFormFiltr : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 410;

    explicit TFormFiltr(QWidget* parent = nullptr);

    QCheckBox* CheckJPEG = nullptr;
    QCheckBox* CheckPNG = nullptr;
    QCheckBox* CheckBMP = nullptr;
    QCheckBox* CheckGIF = nullptr;
    QCheckBox* CheckTIFF = nullptr;
    QCheckBox* CheckPSD = nullptr;
    QCheckBox* CheckDNG = nullptr;
    QCheckBox* CheckRAW = nullptr;
    QGroupBox* GroupBoxFileSize = nullptr;
    QComboBox* ComboBoxFileSize = nullptr;
    QWidget* PanelFileSize = nullptr;
    QSpinBox* SpinEditStart = nullptr;
    QSpinBox* SpinEditEnd = nullptr;
    QComboBox* ComboBoxFileSizeValue = nullptr;
    QPushButton* ButtonApply = nullptr;
    QPushButton* ButtonCancel = nullptr;

    QList<QCheckBox*> TypeCheckBoxes() const;
    // The dialog's height for the current size choice: the minimum, plus the bounds panel and its
    // margin while the custom size is chosen.
    int FittingHeight() const;
    void FitHeight();

public slots:
    void ComboBoxFileSizeChange();
    void SpinEditStartChange();
    void SpinEditEndChange();
    void ButtonApplyClick();

private:
    void FitSizeGroup();
};

// The spin-edit rules shared by the options page and the dialog: after a change of one bound the
// changed bound moves until start < end; a bound that cannot move pushes the other one.
void KeepStartBelowEnd(QSpinBox* start, QSpinBox* end);
void KeepEndAboveStart(QSpinBox* start, QSpinBox* end);

// Tests drive the modal dialog: while a hook is set it is called with the prepared dialog instead
// of showing it, and its answer (QDialog::Accepted or Rejected) is the dialog's result.
using FilterDialogHook = std::function<int(TFormFiltr& dialog)>;
void SetFilterDialogHook(FilterDialogHook hook);
int ExecFilterDialog(TFormFiltr& dialog);

}  // namespace quorvel
