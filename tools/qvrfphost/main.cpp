// qvrfphost PAGE.html: shows a web page with the web preview control in a
// Qt WebEngine window. The control (libqvrfp.so) is loaded from this
// program's own folder.
#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>

#include "platform/lib/library.h"
#include "platform/ui/qt_translations.h"
#include "tools/qvrfphost/page_host.h"

int main(int argc, char** argv)
{
    // A software renderer: the container runs where there is no GPU. The
    // browser's sandbox cannot run for the superuser.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", geteuid() == 0 ? "--disable-gpu --no-sandbox" : "--disable-gpu", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    qvr::loadQtTranslations();
    if (argc != 2) {
        std::fprintf(stderr, "usage: qvrfphost PAGE.html\n");
        return 2;
    }
    const QString arg = QString::fromLocal8Bit(argv[1]);
    const QUrl page = arg.contains(QStringLiteral("://")) ? QUrl(arg) : QUrl::fromLocalFile(QFileInfo(arg).absoluteFilePath());
    QvrfpPageHost host(qvr::lib::ProgramFolder() + "libqvrfp.so");
    if (host.Factory() == nullptr)
        return 1;
    host.View()->resize(1000, 740);
    host.View()->show();
    host.Open(page);
    return app.exec();
}
