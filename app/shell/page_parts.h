#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QSpinBox;

namespace quorvel {

// The file-size group of the options page and of the filter dialog: the size choice, and the panel of
// custom bounds with their unit.
struct FileSizeControls {
    QGroupBox* Group;
    QComboBox* Choice;
    QWidget* Panel;
    QSpinBox* Start;
    QSpinBox* End;
    QComboBox* Unit;
};
FileSizeControls NewFileSizeGroup(QWidget* parent);

// The common parts of every wizard page, so that all pages share margins and heading style.
inline QWidget* NewPage(const QString& name) {
    auto* page = new QWidget;
    page->setObjectName(name);
    page->setAttribute(Qt::WA_StyledBackground);
    return page;
}

inline QVBoxLayout* PageLayout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(48, 6, 48, 14);
    layout->setSpacing(12);
    return layout;
}

inline QLabel* PageTitle(const QString& text, QWidget* page) {
    auto* title = new QLabel(text, page);
    title->setObjectName(QStringLiteral("PageTitle"));
    return title;
}

inline QProgressBar* NewGauge(QWidget* parent, const QString& name) {
    auto* gauge = new QProgressBar(parent);
    gauge->setObjectName(name);
    gauge->setRange(0, 100);
    gauge->setValue(0);
    gauge->setTextVisible(false);
    return gauge;
}

}  // namespace quorvel
