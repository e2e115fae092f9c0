#pragma once

#include <QAbstractScrollArea>
#include <QCache>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPair>
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>

namespace quorvel {

// What a cell of the grid shows: the camera's EXIF thumbnail, a picture decoded from the file itself,
// the white card with the file type's icon (nothing better yet, or nothing can be made), or the grey
// card of a file whose data would not decode.
enum class PictureKind { ExifThumbnail, Decoded, TypePlaceholder, Damaged };

// The thumbnail grid of the results page. Pictures given as encoded bytes are decoded only when
// their cell is drawn and kept in a small cache, so tens of thousands of results scroll smoothly;
// only the visible cells are painted.
class BrowserSlidesView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kCellWidth = 170;
    static constexpr int kCellHeight = 135;
    static constexpr int kGapBelow = 3;
    static constexpr int kTextHeight = 34;  // the two caption lines under the picture
    static constexpr int kCacheSize = 100;

    explicit BrowserSlidesView(QWidget* parent = nullptr);
    // The picture area of a cell whose picture keeps `indent` pixels from every edge.
    static QSize PictureBound(int indent) { return {kCellWidth - 2 * indent, kCellHeight - 2 * indent}; }

    void Clear();
    // Appends a picture read from encoded bytes that stay valid while the grid shows them; false (and
    // nothing appended) when the bytes name no picture format that can be read. Its kind is
    // ExifThumbnail.
    bool AppendBytes(const std::uint8_t* bytes, int size);
    void AppendImage(const QImage& image, PictureKind kind = PictureKind::Decoded);
    int ImageCount() const { return items_.size(); }

    PictureKind Kind(int index) const;
    // Puts another picture into the cell, scaled to fit it; captions, selection, tag and position stay.
    void SetPicture(int index, const QImage& picture, PictureKind kind);
    // Lets go of the cell's picture to save memory; its kind and stored size stay, and the cell shows
    // no picture until SetPicture gives one back. Pictures given as bytes are not dropped.
    void DropPicture(int index);
    bool HasPicture(int index) const;
    // A number the owner attaches to a cell to find it again after the cells have moved.
    void SetTag(int index, qint64 tag);
    qint64 Tag(int index) const;
    int IndexOfTag(qint64 tag) const;  // -1 for none
    // The first and the last cell in view; (-1, -1) when none is.
    QPair<int, int> VisibleRange() const;
    // The picture the cell shows (a picture given as bytes is decoded for it), null when none.
    QImage Picture(int index);

    // Stored picture size: the picture scaled to fit the cell.
    int ImageWidth(int index) const;
    int ImageHeight(int index) const;
    int ImageX(int index) const;
    int ImageY(int index) const;
    void SetCaptions(int index, const QString& infoText, const QColor& infoColor, const QString& bottomText);
    QString BottomText(int index) const;
    void MoveImage(int from, int to);
    // The same as moving b to a and the old a (now at a + 1) to b, in one step.
    void SwapImages(int a, int b);
    int ImageAt(const QPoint& point) const;  // viewport point, -1 for none
    int ViewX() const;
    int ViewY() const;
    int SelectedIndex() const { return selected_; }
    void SetSelected(int index);
    void Deselect() { SetSelected(-1); }
    // Spacing between the columns, and the column count that fits the width.
    void SetHorizontalBorder(int border);
    int Columns() const;
    // How many pictures were decoded so far, and how many the cache holds.
    int DecodeCount() const { return decodes_; }
    int CachedCount() const { return cache_.count(); }
    int PaintedCellsLastPaint() const { return paintedCells_; }

    // Hooks around the drawing of a cell: the first may set the picture rectangle inside the cell,
    // the second paints over the cell (cell rectangle in viewport coordinates).
    std::function<void(int index, QRect& pictureRect)> BeforeImageDraw;
    std::function<void(int index, QPainter& painter, const QRect& cell)> ImageDraw;

signals:
    void MouseDown(QMouseEvent* event);
    // After every drawing: the cells now in view, so that work for them can go first.
    void CellsPainted(int first, int last);
    void MouseMove(QMouseEvent* event);
    void DblClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct Item {
        const std::uint8_t* bytes = nullptr;
        int size = 0;
        QImage image;  // a picture given as a bitmap, already scaled
        QSize stored;
        QString info;
        QColor infoColor;
        QString bottom;
        quint64 key = 0;  // cache key, unique per appended picture
        PictureKind kind = PictureKind::Decoded;
        qint64 tag = -1;
    };

    int RowHeight() const { return kCellHeight + kTextHeight + kGapBelow; }
    int ColumnStep() const { return kCellWidth + border_; }
    void UpdateScrollBars();

    QVector<Item> items_;
    QCache<quint64, QImage> cache_;
    // Cell of each tag, rebuilt on the first look-up after the cells changed.
    mutable QHash<qint64, int> tags_;
    mutable bool tagsValid_ = false;
    quint64 nextKey_ = 1;
    int selected_ = -1;
    int border_ = 0;
    int decodes_ = 0;
    int paintedCells_ = 0;
};

}  // namespace quorvel
