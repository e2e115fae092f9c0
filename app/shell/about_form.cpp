/*
 * Builds the modal About dialog. It is a fixed-width window with the logo at the top left, the
 * product name and version stacked beside it, the wrapped description below, and a right-aligned
 * OK button that accepts the dialog. The version text comes from the NORVEX_VERSION build macro
 * through ProgramVersion.
 */
#include "app/shell/about_form.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/resources/texts.h"
#include "app/shell/artwork.h"
#include "norvex_version.h"

namespace quorvel {

QString ProgramVersion() {
    // NORVEX_VERSION is a compile-time string literal, so the result is fixed when the program is
    // built.
    return QStringLiteral(NORVEX_VERSION);
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(text::tr(text::kMenuAbout));
    setModal(true);
    setFixedWidth(420);

    auto* logo = new QLabel(this);
    logo->setPixmap(art::LogoMark(64));
    logo->setFixedSize(64, 64);

    auto* name = new QLabel(text::tr(text::kProductName), this);
    name->setObjectName(QStringLiteral("AboutName"));
    // arg() fills the lowest-numbered %-placeholder in the translated kAboutVersion text with the
    // version.
    auto* version = new QLabel(text::tr(text::kAboutVersion).arg(ProgramVersion()), this);
    version->setObjectName(QStringLiteral("AboutVersion"));
    auto* about = new QLabel(text::tr(text::kAboutText), this);
    about->setWordWrap(true);
    about->setObjectName(QStringLiteral("AboutText"));

    auto* ok = new QPushButton(text::tr(text::kAboutOk), this);
    ok->setObjectName(QStringLiteral("AboutOk"));
    // As the default button it is triggered by Enter anywhere in the dialog.
    ok->setDefault(true);
    ok->setMinimumWidth(110);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* head = new QVBoxLayout;
    head->setSpacing(2);
    head->addWidget(name);
    head->addWidget(version);
    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(logo, 0, Qt::AlignTop);
    // A stretch factor of 1 lets the name and version column take all the width left of the
    // 64-pixel logo.
    top->addLayout(head, 1);
    auto* buttons = new QHBoxLayout;
    // The stretch pushes OK to the right edge.
    buttons->addStretch();
    buttons->addWidget(ok);
    // Passing this installs the layout on the dialog; the nested layouts and widgets added below
    // are placed by it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    layout->addLayout(top);
    layout->addWidget(about);
    layout->addLayout(buttons);
}

}  // namespace quorvel
