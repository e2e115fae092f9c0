/*
 * Small widgets and helpers for the shell's panels. ClickFrame turns left presses and double
 * clicks on itself or on its watched children into signals naming the widget hit. ClickLabel
 * signals a completed left click, and ElidingClickLabel draws its caption cut to fit. PaintBox
 * hands painting to a callback, SetSkinSection sets the "skin" property the style sheet keys on,
 * and NewFileSizeGroup builds the file-size controls.
 */
#include "app/shell/widgets.h"
#include "app/resources/texts.h"
#include "app/shell/page_parts.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace quorvel {

ClickFrame::ClickFrame(QWidget* parent) : QFrame(parent) {}

// findChildren is recursive, so every descendant present now is watched; parts added later are
// not.
void ClickFrame::watchParts() {
    for (QWidget* part : findChildren<QWidget*>())
        part->installEventFilter(this);
}

bool ClickFrame::eventFilter(QObject* watched, QEvent* event) {
    auto* part = qobject_cast<QWidget*>(watched);
    // Qt sends a press before the double click, so a double click on a part emits clicked and then
    // doubleClicked.
    if (part && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        emit clicked(part);
    else if (part && event->type() == QEvent::MouseButtonDblClick &&
             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        emit doubleClicked(part);
    // The base filter does not consume the event, so the part still handles it after the signal.
    return QFrame::eventFilter(watched, event);
}

void ClickFrame::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit clicked(this);
    QFrame::mousePressEvent(event);
}

void ClickFrame::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit doubleClicked(this);
    QFrame::mouseDoubleClickEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Firing on release inside the label lets a press that is dragged off the label cancel the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

QSize ElidingClickLabel::minimumSizeHint() const {
    // Room for a few letters and the ellipsis; the layout gives it more when there is more.
    const QSize full = ClickLabel::minimumSizeHint();
    // The narrowest hint is the width of "PNG,BMP…", or the full text's hint if that is smaller;
    // the height stays as QLabel wants it.
    return {std::min(full.width(), fontMetrics().horizontalAdvance(QStringLiteral("PNG,BMP…"))),
            full.height()};
}

QString ElidingClickLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

// Painting the elided text here, with the label's alignment, palette and enabled state, keeps
// text() whole while the screen shows what fits.
void ElidingClickLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(),
                          shownText(), foregroundRole());
}

void PaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Without a callback, nothing is drawn here.
    if (onPaint)
        onPaint(p);
}

void SetSkinSection(QWidget* widget, const QString& section) {
    // Setting the same section again returns early, sparing a re-polish of the whole subtree.
    if (widget->property("skin").toString() == section)
        return;
    widget->setProperty("skin", section);
    // The sheet's rules on the panel and on its parts depend on the property: re-polish all of them.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    for (QWidget* part : widget->findChildren<QWidget*>()) {
        part->style()->unpolish(part);
        part->style()->polish(part);
    }
    widget->update();
}

QString SkinSection(const QWidget* widget) {
    return widget->property("skin").toString();
}

FileSizeControls NewFileSizeGroup(QWidget* parent) {
    FileSizeControls c{};
    c.Group = new QGroupBox(text::tr(text::kFileSizeGroup), parent);
    c.Group->setObjectName(QStringLiteral("GroupBoxFileSize"));
    auto* sizeLayout = new QVBoxLayout(c.Group);
    sizeLayout->setContentsMargins(20, 18, 20, 18);
    sizeLayout->setSpacing(14);
    c.Choice = new QComboBox(c.Group);
    c.Choice->setObjectName(QStringLiteral("ComboBoxFileSize"));
    c.Choice->setMinimumHeight(32);
    for (const char16_t* item :
         {text::kSizeAny, text::kSizeSmall, text::kSizeMedium, text::kSizeLarge, text::kSizeCustom})
        c.Choice->addItem(text::tr(item));
    sizeLayout->addWidget(c.Choice);

    c.Panel = new QWidget(c.Group);
    c.Panel->setObjectName(QStringLiteral("PanelFileSize"));
    auto* bounds = new QHBoxLayout(c.Panel);
    bounds->setContentsMargins(0, 0, 0, 0);
    bounds->setSpacing(8);
    c.Start = new QSpinBox(c.Panel);
    c.Start->setObjectName(QStringLiteral("SpinEditStart"));
    c.End = new QSpinBox(c.Panel);
    c.End->setObjectName(QStringLiteral("SpinEditEnd"));
    for (QSpinBox* s : {c.Start, c.End}) {
        s->setRange(0, 1024);
        s->setMinimumWidth(84);
        s->setMinimumHeight(32);
    }
    // The defaults are from 1 to 2 in the second unit (index 1, kMB). Both boxes accept 0 to 1024,
    // and the two are not tied to each other.
    c.Start->setValue(1);
    c.End->setValue(2);
    c.Unit = new QComboBox(c.Panel);
    c.Unit->setObjectName(QStringLiteral("ComboBoxFileSizeValue"));
    c.Unit->setMinimumHeight(32);
    for (const char16_t* unit : {text::kKB, text::kMB, text::kGB})
        c.Unit->addItem(text::tr(unit));
    c.Unit->setCurrentIndex(1);
    bounds->addWidget(new QLabel(text::tr(text::kFrom), c.Panel));
    bounds->addWidget(c.Start);
    bounds->addWidget(new QLabel(text::tr(text::kTo), c.Panel));
    bounds->addWidget(c.End);
    bounds->addWidget(c.Unit);
    bounds->addStretch();
    sizeLayout->addWidget(c.Panel);
    sizeLayout->addStretch();
    // Every widget has the group or its panel as parent, so the group owns them; the returned
    // struct only holds pointers for the caller.
    return c;
}

}  // namespace quorvel
