#include "app/shell/widgets.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace quorvel {

ClickFrame::ClickFrame(QWidget* parent) : QFrame(parent) {}

void ClickFrame::watchParts() {
    for (QWidget* part : findChildren<QWidget*>())
        part->installEventFilter(this);
}

bool ClickFrame::eventFilter(QObject* watched, QEvent* event) {
    auto* part = qobject_cast<QWidget*>(watched);
    if (part && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        emit clicked(part);
    else if (part && event->type() == QEvent::MouseButtonDblClick &&
             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        emit doubleClicked(part);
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
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void PaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (onPaint)
        onPaint(p);
}

void SetSkinSection(QWidget* widget, const QString& section) {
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

QString SkinSection(const QWidget* widget) { return widget->property("skin").toString(); }

}  // namespace quorvel
