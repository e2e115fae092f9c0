#include <cstdio>
#include <cstring>

#include "app/resources/style_sheet.h"
#include "app/resources/texts.h"
#include "app/shell/application.h"
#include "app/shell/main_form.h"
#include "app/shell/platform_dialogs.h"
#include "app/shell/private_fonts.h"
#include "norvex_version.h"

int main(int argc, char** argv) {
    // Answered before the application object exists, so it needs no display and opens no window.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quorvel %s\n", NORVEX_VERSION);
            return 0;
        }
    }
    quorvel::TApplication app(argc, argv);
    // Qt's font database needs the application object; the fonts are in before any window exists.
    quorvel::LoadPrivateFonts(true, QCoreApplication::applicationDirPath());
    QApplication::setApplicationName(quorvel::text::tr(quorvel::text::kProductName));
    QApplication::setApplicationDisplayName(quorvel::text::tr(quorvel::text::kProductName));
    QApplication::setApplicationVersion(QStringLiteral(NORVEX_VERSION));
    quorvel::ApplyStyleSheet(app);
    quorvel::InstallQtTranslations();
    quorvel::TMainForm form;
    form.show();
    return app.exec();
}
