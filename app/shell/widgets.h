#pragma once

#include <QFrame>
#include <QLabel>
#include <functional>

namespace quorvel {

// A panel that reports clicks and double clicks on itself or on any of its parts, naming the part.
class ClickFrame : public QFrame {
    Q_OBJECT
public:
    explicit ClickFrame(QWidget* parent = nullptr);
    // Call after the parts are added, so their clicks reach the panel.
    void watchParts();

signals:
    void clicked(QWidget* element);
    void doubleClicked(QWidget* element);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// A label that acts as a link or a menu caption.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A link whose caption may be longer than the room it has: it shrinks to what fits and ends in "…",
// never cutting a word off unseen. text() is always the whole caption.
class ElidingClickLabel : public ClickLabel {
    Q_OBJECT
public:
    using ClickLabel::ClickLabel;
    QSize minimumSizeHint() const override;
    // The caption as drawn in the width the label has now.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A surface whose painting is done by its owner.
class PaintBox : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    std::function<void(QPainter&)> onPaint;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The skin section of a panel ("CHECKBOX", "PANEL_LOW", ...), which the style sheet draws.
void SetSkinSection(QWidget* widget, const QString& section);
QString SkinSection(const QWidget* widget);

}  // namespace quorvel
