#pragma once

#include <QDialog>
#include <QImage>
#include <QWidget>
#include <atomic>
#include <functional>

#include "app/search/picture_loader.h"

class QCheckBox;
class QFontMetrics;
class QGroupBox;
class QLabel;
class QPushButton;

namespace quorvel {

class TMainForm;

// The picture area of the preview: the picture centred, at its own size or, when it is larger than the
// area, scaled down to fit.
class PicturePreview : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QImage Picture;
    bool Stretch = false;
    // Where the picture is drawn, in the control's coordinates; empty when there is none.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Where the preview puts its moment's copy of a file named `name` (a name from the disk) in `folder`:
// always directly in the folder, under a name the system takes, never over an existing file.
QString PreviewCopyPath(const QString& folder, const QString& name);

// The recovery estimate the preview shows for the engine's recoverability code: "95%", "30%", ...
QString RecoveryEstimateText(quint8 code);
// The camera data as the preview words them, in the user's locale.
QString ExposureText(float exposureTime);
QString ApertureText(float fNumber);
QString FocalLengthText(float focalLength);
// A path the engine gives, as this system writes paths: the "\" between its folders become "/".
QString DisplayedPath(const QString& enginePath);
// `text` cut with "…" where `width` pixels of `metrics` end, at a character's edge; whole when it fits.
QString ElidedText(const QFontMetrics& metrics, const QString& text, int width,
                   Qt::TextElideMode mode = Qt::ElideRight);

// "Предварительный просмотр": one found file at full size, restored into the working folder for a moment,
// with its details and camera data; from here the user walks through the results, marks the file or
// saves it at once.
class TFormPreview : public QDialog {
    Q_OBJECT
public:
    explicit TFormPreview(TMainForm& form);
    ~TFormPreview() override;

    PicturePreview* ImagePreview = nullptr;
    QWidget* PanelRestore = nullptr;
    QCheckBox* CheckBoxRestore = nullptr;
    QWidget* PanelNotImage = nullptr;
    QPushButton* ButtonPreviousImage = nullptr;
    QLabel* LabelNumberImage = nullptr;
    QPushButton* ButtonNextImage = nullptr;
    QGroupBox* GroupBoxImage = nullptr;
    QLabel* LabelCamera = nullptr;
    QLabel* LabelDate = nullptr;
    QLabel* LabelDiaf = nullptr;
    QLabel* LabelExposure = nullptr;
    QLabel* LabelFocus = nullptr;
    QGroupBox* GroupBoxFile = nullptr;
    QLabel* LabelFileName = nullptr;
    QLabel* LabelFolder = nullptr;
    QLabel* LabelSize = nullptr;
    QLabel* LabelRecovery = nullptr;
    QPushButton* ButtonRestore = nullptr;
    QPushButton* ButtonClose = nullptr;

    // Fills the window for the catalogue's current entry.
    void ShowSelectedImage();
    // One step back or on through the results. A press that comes while a picture is loading is
    // kept and taken once it has loaded: every press is a step.
    void PreviewPrevious();
    void PreviewNext();
    // Moves PanelRestore onto the bottom edge of the picture area.
    void PlacePanelRestore();
    // The results view's selected position, -1 when nothing is selected.
    int SelectedPosition() const;
    // Whether the window is waiting for the engine; what the user does meanwhile is ignored.
    bool Busy() const { return busy_.load(); }

public slots:
    void CheckBoxRestoreClick(bool checked);
    void ButtonRestoreClick();
    void ButtonCloseClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void FormCreate();
    void MoveTo(int position);
    void ShowNotAvailable();
    void ShowFileInfo();
    void SetFileLabels(const QString& text);
    void Step(int delta);
    void ShowCameraData(const RawCameraData& camera);
    // Sets a label that may be too narrow for its text: cut with "…" at its width, whole in its tool
    // tip, cut again when the label is resized.
    void SetElided(QLabel* label, const QString& text);
    void Elide(QLabel* label);
    // Runs one call into the open engine session beside the GUI thread, holding the session's lock.
    bool SessionCall(const std::function<bool()>& call);
    bool HandleNavigationKey(int key);

    TMainForm& form_;
    std::atomic<bool> busy_{false};
    // Steps asked for while the window was busy.
    int pendingSteps_ = 0;
    // The camera data of the raw file shown, from the file itself: the engine reads only JPEGs'.
    RawCameraData rawCamera_;
};

}  // namespace quorvel
