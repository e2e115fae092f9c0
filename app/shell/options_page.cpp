// The search-mode choice and the options page: type boxes, size choice and custom bounds, and the
// full analysis's keeping to free space.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLayout>
#include <QRadioButton>
#include <QSpinBox>

#include "app/shell/main_form.h"
#include "app/shell/widgets.h"

namespace quorvel {

void TMainForm::SetModeChoice(bool full) {
    RadioButtonFullScan->setChecked(full);
    RadioButtonFastScan->setChecked(!full);
    SetSkinSection(PanelFullScan, full ? QStringLiteral("PANEL_LOW") : QStringLiteral("CHECKBOX"));
    SetSkinSection(PanelFastScan, full ? QStringLiteral("CHECKBOX") : QStringLiteral("PANEL_LOW"));
    // The mode page is built before the options page.
    if (CheckFreeSpace)
        UpdateFreeSpaceChoice();
}

bool TMainForm::FreeSpaceReadable(int kind) {
    // 1 FAT16, 2 FAT32, 4 FAT12, 5 NTFS; exFAT (3) keeps its allocation in a bitmap the full analysis
    // does not read, and 0 is no file system known.
    return kind == 1 || kind == 2 || kind == 4 || kind == 5;
}

void TMainForm::UpdateFreeSpaceChoice() {
    const int kind = VolumeFsType(SelectedDisk);
    const bool readable = FreeSpaceReadable(kind);
    if (SelectedDisk != freeSpaceLetter_ || kind != freeSpaceKind_) {
        freeSpaceLetter_ = SelectedDisk;
        freeSpaceKind_ = kind;
        CheckFreeSpace->setChecked(readable);
    }
    if (!readable)
        CheckFreeSpace->setChecked(false);
    CheckFreeSpace->setEnabled(readable && RadioButtonFullScan->isChecked());
}

void TMainForm::RadioButtonFastScanClick() {
    SetModeChoice(false);
}
void TMainForm::RadioButtonFullScanClick() {
    SetModeChoice(true);
}
void TMainForm::LabelFastScanDescClick() {
    SetModeChoice(false);
}
void TMainForm::LabelFullScanDescClick() {
    SetModeChoice(true);
}

QList<QCheckBox*> TMainForm::TypeCheckBoxes() const {
    return {CheckJPEG, CheckPNG, CheckBMP, CheckGIF, CheckTIFF, CheckPSD, CheckDNG, CheckRAW};
}

bool TMainForm::AnyTypeChecked() const {
    for (QCheckBox* box : TypeCheckBoxes())
        if (box->isChecked())
            return true;
    return false;
}

// The size group ends below the size list, or below the bounds panel while it is shown.
void TMainForm::FitSizeGroup() {
    const QMargins m = GroupBoxFileSize->layout()->contentsMargins();
    const int spacing = GroupBoxFileSize->layout()->spacing();
    const int top = m.top() + GroupBoxFileSize->fontMetrics().height();
    int height = top + ComboBoxFileSize->sizeHint().height() + m.bottom();
    if (!PanelFileSize->isHidden())
        height += spacing + PanelFileSize->sizeHint().height();
    GroupBoxFileSize->setFixedHeight(height);
}

void TMainForm::ComboBoxFileSizeChange() {
    PanelFileSize->setVisible(ComboBoxFileSize->currentIndex() == 4);
    FitSizeGroup();
}

// The bounds stay ordered. A bound that cannot move further (0 or 1024) pushes the other one instead,
// so an equal pair at the end of the range is still put in order.
void TMainForm::SpinEditStartChange() {
    const QSignalBlocker blockStart(SpinEditStart);
    const QSignalBlocker blockEnd(SpinEditEnd);
    while (SpinEditStart->value() >= SpinEditEnd->value() &&
           SpinEditStart->value() > SpinEditStart->minimum())
        SpinEditStart->setValue(SpinEditStart->value() - 1);
    if (SpinEditStart->value() >= SpinEditEnd->value())
        SpinEditEnd->setValue(SpinEditStart->value() + 1);
}

void TMainForm::SpinEditEndChange() {
    const QSignalBlocker blockStart(SpinEditStart);
    const QSignalBlocker blockEnd(SpinEditEnd);
    while (SpinEditStart->value() >= SpinEditEnd->value() && SpinEditEnd->value() < SpinEditEnd->maximum())
        SpinEditEnd->setValue(SpinEditEnd->value() + 1);
    if (SpinEditStart->value() >= SpinEditEnd->value())
        SpinEditStart->setValue(SpinEditEnd->value() - 1);
}

}  // namespace quorvel
