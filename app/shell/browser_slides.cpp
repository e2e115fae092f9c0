/*
 * Lays out pictures in a scrolling grid of fixed-size cells, with columns counted from the
 * viewport width and rows scrolled vertically. Each appended item keeps either a pointer to
 * encoded bytes or a bitmap already scaled to fit a cell. Bytes are decoded lazily by Picture
 * during paintEvent, and the results are kept in a QCache under a per-item key. A lazily rebuilt
 * hash maps owner tags to indexes. The scroll range and layout must be recomputed after items or
 * widths change, so every mutator calls UpdateScrollBars and/or repaints the viewport.
 */
#include "app/shell/browser_slides.h"

#include <QBuffer>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace quorvel {

namespace {

const QColor kBackground(225, 225, 225);
const QColor kSelection(191, 65, 27);

// Only shrinks: a picture already inside the cell keeps its size. For example, 1600x1200 becomes
// 170x127, because the width is the tighter bound (170*1200/1600 = 127.5, truncated).
QSize fitCell(QSize size) {
    if (size.width() <= BrowserSlidesView::kCellWidth && size.height() <= BrowserSlidesView::kCellHeight)
        return size;
    return size.scaled(BrowserSlidesView::kCellWidth, BrowserSlidesView::kCellHeight, Qt::KeepAspectRatio);
}

}  // namespace

// QCache counts each entry with a cost of 1, so at most kCacheSize (100) decoded pictures are held
// at once.
BrowserSlidesView::BrowserSlidesView(QWidget* parent) : QAbstractScrollArea(parent), cache_(kCacheSize) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // One arrow step is a third of a row: (135 + 34 + 3) / 3 = 57 pixels.
    verticalScrollBar()->setSingleStep(RowHeight() / 3);
}

// nextKey_ is not reset, so cache keys keep growing and are never reused.
void BrowserSlidesView::Clear() {
    items_.clear();
    cache_.clear();
    tags_.clear();
    tagsValid_ = false;
    selected_ = -1;
    UpdateScrollBars();
    viewport()->update();
}

// The bytes are not copied; the item keeps the raw pointer, so the caller's buffer must outlive
// the item.
bool BrowserSlidesView::AppendBytes(const std::uint8_t* bytes, int size) {
    if (!bytes || size <= 0)
        return false;
    // Only the header is read here; the picture itself is decoded when its cell is first drawn.
    QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), size);
    QBuffer buffer(&view);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize s = reader.size();
    if (!reader.canRead() || !s.isValid() || s.isEmpty())
        return false;
    // A 90-degree EXIF rotation swaps width and height, so the stored size matches the picture as
    // it will be shown after auto-transform.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        s.transpose();
    Item item;
    item.bytes = bytes;
    item.size = size;
    item.stored = fitCell(s);
    item.key = nextKey_++;
    item.kind = PictureKind::ExifThumbnail;
    items_.append(item);
    UpdateScrollBars();
    viewport()->update();
    return true;
}

void BrowserSlidesView::AppendImage(const QImage& image, PictureKind kind) {
    Item item;
    item.stored = fitCell(image.size());
    // The bitmap is stored already at its cell size, so painting never has to shrink it again.
    item.image = image.size() == item.stored
                     ? image
                     : image.scaled(item.stored, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    item.key = nextKey_++;
    item.kind = kind;
    items_.append(item);
    UpdateScrollBars();
    viewport()->update();
}

PictureKind BrowserSlidesView::Kind(int index) const {
    // An index out of range reads as TypePlaceholder.
    return index >= 0 && index < items_.size() ? items_[index].kind : PictureKind::TypePlaceholder;
}

void BrowserSlidesView::SetPicture(int index, const QImage& picture, PictureKind kind) {
    if (index < 0 || index >= items_.size() || picture.isNull())
        return;
    Item& item = items_[index];
    // The old decoded copy is dropped and bytes cleared, so Picture returns the new bitmap instead
    // of a stale decode.
    cache_.remove(item.key);
    item.bytes = nullptr;
    item.size = 0;
    item.stored = fitCell(picture.size());
    item.image = picture.size() == item.stored
                     ? picture
                     : picture.scaled(item.stored, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    item.kind = kind;
    const QPair<int, int> shown = VisibleRange();
    // Cells out of view are painted later anyway, so only a visible change triggers a repaint.
    if (index >= shown.first && index <= shown.second)
        viewport()->update();
}

void BrowserSlidesView::DropPicture(int index) {
    // Byte-backed items have no bitmap to release; their decoded copy lives in the cache.
    if (index >= 0 && index < items_.size() && !items_[index].bytes)
        items_[index].image = QImage();
}

bool BrowserSlidesView::HasPicture(int index) const {
    return index >= 0 && index < items_.size() && (items_[index].bytes || !items_[index].image.isNull());
}

void BrowserSlidesView::SetTag(int index, qint64 tag) {
    if (index < 0 || index >= items_.size())
        return;
    items_[index].tag = tag;
    // Any change marks the tag hash stale; IndexOfTag rebuilds it on the next look-up.
    tagsValid_ = false;
}

qint64 BrowserSlidesView::Tag(int index) const {
    return index >= 0 && index < items_.size() ? items_[index].tag : -1;
}

int BrowserSlidesView::IndexOfTag(qint64 tag) const {
    // Cells without a tag (negative) are left out. When two cells share a tag, insert overwrites
    // the earlier entry, so the highest index wins.
    if (!tagsValid_) {
        tags_.clear();
        tags_.reserve(items_.size());
        for (int i = 0; i < items_.size(); ++i)
            if (items_[i].tag >= 0)
                tags_.insert(items_[i].tag, i);
        tagsValid_ = true;
    }
    return tags_.value(tag, -1);
}

QPair<int, int> BrowserSlidesView::VisibleRange() const {
    if (items_.isEmpty() || viewport()->height() <= 0)
        return {-1, -1};
    const int columns = Columns();
    // Example: with 3 columns, rows 172 pixels high, a 400-pixel viewport scrolled to 200, first =
    // 1*3 = 3 and last = min(count-1, (600/172 + 1)*3 - 1) = min(count-1, 11).
    const int first = (ViewY() / RowHeight()) * columns;
    const int last =
        std::min<int>(items_.size() - 1, ((ViewY() + viewport()->height()) / RowHeight() + 1) * columns - 1);
    return first < items_.size() ? QPair<int, int>(first, last) : QPair<int, int>(-1, -1);
}

int BrowserSlidesView::ImageWidth(int index) const {
    return index >= 0 && index < items_.size() ? items_[index].stored.width() : 0;
}
int BrowserSlidesView::ImageHeight(int index) const {
    return index >= 0 && index < items_.size() ? items_[index].stored.height() : 0;
}
// Content coordinates: callers subtract ViewX and ViewY to reach the viewport.
int BrowserSlidesView::ImageX(int index) const {
    return border_ + (index % Columns()) * ColumnStep();
}
int BrowserSlidesView::ImageY(int index) const {
    return (index / Columns()) * RowHeight();
}

void BrowserSlidesView::SetCaptions(int index, const QString& infoText, const QColor& infoColor,
                                    const QString& bottomText) {
    if (index < 0 || index >= items_.size())
        return;
    items_[index].info = infoText;
    items_[index].infoColor = infoColor;
    items_[index].bottom = bottomText;
    viewport()->update();
}

QString BrowserSlidesView::BottomText(int index) const {
    return index >= 0 && index < items_.size() ? items_[index].bottom : QString();
}

void BrowserSlidesView::MoveImage(int from, int to) {
    if (from < 0 || from >= items_.size() || to < 0 || to >= items_.size() || from == to)
        return;
    items_.move(from, to);
    // Indexes move, so the tag hash must be rebuilt; selected_ stays on the same index, not the
    // same picture.
    tagsValid_ = false;
    viewport()->update();
}

void BrowserSlidesView::SwapImages(int a, int b) {
    if (a < 0 || a >= items_.size() || b < 0 || b >= items_.size() || a == b)
        return;
    items_.swapItemsAt(a, b);
    tagsValid_ = false;
    if (selected_ == a || selected_ == b)
        selected_ = selected_ == a ? b : a;
    viewport()->update();
}

int BrowserSlidesView::ImageAt(const QPoint& point) const {
    const int x = point.x() + ViewX() - border_;
    const int y = point.y() + ViewY();
    if (x < 0 || y < 0)
        return -1;
    const int column = x / ColumnStep();
    // A point in the gap between columns hits nothing: with border 10, x = 175 gives column 0 but
    // 175 % 180 = 175, past the 170-pixel cell.
    if (column >= Columns() || x % ColumnStep() >= kCellWidth)
        return -1;
    const int index = (y / RowHeight()) * Columns() + column;
    return index < items_.size() ? index : -1;
}

int BrowserSlidesView::ViewX() const {
    // The horizontal scroll bar is always off, so the content never shifts sideways.
    return 0;
}
int BrowserSlidesView::ViewY() const {
    return verticalScrollBar()->value();
}

void BrowserSlidesView::SetSelected(int index) {
    selected_ = index >= 0 && index < items_.size() ? index : -1;
    viewport()->update();
}

void BrowserSlidesView::SetHorizontalBorder(int border) {
    border_ = std::max(0, border);
    UpdateScrollBars();
    viewport()->update();
}

int BrowserSlidesView::Columns() const {
    // Example: width 560 and border 10 give (560-10)/180 = 3 columns; a viewport narrower than one
    // column still gives 1.
    const int n = (viewport()->width() - border_) / ColumnStep();
    return std::max(1, n);
}

void BrowserSlidesView::UpdateScrollBars() {
    // Rows are rounded up: 10 items in 3 columns make 4 rows, 688 pixels, so a 400-pixel viewport
    // scrolls 0 to 288.
    const int rows = (items_.size() + Columns() - 1) / Columns();
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, rows * RowHeight() - viewport()->height()));
}

QImage BrowserSlidesView::Picture(int index) {
    if (index < 0 || index >= items_.size())
        return {};
    Item& item = items_[index];
    if (!item.bytes)
        return item.image;
    if (QImage* cached = cache_.object(item.key))
        return *cached;
    QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char*>(item.bytes), item.size);
    QBuffer buffer(&view);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // A failed decode yields a null image, which is still counted and cached, so it is not retried
    // until the cache evicts it.
    QImage image = reader.read();
    ++decodes_;
    if (!image.isNull() && image.size() != item.stored)
        image = image.scaled(item.stored, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The cache takes ownership of the heap copy and deletes it when evicted or removed.
    cache_.insert(item.key, new QImage(image));
    return image;
}

void BrowserSlidesView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), kBackground);
    paintedCells_ = 0;
    if (items_.isEmpty())
        return;
    const int columns = Columns();
    const int top = ViewY();
    const int firstRow = top / RowHeight();
    const int lastRow = (top + viewport()->height()) / RowHeight();
    const QFontMetrics metrics(font());
    const QPair<int, int> shown = VisibleRange();
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int index = row * columns + column;
            // The last row may be partly filled; items stop before the end of the row.
            if (index >= items_.size())
                break;
            ++paintedCells_;
            const QRect cell(ImageX(index) - ViewX(), ImageY(index) - top, kCellWidth, kCellHeight);
            QRect pictureRect(0, 0, kCellWidth, kCellHeight);
            // The hook gets the rectangle in cell-local coordinates; it is moved into viewport
            // coordinates afterwards.
            if (BeforeImageDraw)
                BeforeImageDraw(index, pictureRect);
            pictureRect.translate(cell.topLeft());
            if (index == selected_)
                painter.fillRect(cell.adjusted(-2, -2, 2, kTextHeight + 2), kSelection);
            const QImage picture = Picture(index);
            if (!picture.isNull()) {
                // The picture is scaled to the picture rectangle, keeping its aspect ratio, and
                // centred inside it.
                const QSize s = picture.size().scaled(pictureRect.size(), Qt::KeepAspectRatio);
                const QRect target(pictureRect.x() + (pictureRect.width() - s.width()) / 2,
                                   pictureRect.y() + (pictureRect.height() - s.height()) / 2, s.width(),
                                   s.height());
                painter.drawImage(target, picture);
            }
            const QColor textColor = index == selected_ ? Qt::white : palette().color(QPalette::WindowText);
            const QRect bottom(cell.x(), cell.bottom() + 2, kCellWidth, metrics.height());
            painter.setPen(textColor);
            painter.drawText(bottom, Qt::AlignHCenter | Qt::AlignVCenter,
                             metrics.elidedText(items_[index].bottom, Qt::ElideMiddle, kCellWidth - 4));
            painter.setPen(index == selected_ ? Qt::white : items_[index].infoColor);
            painter.drawText(bottom.translated(0, metrics.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                             items_[index].info);
            if (ImageDraw)
                ImageDraw(index, painter, cell);
        }
    }
    // The painter is ended before the signal, so slots that change cells run after this drawing is
    // finished.
    painter.end();
    emit CellsPainted(shown.first, shown.second);
}

void BrowserSlidesView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void BrowserSlidesView::mousePressEvent(QMouseEvent* event) {
    // A click on a gap or below the last cell gives -1 and clears the selection.
    SetSelected(ImageAt(event->position().toPoint()));
    emit MouseDown(event);
}

void BrowserSlidesView::mouseMoveEvent(QMouseEvent* event) {
    emit MouseMove(event);
}

void BrowserSlidesView::mouseDoubleClickEvent(QMouseEvent*) {
    emit DblClick();
}

}  // namespace quorvel
