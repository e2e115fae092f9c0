// Renders every page of the wizard and every dialog to PNG files, so that the program can be looked at
// without a display. Usage: render_pages OUT_DIR [DISK_IMAGE...]; the images join the drive list as
// "Открыть образ диска..." adds them. Block devices are left out so the pictures do not depend on the
// machine. Run it with QT_QPA_PLATFORM=offscreen (or under Xvfb).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTreeWidget>
#include <cstdio>

#include "app/resources/style_sheet.h"
#include "app/resources/texts.h"
#include "app/search/catalogue.h"
#include "app/search/restore_folder.h"
#include "app/shell/about_form.h"
#include "app/shell/artwork.h"
#include "app/shell/ask_user.h"
#include "app/shell/main_form.h"
#include "app/shell/private_fonts.h"
#include "app/shell/widgets.h"

using namespace quorvel;

namespace {

QString outDir;
int written = 0;

void save(QWidget* w, const QString& name) {
    QApplication::processEvents();
    const QString path = QDir(outDir).filePath(name + QStringLiteral(".png"));
    if (!w->grab().save(path)) {
        std::fprintf(stderr, "render_pages: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    ++written;
}

void page(TMainForm& form, int index, const QString& name) {
    form.ShowPage(index);
    form.UpdateWizardButtons();
    save(&form, name);
}

}  // namespace

int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // The program speaks Russian; its sizes are shown with a Russian user's decimal comma.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_pages OUT_DIR [DISK_IMAGE...]\n");
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    LoadPrivateFonts(true, QCoreApplication::applicationDirPath());
    ApplyStyleSheet(app);
    SetAskUserHook([](const QString&, int) { return kIdNo; });

    TMainForm form;
    form.volumes.setDeviceFilter([](const std::string&) { return false; });
    form.show();
    form.FormActivate();

    page(form, kPageWelcome, QStringLiteral("00_welcome"));

    form.ShowPage(kPageSelectDrive);
    form.UpdateWizardButtons();
    form.FillDriveList(form.SelectedDisk);
    save(&form, QStringLiteral("01_drives_empty"));
    for (int i = 2; i < argc; ++i)
        form.OpenDiskImage(QString::fromLocal8Bit(argv[i]));
    const auto panels = form.DrivePanels();
    if (panels.size() > 1)
        form.SelectDrivePanel(panels.at(1));
    save(&form, QStringLiteral("01_drives"));

    form.RadioButtonFullScanClick();
    page(form, kPageMode, QStringLiteral("02_mode"));
    page(form, kPageOptions, QStringLiteral("03_options"));
    form.ComboBoxFileSize->setCurrentIndex(4);
    form.CheckRAW->setChecked(false);
    save(&form, QStringLiteral("03_options_custom_size"));

    form.GaugeSearchFiles->setValue(42);
    form.LabelProgress->setText(text::tr(text::kElapsed) + QStringLiteral("0:00:12"));
    form.LabelOrientSearch->setText(text::tr(text::kRemaining) + QStringLiteral("0:00:17"));
    page(form, kPageProgress, QStringLiteral("04_progress"));
    form.PanelWaitSorting->show();
    save(&form, QStringLiteral("04_progress_wait"));

    // A few sample rows, only for the picture of the results page.
    struct Sample {
        const char* name;
        const char* ext;
        qint64 size;
    };
    const Sample samples[] = {{"IMG_0412.JPG", "JPG", 3412876}, {"IMG_0413.JPG", "JPG", 2987345},
                              {"Unnamed0001.png", "PNG", 412334},  {"DSC_1180.NEF", "NEF", 24117211},
                              {"scan_02.tif", "TIF", 8812210},      {"logo.gif", "GIF", 18230}};
    for (const Sample& s : samples) {
        auto* item = new QTreeWidgetItem(form.ListViewFiles);
        item->setText(0, QString::fromLatin1(s.name));
        item->setText(1, FormatFileSize(s.size));
        item->setText(2, QString::fromLatin1(s.ext));
        item->setIcon(0, QIcon(art::TypeIcon(FileTypeIndex(QString::fromLatin1(s.ext)))));
        item->setCheckState(0, Qt::Checked);
        Restoring r;
        r.FileName = QString::fromLatin1(s.name);
        r.Restore = true;
        form.catalogue.FileItems << r;
    }
    form.catalogue.FileCount = form.catalogue.FileItems.size();
    form.catalogue.UpdateFoundLabel();
    form.PanelFullScanBack->show();
    page(form, kPageResults, QStringLiteral("05_results"));

    page(form, kPageSelectPath, QStringLiteral("06_destination"));
    form.GaugeRestoreFiles->setValue(63);
    form.LabelRestoring->setText(text::tr(text::kElapsed) + QStringLiteral("0:00:04"));
    form.LabelOrientRestoring->setText(text::tr(text::kRemaining) + QStringLiteral("0:00:02"));
    page(form, kPageSaving, QStringLiteral("07_saving"));

    const QString summary = RestoredSummaryText(6, 39760208);
    form.LabelFTPFilesSize->setText(summary);
    form.LabelDVDFileSize->setText(summary);
    const char* exportNames[] = {"08_ftp_settings", "08_ftp_transfer", "08_disc_settings", "08_disc_burning"};
    form.DebugListBox->addItems({QStringLiteral("Подключение к серверу ftp.example.org"), QStringLiteral("Успешное подключение")});
    form.GaugeUploadFiles->setValue(35);
    form.ProgressBurn->setValue(71);
    form.ComboBoxDrives->addItem(QStringLiteral("E: DVD-RW"));
    form.ComboBoxSpeeds->addItem(QStringLiteral("8x (11 080 Скорость записи)"));
    form.LabelFreeSize->setText(QStringLiteral("Доступно 4,38 ГБ на диске"));
    form.LabelFreeSize->show();
    for (int tab = 0; tab < 4; ++tab) {
        form.ShowPage(kPageFTPDVD);
        form.PageControlFTPDVD->setCurrentIndex(tab);
        form.UpdateWizardButtons();
        save(&form, QString::fromLatin1(exportNames[tab]));
    }

    form.SelectedPath = 1;
    form.LabelResult->setText(summary);
    page(form, kPageFinal, QStringLiteral("09_final"));

    form.ShowPage(kPageWelcome);
    form.UpdateWizardButtons();
    form.MainMenu->popup(form.mapToGlobal(QPoint(10, 29)));
    save(form.MainMenu, QStringLiteral("10_menu"));
    form.MainMenu->hide();

    TAboutForm about(&form);
    about.show();
    save(&about, QStringLiteral("11_about"));
    about.hide();

    struct Box {
        const char* name;
        QString text;
        int flags;
    };
    const Box boxes[] = {
        {"12_question_temp_drive", text::tr(text::kTempOnDrive), kMbQuestionYesNo},
        {"12_question_no_formats", text::tr(text::kNoFormats), kMbQuestionOk},
        {"12_question_cancel_search", text::tr(text::kCancelSearch), kMbQuestionYesNo},
        {"12_question_no_files", text::tr(text::kNoFilesChecked), kMbInformation},
        {"12_question_cancel_restore", text::tr(text::kCancelRestore), kMbQuestionYesNo},
        {"12_question_repeat_search", text::tr(text::kRepeatSearch), kMbQuestionYesNo},
        {"12_question_full_scan", text::tr(text::kOfferFullScan), kMbQuestionYesNo},
        {"12_question_folder_not_writable", text::tr(text::kFolderNotWritable), kMbInformation},
        {"12_question_folder_error", text::tr(text::kFolderCreateError) + QStringLiteral("/media/card/03052024/"), kMbInformation},
        {"12_question_stop_burn", text::tr(text::kStopBurn), kMbQuestionYesNo},
        {"12_question_cancel_upload", text::tr(text::kCancelUpload), kMbQuestionYesNo},
        {"12_question_image_no_volumes", text::tr(text::kImageNoVolumes).arg(QStringLiteral("/home/user/blank.img")), kMbInformation},
    };
    for (const Box& b : boxes) {
        QMessageBox* box = MakeMessageBox(b.text, b.flags, &form);
        box->show();
        save(box, QString::fromLatin1(b.name));
        delete box;
    }
    std::printf("render_pages: %d pictures in %s\n", written, qPrintable(outDir));
    return 0;
}
