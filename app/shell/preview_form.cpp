#include "app/shell/preview_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <cmath>
#include <exception>
#include <mutex>
#include <typeinfo>
#include <utility>

#include "app/export/beside_gui.h"
#include "app/resources/texts.h"
#include "app/search/picture_loader.h"
#include "app/search/restore_folder.h"
#include "app/search/search_rules.h"
#include "app/shell/ask_user.h"
#include "app/shell/browser_slides.h"
#include "app/shell/main_form.h"
#include "app/shell/platform_dialogs.h"
#include "app/shell/program_log.h"
#include "engine/include/norvex.h"

namespace quorvel {

namespace {

constexpr int kClientWidth = 792;
constexpr int kClientHeight = 570;
constexpr int kPictureHeight = 330;
constexpr int kPanelRestoreHeight = 30;

const NorvexChar* utf16(const QString& s) {
    return reinterpret_cast<const NorvexChar*>(s.utf16());
}

// A real number rounded to `digits` significant digits, shown with `decimals` decimals and the user's
// decimal separator.
QString significant(double value, int digits, int decimals) {
    if (value != 0 && std::isfinite(value)) {
        const double magnitude = std::floor(std::log10(std::fabs(value))) + 1;
        const double scale = std::pow(10.0, digits - magnitude);
        value = std::round(value * scale) / scale;
    }
    QString s = QString::number(value, 'f', decimals);
    return s.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

// A zero-terminated text of at most `limit` bytes in the engine's 8-bit code page.
QString boundedText(const char* bytes, int limit) {
    int n = 0;
    while (n < limit && bytes[n] != '\0')
        ++n;
    const QByteArray copy(bytes, n);
    return DecodeAnsi(copy.constData());
}

}  // namespace

QString PreviewCopyPath(const QString& folder, const QString& name) {
    // The name comes from the disk: a separator or a dot name in it must not lead the copy out of the
    // working folder, and it must fit the system's limit for one name.
    QString safe = name;
    for (QChar& c : safe)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        safe = QStringLiteral("file");
    const int dot = safe.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 && safe.size() - dot <= 16 ? safe.mid(dot) : QString();
    QString stem = safe.left(safe.size() - extension.size());
    while (!stem.isEmpty() && (QStringLiteral("~999~") + stem + extension).toUtf8().size() > 240)
        stem.chop(stem.size() > 1 && stem.back().isLowSurrogate() ? 2 : 1);
    safe = stem + extension;
    // A file of that name already in the working folder is not ours to overwrite.
    QString path = folder + safe;
    for (int n = 1; QFileInfo::exists(path) && n < 1000; ++n)
        path = folder + QStringLiteral("~%1~").arg(n) + safe;
    return path;
}

namespace {

QString withSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// A tool tip shows rich text when its text looks like it: a name from the disk is escaped, so that
// "<b>x" shows as it is.
QString plainToolTip(const QString& text) {
    if (text.isEmpty())
        return {};
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace

QString RecoveryEstimateText(quint8 code) {
    switch (code) {
        case 1:
            return QStringLiteral("95%");
        case 2:
            return QStringLiteral("0%");
        case 3:
            return QStringLiteral("30%");
        case 4:
            return QStringLiteral("100%");
        default:
            return QStringLiteral("50%");
    }
}

QString ExposureText(float exposureTime) {
    if (!(exposureTime > 0))
        return QStringLiteral("0");
    return QStringLiteral("1/") + significant(1.0 / exposureTime, 4, 1);
}

QString ApertureText(float fNumber) {
    if (!(fNumber > 0))
        return {};
    return QStringLiteral("f/") + significant(fNumber, 6, 1);
}

QString FocalLengthText(float focalLength) {
    return significant(focalLength, 6, 1) + text::tr(text::kPreviewMillimetres);
}

QString DisplayedPath(const QString& enginePath) {
    // Names on FAT and NTFS volumes cannot hold a backslash: every one in the engine's path is a
    // separator.
    QString path = enginePath;
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString ElidedText(const QFontMetrics& metrics, const QString& text, int width, Qt::TextElideMode mode) {
    return metrics.elidedText(text, mode, std::max(width, 0));
}

QRect PicturePreview::PictureRect() const {
    if (Picture.isNull() || Picture.width() == 0 || Picture.height() == 0)
        return {};
    QSize size = Picture.size();
    if (Stretch)
        size = size.scaled(this->size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void PicturePreview::paintEvent(QPaintEvent*) {
    const QRect target = PictureRect();
    if (target.isEmpty())
        return;
    QPainter painter(this);
    // The draft resampler: a picture scaled down to fit is drawn without smoothing, as quick as it comes.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, Picture);
}

TFormPreview::TFormPreview(TMainForm& form) : QDialog(&form), form_(form) {
    FormCreate();
}

TFormPreview::~TFormPreview() = default;

void TFormPreview::FormCreate() {
    setObjectName(QStringLiteral("FormPreview"));
    setWindowTitle(text::tr(text::kPreviewTitle));
    setModal(true);
    setFixedSize(kClientWidth, kClientHeight);

    ImagePreview = new PicturePreview(this);
    ImagePreview->setObjectName(QStringLiteral("ImagePreview"));
    ImagePreview->setGeometry(0, 0, kClientWidth, kPictureHeight);
    ImagePreview->setAutoFillBackground(true);
    QPalette dark = ImagePreview->palette();
    dark.setColor(QPalette::Window, QColor(48, 48, 48));
    ImagePreview->setPalette(dark);

    PanelNotImage = new QFrame(ImagePreview);
    PanelNotImage->setObjectName(QStringLiteral("PanelNotImage"));
    auto* notImageLayout = new QHBoxLayout(PanelNotImage);
    auto* notImage = new QLabel(text::tr(text::kPreviewNotImage), PanelNotImage);
    notImage->setObjectName(QStringLiteral("LabelNotImage"));
    notImage->setAlignment(Qt::AlignCenter);
    notImageLayout->addWidget(notImage);
    PanelNotImage->setGeometry((kClientWidth - 360) / 2, (kPictureHeight - 60) / 2, 360, 60);
    PanelNotImage->setStyleSheet(QStringLiteral(
        "#PanelNotImage { background: rgb(250,250,250); border: 1px solid rgb(190,190,190); }"));
    PanelNotImage->hide();

    PanelRestore = new QFrame(this);
    PanelRestore->setObjectName(QStringLiteral("PanelRestore"));
    PanelRestore->setStyleSheet(QStringLiteral("#PanelRestore { background: rgba(255,255,255,210); }"));
    auto* restoreLayout = new QHBoxLayout(PanelRestore);
    restoreLayout->setContentsMargins(12, 0, 12, 0);
    CheckBoxRestore = new QCheckBox(text::tr(text::kPreviewMark), PanelRestore);
    CheckBoxRestore->setObjectName(QStringLiteral("CheckBoxRestore"));
    restoreLayout->addWidget(CheckBoxRestore);
    restoreLayout->addStretch(1);
    connect(CheckBoxRestore, &QCheckBox::clicked, this, &TFormPreview::CheckBoxRestoreClick);

    ButtonPreviousImage = new QPushButton(QStringLiteral("◀"), this);
    ButtonPreviousImage->setObjectName(QStringLiteral("ButtonPreviousImage"));
    ButtonPreviousImage->setGeometry(kClientWidth / 2 - 110, kPictureHeight + 10, 44, 30);
    LabelNumberImage = new QLabel(this);
    LabelNumberImage->setObjectName(QStringLiteral("LabelNumberImage"));
    LabelNumberImage->setAlignment(Qt::AlignCenter);
    LabelNumberImage->setGeometry(kClientWidth / 2 - 60, kPictureHeight + 10, 120, 30);
    ButtonNextImage = new QPushButton(QStringLiteral("▶"), this);
    ButtonNextImage->setObjectName(QStringLiteral("ButtonNextImage"));
    ButtonNextImage->setGeometry(kClientWidth / 2 + 66, kPictureHeight + 10, 44, 30);
    connect(ButtonPreviousImage, &QPushButton::clicked, this, &TFormPreview::PreviewPrevious);
    connect(ButtonNextImage, &QPushButton::clicked, this, &TFormPreview::PreviewNext);

    // The camera data are short; the file's path and the long captions get the wider half.
    auto makeGroup = [this](const char16_t* title, const char* name, int x, int width) {
        auto* group = new QGroupBox(text::tr(title), this);
        group->setObjectName(QString::fromLatin1(name));
        group->setGeometry(x, kPictureHeight + 50, width, 130);
        auto* grid = new QGridLayout(group);
        grid->setContentsMargins(12, 8, 12, 8);
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(4);
        grid->setColumnStretch(1, 1);
        return group;
    };
    auto addRow = [](QGroupBox* group, const char16_t* caption, const char* name) {
        auto* grid = static_cast<QGridLayout*>(group->layout());
        const int row = grid->rowCount();
        auto* label = new QLabel(text::tr(caption), group);
        auto* value = new QLabel(group);
        value->setObjectName(QString::fromLatin1(name));
        // Names, paths and camera data come from the disk: never taken for markup.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setMinimumWidth(10);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
        return value;
    };
    GroupBoxImage = makeGroup(text::kPreviewImageGroup, "GroupBoxImage", 16, 330);
    LabelCamera = addRow(GroupBoxImage, text::kPreviewCamera, "LabelCamera");
    LabelDate = addRow(GroupBoxImage, text::kPreviewDate, "LabelDate");
    LabelDiaf = addRow(GroupBoxImage, text::kPreviewAperture, "LabelDiaf");
    LabelExposure = addRow(GroupBoxImage, text::kPreviewExposure, "LabelExposure");
    LabelFocus = addRow(GroupBoxImage, text::kPreviewFocus, "LabelFocus");
    GroupBoxFile =
        makeGroup(text::kPreviewFileGroup, "GroupBoxFile", 16 + 330 + 16, kClientWidth - 3 * 16 - 330);
    LabelFileName = addRow(GroupBoxFile, text::kPreviewFileName, "LabelFileName");
    LabelFolder = addRow(GroupBoxFile, text::kPreviewFolder, "LabelFolder");
    LabelSize = addRow(GroupBoxFile, text::kPreviewSize, "LabelSize");
    LabelRecovery = addRow(GroupBoxFile, text::kPreviewRecovery, "LabelRecovery");
    // A long path or name must not widen the window: it is cut with "…" at the group's edge and shown
    // whole in its tool tip.
    for (QLabel* l : {LabelFileName, LabelFolder, LabelCamera, LabelDate})
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    LabelNumberImage->setTextFormat(Qt::PlainText);

    ButtonRestore = new QPushButton(text::tr(text::kPreviewRestoreNow), this);
    ButtonRestore->setObjectName(QStringLiteral("ButtonRestore"));
    ButtonRestore->setGeometry(kClientWidth - 16 - 170 - 12 - 240, kClientHeight - 16 - 42, 240, 42);
    ButtonClose = new QPushButton(text::tr(text::kCloseButton), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setGeometry(kClientWidth - 16 - 170, kClientHeight - 16 - 42, 170, 42);
    connect(ButtonRestore, &QPushButton::clicked, this, &TFormPreview::ButtonRestoreClick);
    connect(ButtonClose, &QPushButton::clicked, this, &TFormPreview::ButtonCloseClick);

    // The window sees the navigation keys before the control in focus: the arrows must not move the
    // focus between the buttons instead of moving through the results.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    for (QPushButton* b : {ButtonPreviousImage, ButtonNextImage})
        b->setFocusPolicy(Qt::NoFocus);
    ButtonClose->setDefault(true);
    PlacePanelRestore();

    // Centred on the main window.
    const QRect owner = form_.frameGeometry();
    move(owner.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
}

void TFormPreview::PlacePanelRestore() {
    const QRect area = ImagePreview->geometry();
    PanelRestore->setGeometry(area.left(), area.bottom() + 1 - kPanelRestoreHeight, area.width(),
                              kPanelRestoreHeight);
    PanelRestore->raise();
}

int TFormPreview::SelectedPosition() const {
    if (form_.IconsViewActive())
        return form_.BrowserSlides->SelectedIndex();
    const QList<QTreeWidgetItem*> selected = form_.ListViewFiles->selectedItems();
    return selected.isEmpty() ? -1 : form_.ListViewFiles->indexOfTopLevelItem(selected.front());
}

void TFormPreview::MoveTo(int position) {
    if (form_.IconsViewActive()) {
        form_.BrowserSlides->SetSelected(position);
    } else if (QTreeWidgetItem* item = form_.ListViewFiles->topLevelItem(position)) {
        form_.ListViewFiles->setCurrentItem(item);
        form_.ListViewFiles->scrollToItem(item);
    }
    form_.catalogue.SetCurrentItemFromRow(position);
    ShowSelectedImage();
}

void TFormPreview::PreviewPrevious() {
    Step(-1);
}

void TFormPreview::PreviewNext() {
    Step(1);
}

void TFormPreview::Step(int delta) {
    if (busy_.load()) {
        // The picture under way is loading in a nested event loop: this press is taken after it.
        pendingSteps_ += delta;
        return;
    }
    for (int steps = delta; steps != 0; steps = std::exchange(pendingSteps_, 0)) {
        const int count = std::min<int>(form_.catalogue.FileCount, form_.catalogue.FileTable.size());
        if (count <= 0)
            return;
        // The presses that came while a picture loaded are taken together: the pictures between are
        // not worth loading.
        MoveTo(((SelectedPosition() + steps) % count + count) % count);
    }
}

bool TFormPreview::SessionCall(const std::function<bool()>& call) {
    return besideGui(form_, busy_, [this, &call] {
        const std::lock_guard<std::mutex> lock(form_.search.SessionLock);
        return form_.search.SessionHandle != nullptr && call();
    });
}

void TFormPreview::SetFileLabels(const QString& value) {
    for (QLabel* l : {LabelRecovery, LabelSize}) {
        l->setText(value);
        l->setToolTip(QString());
    }
    SetElided(LabelFileName, value);
    SetElided(LabelFolder, value);
    LabelFileName->setToolTip(QString());
    LabelFolder->setToolTip(QString());
}

void TFormPreview::SetElided(QLabel* label, const QString& value) {
    label->setProperty("wholeText", value);
    label->setToolTip(plainToolTip(value));
    Elide(label);
}

void TFormPreview::Elide(QLabel* label) {
    const QString whole = label->property("wholeText").toString();
    // A file's name keeps its extension in view; a path keeps its start, where the folders are.
    const Qt::TextElideMode mode = label == LabelFileName ? Qt::ElideMiddle : Qt::ElideRight;
    label->setText(ElidedText(label->fontMetrics(), whole, label->contentsRect().width(), mode));
}

void TFormPreview::ShowNotAvailable() {
    ImagePreview->Picture = QImage();
    ImagePreview->Stretch = false;
    ImagePreview->show();
    ImagePreview->update();
    PanelNotImage->show();
    ButtonRestore->hide();
    SetFileLabels(text::tr(text::kPreviewNoInfo));
    GroupBoxImage->hide();
}

void TFormPreview::ShowSelectedImage() {
    hourglass();
    rawCamera_ = RawCameraData();
    const int idx = form_.catalogue.CurrentItem;
    ImagePreview->Stretch = false;
    ImagePreview->Picture = QImage();
    LabelNumberImage->setText(
        text::tr(text::kPreviewNumber).arg(SelectedPosition() + 1).arg(form_.catalogue.FileCount));
    if (idx < 0 || idx >= form_.catalogue.FileItems.size()) {
        ShowNotAvailable();
        PlacePanelRestore();
        defaultCursor();
        return;
    }
    const Restoring entry = form_.catalogue.FileItems[idx];
    CheckBoxRestore->setChecked(entry.Restore);

    // The copy goes into the program's working folder, which must not lie on the disk being searched:
    // writing there could overwrite the very photos still to be found.
    const QString folder = withSlash(form_.AppFolder);
    const QString temp = PreviewCopyPath(folder, entry.FileName);
    if (form_.AppFolder.isEmpty() || form_.DestinationOnSource(folder) || !PrepareFolder(folder)) {
        ShowNotAvailable();
        PlacePanelRestore();
        defaultCursor();
        return;
    }
    if (!SessionCall(
            [&] { return RestoreErasedFile(form_.search.SessionHandle, entry.FileIndex, utf16(temp)); })) {
        // Nothing to show, but the engine still knows the file: its details tell the user why, an
        // overwritten file's 30% above all.
        QFile::remove(temp);
        ShowNotAvailable();
        PlacePanelRestore();
        ShowFileInfo();
        defaultCursor();
        return;
    }

    try {
        if (FileTypeIndex(entry.FileExt) > 6) {
            RawPreview raw = RawPreviewOfFile(temp);
            ImagePreview->Picture = std::move(raw.Picture);
            rawCamera_ = raw.Camera;
        } else {
            ImagePreview->hide();
            LoadPictureToBitmap32(&ImagePreview->Picture, temp);
        }
    } catch (const std::exception& e) {
        WriteLog(text::tr(text::kLogPreviewException) + QString::fromLatin1(typeid(e).name()) +
                 QLatin1Char(' ') + QString::fromLocal8Bit(e.what()) + QLatin1Char(' '));
    } catch (...) {
        WriteLog(text::tr(text::kLogPreviewException) + QStringLiteral("unknown "));
    }
    // The copy never outlives this call, whatever the loading did.
    QFile::remove(temp);

    QImage& picture = ImagePreview->Picture;
    if (picture.width() == 0 || picture.height() == 0) {
        picture = QImage();
        ImagePreview->show();
        PanelNotImage->show();
        ButtonRestore->hide();
    } else {
        PanelNotImage->hide();
        ButtonRestore->show();
        ImagePreview->Stretch =
            picture.width() > ImagePreview->width() || picture.height() > ImagePreview->height();
        ImagePreview->show();
    }
    ImagePreview->update();
    PlacePanelRestore();
    ShowFileInfo();
    defaultCursor();
}

void TFormPreview::ShowFileInfo() {
    const int idx = form_.catalogue.CurrentItem;
    const Restoring entry = form_.catalogue.FileItems.value(idx);
    FoundFileInfo info{};
    info.RecordSize = sizeof(FoundFileInfo);
    info.Request = 7;
    info.Picture.IsExif = 0;
    if (!SessionCall(
            [&] { return (GetFileInfo(form_.search.SessionHandle, entry.FileIndex, &info) & 0xFF) != 0; })) {
        SetFileLabels(text::tr(text::kPreviewNoInfo));
        GroupBoxImage->hide();
        return;
    }
    // The record is packed: its pointers are copied out before they are used.
    const NorvexChar* longNamePointer = info.LongName;
    const NorvexChar* pathPointer = info.PathW;
    const QString longName = longNamePointer ? QString::fromUtf16(longNamePointer) : QString();
    const QString path = pathPointer ? QString::fromUtf16(pathPointer) : QString();
    // The catalogue's name is the long name as the views show it: a deleted short name's mark is
    // shown there as "_" or as the guessed letter, never as the code page's letter for 0xE5.
    SetElided(LabelFileName, !entry.FileName.isEmpty() ? entry.FileName : longName);
    LabelRecovery->setText(RecoveryEstimateText(info.Recoverability));
    if (path.isEmpty() && form_.RadioButtonFullScan && form_.RadioButtonFullScan->isChecked()) {
        SetElided(LabelFolder, text::tr(text::kPreviewNoFolder));
        LabelFolder->setToolTip(QString());
    } else {
        SetElided(LabelFolder, DisplayedPath(path));
    }
    // The whole size: a video of several GiB must not show the remainder of 4 GiB.
    LabelSize->setText(
        FormatFileSize(static_cast<qint64>((static_cast<quint64>(info.SizeHigh) << 32) | info.SizeLow)));

    if (!info.Picture.IsExif) {
        // A raw file's camera data, read from the file when its picture was loaded.
        ShowCameraData(rawCamera_);
        return;
    }
    const PictureInfo& p = info.Picture;
    RawCameraData camera;
    camera.Model = boundedText(p.CameraModel, 40);
    camera.DateTime = boundedText(p.DateTime, 20);
    camera.ExposureTime = p.ExposureTime;
    camera.FNumber = p.ApertureFNumber;
    camera.FocalLength = p.FocalLength;
    ShowCameraData(camera);
}

void TFormPreview::ShowCameraData(const RawCameraData& camera) {
    LabelCamera->setText(camera.Model);
    LabelCamera->setToolTip(plainToolTip(camera.Model));
    LabelDate->setText(camera.DateTime);
    LabelExposure->setText(ExposureText(camera.ExposureTime));
    LabelDiaf->setText(ApertureText(camera.FNumber));
    LabelFocus->setText(FocalLengthText(camera.FocalLength));
    GroupBoxImage->setVisible(!camera.IsEmpty());
}

void TFormPreview::CheckBoxRestoreClick(bool checked) {
    if (busy_.load())
        return;
    // The entry in focus is the one the view has selected.
    const int position = SelectedPosition();
    if (position >= 0)
        form_.catalogue.SetCurrentItemFromRow(position);
    form_.catalogue.SetMarkFromPreview(checked);
    if (form_.IconsViewActive())
        form_.BrowserSlides->viewport()->update();
}

void TFormPreview::ButtonRestoreClick() {
    if (busy_.load())
        return;
    const int idx = form_.catalogue.CurrentItem;
    if (idx < 0 || idx >= form_.catalogue.FileItems.size())
        return;
    const Restoring entry = form_.catalogue.FileItems[idx];
    const QString name = entry.FileName;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot >= 0 ? name.mid(dot) : QString();
    const QString filter = ext.isEmpty() ? QString() : ext + QStringLiteral(" (*") + ext + QLatin1Char(')');
    QString target = ChooseSaveFile(this, name, filter);
    if (target.isEmpty())
        return;
    if (!target.endsWith(ext))
        target += ext;
    if (form_.DestinationOnSource(QFileInfo(target).absolutePath())) {
        AskUser(text::tr(text::kFolderOnSource), kMbInformation);
        return;
    }
    const bool saved = SessionCall(
        [&] { return RestoreErasedFile(form_.search.SessionHandle, entry.FileIndex, utf16(target)); });
    AskUser(text::tr(saved ? text::kPreviewSaved : text::kPreviewSaveFailed) + target, kMbInformation);
}

void TFormPreview::ButtonCloseClick() {
    if (!busy_.load())
        accept();
}

bool TFormPreview::HandleNavigationKey(int key) {
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_A:
            PreviewPrevious();
            return true;
        case Qt::Key_Right:
        case Qt::Key_D:
            PreviewNext();
            return true;
        default:
            return false;
    }
}

bool TFormPreview::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && (watched == LabelFileName || watched == LabelFolder))
        Elide(static_cast<QLabel*>(watched));
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier && HandleNavigationKey(key->key()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFormPreview::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier && HandleNavigationKey(event->key()))
        return;
    QDialog::keyPressEvent(event);
}

void TFormPreview::closeEvent(QCloseEvent* event) {
    // The engine call under way must come back before the window goes.
    if (busy_.load()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TFormPreview::reject() {
    if (!busy_.load())
        QDialog::reject();
}

}  // namespace quorvel
