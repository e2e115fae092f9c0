// Layouts of the wizard's pages (the drive page and the export pages have files of their own).
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/resources/texts.h"
#include "app/shell/artwork.h"
#include "app/shell/ask_user.h"
#include "app/shell/browser_slides.h"
#include "app/shell/main_form.h"
#include "app/shell/page_parts.h"
#include "app/shell/widgets.h"

namespace quorvel {

// Builds the wizard's pages, one method per page. Each method asks NewPage and PageLayout for an
// empty page and fills it with widgets. It keeps the widgets the form needs in TMainForm members
// and connects their signals to the form's click and change handlers. The mode page's cards and
// radio buttons all end in SetModeChoice. The options page builds the type boxes and size group
// that the option handlers size and check. The results page gives the catalogue its count label
// and two callbacks, so the list's check marks and the catalogue's entries stay in step row by
// row.
QWidget* TMainForm::BuildWelcomePage() {
    auto* page = NewPage(QStringLiteral("PageWelcome"));
    auto* layout = PageLayout(page);
    auto* title = PageTitle(text::tr(text::kWelcomeTitle), page);
    title->setAlignment(Qt::AlignCenter);
    title->setObjectName(QStringLiteral("WelcomeTitle"));
    layout->addWidget(title);
    auto* intro = new QLabel(DisplayText(text::tr(text::kWelcomeText)), page);
    intro->setObjectName(QStringLiteral("WelcomeText"));
    intro->setAlignment(Qt::AlignCenter);
    layout->addWidget(intro);
    layout->addStretch(1);
    auto* picture = new ClickLabel(page);
    picture->setObjectName(QStringLiteral("ImageWelcome"));
    picture->setPixmap(art::WelcomePicture());
    picture->setAlignment(Qt::AlignCenter);
    picture->setCursor(Qt::PointingHandCursor);
    // A click on the welcome picture moves the wizard on, just as the Next button does.
    connect(picture, &ClickLabel::clicked, this, &TMainForm::ButtonNextClick);
    ImageWelcome = picture;
    layout->addWidget(picture);
    layout->addStretch(1);
    auto* hint = new QLabel(DisplayText(text::tr(text::kWelcomeHint)), page);
    hint->setObjectName(QStringLiteral("WelcomeHint"));
    hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(hint);
    return page;
}

namespace {

// Builds one mode card: a picture, then the radio button over its description, a thin rule, a plus
// row and a minus row. The radio and the description label go back through the reference
// parameters, so the caller can keep them and tell a click on the description from other clicks.
ClickFrame* modePanel(QWidget* parent, const QString& name, bool full, QRadioButton*& radio, QLabel*& desc) {
    auto* panel = new ClickFrame(parent);
    panel->setObjectName(name);
    panel->setProperty("card", true);
    panel->setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(22, 20, 22, 20);
    layout->setSpacing(12);

    auto* picture = new QLabel(panel);
    picture->setPixmap(art::ModePicture(full));
    picture->setFixedSize(72, 72);
    radio = new QRadioButton(text::tr(full ? text::kFullScan : text::kFastScan), panel);
    radio->setObjectName(full ? QStringLiteral("RadioButtonFullScan")
                              : QStringLiteral("RadioButtonFastScan"));
    // With auto-exclusivity off, a click can uncheck a radio. So each radio's clicked signal goes
    // to a handler that sets both radios again through SetModeChoice.
    radio->setAutoExclusive(false);
    auto* descLabel = new ClickLabel(text::tr(full ? text::kFullScanDesc : text::kFastScanDesc), panel);
    descLabel->setObjectName(full ? QStringLiteral("LabelFullScanDesc")
                                  : QStringLiteral("LabelFastScanDesc"));
    descLabel->setProperty("muted", true);
    descLabel->setWordWrap(true);
    desc = descLabel;
    auto* head = new QVBoxLayout;
    head->setSpacing(4);
    head->addWidget(radio);
    head->addWidget(descLabel);
    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(head, 1);
    layout->addLayout(top);

    auto* line = new QFrame(panel);
    line->setObjectName(QStringLiteral("CardRule"));
    line->setFixedHeight(1);
    layout->addWidget(line);
    // Makes two rows, plus first. The text comes from four strings chosen by mode and sign; for
    // example, full=false with plus=true picks kFastScanPlus.
    for (bool plus : {true, false}) {
        const char16_t* t = full ? (plus ? text::kFullScanPlus : text::kFullScanMinus)
                                 : (plus ? text::kFastScanPlus : text::kFastScanMinus);
        auto* sign = new QLabel(panel);
        sign->setPixmap(art::SignIcon(plus));
        sign->setFixedSize(18, 22);
        sign->setAlignment(Qt::AlignTop);
        auto* label = new QLabel(text::tr(t), panel);
        label->setWordWrap(true);
        label->setObjectName(plus ? QStringLiteral("ModePlus") : QStringLiteral("ModeMinus"));
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(sign, 0, Qt::AlignTop);
        row->addWidget(label, 1);
        layout->addLayout(row);
    }
    layout->addStretch(1);
    panel->watchParts();
    return panel;
}

}  // namespace

// Lays the fast card to the left of the full card. Every way of picking a mode goes to the same
// set of handlers.
QWidget* TMainForm::BuildModePage() {
    auto* page = NewPage(QStringLiteral("PageMode"));
    auto* layout = PageLayout(page);
    layout->addWidget(PageTitle(text::tr(text::kModeTitle), page));
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    PanelFastScan =
        modePanel(page, QStringLiteral("PanelFastScan"), false, RadioButtonFastScan, LabelFastScanDesc);
    PanelFullScan =
        modePanel(page, QStringLiteral("PanelFullScan"), true, RadioButtonFullScan, LabelFullScanDesc);
    row->addWidget(PanelFastScan);
    row->addWidget(PanelFullScan);
    layout->addLayout(row, 1);
    layout->addSpacing(8);

    // The panel reports which child was clicked. A click on the description label goes to its own
    // handler; a click on any other part picks the mode the same way the radio does.
    connect(PanelFastScan, &ClickFrame::clicked, this, [this](QWidget* part) {
        if (part == LabelFastScanDesc)
            LabelFastScanDescClick();
        else
            RadioButtonFastScanClick();
    });
    connect(PanelFullScan, &ClickFrame::clicked, this, [this](QWidget* part) {
        if (part == LabelFullScanDesc)
            LabelFullScanDescClick();
        else
            RadioButtonFullScanClick();
    });
    // A double click on either card moves the wizard on, like the Next button.
    connect(PanelFastScan, &ClickFrame::doubleClicked, this, &TMainForm::ButtonNextClick);
    connect(PanelFullScan, &ClickFrame::doubleClicked, this, &TMainForm::ButtonNextClick);
    // The radio buttons take their own clicks; keep the pair exclusive across the two panels.
    connect(RadioButtonFastScan, &QRadioButton::clicked, this, &TMainForm::RadioButtonFastScanClick);
    connect(RadioButtonFullScan, &QRadioButton::clicked, this, &TMainForm::RadioButtonFullScanClick);
    // Full scan is the starting choice. CheckFreeSpace has not been built yet here, so
    // SetModeChoice only sets the radios and the panel skins.
    SetModeChoice(true);
    return page;
}

QWidget* TMainForm::BuildOptionsPage() {
    auto* page = NewPage(QStringLiteral("PageOptions"));
    auto* layout = PageLayout(page);
    layout->addWidget(PageTitle(text::tr(text::kOptionsTitle), page));
    auto* row = new QHBoxLayout;
    row->setSpacing(24);

    GroupBoxTypes = new QGroupBox(text::tr(text::kFileTypes), page);
    GroupBoxTypes->setObjectName(QStringLiteral("GroupBoxTypes"));
    auto* grid = new QGridLayout(GroupBoxTypes);
    grid->setContentsMargins(20, 18, 20, 18);
    grid->setHorizontalSpacing(28);
    grid->setVerticalSpacing(10);
    // Each entry names the form member that receives the new check box, its object name, its
    // caption and the index passed to art::TypeIcon.
    struct Box {
        QCheckBox** box;
        const char* name;
        const char16_t* caption;
        int icon;
    };
    const Box boxes[] = {
        {&CheckJPEG, "CheckJPEG", text::kTypeJpg, 0},  {&CheckPNG, "CheckPNG", text::kTypePng, 2},
        {&CheckBMP, "CheckBMP", text::kTypeBmp, 3},    {&CheckGIF, "CheckGIF", text::kTypeGif, 4},
        {&CheckTIFF, "CheckTIFF", text::kTypeTiff, 5}, {&CheckPSD, "CheckPSD", text::kTypePsd, 6},
        {&CheckDNG, "CheckDNG", text::kTypeDng, 7},    {&CheckRAW, "CheckRAW", text::kTypeRaw, 8},
    };
    int i = 0;
    for (const Box& b : boxes) {
        auto* box = new QCheckBox(text::tr(b.caption), GroupBoxTypes);
        box->setObjectName(QString::fromLatin1(b.name));
        box->setIcon(QIcon(art::TypeIcon(b.icon)));
        box->setIconSize(QSize(32, 32));
        // Every file type starts checked.
        box->setChecked(true);
        *b.box = box;
        // Fills the grid column by column, four rows deep. For example, i=5 (PSD) lands in row 1,
        // column 1. JPEG, PNG, BMP and GIF form the first column; TIFF, PSD, DNG and RAW form the
        // second.
        grid->addWidget(box, i % 4, i / 4);
        ++i;
    }

    // NewFileSizeGroup returns the parts of the size group. Each part goes into the member that
    // FitSizeGroup, ComboBoxFileSizeChange and the spin-box handlers read.
    const FileSizeControls sizeControls = NewFileSizeGroup(page);
    GroupBoxFileSize = sizeControls.Group;
    ComboBoxFileSize = sizeControls.Choice;
    PanelFileSize = sizeControls.Panel;
    SpinEditStart = sizeControls.Start;
    SpinEditEnd = sizeControls.End;
    ComboBoxFileSizeValue = sizeControls.Unit;
    // The free-space choice sits under the size group, in line with the group's contents, and moves
    // down with it when the custom bounds open.
    auto* right = new QVBoxLayout;
    right->setSpacing(18);
    right->addWidget(GroupBoxFileSize);
    CheckFreeSpace = new QCheckBox(text::tr(text::kFreeSpaceOnly), page);
    CheckFreeSpace->setObjectName(QStringLiteral("CheckFreeSpace"));
    CheckFreeSpace->setToolTip(DisplayText(text::tr(text::kFreeSpaceOnlyHint)));
    // Stays disabled until UpdateFreeSpaceChoice enables it, which needs a readable file system
    // and the full mode.
    CheckFreeSpace->setEnabled(false);
    auto* freeSpaceRow = new QHBoxLayout;
    // The indent is read from the group's own layout, so it follows whatever margins
    // NewFileSizeGroup set; one pixel is added on top.
    freeSpaceRow->setContentsMargins(GroupBoxFileSize->layout()->contentsMargins().left() + 1, 0, 0, 0);
    freeSpaceRow->addWidget(CheckFreeSpace);
    right->addLayout(freeSpaceRow);
    right->addStretch();
    row->addWidget(GroupBoxTypes, 1, Qt::AlignTop);
    row->addLayout(right, 1);
    layout->addLayout(row);
    layout->addStretch(1);

    connect(ComboBoxFileSize, &QComboBox::currentIndexChanged, this, &TMainForm::ComboBoxFileSizeChange);
    connect(SpinEditStart, &QSpinBox::valueChanged, this, &TMainForm::SpinEditStartChange);
    connect(SpinEditEnd, &QSpinBox::valueChanged, this, &TMainForm::SpinEditEndChange);
    // Called once by hand so that the bounds panel's visibility and the group's fixed height match
    // the combo's starting index before any change signal fires.
    ComboBoxFileSizeChange();
    return page;
}

QWidget* TMainForm::BuildProgressPage() {
    auto* page = NewPage(QStringLiteral("PageProgress"));
    auto* layout = PageLayout(page);
    layout->addWidget(PageTitle(text::tr(text::kProgressTitle), page));
    layout->addSpacing(40);
    GaugeSearchFiles = NewGauge(page, QStringLiteral("GaugeSearchFiles"));
    layout->addWidget(GaugeSearchFiles);
    auto* times = new QHBoxLayout;
    LabelProgress = new QLabel(page);
    LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
    LabelOrientSearch = new QLabel(page);
    LabelOrientSearch->setObjectName(QStringLiteral("LabelOrientSearch"));
    LabelOrientSearch->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    times->addWidget(LabelProgress);
    times->addStretch();
    times->addWidget(LabelOrientSearch);
    layout->addLayout(times);
    layout->addStretch(1);

    // The wait panel gets fixed geometry on the page instead of a place in the layout, so it can
    // sit over the page's contents. It starts hidden.
    PanelWaitSorting = new QFrame(page);
    PanelWaitSorting->setObjectName(QStringLiteral("PanelWaitSorting"));
    PanelWaitSorting->setGeometry(64, 353, 762, 79);
    auto* wait = new QHBoxLayout(PanelWaitSorting);
    wait->setContentsMargins(20, 10, 20, 10);
    wait->setSpacing(16);
    ImageLoad = new QLabel(PanelWaitSorting);
    ImageLoad->setObjectName(QStringLiteral("ImageLoad"));
    ImageLoad->setFixedSize(48, 48);
    auto* waitText = new QLabel(text::tr(text::kWaitSorting), PanelWaitSorting);
    waitText->setWordWrap(true);
    wait->addWidget(ImageLoad);
    wait->addWidget(waitText, 1);
    PanelWaitSorting->hide();
    return page;
}

QWidget* TMainForm::BuildResultsPage() {
    auto* page = NewPage(QStringLiteral("PageResults"));
    auto* layout = PageLayout(page);
    layout->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->addWidget(PageTitle(text::tr(text::kResultsTitle), page));
    head->addStretch();
    // The count starts at zero.
    LabelSearchResult = new QLabel(text::tr(text::kFound).arg(0), page);
    LabelSearchResult->setObjectName(QStringLiteral("LabelSearchResult"));
    head->addWidget(LabelSearchResult, 0, Qt::AlignBottom);
    layout->addLayout(head);
    // The catalogue keeps the same label pointer, so both the form and the catalogue can write the
    // count.
    catalogue.LabelSearchResult = LabelSearchResult;

    auto* bar = new QFrame(page);
    bar->setObjectName(QStringLiteral("ResultsBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(14, 6, 14, 6);
    barLayout->setSpacing(6);
    // caption makes a muted plain label; link makes a named, clickable label styled as a link.
    // Both are parented to the bar.
    auto caption = [bar](const char16_t* t) {
        auto* l = new QLabel(text::tr(t), bar);
        l->setProperty("muted", true);
        return l;
    };
    auto link = [bar](const char16_t* t, const QString& name) {
        auto* l = new ClickLabel(text::tr(t), bar);
        l->setObjectName(name);
        l->setProperty("link", true);
        l->setCursor(Qt::PointingHandCursor);
        return l;
    };
    barLayout->addWidget(caption(text::kView));
    LabelView = link(text::kViewIcons, QStringLiteral("LabelView"));
    LabelView->setToolTip(text::tr(text::kViewHint));
    barLayout->addWidget(LabelView);
    barLayout->addSpacing(22);
    barLayout->addWidget(caption(text::kSort));
    LabelSort = link(text::kSortByName, QStringLiteral("LabelSort"));
    barLayout->addWidget(LabelSort);
    ButtonDirection = new QToolButton(bar);
    ButtonDirection->setObjectName(QStringLiteral("ButtonDirection"));
    ButtonDirection->setToolTip(text::tr(text::kSortDirectionHint));
    ButtonDirection->setText(QStringLiteral("↑"));
    barLayout->addWidget(ButtonDirection);
    barLayout->addSpacing(22);
    barLayout->addWidget(caption(text::kFilter));
    LabelFiltr = new ElidingClickLabel(text::tr(text::kFilterNone), bar);
    LabelFiltr->setObjectName(QStringLiteral("LabelFiltr"));
    LabelFiltr->setProperty("link", true);
    LabelFiltr->setCursor(Qt::PointingHandCursor);
    barLayout->addWidget(LabelFiltr);
    ButtonResetFiltr = new QPushButton(text::tr(text::kFilterReset), bar);
    ButtonResetFiltr->setObjectName(QStringLiteral("ButtonResetFiltr"));
    ButtonResetFiltr->setToolTip(text::tr(text::kFilterResetHint));
    // The reset button starts hidden.
    ButtonResetFiltr->hide();
    barLayout->addWidget(ButtonResetFiltr);
    barLayout->addStretch();
    layout->addWidget(bar);

    // There are four columns. Only the name column stretches; size and format get fixed widths.
    // Because the last section no longer stretches, the state column keeps its default width.
    ListViewFiles = new QTreeWidget(page);
    ListViewFiles->setObjectName(QStringLiteral("ListViewFiles"));
    ListViewFiles->setHeaderLabels({text::tr(text::kColumnName), text::tr(text::kColumnSize),
                                    text::tr(text::kColumnFormat), text::tr(text::kColumnState)});
    ListViewFiles->setRootIsDecorated(false);
    ListViewFiles->setIconSize(QSize(32, 32));
    ListViewFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    ListViewFiles->header()->setStretchLastSection(false);
    ListViewFiles->setColumnWidth(1, 110);
    ListViewFiles->setColumnWidth(2, 100);
    ListViewFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(ListViewFiles, 1);
    BrowserSlides = new BrowserSlidesView(page);
    BrowserSlides->setObjectName(QStringLiteral("BrowserSlides"));
    layout->addWidget(BrowserSlides, 1);
    // The popup is parented to the list, so the list owns it. Its two actions mark or unmark every
    // file through the catalogue.
    auto* popup = new QMenu(ListViewFiles);
    popup->setObjectName(QStringLiteral("PopupMenuSelectAll"));
    popup->addAction(text::tr(text::kSelectAll), this, [this] { catalogue.CheckAllFiles(true); });
    popup->addAction(text::tr(text::kUnselectAll), this, [this] { catalogue.CheckAllFiles(false); });
    ListViewFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    // The request's position arrives in viewport coordinates, so it is mapped to global
    // coordinates for QMenu::popup.
    connect(ListViewFiles, &QTreeWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& at) { popup->popup(ListViewFiles->viewport()->mapToGlobal(at)); });
    // A tick made in the list (mouse or space bar) is the user's mark: it goes to the catalogue at once.
    // The view's own refills and reorders block the signal, so only the user's changes arrive here.
    connect(ListViewFiles, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        // Only column 0 holds the check box, so changes reported for other columns are ignored.
        if (column != 0)
            return;
        // The catalogue receives the item's top-level index, which is its display row, not the
        // item itself.
        catalogue.SetMarkOfRow(ListViewFiles->indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
    });
    connect(ListViewFiles, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Only the first selected row becomes the catalogue's current item. The preview button is
        // enabled for any selection and disabled when the selection is empty.
        const QList<QTreeWidgetItem*> selected = ListViewFiles->selectedItems();
        if (!selected.isEmpty())
            catalogue.SetCurrentItemFromRow(ListViewFiles->indexOfTopLevelItem(selected.front()));
        ButtonPreview->setEnabled(!selected.isEmpty());
    });
    connect(ListViewFiles, &QTreeWidget::itemDoubleClicked, this, [this] {
        // Preview opens only when something is selected.
        if (!ListViewFiles->selectedItems().isEmpty())
            ButtonPreviewClick();
    });
    // Row r of the list shows the entry named in column 0 of display row r.
    catalogue.RefreshViewMarks = [this] {
        // Blocking the list's signals keeps these ticks set by code from reaching SetMarkOfRow and
        // echoing back into the catalogue.
        const QSignalBlocker quiet(ListViewFiles);
        for (int row = 0; row < ListViewFiles->topLevelItemCount(); ++row) {
            const int entry = row < catalogue.FileTable.size() ? catalogue.FileTable[row][0].toInt() : row;
            if (entry >= 0 && entry < catalogue.FileItems.size())
                ListViewFiles->topLevelItem(row)->setCheckState(
                    0, catalogue.FileItems[entry].Restore ? Qt::Checked : Qt::Unchecked);
        }
    };
    // Sets the tick of one row. A row outside the list is ignored, and the blocker keeps the
    // change from coming back through itemChanged.
    catalogue.SetViewRowMark = [this](int row, bool mark) {
        const QSignalBlocker quiet(ListViewFiles);
        if (row >= 0 && row < ListViewFiles->topLevelItemCount())
            ListViewFiles->topLevelItem(row)->setCheckState(0, mark ? Qt::Checked : Qt::Unchecked);
    };

    // A hint bar under the list, hidden at first. Its link runs ButtonFullScanClick and its close
    // button runs ButtonCloseHintPanelClick.
    PanelFullScanBack = new QFrame(page);
    PanelFullScanBack->setObjectName(QStringLiteral("PanelFullScanBack"));
    auto* hint = new QHBoxLayout(PanelFullScanBack);
    hint->setContentsMargins(14, 6, 6, 6);
    hint->setSpacing(0);
    auto* hintIcon = new QLabel(PanelFullScanBack);
    hintIcon->setPixmap(art::Glyph(16));
    hint->addWidget(hintIcon);
    hint->addSpacing(8);
    hint->addWidget(new QLabel(text::tr(text::kHintFewFiles), PanelFullScanBack));
    LabelFullScanLink = new ClickLabel(text::tr(text::kHintFullScanLink), PanelFullScanBack);
    LabelFullScanLink->setObjectName(QStringLiteral("LabelFullScanLink"));
    LabelFullScanLink->setProperty("link", true);
    LabelFullScanLink->setCursor(Qt::PointingHandCursor);
    hint->addWidget(LabelFullScanLink);
    hint->addStretch();
    ButtonCloseHintPanel = new QToolButton(PanelFullScanBack);
    ButtonCloseHintPanel->setObjectName(QStringLiteral("ButtonCloseHintPanel"));
    ButtonCloseHintPanel->setText(QStringLiteral("✕"));
    hint->addWidget(ButtonCloseHintPanel);
    layout->addWidget(PanelFullScanBack);
    PanelFullScanBack->hide();
    connect(LabelFullScanLink, &ClickLabel::clicked, this, &TMainForm::ButtonFullScanClick);
    connect(ButtonCloseHintPanel, &QToolButton::clicked, this, &TMainForm::ButtonCloseHintPanelClick);

    // The updating notice also has fixed geometry outside the layout, so it can overlay the page.
    // It starts hidden.
    PanelUpdateFilters = new QFrame(page);
    PanelUpdateFilters->setObjectName(QStringLiteral("PanelUpdateFilters"));
    PanelUpdateFilters->setGeometry(149, 180, 600, 72);
    auto* upd = new QHBoxLayout(PanelUpdateFilters);
    upd->setContentsMargins(20, 10, 20, 10);
    upd->addWidget(new QLabel(text::tr(text::kUpdatingList), PanelUpdateFilters), 1, Qt::AlignCenter);
    PanelUpdateFilters->hide();
    BuildResultsMenus();
    return page;
}

namespace {

// Makes one checkable path tile: an icon, a title over a description, and an arrow, all in the
// button's own layout. The height is fixed at 92 pixels and the width expands.
QToolButton* pathButton(QWidget* parent, const QString& name, int path, const char16_t* title,
                        const char16_t* desc) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(92);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(24, 12, 24, 12);
    layout->setSpacing(20);
    auto* icon = new QLabel(button);
    icon->setPixmap(art::PathPicture(path));
    icon->setFixedSize(44, 44);
    auto* titleLabel = new QLabel(text::tr(title), button);
    titleLabel->setObjectName(QStringLiteral("PathTitle"));
    auto* descLabel = new QLabel(text::tr(desc), button);
    descLabel->setProperty("muted", true);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch();
    texts->addWidget(titleLabel);
    texts->addWidget(descLabel);
    texts->addStretch();
    auto* arrow = new QLabel(QStringLiteral("›"), button);
    arrow->setObjectName(QStringLiteral("PathArrow"));
    layout->addWidget(icon);
    layout->addLayout(texts, 1);
    layout->addWidget(arrow);
    // The labels pass mouse events through, so a click anywhere on the tile reaches the button
    // instead of stopping at a label.
    for (QLabel* l : {icon, titleLabel, descLabel, arrow})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return button;
}

}  // namespace

QWidget* TMainForm::BuildSelectPathPage() {
    auto* page = NewPage(QStringLiteral("PageSelectPath"));
    auto* layout = PageLayout(page);
    layout->setSpacing(14);
    layout->addWidget(PageTitle(text::tr(text::kPathTitle), page));
    layout->addSpacing(4);
    ButtonPath1 =
        pathButton(page, QStringLiteral("ButtonPath1"), 1, text::kPathFolder, text::kPathFolderDesc);
    ButtonPath2 = pathButton(page, QStringLiteral("ButtonPath2"), 2, text::kPathDisc, text::kPathDiscDesc);
    ButtonPath3 = pathButton(page, QStringLiteral("ButtonPath3"), 3, text::kPathFtp, text::kPathFtpDesc);
    // All three path tiles connect to the same handler, ButtonPath1Click.
    for (QToolButton* b : {ButtonPath1, ButtonPath2, ButtonPath3}) {
        layout->addWidget(b);
        connect(b, &QToolButton::clicked, this, &TMainForm::ButtonPath1Click);
    }
    layout->addStretch(1);
    return page;
}

// Built like the progress page: a gauge, then two labels at either end of one row.
QWidget* TMainForm::BuildSavingPage() {
    auto* page = NewPage(QStringLiteral("PageSaving"));
    auto* layout = PageLayout(page);
    layout->addWidget(PageTitle(text::tr(text::kSavingTitle), page));
    layout->addSpacing(40);
    GaugeRestoreFiles = NewGauge(page, QStringLiteral("GaugeRestoreFiles"));
    layout->addWidget(GaugeRestoreFiles);
    auto* times = new QHBoxLayout;
    LabelRestoring = new QLabel(page);
    LabelRestoring->setObjectName(QStringLiteral("LabelRestoring"));
    LabelOrientRestoring = new QLabel(page);
    LabelOrientRestoring->setObjectName(QStringLiteral("LabelOrientRestoring"));
    times->addWidget(LabelRestoring);
    times->addStretch();
    times->addWidget(LabelOrientRestoring);
    layout->addLayout(times);
    layout->addStretch(1);
    return page;
}

// Centres the picture, title and result text between two equal stretches. The result text wraps,
// and the open-folder button is centred and at least 300 pixels wide.
QWidget* TMainForm::BuildFinalPage() {
    auto* page = NewPage(QStringLiteral("PageFinal"));
    auto* layout = PageLayout(page);
    layout->addStretch(1);
    ImageFinal = new QLabel(page);
    ImageFinal->setObjectName(QStringLiteral("ImageFinal"));
    ImageFinal->setPixmap(art::FinalPicture());
    ImageFinal->setAlignment(Qt::AlignCenter);
    layout->addWidget(ImageFinal);
    LabelFinalTitle = PageTitle(text::tr(text::kFinalTitle), page);
    LabelFinalTitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(LabelFinalTitle);
    LabelResult = new QLabel(page);
    LabelResult->setObjectName(QStringLiteral("LabelResult"));
    LabelResult->setAlignment(Qt::AlignCenter);
    LabelResult->setWordWrap(true);
    layout->addWidget(LabelResult);
    layout->addSpacing(12);
    ButtonOpenFolder = new QPushButton(text::tr(text::kOpenFolder), page);
    ButtonOpenFolder->setObjectName(QStringLiteral("ButtonOpenFolder"));
    ButtonOpenFolder->setCursor(Qt::PointingHandCursor);
    ButtonOpenFolder->setMinimumWidth(300);
    layout->addWidget(ButtonOpenFolder, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    connect(ButtonOpenFolder, &QPushButton::clicked, this, &TMainForm::ButtonOpenFolderClick);
    return page;
}

}  // namespace quorvel
