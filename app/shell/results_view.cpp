// The results page's views: the thumbnail grid with its check overlay, the list and table views,
// the view menu, and moving the items after a sort.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>

#include "app/resources/texts.h"
#include "app/search/grid_thumbnails.h"
#include "app/search/restore_folder.h"
#include "app/shell/artwork.h"
#include "app/shell/browser_slides.h"
#include "app/shell/main_form.h"
#include "app/shell/widgets.h"

namespace quorvel {

namespace {

// Base colour of the list and table views, the same grey the grid's style sheet gives, so
// switching views keeps the page's colour.
const QColor kViewBackground(225, 225, 225);

// The catalogue entry a FileTable row names in its first column. A row out of range or a
// non-numeric column gives 0 with *ok false, so callers that must tell entry 0 from a bad row pass
// ok.
int rowEntry(const Catalogue& c, int row, bool* ok = nullptr) {
    bool valid = false;
    int entry = 0;
    if (row >= 0 && row < c.FileTable.size())
        entry = c.FileTable[row][0].toInt(&valid);
    if (ok)
        *ok = valid;
    return valid ? entry : 0;
}

// Adds a checkable, named action to the menu and to the group. The group is exclusive by default,
// so checking one view or sort item unchecks the others.
QAction* menuItem(QMenu* menu, QActionGroup* group, const char16_t* caption, const QString& name) {
    QAction* a = menu->addAction(text::tr(caption));
    a->setObjectName(name);
    a->setCheckable(true);
    group->addAction(a);
    return a;
}

// An overwritten photo must not pass for a good one: its state goes in the cell's top left corner.
void DrawStateBadge(QPainter& painter, const QRect& cell, const QString& badge, quint8 code) {
    if (badge.isEmpty())
        return;
    // Code 3 fills red, code 2 orange and any other code blue; the word itself comes from the
    // caller.
    const QColor fill = code == 3   ? QColor(191, 40, 27)
                        : code == 2 ? QColor(214, 120, 0)
                                    : QColor(0, 110, 170);
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setBold(true);
    const QFontMetrics metrics(font);
    // The box sits 4 pixels in from the cell's corner and is 10 wider and 2 taller than the text:
    // a 40-pixel word in a 13-pixel line gets 50×15.
    const QRect box(cell.left() + 4, cell.top() + 4, metrics.horizontalAdvance(badge) + 10,
                    metrics.height() + 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 3, 3);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, badge);
    painter.restore();
}

// The card of a cell without a picture of its file: white with the type icon while there is none (yet),
// grey with the torn type icon when the file's data would not decode. One image per type and state,
// shared by all such cells.
QImage TypeCard(int type, bool damaged, QSize size) {
    static QHash<int, QImage> cards;
    // One slot per type and state: type 5 keeps its plain card at key 10 and its damaged card at
    // key 11, so the two never collide.
    QImage& card = cards[type * 2 + (damaged ? 1 : 0)];
    // A card is drawn again only when asked for at another size, for instance after the indent
    // changed; otherwise the kept image is returned.
    if (card.size() != size) {
        card = QImage(size, QImage::Format_ARGB32_Premultiplied);
        card.fill(damaged ? QColor(238, 238, 239) : QColor(Qt::white));
        const QPixmap icon = damaged ? art::DamagedTypeIcon(type) : art::TypeIcon(type);
        QPainter p(&card);
        if (damaged) {
            p.setPen(QColor(196, 198, 202));
            p.drawRect(card.rect().adjusted(0, 0, -1, -1));
        }
        p.drawPixmap((card.width() - icon.width()) / 2, (card.height() - icon.height()) / 2, icon);
    }
    return card;
}

// Keeps the decoded pictures the grid holds under the limit: the ones farthest from the cells in view
// go first, down to three quarters of the limit so that the next batches do not each let go of a few.
// Only pictures the store can give back are let go of.
void LetGoOfFarPictures(BrowserSlidesView& grid, const PictureStore* store, int limit) {
    // Without a store nothing let go of could come back, so nothing is dropped.
    if (!store)
        return;
    QVector<int> held;
    // Only decoded pictures still held count toward the limit; type and damaged cards are left
    // alone.
    for (int i = 0; i < grid.ImageCount(); ++i)
        if (grid.Kind(i) == PictureKind::Decoded && grid.HasPicture(i))
            held << i;
    if (held.size() <= limit)
        return;
    const QPair<int, int> shown = grid.VisibleRange();
    const int centre = shown.first < 0 ? 0 : (shown.first + shown.second) / 2;
    std::sort(held.begin(), held.end(),
              [centre](int a, int b) { return std::abs(a - centre) > std::abs(b - centre); });
    // Trimmed to three quarters of the limit: with a limit of 200 and 230 held, 230 − 150 = 80
    // pictures go, not just 30.
    int excess = held.size() - limit * 3 / 4;
    for (const int i : held) {
        if (excess <= 0)
            break;
        // Cells in view and pictures the store cannot give back are kept, so fewer than the excess
        // may go.
        if (i >= shown.first && i <= shown.second)
            continue;
        if (store->Find(static_cast<quint32>(grid.Tag(i))) != PictureStore::State::Picture)
            continue;
        grid.DropPicture(i);
        --excess;
    }
}

}  // namespace

// The table's state column and the list's suffix: the recoverability word and a guessed name.
QString StateText(const Restoring& entry, bool foundByContent) {
    // The state word and the guessed-name note, each only when present, are joined by "; "; an
    // entry with neither gives an empty text.
    QStringList parts;
    const QString state = RecoverabilityText(entry.Recoverability, foundByContent).state;
    if (!state.isEmpty())
        parts << state;
    if (entry.NameGuessed)
        parts << text::tr(text::kStateNameGuessed);
    return parts.join(QStringLiteral("; "));
}

// Left edge of the check square in the cell, from the stored picture size.
int CheckOverlayLeft(int width, int height, int indent) {
    // With the 170-pixel cell, a 120×90 picture and an indent of 5 give 120 + (170 − 120) / 3 − 10
    // − 40 = 86. A picture shorter than the cell then adds half its height shortfall.
    const int m = std::max(width, height);
    int l = m + (BrowserSlidesView::kCellWidth - m) / 3 - 2 * indent - 40;
    if (height < BrowserSlidesView::kCellHeight)
        l += (BrowserSlidesView::kCellHeight - height) / 2;
    return l;
}

bool InsideCheckArea(int x, int y, int width, int height, int indent) {
    // Cell-relative test of the square ImageDraw paints the check glyph in: 26 pixels wide from l,
    // both edges included, and from 60 to 35 pixels above the cell's bottom.
    const int l = CheckOverlayLeft(width, height, indent);
    return l <= x && x <= l + 25 && BrowserSlidesView::kCellHeight - 60 <= y &&
           y <= BrowserSlidesView::kCellHeight - 35;
}

int ThumbnailGridBorder(int gridWidth, int scrollBarWidth) {
    // Whole 170-pixel columns; what is left over is shared out as equal borders between them.
    const int w = gridWidth - scrollBarWidth - 4;
    // An 800-pixel grid with a 16-pixel bar leaves 780: 4 columns and 100 spare pixels, shared as
    // 5 borders of 20. A grid narrower than one column gives no border.
    const int n = w / BrowserSlidesView::kCellWidth;
    return n > 0 ? (w % BrowserSlidesView::kCellWidth) / (n + 1) : 0;
}

void TMainForm::ArrangeThumbnailGrid() {
    // The bar's width comes from the style whether or not the bar shows, so the border does not
    // change when the bar appears.
    BrowserSlides->SetHorizontalBorder(ThumbnailGridBorder(
        BrowserSlides->width(), BrowserSlides->style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
}

void TMainForm::BuildResultsMenus() {
    // Must run once the results controls exist. The grid takes the list's PopupMenuSelectAll menu,
    // found by name, and wraps catalogue.RefreshViewMarks as it stands, so the list's menu and
    // handler must already be in place.
    PopupMenuView = new QMenu(this);
    PopupMenuView->setObjectName(QStringLiteral("PopupMenuView"));
    auto* views = new QActionGroup(PopupMenuView);
    PItem_List = menuItem(PopupMenuView, views, text::kViewList, QStringLiteral("PItem_List"));
    PItem_Table = menuItem(PopupMenuView, views, text::kViewTable, QStringLiteral("PItem_Table"));
    PItem_Icons = menuItem(PopupMenuView, views, text::kViewIcons, QStringLiteral("PItem_Icons"));
    // The icons view starts checked, which is why the list is hidden at the end.
    PItem_Icons->setChecked(true);
    connect(PItem_List, &QAction::triggered, this, &TMainForm::PItem_ListClick);
    connect(PItem_Table, &QAction::triggered, this, &TMainForm::PItem_TableClick);
    connect(PItem_Icons, &QAction::triggered, this, &TMainForm::PItem_IconsClick);

    PopupMenuSort = new QMenu(this);
    PopupMenuSort->setObjectName(QStringLiteral("PopupMenuSort"));
    auto* sorts = new QActionGroup(PopupMenuSort);
    PItem_ByName = menuItem(PopupMenuSort, sorts, text::kSortByName, QStringLiteral("PItem_ByName"));
    PItem_ByFormat = menuItem(PopupMenuSort, sorts, text::kSortByFormat, QStringLiteral("PItem_ByFormat"));
    PItem_BySize = menuItem(PopupMenuSort, sorts, text::kSortBySize, QStringLiteral("PItem_BySize"));
    PItem_ByAdaptive =
        menuItem(PopupMenuSort, sorts, text::kSortAdaptive, QStringLiteral("PItem_ByAdaptive"));
    PItem_ByName->setChecked(true);
    connect(PItem_ByName, &QAction::triggered, this, &TMainForm::PItem_ByNameClick);
    connect(PItem_ByFormat, &QAction::triggered, this, &TMainForm::PItem_ByFormatClick);
    connect(PItem_BySize, &QAction::triggered, this, &TMainForm::PItem_BySizeClick);
    connect(PItem_ByAdaptive, &QAction::triggered, this, &TMainForm::PItem_ByAdaptiveClick);

    connect(LabelView, &ClickLabel::clicked, this, &TMainForm::LabelViewClick);
    connect(LabelSort, &ClickLabel::clicked, this, &TMainForm::LabelSortClick);
    connect(ButtonDirection, &QToolButton::clicked, this, &TMainForm::ButtonDirectionClick);
    connect(ButtonResetFiltr, &QPushButton::clicked, this, &TMainForm::ButtonResetFiltrClick);
    connect(LabelFiltr, &ClickLabel::clicked, this, &TMainForm::LabelFiltrClick);
    SetDirection(0);

    // The grid.
    BrowserSlides->setStyleSheet(QStringLiteral("background: rgb(225,225,225);"));
    BrowserSlides->BeforeImageDraw = [this](int, QRect& rect) {
        rect = QRect(QPoint(ImageIndent, ImageIndent), QPoint(BrowserSlidesView::kCellWidth - ImageIndent,
                                                              BrowserSlidesView::kCellHeight - ImageIndent));
    };
    BrowserSlides->ImageDraw = [this](int index, QPainter& painter, const QRect& cell) {
        if (search.SearchCancelled.load() || BrowserSlides->ImageCount() == 0)
            return;
        bool ok = false;
        const int entry = rowEntry(catalogue, index, &ok);
        if (!ok || entry < 0 || entry >= catalogue.FileItems.size())
            return;
        const Restoring& e = catalogue.FileItems[entry];
        // Glyph 8 for a file marked for restore, 9 otherwise, placed where InsideCheckArea looks
        // for presses.
        const int l = CheckOverlayLeft(BrowserSlides->ImageWidth(index), BrowserSlides->ImageHeight(index),
                                       ImageIndent);
        painter.drawPixmap(cell.left() + l, cell.top() + BrowserSlidesView::kCellHeight - 60,
                           art::Glyph(e.Restore ? 8 : 9));
        DrawStateBadge(painter, cell, RecoverabilityText(e.Recoverability, catalogue.FoundByContent).badge,
                       e.Recoverability);
    };
    connect(BrowserSlides, &BrowserSlidesView::MouseDown, this, [this](QMouseEvent* event) {
        const QPoint p = event->position().toPoint();
        const int r = BrowserSlides->ImageAt(p);
        // A press outside every cell clears the selection, so Preview has nothing to open and is
        // disabled.
        if (r < 0) {
            ButtonPreview->setEnabled(false);
            BrowserSlides->Deselect();
            return;
        }
        catalogue.SetCurrentItemFromRow(r);
        // To cell coordinates: a press at y 30, with the view scrolled 400 down on a cell starting
        // at 340, gives 30 + 400 − 340 = 90.
        const int x = p.x() + BrowserSlides->ViewX() - BrowserSlides->ImageX(r);
        const int y = p.y() + BrowserSlides->ViewY() - BrowserSlides->ImageY(r);
        // Only the check square toggles the mark; a press elsewhere in the cell just selects it.
        if (InsideCheckArea(x, y, BrowserSlides->ImageWidth(r), BrowserSlides->ImageHeight(r), ImageIndent)) {
            catalogue.ToggleMark();
            BrowserSlides->viewport()->update();
        }
        ButtonPreview->setEnabled(true);
    });
    connect(BrowserSlides, &BrowserSlidesView::MouseMove, this, [this](QMouseEvent* event) {
        const QPoint p = event->position().toPoint();
        const int r = BrowserSlides->ImageAt(p);
        if (r < 0)
            return;
        const int x = p.x() + BrowserSlides->ViewX() - BrowserSlides->ImageX(r);
        const int y = p.y() + BrowserSlides->ViewY() - BrowserSlides->ImageY(r);
        BrowserSlides->viewport()->setCursor(
            InsideCheckArea(x, y, BrowserSlides->ImageWidth(r), BrowserSlides->ImageHeight(r), ImageIndent)
                ? Qt::PointingHandCursor
                : Qt::ArrowCursor);
    });
    connect(BrowserSlides, &BrowserSlidesView::DblClick, this, [this] {
        // Opens the preview only while a cell is selected.
        if (BrowserSlides->SelectedIndex() >= 0)
            ButtonPreviewClick();
    });
    // The grid shares the list's select-all menu; when the list has none, the grid shows no menu.
    auto* popup = ListViewFiles->findChild<QMenu*>(QStringLiteral("PopupMenuSelectAll"));
    BrowserSlides->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(BrowserSlides, &QWidget::customContextMenuRequested, this, [this, popup](const QPoint& at) {
        if (popup)
            popup->popup(BrowserSlides->mapToGlobal(at));
    });
    // Pictures of the files without an EXIF thumbnail, made beside the GUI thread.
    GridPictures = new GridThumbnails(search, this);
    // Batches name files by index, and IndexOfTag finds the cell now showing each. A file no
    // longer in the grid, after a filter or rebuild, is skipped.
    connect(GridPictures, &GridThumbnails::PicturesReady, this, [this](const QVector<GridPicture>& batch) {
        const QSize bound = BrowserSlidesView::PictureBound(ImageIndent);
        for (const GridPicture& made : batch) {
            const int index = BrowserSlides->IndexOfTag(made.FileIndex);
            if (index < 0)
                continue;
            if (made.Damaged)
                BrowserSlides->SetPicture(index, TypeCard(FileTypeIndex(made.FileExt), true, bound),
                                          PictureKind::Damaged);
            else
                BrowserSlides->SetPicture(index, made.Picture, PictureKind::Decoded);
        }
        LetGoOfFarPictures(*BrowserSlides, search.Pictures.get(), GridPictures->ResidentLimit);
    });
    // The cells in view (and the row after them) go first; a picture let go of comes back from the store.
    connect(BrowserSlides, &BrowserSlidesView::CellsPainted, this, [this](int first, int last) {
        // A negative first index means no cell was painted.
        if (first < 0)
            return;
        QVector<quint32> wanted;
        QVector<GridPictureJob> back;
        // One more row past the painted cells, kept within the grid: cells 0–11 painted with 4
        // columns among 30 pictures ask up to cell 15.
        const int end = std::min(last + BrowserSlides->Columns(), BrowserSlides->ImageCount() - 1);
        for (int i = first; i <= end; ++i) {
            const qint64 tag = BrowserSlides->Tag(i);
            if (tag < 0)
                continue;
            // Type cards still waiting go to the front of the worker's queue. Decoded pictures let
            // go of are asked for again by file index, with size -1 and no extension.
            if (BrowserSlides->Kind(i) == PictureKind::TypePlaceholder)
                wanted << static_cast<quint32>(tag);
            else if (BrowserSlides->Kind(i) == PictureKind::Decoded && !BrowserSlides->HasPicture(i))
                back << GridPictureJob{static_cast<quint32>(tag), -1, QString()};
        }
        GridPictures->Prioritise(wanted);
        if (!back.isEmpty())
            GridPictures->Request(back);
    });
    // Off the results page nothing is made: the restore run and the exports have the session and the
    // working folder to themselves. Back on it, with the grid showing, the work goes on where it stopped.
    // The worker is the context and the grid is watched, since the pages change while the window is
    // taken apart too.
    connect(PageControlMain, &QStackedWidget::currentChanged, GridPictures,
            [pictures = GridPictures, grid = QPointer<BrowserSlidesView>(BrowserSlides)](int page) {
                // The grid pointer turns null once the grid is destroyed; then, or while the grid
                // is hidden, the worker is suspended.
                if (page == kPageResults && grid && !grid->isHidden())
                    pictures->Resume();
                else
                    pictures->Suspend();
            });
    const auto refreshList = catalogue.RefreshViewMarks;
    // The previous handler is captured by value; the icons view repaints its own glyphs instead of
    // calling it.
    catalogue.RefreshViewMarks = [this, refreshList] {
        if (IconsViewActive())
            BrowserSlides->viewport()->update();
        else if (refreshList)
            refreshList();
    };
    ListViewFiles->hide();
}

bool TMainForm::IconsViewActive() const {
    return PItem_Icons && PItem_Icons->isChecked();
}

void TMainForm::SelectMenuChoice(QMenu* menu, QAction* item, QLabel* label) {
    // Preview is disabled until a file is selected again.
    for (QAction* a : menu->actions())
        a->setChecked(false);
    label->setText(item->text());
    item->setChecked(true);
    ButtonPreview->setEnabled(false);
}

void TMainForm::SetDirection(int index) {
    DirectionIndex = index == 1 ? 1 : 0;
    FilesSortDirection = DirectionIndex;
    ButtonDirection->setText(DirectionIndex == 0 ? QStringLiteral("↑") : QStringLiteral("↓"));
    ButtonDirection->setProperty("imageIndex", DirectionIndex);
}

void TMainForm::PItem_ListClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SelectMenuChoice(PopupMenuView, PItem_List, LabelView);
    // FilesView 1 is the list, 2 the table and 3 the icons, as the three handlers set it.
    FilesView = 1;
    ShowListView();
    QApplication::restoreOverrideCursor();
}

void TMainForm::PItem_TableClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SelectMenuChoice(PopupMenuView, PItem_Table, LabelView);
    FilesView = 2;
    ShowListView();
    QApplication::restoreOverrideCursor();
}

void TMainForm::PItem_IconsClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SelectMenuChoice(PopupMenuView, PItem_Icons, LabelView);
    FilesView = 3;
    ListViewFiles->hide();
    BrowserSlides->show();
    // The grid is built again from the catalogue, which also restarts the picture worker for files
    // still without one.
    RedrawingBrowserItems();
    QApplication::restoreOverrideCursor();
}

void TMainForm::LabelViewClick() {
    PopupMenuView->popup(mapToGlobal(QPoint(LabelView->mapTo(this, QPoint(0, 0)).x(), 167)));
}

void TMainForm::ShowListView() {
    // The lists show no pictures: the worker waits until the grid is built again.
    GridPictures->Suspend();
    BrowserSlides->hide();
    ListViewFiles->show();
    const bool table = PItem_Table->isChecked();
    ListViewFiles->setHeaderHidden(!table);
    ListViewFiles->setColumnCount(table ? 4 : 1);
    if (table) {
        // Name, size and format as wide as before; the state column takes what the name gives up.
        const int w = ListViewFiles->viewport()->width();
        ListViewFiles->header()->setSectionResizeMode(0, QHeaderView::Interactive);
        // Half for the name, an eighth each for size and format, and the rest for the state, so
        // rounding loses no pixel: 803 pixels give 401, 100, 100 and 202.
        ListViewFiles->setColumnWidth(0, w / 2);
        ListViewFiles->setColumnWidth(1, w / 8);
        ListViewFiles->setColumnWidth(2, w / 8);
        ListViewFiles->setColumnWidth(3, w - w / 2 - 2 * (w / 8));
    }
    QPalette p = ListViewFiles->palette();
    p.setColor(QPalette::Base, kViewBackground);
    ListViewFiles->setPalette(p);
    ListViewFill();
}

void TMainForm::ListViewFill() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Painting is off and the widget's signals are blocked while the list is cleared and refilled,
    // so no handler sees it half built.
    ListViewFiles->setUpdatesEnabled(false);
    const QSignalBlocker quiet(ListViewFiles);
    ListViewFiles->clear();
    const bool table = PItem_Table && PItem_Table->isChecked();
    QList<QTreeWidgetItem*> items;
    items.reserve(catalogue.FileTable.size());
    int widest = 0;
    const QFontMetrics metrics(ListViewFiles->font());
    for (int r = 0; r < catalogue.FileTable.size(); ++r) {
        const FileRow& row = catalogue.FileTable[r];
        auto* item = new QTreeWidgetItem;
        item->setIcon(0, QIcon(art::TypeIcon(FileTypeIndex(row[3]))));
        item->setText(0, row[1]);
        const int entry = rowEntry(catalogue, r);
        // The entry is checked against FileItems' bounds before its mark or state is read.
        const bool known = entry >= 0 && entry < catalogue.FileItems.size();
        const bool mark = known && catalogue.FileItems[entry].Restore;
        item->setCheckState(0, mark ? Qt::Checked : Qt::Unchecked);
        const QString state =
            known ? StateText(catalogue.FileItems[entry], catalogue.FoundByContent) : QString();
        if (table) {
            item->setText(1, FormatFileSize(row[2].toLongLong()));
            item->setText(2, row[3]);
            item->setText(3, state);
            item->setToolTip(3, state);
        } else if (!state.isEmpty()) {
            item->setText(0, row[1] + QStringLiteral(" (") + state + QLatin1Char(')'));
        }
        if (!table)
            widest = std::max(widest, metrics.horizontalAdvance(item->text(0)));
        items << item;
    }
    ListViewFiles->addTopLevelItems(items);
    // The single list column is as wide as the widest text in the list's font, plus 80 pixels.
    if (!table)
        ListViewFiles->setColumnWidth(0, widest + 80);
    ListViewFiles->setUpdatesEnabled(true);
    ListViewFiles->repaint();
    ButtonPreview->setEnabled(false);
    QApplication::restoreOverrideCursor();
}

void TMainForm::RedrawingBrowserItems() {
    // The worker is stopped first, before the cells it was working for are cleared.
    GridPictures->Stop();
    if (catalogue.FileCount == 0)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    BrowserSlides->Clear();
    const QColor grey = palette().color(QPalette::Disabled, QPalette::WindowText);
    const QSize bound = BrowserSlidesView::PictureBound(ImageIndent);
    const PictureStore* store = search.Pictures.get();
    QVector<GridPictureJob> jobs;
    for (int r = 0; r < catalogue.FileTable.size(); ++r) {
        FileRow& row = catalogue.FileTable[r];
        if (row[0].isEmpty())
            continue;
        const int i = rowEntry(catalogue, r);
        if (i < 0 || i >= catalogue.FileItems.size())
            continue;
        const Restoring& e = catalogue.FileItems[i];
        const int before = BrowserSlides->ImageCount();
        // A file with an EXIF thumbnail shows it. When those bytes add no cell, the file falls
        // through to the store and the type cards below.
        if (e.IsEXIF)
            BrowserSlides->AppendBytes(e.ThumbPointer, e.ThumbSize);
        if (BrowserSlides->ImageCount() == before) {
            // A row whose fifth column starts with 'A' has it turned to 'B' when the EXIF
            // thumbnail gave no cell.
            if (e.IsEXIF && row[4].startsWith(QLatin1Char('A')))
                row[4][0] = QLatin1Char('B');
            // A picture the full analysis kept, or one made before a new filter or view, shows at once;
            // the rest get the type card until the worker has made theirs.
            const PictureStore::State state =
                store ? store->Find(e.FileIndex, e.FileSize) : PictureStore::State::None;
            const QImage kept =
                state == PictureStore::State::Picture ? store->InMemory(e.FileIndex) : QImage();
            const int type = FileTypeIndex(e.FileExt);
            if (!kept.isNull()) {
                BrowserSlides->AppendImage(kept, PictureKind::Decoded);
            } else if (state == PictureStore::State::Damaged) {
                BrowserSlides->AppendImage(TypeCard(type, true, bound), PictureKind::Damaged);
            } else {
                BrowserSlides->AppendImage(TypeCard(type, false, bound), PictureKind::TypePlaceholder);
                // Only files up to kGridPictureMaxFileSize are queued; a larger one keeps its type
                // card.
                if (e.FileSize <= kGridPictureMaxFileSize)
                    jobs.append({e.FileIndex, e.FileSize, e.FileExt});
            }
        }
        // Each row appended exactly one cell above, so the last index is this file's. Its tag is
        // the file index that IndexOfTag and the store lookups use.
        BrowserSlides->SetCaptions(BrowserSlides->ImageCount() - 1, FormatFileSize(e.FileSize), grey,
                                   e.FileName);
        BrowserSlides->SetTag(BrowserSlides->ImageCount() - 1, e.FileIndex);
    }
    // The worker starts only when a file needs a picture, with GridWorkFolder's folder, which may
    // be empty.
    if (!jobs.isEmpty())
        GridPictures->Start(jobs, GridWorkFolder(), bound);
    QApplication::restoreOverrideCursor();
}

// Empty when no application folder is set, when it lies on the searched disk or when it cannot be
// prepared.
QString TMainForm::GridWorkFolder() {
    // The copies go only where a restore could go: never onto the disk being searched.
    if (AppFolder.isEmpty() || DestinationOnSource(AppFolder) || !PrepareFolder(AppFolder))
        return {};
    return AppFolder;
}

void TMainForm::ApplyOrderToThumbnails() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // FileOrder[d] names the position whose picture belongs at d, walked cycle by cycle. With [2,
    // 0, 1] and cells A B C, d 0 swaps 0 and 2 (C B A), leaving [0, 2, 1]; d 1 swaps 1 and 2 (C A
    // B), leaving [0, 1, 2].
    TIntegerArray& f = catalogue.FileOrder;
    const int n = std::min<int>(f.size(), BrowserSlides->ImageCount());
    // Where each source row sits now, so each step finds k without a search.
    QVector<int> where(f.size());
    for (int k = 0; k < f.size(); ++k)
        if (f[k] >= 0 && f[k] < f.size())
            where[f[k]] = k;
    for (int d = 0; d < n; ++d) {
        const int s = f[d];
        // Slots already in place and sources outside the grid's cells are skipped.
        if (s == d || s < 0 || s >= n)
            continue;
        // The picture that sat at d is now at s, so slot k, which wanted d, now wants s. On return
        // FileOrder is the identity over the moved cells, so a second call moves nothing.
        const int k = where[d];
        BrowserSlides->SwapImages(d, s);
        f[d] = d;
        f[k] = s;
        where[d] = d;
        where[s] = k;
    }
    BrowserSlides->viewport()->update();
    QApplication::restoreOverrideCursor();
}

void TMainForm::ApplyOrderToList() {
    // The same cycle walk as ApplyOrderToThumbnails, exchanging what two items hold through a copy
    // instead of moving the item objects.
    TIntegerArray& f = catalogue.FileOrder;
    const int n = std::min<int>(f.size(), ListViewFiles->topLevelItemCount());
    QVector<int> where(f.size());
    for (int k = 0; k < f.size(); ++k)
        if (f[k] >= 0 && f[k] < f.size())
            where[f[k]] = k;
    // Painting and signals stay off during the exchanges, so neither the view nor its handlers see
    // rows half moved.
    ListViewFiles->setUpdatesEnabled(false);
    const QSignalBlocker quiet(ListViewFiles);
    for (int d = 0; d < n; ++d) {
        const int s = f[d];
        if (s == d || s < 0 || s >= n)
            continue;
        const int k = where[d];
        QTreeWidgetItem* a = ListViewFiles->topLevelItem(d);
        QTreeWidgetItem* b = ListViewFiles->topLevelItem(s);
        // Everything a row shows moves with it: texts, icon, mark, and the tooltips and colours of its
        // columns too.
        const QTreeWidgetItem scratch(*a);
        *a = *b;
        *b = scratch;
        f[d] = d;
        f[k] = s;
        where[d] = d;
        where[s] = k;
    }
    ListViewFiles->setUpdatesEnabled(true);
}

}  // namespace quorvel
