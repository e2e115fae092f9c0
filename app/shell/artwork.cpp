/*
 * Paints the program's pictures with QPainter onto transparent pixmaps of fixed pixel sizes, from
 * hard-coded coordinates, with no image files involved. Each public function makes a canvas, sets
 * up its painter with begin, draws, and returns the pixmap. The anonymous-namespace helpers draw
 * shared shapes (arrows, check marks, folders, discs, photo cards) into the caller's painter and
 * leave its pen and brush changed. The only lasting state is the static colour and name tables.
 * Index arguments of the type icons are clamped into range, and Glyph leaves unknown indices
 * blank.
 */
#include "app/shell/artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace quorvel::art {
namespace {

const QColor kWhite{255, 255, 255};

// A new QPixmap has undefined contents, so it is filled with transparency; pixels no shape covers
// stay see-through.
QPixmap canvas(int w, int h) {
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    return pm;
}

// Every picture's painter gets antialiasing for shapes, text and scaled pixmaps.
void begin(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// Round caps and joins give line ends and corners a rounded look in all stroked glyphs.
QPen roundPen(const QColor& c, qreal width) {
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Draws on the 24-unit glyph grid around (12,12); s mirrors the x offsets. For right the shaft
// runs from x=6 to x=18 with barbs back to (13,7) and (13,17). For left the tip is at x=6 with
// barbs to x=11.
void arrow(QPainter& p, const QColor& c, bool right) {
    p.setPen(roundPen(c, 2.4));
    const qreal s = right ? 1 : -1;
    const QPointF mid(12, 12);
    p.drawLine(mid + QPointF(-6 * s, 0), mid + QPointF(6 * s, 0));
    p.drawLine(mid + QPointF(6 * s, 0), mid + QPointF(1 * s, -5));
    p.drawLine(mid + QPointF(6 * s, 0), mid + QPointF(1 * s, 5));
}

// Corners are fractions of r. For r=(4,4,16,16) the stroke goes (6.88,12.32) → (10.72,15.84) →
// (17.12,8.48).
void checkMark(QPainter& p, const QColor& c, const QRectF& r, qreal width) {
    p.setPen(roundPen(c, width));
    QPainterPath path;
    path.moveTo(r.left() + r.width() * 0.18, r.top() + r.height() * 0.52);
    path.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.74);
    path.lineTo(r.left() + r.width() * 0.82, r.top() + r.height() * 0.28);
    // Without NoBrush the open path would be filled as if closed.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void cross(QPainter& p, const QColor& c, const QRectF& r, qreal width) {
    p.setPen(roundPen(c, width));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

void circularArrow(QPainter& p, const QColor& c, const QPointF& centre, qreal radius, qreal width) {
    p.setPen(roundPen(c, width));
    p.setBrush(Qt::NoBrush);
    const QRectF box(centre.x() - radius, centre.y() - radius, radius * 2, radius * 2);
    // drawArc angles are in sixteenths of a degree: the arc starts at 60° and runs 290°
    // anticlockwise, leaving a 70° gap.
    p.drawArc(box, 60 * 16, 290 * 16);
    // Head at the arc's start, pointing along the turn.
    const qreal a = qDegreesToRadians(60.0);
    // y is subtracted because screen y grows downwards. For the glyph (centre (12,12.5), radius 7)
    // the tip lands at about (15.5,6.44).
    const QPointF tip(centre.x() + radius * qCos(a), centre.y() - radius * qSin(a));
    QPainterPath head;
    head.moveTo(tip + QPointF(-radius * 0.55, -radius * 0.15));
    head.lineTo(tip);
    head.lineTo(tip + QPointF(-radius * 0.05, radius * 0.6));
    p.drawPath(head);
}

// The back colour paints the tab (45% wide, 30% high) and the body from 14% down. The front panel
// from 30% down then covers the body's lower part, leaving a back-coloured strip above it. NoPen
// means no outlines.
void folderShape(QPainter& p, const QRectF& r, const QColor& back, const QColor& front) {
    QPainterPath tab;
    tab.addRoundedRect(QRectF(r.left(), r.top(), r.width() * 0.45, r.height() * 0.3), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawPath(tab);
    p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.14, r.width(), r.height() * 0.86), 4, 4);
    p.setBrush(front);
    p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.3, r.width(), r.height() * 0.7), 4, 4);
}

// A diagonal gradient shades the disc. The hub (30% of the radius) is outlined because the pen is
// still set, while the centre hole (10%) is drawn after the pen is dropped.
void discShape(QPainter& p, const QPointF& c, qreal r) {
    QLinearGradient g(c.x() - r, c.y() - r, c.x() + r, c.y() + r);
    g.setColorAt(0, QColor(226, 232, 240));
    g.setColorAt(0.45, QColor(196, 214, 236));
    g.setColorAt(0.55, QColor(236, 214, 232));
    g.setColorAt(1, QColor(206, 214, 224));
    p.setPen(QPen(QColor(150, 162, 176), 1.2));
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    p.setBrush(QColor(245, 247, 250));
    p.drawEllipse(c, r * 0.3, r * 0.3);
    p.setBrush(QColor(150, 162, 176));
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, r * 0.1, r * 0.1);
}

void photoCard(QPainter& p, const QRectF& r, qreal angle, const QColor& sky, const QColor& hill) {
    // save/restore keep the translation and rotation from reaching the caller's painter. The card
    // is drawn centred on the origin and turned by angle degrees about r's centre.
    p.save();
    p.translate(r.center());
    p.rotate(angle);
    const QRectF card(-r.width() / 2, -r.height() / 2, r.width(), r.height());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 28));
    // A translucent black copy offset by (3,4) serves as the shadow.
    p.drawRoundedRect(card.translated(3, 4), 6, 6);
    p.setBrush(kWhite);
    p.setPen(QPen(kLine, 1));
    p.drawRoundedRect(card, 6, 6);
    // The photo is inset 8 units on three sides and 26 at the bottom, leaving a blank strip. For a
    // 110×128 card it is 94×94.
    const QRectF photo = card.adjusted(8, 8, -8, -26);
    QLinearGradient g(photo.topLeft(), photo.bottomLeft());
    g.setColorAt(0, sky.lighter(125));
    g.setColorAt(1, sky);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRect(photo);
    p.setBrush(QColor(255, 236, 170));
    // The sun sits at 75% of the width and 30% of the height, with a radius of 12% of the photo
    // height.
    p.drawEllipse(QPointF(photo.right() - photo.width() * 0.25, photo.top() + photo.height() * 0.3),
                  photo.height() * 0.12, photo.height() * 0.12);
    QPainterPath hills;
    hills.moveTo(photo.bottomLeft());
    hills.lineTo(photo.left(), photo.bottom() - photo.height() * 0.3);
    // Two quadratic humps form the hill line; the path is closed along the photo's bottom edge so
    // it fills as a shape.
    hills.quadTo(photo.left() + photo.width() * 0.3, photo.bottom() - photo.height() * 0.75,
                 photo.left() + photo.width() * 0.55, photo.bottom() - photo.height() * 0.35);
    hills.quadTo(photo.left() + photo.width() * 0.75, photo.bottom() - photo.height() * 0.55, photo.right(),
                 photo.bottom() - photo.height() * 0.3);
    hills.lineTo(photo.bottomRight());
    hills.closeSubpath();
    p.setBrush(hill);
    p.drawPath(hills);
    p.restore();
}

QColor typeColour(int index) {
    static const QColor colours[kTypeIconCount] = {
        {224, 122, 46}, {200, 100, 30}, {46, 139, 224}, {63, 164, 106},  {155, 89, 182},
        {22, 160, 160}, {45, 91, 216},  {192, 57, 43},  {107, 119, 133},
    };
    // Out-of-range indices take the nearest end colour: -3 gives the first, 20 the last.
    return colours[qBound(0, index, kTypeIconCount - 1)];
}

}  // namespace

QPixmap Glyph(int index) {
    QPixmap pm = canvas(kGlyphSize, kGlyphSize);
    QPainter p(&pm);
    begin(p);
    // Only case 17 uses this rect: shrunk to (7,7)-(17,17), it bounds the cross.
    const QRectF inner(6, 6, 12, 12);
    switch (index) {
        case 0:  // menu
            p.setPen(roundPen(kInk, 2));
            for (int y : {7, 12, 17})
                p.drawLine(QPointF(5, y), QPointF(19, y));
            break;
        case 1:  // folder
            folderShape(p, QRectF(3, 5, 18, 14), QColor(230, 170, 60), QColor(246, 196, 90));
            break;
        case 2:  // disc
            discShape(p, QPointF(12, 12), 9);
            break;
        case 3:  // upload
            p.setPen(roundPen(kInk, 2));
            p.drawLine(QPointF(12, 18), QPointF(12, 6));
            p.drawLine(QPointF(12, 6), QPointF(7, 11));
            p.drawLine(QPointF(12, 6), QPointF(17, 11));
            p.drawLine(QPointF(5, 20), QPointF(19, 20));
            break;
        case 4:  // picture
            p.setPen(QPen(kInk, 1.6));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(4, 6, 16, 12), 2, 2);
            p.drawLine(QPointF(6, 16), QPointF(10, 11));
            p.drawLine(QPointF(10, 11), QPointF(13, 14));
            p.drawLine(QPointF(13, 14), QPointF(15, 12));
            p.drawLine(QPointF(15, 12), QPointF(18, 16));
            break;
        case 5:  // information
            p.setPen(Qt::NoPen);
            p.setBrush(kMuted);
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.setPen(roundPen(kWhite, 2.2));
            p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
            p.drawPoint(QPointF(12, 7.5));
            break;
        case 6:  // a step
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(196, 204, 214));
            p.drawEllipse(QPointF(12, 12), 5, 5);
            break;
        case 7:  // the current step
            p.setPen(QPen(kAccent, 2));
            p.setBrush(kAccentTint);
            // Radius 10.5 plus half the 2-unit pen reaches 11.5 from the centre, just inside the
            // 24-unit canvas.
            p.drawEllipse(QPointF(12, 12), 10.5, 10.5);
            break;
        case 8:  // marked
            p.setPen(Qt::NoPen);
            p.setBrush(kAccent);
            p.drawRoundedRect(QRectF(2.5, 2.5, 19, 19), 5, 5);
            checkMark(p, kWhite, QRectF(4, 4, 16, 16), 2.6);
            break;
        case 9:  // not marked
            p.setPen(QPen(QColor(150, 160, 172), 1.6));
            // Alpha 235 lets whatever is under the glyph show faintly through the box.
            p.setBrush(QColor(255, 255, 255, 235));
            p.drawRoundedRect(QRectF(3, 3, 18, 18), 5, 5);
            break;
        case 10:  // plus
            p.setPen(roundPen(kInk, 2.2));
            p.drawLine(QPointF(12, 6), QPointF(12, 18));
            p.drawLine(QPointF(6, 12), QPointF(18, 12));
            break;
        case 11:  // minus
            p.setPen(roundPen(kInk, 2.2));
            p.drawLine(QPointF(6, 12), QPointF(18, 12));
            break;
        case 12:  // new search
            circularArrow(p, kInk, QPointF(12, 12.5), 7, 2.2);
            break;
        case 13:  // back
            arrow(p, kInk, false);
            break;
        case 14:  // next
            arrow(p, kWhite, true);
            break;
        case 15:  // go
            checkMark(p, kWhite, QRectF(3, 3, 18, 18), 2.6);
            break;
        case 16:  // magnifier
            p.setPen(roundPen(kInk, 2.2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(10.5, 10.5), 5.5, 5.5);
            p.drawLine(QPointF(14.5, 14.5), QPointF(19, 19));
            break;
        case 17:  // cancel or close
            cross(p, kWhite, inner.adjusted(1, 1, -1, -1), 2.4);
            break;
        case 18: {  // preview
            p.setPen(QPen(kInk, 1.8));
            p.setBrush(Qt::NoBrush);
            QPainterPath eye;
            eye.moveTo(3, 12);
            // Two quadratic curves from (3,12) to (21,12), bulging up and then down, outline the
            // eye.
            eye.quadTo(12, 3, 21, 12);
            eye.quadTo(12, 21, 3, 12);
            p.drawPath(eye);
            p.setBrush(kInk);
            p.drawEllipse(QPointF(12, 12), 3, 3);
            break;
        }
        default:
            break;
    }
    return pm;
}

QPixmap DrivePicture(bool removable) {
    QPixmap pm = canvas(56, 56);
    QPainter p(&pm);
    begin(p);
    if (removable) {
        // A USB stick lying at an angle.
        p.translate(28, 28);
        p.rotate(-35);
        p.setPen(QPen(QColor(150, 158, 168), 1));
        p.setBrush(QColor(214, 219, 226));
        // The connector spans x=12..24 in the rotated frame; the body drawn after it (x=-24..13)
        // overlaps its left end by 1 unit.
        p.drawRoundedRect(QRectF(12, -7, 12, 14), 1.5, 1.5);
        p.setBrush(QColor(120, 128, 140));
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(16, -4, 3, 3));
        p.drawRect(QRectF(16, 1, 3, 3));
        // The gradient runs across the stick's short side in rotated coordinates, so the shading
        // turns with it.
        QLinearGradient g(0, -10, 0, 10);
        g.setColorAt(0, kAccent.lighter(125));
        g.setColorAt(1, kAccent.darker(110));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(-24, -10, 37, 20), 5, 5);
        p.setBrush(QColor(255, 255, 255, 70));
        p.drawRoundedRect(QRectF(-20, -7, 22, 5), 2, 2);
        p.setBrush(QColor(255, 255, 255, 200));
        p.drawEllipse(QPointF(-19, 5), 1.8, 1.8);
    } else {
        // A hard disk seen from the front.
        QLinearGradient g(0, 12, 0, 46);
        g.setColorAt(0, QColor(120, 134, 150));
        g.setColorAt(1, QColor(74, 88, 104));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        // The 48×30 body, then a translucent sheen on its upper part, a dark slot and a green
        // light at the right.
        p.drawRoundedRect(QRectF(4, 14, 48, 30), 6, 6);
        p.setBrush(QColor(255, 255, 255, 40));
        p.drawRoundedRect(QRectF(6, 16, 44, 10), 4, 4);
        p.setBrush(QColor(52, 62, 74));
        p.drawRoundedRect(QRectF(9, 33, 28, 5), 2, 2);
        p.setBrush(QColor(110, 220, 140));
        p.drawEllipse(QPointF(44, 35.5), 2.6, 2.6);
    }
    return pm;
}

QPixmap ModePicture(bool full) {
    QPixmap pm = canvas(72, 72);
    QPainter p(&pm);
    begin(p);
    p.setPen(Qt::NoPen);
    p.setBrush(full ? QColor(226, 238, 250) : kAccentTint);
    // The backdrop circle has radius 34 on the 72-pixel canvas.
    p.drawEllipse(QPointF(36, 36), 34, 34);
    if (full) {
        // A grid of clusters under a magnifier: every cluster is looked at.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                // Cells are numbered r*4+c, and those divisible by 3 (0, 3, 6, 9, 12, 15) are dark
                // blue. The 7-unit cells step by 9, so the grid spans x and y 16..59.
                p.setBrush((r * 4 + c) % 3 == 0 ? QColor(46, 139, 224) : QColor(168, 196, 228));
                p.drawRoundedRect(QRectF(16 + c * 9, 16 + r * 9, 7, 7), 1.5, 1.5);
            }
        p.setPen(roundPen(kInk, 4));
        // The half-transparent white fill lets the grid show dimmed through the lens.
        p.setBrush(QColor(255, 255, 255, 150));
        p.drawEllipse(QPointF(40, 40), 11, 11);
        p.drawLine(QPointF(48, 48), QPointF(57, 57));
    } else {
        // A folder with a lightning bolt: a fast walk through the folders.
        folderShape(p, QRectF(14, 20, 44, 34), QColor(230, 170, 60), QColor(246, 196, 90));
        QPainterPath bolt;
        bolt.moveTo(39, 24);
        bolt.lineTo(29, 40);
        bolt.lineTo(36, 40);
        bolt.lineTo(32, 52);
        bolt.lineTo(44, 35);
        bolt.lineTo(37, 35);
        bolt.lineTo(41, 24);
        bolt.closeSubpath();
        // The white outline keeps the bolt visible where it crosses the folder's edges.
        p.setPen(QPen(kWhite, 1.5));
        p.setBrush(kAccent);
        p.drawPath(bolt);
    }
    return pm;
}

QPixmap WelcomePicture() {
    QPixmap pm = canvas(340, 200);
    QPainter p(&pm);
    begin(p);
    p.setPen(Qt::NoPen);
    QRadialGradient glow(170, 110, 150);
    glow.setColorAt(0, QColor(251, 228, 218, 200));
    // The glow fades to alpha 0 at radius 150, so the ellipse has no visible edge.
    glow.setColorAt(1, QColor(251, 228, 218, 0));
    p.setBrush(glow);
    p.drawEllipse(QPointF(170, 110), 160, 95);
    // A memory card.
    p.save();
    p.translate(62, 118);
    p.rotate(-8);
    QPainterPath card;
    // The path cuts the top-right corner from (18,-42) to (30,-30); the rest is a 60×84 rectangle
    // centred on the origin.
    card.moveTo(-30, -42);
    card.lineTo(18, -42);
    card.lineTo(30, -30);
    card.lineTo(30, 42);
    card.lineTo(-30, 42);
    card.closeSubpath();
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawPath(card.translated(3, 4));
    QLinearGradient cg(0, -42, 0, 42);
    cg.setColorAt(0, QColor(60, 74, 90));
    cg.setColorAt(1, QColor(36, 50, 63));
    p.setBrush(cg);
    p.drawPath(card);
    p.setBrush(QColor(230, 190, 90));
    for (int i = 0; i < 5; ++i)
        p.drawRoundedRect(QRectF(-24 + i * 10, -38, 6, 12), 1.5, 1.5);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(-22, 4, 44, 24), 3, 3);
    p.restore();
    // Photographs coming back.
    photoCard(p, QRectF(128, 40, 110, 128), -9, QColor(120, 180, 230), QColor(90, 160, 100));
    // The second card is painted later, so it lies over the first, tilted the other way.
    photoCard(p, QRectF(190, 32, 110, 128), 7, QColor(250, 170, 110), QColor(180, 110, 80));
    // The restore arrow from the card to the pictures.
    p.setPen(roundPen(kAccent, 5));
    p.setBrush(Qt::NoBrush);
    QPainterPath curve;
    curve.moveTo(80, 58);
    curve.quadTo(100, 14, 140, 26);
    p.drawPath(curve);
    QPainterPath head;
    // The head is an open two-stroke path; the brush is still NoBrush, so it stays unfilled.
    head.moveTo(128, 14);
    head.lineTo(143, 27);
    head.lineTo(126, 36);
    p.drawPath(head);
    // Recovered: a check badge.
    p.setPen(QPen(kWhite, 3));
    p.setBrush(kGood);
    p.drawEllipse(QPointF(292, 150), 22, 22);
    checkMark(p, kWhite, QRectF(278, 136, 28, 28), 4);
    return pm;
}

QPixmap TypeIcon(int index) {
    static const char* const names[kTypeIconCount] = {"JPG", "JPEG", "PNG", "BMP", "GIF",
                                                      "TIF", "PSD",  "DNG", "RAW"};
    // Clamping keeps both the colour and the name lookups inside their 9-entry tables.
    index = qBound(0, index, kTypeIconCount - 1);
    QPixmap pm = canvas(32, 32);
    QPainter p(&pm);
    begin(p);
    QPainterPath page;
    page.moveTo(6, 2);
    page.lineTo(20, 2);
    page.lineTo(27, 9);
    page.lineTo(27, 30);
    page.lineTo(6, 30);
    page.closeSubpath();
    p.setPen(QPen(QColor(170, 178, 190), 1));
    p.setBrush(kWhite);
    p.drawPath(page);
    p.setBrush(QColor(226, 230, 236));
    QPainterPath fold;
    // The fold triangle covers the corner cut into the page outline between (20,2) and (27,9).
    fold.moveTo(20, 2);
    fold.lineTo(20, 9);
    fold.lineTo(27, 9);
    fold.closeSubpath();
    p.drawPath(fold);
    p.setPen(Qt::NoPen);
    p.setBrush(typeColour(index));
    p.drawRoundedRect(QRectF(2, 16, 24, 11), 2, 2);
    QFont f(QStringLiteral("Open Sans"));
    f.setBold(true);
    // Index 1 is the four-letter "JPEG", drawn at 7 pixels instead of 8 to fit the 24-unit band.
    f.setPixelSize(index == 1 ? 7 : 8);
    p.setFont(f);
    p.setPen(kWhite);
    p.drawText(QRectF(2, 16, 24, 11), Qt::AlignCenter, QString::fromLatin1(names[index]));
    return pm;
}

QPixmap DamagedTypeIcon(int index) {
    static const char* const names[kTypeIconCount] = {"JPG", "JPEG", "PNG", "BMP", "GIF",
                                                      "TIF", "PSD",  "DNG", "RAW"};
    index = qBound(0, index, kTypeIconCount - 1);
    const QColor paper(236, 237, 239);
    const QColor edge(146, 150, 156);
    const QColor ink(104, 108, 114);
    QPixmap pm = canvas(48, 48);
    QPainter p(&pm);
    begin(p);
    // The type icon's page and label, half as large again and in greys only.
    p.save();
    // Scaling by 1.5 lets the 32-unit page coordinates of TypeIcon fill the 48-pixel canvas;
    // restore drops the scale before the torn photo, which is drawn in plain pixels.
    p.scale(1.5, 1.5);
    QPainterPath page;
    page.moveTo(6, 2);
    page.lineTo(20, 2);
    page.lineTo(27, 9);
    page.lineTo(27, 30);
    page.lineTo(6, 30);
    page.closeSubpath();
    p.setPen(QPen(edge, 0.8));
    p.setBrush(paper);
    p.drawPath(page);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(158, 161, 166));
    p.drawRoundedRect(QRectF(2, 16, 24, 11), 2, 2);
    QFont f(QStringLiteral("Open Sans"));
    f.setBold(true);
    f.setPixelSize(index == 1 ? 7 : 8);
    p.setFont(f);
    p.setPen(QColor(240, 241, 243));
    p.drawText(QRectF(2, 16, 24, 11), Qt::AlignCenter, QString::fromLatin1(names[index]));
    p.restore();
    // A photo torn in two along a jagged line, the halves apart: the mark of data that would not decode.
    const QRectF frame(8, 3, 24, 18);
    // The tear, top to bottom; each half is the frame's side of it.
    const QPointF tear[] = {{21, frame.top() - 1}, {18, 8}, {22, 12}, {19, 16}, {21, frame.bottom() + 1}};
    // The outline starts and ends 1 unit outside the frame's left corners, and the tear's end
    // points lie 1 unit beyond its top and bottom. The polygon therefore covers the frame's left
    // part completely, and intersect and subtract split it without slivers.
    QPolygonF leftOutline{QPointF(frame.left() - 1, frame.top() - 1)};
    for (const QPointF& point : tear)
        leftOutline << point;
    leftOutline << QPointF(frame.left() - 1, frame.bottom() + 1);
    QPainterPath leftSide;
    leftSide.addPolygon(leftOutline);
    leftSide.closeSubpath();
    QPainterPath photo;
    photo.addRoundedRect(frame, 2, 2);
    QPainterPath hills;
    hills.moveTo(frame.left(), frame.bottom());
    hills.lineTo(frame.left() + 6, frame.top() + 9);
    hills.lineTo(frame.left() + 11, frame.top() + 13);
    hills.lineTo(frame.left() + 17, frame.top() + 7);
    hills.lineTo(frame.right(), frame.top() + 12);
    hills.lineTo(frame.right(), frame.bottom());
    hills.closeSubpath();
    for (int half = 0; half < 2; ++half) {
        // Half 0 is the photo inside the left outline; half 1 is what remains.
        const QPainterPath part = half == 0 ? photo.intersected(leftSide) : photo.subtracted(leftSide);
        p.save();
        if (half == 1) {
            // Rotations turn about the canvas origin, not the frame centre. Shifting the right
            // half by (2.5,1.5) and 6° and the left by -1 and -3° opens a gap along the tear.
            p.translate(2.5, 1.5);
            p.rotate(6);
        } else {
            p.translate(-1, 0);
            p.rotate(-3);
        }
        p.setPen(QPen(ink, 1.2));
        p.setBrush(QColor(214, 216, 220));
        p.drawPath(part);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(170, 173, 178));
        // Clipping the hills to each half keeps them inside that half's torn edge.
        p.drawPath(part.intersected(hills));
        if (half == 0) {
            p.setBrush(QColor(186, 189, 194));
            // The sun lies only on the left half, at (13,8), five units in from the frame's
            // top-left corner.
            p.drawEllipse(QPointF(frame.left() + 5, frame.top() + 5), 2.2, 2.2);
        }
        p.restore();
    }
    return pm;
}

QPixmap PathPicture(int path) {
    QPixmap pm = canvas(44, 44);
    QPainter p(&pm);
    begin(p);
    // 2 draws a disc and 3 a cloud; any other value, 1 included, falls through to the folder.
    if (path == 2) {
        discShape(p, QPointF(22, 22), 19);
    } else if (path == 3) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(46, 139, 224));
        QPainterPath cloud;
        // Winding fill treats the overlapping ellipses and rectangle as one area, and simplified()
        // merges them into a single outline with no inner seams.
        cloud.setFillRule(Qt::WindingFill);
        cloud.addEllipse(QPointF(16, 24), 10, 10);
        cloud.addEllipse(QPointF(26, 19), 12, 12);
        cloud.addEllipse(QPointF(33, 27), 8, 8);
        cloud.addRoundedRect(QRectF(8, 24, 33, 11), 5, 5);
        p.drawPath(cloud.simplified());
        p.setPen(roundPen(kWhite, 2.6));
        p.drawLine(QPointF(24, 32), QPointF(24, 19));
        p.drawLine(QPointF(24, 19), QPointF(19, 24));
        p.drawLine(QPointF(24, 19), QPointF(29, 24));
    } else {
        folderShape(p, QRectF(3, 7, 38, 30), QColor(230, 170, 60), QColor(246, 196, 90));
    }
    return pm;
}

QPixmap SignIcon(bool plus) {
    QPixmap pm = canvas(18, 18);
    QPainter p(&pm);
    begin(p);
    p.setPen(Qt::NoPen);
    p.setBrush(plus ? kGood : kBad);
    p.drawEllipse(QPointF(9, 9), 8, 8);
    p.setPen(roundPen(kWhite, 2));
    p.drawLine(QPointF(5, 9), QPointF(13, 9));
    // The horizontal bar is common to both signs; only plus adds the vertical one.
    if (plus)
        p.drawLine(QPointF(9, 5), QPointF(9, 13));
    return pm;
}

QPixmap LogoMark(int size) {
    QPixmap pm = canvas(size, size);
    QPainter p(&pm);
    begin(p);
    // Drawing in 32-unit coordinates and scaling by size/32.0 fits the logo to any size; 32.0
    // avoids integer division. For size 64 the factor is 2, so the rounded square (1,1,30,30)
    // covers (2,2)-(62,62).
    p.scale(size / 32.0, size / 32.0);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 8, 8);
    // A lens: the ring of an aperture and a highlight.
    p.setPen(QPen(kWhite, 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(16, 16), 8.5, 8.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawEllipse(QPointF(16, 16), 3.2, 3.2);
    p.drawEllipse(QPointF(24.5, 7.5), 1.8, 1.8);
    return pm;
}

QPixmap FinalPicture(bool complete) {
    // A restore that left files incomplete must not look like a clean success.
    const QColor main = complete ? kGood : QColor(214, 120, 0);
    QPixmap pm = canvas(120, 120);
    QPainter p(&pm);
    begin(p);
    p.setPen(Qt::NoPen);
    QColor halo = main;
    // The halo is the main colour at alpha 40, with radius 58 against the solid disc's 42.
    halo.setAlpha(40);
    p.setBrush(halo);
    p.drawEllipse(QPointF(60, 60), 58, 58);
    p.setBrush(main);
    p.drawEllipse(QPointF(60, 60), 42, 42);
    if (complete) {
        checkMark(p, kWhite, QRectF(36, 36, 48, 48), 7);
    } else {
        p.setPen(roundPen(kWhite, 8));
        p.drawLine(QPointF(60, 38), QPointF(60, 68));
        // With the 8-unit round-cap pen, drawPoint makes a round dot under the bar, forming an
        // exclamation mark.
        p.drawPoint(QPointF(60, 84));
    }
    return pm;
}

QPixmap ChromeGlyph(int kind) {
    QPixmap pm = canvas(16, 16);
    QPainter p(&pm);
    begin(p);
    // Kind 0 draws a low horizontal bar; any other value draws the cross.
    if (kind == 0) {
        p.setPen(roundPen(kWhite, 1.8));
        p.drawLine(QPointF(3, 11), QPointF(13, 11));
    } else {
        cross(p, kWhite, QRectF(3.5, 3.5, 9, 9), 1.8);
    }
    return pm;
}

}  // namespace quorvel::art
