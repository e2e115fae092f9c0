// The filter dialog of the results page and the main window's side of it: the copy in and out and
// the re-filter run.
#include "app/shell/filter_form.h"

#include "app/shell/page_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/resources/texts.h"
#include "app/shell/artwork.h"
#include "app/shell/ask_user.h"
#include "app/shell/main_form.h"
#include "app/shell/widgets.h"

namespace quorvel {

namespace {
// Empty until SetFilterDialogHook stores one; an empty std::function tests false.
FilterDialogHook& hook() {
    static FilterDialogHook h;
    return h;
}
}  // namespace

void SetFilterDialogHook(FilterDialogHook h) {
    hook() = std::move(h);
}

// A set hook replaces the modal loop and its return value is used as the dialog's result, so a
// caller can accept or reject without showing the dialog.
int ExecFilterDialog(TFormFiltr& dialog) {
    if (hook())
        return hook()(dialog);
    return dialog.exec();
}

// Runs after the start value changes: start is lowered one step at a time until it is below end or
// reaches its minimum, and end is raised to start+1 only if that is not enough. For example, start
// 10 and end 10 give start 9, while start 0 at minimum 0 and end 0 give end 1. Both blockers stop
// these setValue calls from re-entering the change handlers.
void KeepStartBelowEnd(QSpinBox* start, QSpinBox* end) {
    const QSignalBlocker blockStart(start);
    const QSignalBlocker blockEnd(end);
    while (start->value() >= end->value() && start->value() > start->minimum())
        start->setValue(start->value() - 1);
    if (start->value() >= end->value())
        end->setValue(start->value() + 1);
}

// Mirror of KeepStartBelowEnd for a changed end: end rises toward its maximum until it is above
// start, and only then is start pulled down to end-1. For example, start 5 and end 5 give end 6.
void KeepEndAboveStart(QSpinBox* start, QSpinBox* end) {
    const QSignalBlocker blockStart(start);
    const QSignalBlocker blockEnd(end);
    while (start->value() >= end->value() && end->value() < end->maximum())
        end->setValue(end->value() + 1);
    if (start->value() >= end->value())
        start->setValue(end->value() - 1);
}

TFormFiltr::TFormFiltr(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormFiltr"));
    setWindowTitle(text::tr(text::kFilterDialogTitle));
    setModal(true);
    setFixedWidth(720);

    auto* types = new QGroupBox(text::tr(text::kFileTypes), this);
    types->setObjectName(QStringLiteral("GroupBoxTypes"));
    auto* grid = new QGridLayout(types);
    grid->setContentsMargins(20, 18, 20, 18);
    grid->setHorizontalSpacing(28);
    grid->setVerticalSpacing(10);
    struct Box {
        QCheckBox** box;
        const char* name;
        const char16_t* caption;
        int icon;
    };
    // Ties each member pointer to its object name, caption and type-icon index; every box starts
    // checked.
    const Box boxes[] = {
        {&CheckJPEG, "CheckJPEG", text::kTypeJpg, 0},  {&CheckPNG, "CheckPNG", text::kTypePng, 2},
        {&CheckBMP, "CheckBMP", text::kTypeBmp, 3},    {&CheckGIF, "CheckGIF", text::kTypeGif, 4},
        {&CheckTIFF, "CheckTIFF", text::kTypeTiff, 5}, {&CheckPSD, "CheckPSD", text::kTypePsd, 6},
        {&CheckDNG, "CheckDNG", text::kTypeDng, 7},    {&CheckRAW, "CheckRAW", text::kTypeRaw, 8},
    };
    int i = 0;
    for (const Box& b : boxes) {
        auto* box = new QCheckBox(text::tr(b.caption), types);
        box->setObjectName(QString::fromLatin1(b.name));
        box->setIcon(QIcon(art::TypeIcon(b.icon)));
        box->setIconSize(QSize(32, 32));
        box->setChecked(true);
        *b.box = box;
        // Rows i%4 and columns i/4 put the first four types in column 0 and the last four in
        // column 1.
        grid->addWidget(box, i % 4, i / 4);
        ++i;
    }

    const FileSizeControls sizeControls = NewFileSizeGroup(this);
    GroupBoxFileSize = sizeControls.Group;
    ComboBoxFileSize = sizeControls.Choice;
    PanelFileSize = sizeControls.Panel;
    SpinEditStart = sizeControls.Start;
    SpinEditEnd = sizeControls.End;
    ComboBoxFileSizeValue = sizeControls.Unit;

    ButtonApply = new QPushButton(text::tr(text::kApply), this);
    ButtonApply->setObjectName(QStringLiteral("ButtonApply"));
    ButtonApply->setDefault(true);
    ButtonApply->setMinimumWidth(120);
    ButtonCancel = new QPushButton(text::tr(text::kCancel), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setMinimumWidth(120);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(types, 1, Qt::AlignTop);
    row->addWidget(GroupBoxFileSize, 1, Qt::AlignTop);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonApply);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addLayout(row);
    layout->addStretch(1);
    layout->addLayout(buttons);

    connect(ComboBoxFileSize, &QComboBox::currentIndexChanged, this, &TFormFiltr::ComboBoxFileSizeChange);
    connect(SpinEditStart, &QSpinBox::valueChanged, this, &TFormFiltr::SpinEditStartChange);
    connect(SpinEditEnd, &QSpinBox::valueChanged, this, &TFormFiltr::SpinEditEndChange);
    connect(ButtonApply, &QPushButton::clicked, this, &TFormFiltr::ButtonApplyClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Sets panel visibility and both heights for the combo's initial index, since connecting alone
    // does not fire the handler.
    ComboBoxFileSizeChange();
}

// This order must match between window and dialog, because LabelFiltrClick copies checked states
// by index.
QList<QCheckBox*> TFormFiltr::TypeCheckBoxes() const {
    return {CheckJPEG, CheckPNG, CheckBMP, CheckGIF, CheckTIFF, CheckPSD, CheckDNG, CheckRAW};
}

// Height is margins plus the title's font height plus the combo, plus spacing and the panel when
// it is not hidden. isHidden checks the panel's own flag, which still works while the dialog
// itself is not yet shown.
void TFormFiltr::FitSizeGroup() {
    const QMargins m = GroupBoxFileSize->layout()->contentsMargins();
    const int spacing = GroupBoxFileSize->layout()->spacing();
    int height = m.top() + GroupBoxFileSize->fontMetrics().height() + ComboBoxFileSize->sizeHint().height() +
                 m.bottom();
    if (!PanelFileSize->isHidden())
        height += spacing + PanelFileSize->sizeHint().height();
    GroupBoxFileSize->setFixedHeight(height);
}

int TFormFiltr::FittingHeight() const {
    // Only combo index 4 shows the size panel, so only then does the dialog grow by the panel's
    // height and one spacing.
    if (ComboBoxFileSize->currentIndex() != 4)
        return kMinHeight;
    return kMinHeight + PanelFileSize->sizeHint().height() + GroupBoxFileSize->layout()->spacing();
}

void TFormFiltr::FitHeight() {
    setFixedHeight(FittingHeight());
}

void TFormFiltr::ComboBoxFileSizeChange() {
    PanelFileSize->setVisible(ComboBoxFileSize->currentIndex() == 4);
    FitSizeGroup();
    FitHeight();
}

void TFormFiltr::SpinEditStartChange() {
    KeepStartBelowEnd(SpinEditStart, SpinEditEnd);
}
void TFormFiltr::SpinEditEndChange() {
    KeepEndAboveStart(SpinEditStart, SpinEditEnd);
}

// Accepts only when at least one type is checked; otherwise it asks the user and the dialog stays
// open.
void TFormFiltr::ButtonApplyClick() {
    for (QCheckBox* box : TypeCheckBoxes())
        if (box->isChecked()) {
            accept();
            return;
        }
    AskUser(text::tr(text::kNoFormats), kMbQuestionOk);
}

// Copies the window's filter state into a new dialog and, on acceptance, copies it back and runs
// the search again for SelectedDisk. The dialog is deleted on both outcomes.
void TMainForm::LabelFiltrClick() {
    auto* dialog = new TFormFiltr(this);
    const QList<QCheckBox*> mine = TypeCheckBoxes();
    const QList<QCheckBox*> theirs = dialog->TypeCheckBoxes();
    {
        // Blocking signals lets the copied values land as they are: otherwise the combo handler
        // would refit heights midway, and setting start before end could make KeepStartBelowEnd
        // push values away from the copied pair.
        const QSignalBlocker b1(dialog->ComboBoxFileSize), b2(dialog->SpinEditStart), b3(dialog->SpinEditEnd);
        for (int i = 0; i < mine.size(); ++i)
            theirs[i]->setChecked(mine[i]->isChecked());
        dialog->ComboBoxFileSize->setCurrentIndex(ComboBoxFileSize->currentIndex());
        dialog->ComboBoxFileSizeValue->setCurrentIndex(ComboBoxFileSizeValue->currentIndex());
        dialog->SpinEditStart->setValue(SpinEditStart->value());
        dialog->SpinEditEnd->setValue(SpinEditEnd->value());
    }
    // Visibility and group height are copied directly, so FitHeight sizes the dialog to match the
    // window's group.
    dialog->PanelFileSize->setVisible(!PanelFileSize->isHidden());
    dialog->GroupBoxFileSize->setFixedHeight(GroupBoxFileSize->height());
    dialog->FitHeight();
    if (ExecFilterDialog(*dialog) == QDialog::Accepted) {
        {
            const QSignalBlocker b1(ComboBoxFileSize), b2(SpinEditStart), b3(SpinEditEnd);
            for (int i = 0; i < mine.size(); ++i)
                mine[i]->setChecked(theirs[i]->isChecked());
            ComboBoxFileSize->setCurrentIndex(dialog->ComboBoxFileSize->currentIndex());
            ComboBoxFileSizeValue->setCurrentIndex(dialog->ComboBoxFileSizeValue->currentIndex());
            SpinEditStart->setValue(dialog->SpinEditStart->value());
            SpinEditEnd->setValue(dialog->SpinEditEnd->value());
        }
        // The window's own size group is refitted because its panel may have been shown or hidden
        // by the copied choice.
        PanelFileSize->setVisible(!dialog->PanelFileSize->isHidden());
        FitSizeGroup();
        RunSearch(SelectedDisk, true);
    }
    delete dialog;
}

}  // namespace quorvel
