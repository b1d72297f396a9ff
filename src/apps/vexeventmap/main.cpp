// vexeventmap: the event map on a CSS3.0 event database, in a window with
// an event list and details, or rendered offscreen to PNG, SVG or PDF.
// `vexeventmap --help` lists the options; docs/viewer.md is the guide.
#include <QApplication>
#include <QStatusBar>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "AnalysisPanels.h"
#include "EventAlert.h"
#include "EventFlash.h"
#include "MapPane.h"
#include "ViewerFeed.h"
#include "ViewerOptions.h"
#include "VexMapEventsWake.h"
#include "ViewerWindow.h"
#include "GxWorkerPool.h"
#include "gx_error.h"
#include "gx_path.h"
#include "gxev_source.h"

namespace {

QtMessageHandler qtHandler = nullptr;

// The offscreen platform says that it cannot pass window size hints on, which
// an image of the window does not need.
void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    if (qtHandler)
        qtHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv)
{
    const GxSharedPoolStop stopPool;  // no worker left running at exit
    applyViewerProcessSettings();
    bool render = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
            fputs(kViewerHelp, stdout);
            fputs(kFeedHelp, stdout);
            fputs(kAnalysisHelp, stdout);
            return 0;
        }
        if (strcmp(argv[i], "--render") == 0 || strcmp(argv[i], "--screenshot") == 0)
            render = true;
    }
    render = render || analysisBatchWanted(argc, argv);
    if (render) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    } else if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY") && !getenv("QT_QPA_PLATFORM")) {
        // Qt would abort without a word a user can act on.
        fputs("vexeventmap: no display to open a window on; use --render OUT.png\n", stderr);
        return 2;
    }
    ensureRuntimeDir();
    QApplication app(argc, argv);
    gx_set_complaints_quiet(false);

    ViewerArguments args;
    FeedArguments feedArgs;
    QStringList words = QApplication::arguments();
    gxev_hide_passwords(argc, argv);  // read; out of `ps` from here on
    if (const int rc = ViewerFeed::takeArguments(&words, &feedArgs))
        return rc;
    AnalysisArguments analysis;
    if (const int rc = takeAnalysisArguments(&words, &analysis))
        return rc;
    if (const int rc = parseViewerArguments(words, &args))
        return rc == 1 ? 0 : rc;
    // A window never waits on the database; a drawing reads it first.
    args.background = !render;
    // A window opens at once and reads its first events in the background
    // too; a feed writes the database first.
    args.load_in_background = !render && feedArgs.url.empty();
    std::unique_ptr<ViewerFeed> feed;  // outlives the window, which shows its status
    if (!feedArgs.url.empty()) {
        std::string error;
        feed = ViewerFeed::start(feedArgs, args.db, &error);
        if (!feed) {
            fprintf(stderr, "vexeventmap: %s\n", error.c_str());
            return 1;
        }
        if (render)
            feed->waitForFirstPoll(60000);
    }

    std::unique_ptr<MapPane> pane;
    try {
        pane = std::make_unique<MapPane>(args);
    } catch (const std::exception& e) {
        fprintf(stderr, "vexeventmap: %s\n%s", e.what(), gx_error_text().c_str());
        return 1;
    }
    // The window's status line shows these; an image has none.
    if (render)
        QObject::connect(pane.get(), &MapPane::statusMessage, [](const QString& text) {
            fprintf(stderr, "vexeventmap: %s\n", text.toLocal8Bit().constData());
        });
    std::string error;
    if (const int rc = pane->open(&error)) {
        fprintf(stderr, "vexeventmap: %s\n", error.c_str());
        return rc;
    }
    if (analysis.batch())  // standard output carries the result alone
        return runAnalysisBatch(analysis, *pane, args.width, args.height);
    const auto sayLoaded = [&args](const MapPane* p) {
        printf("vexeventmap: %d events from %s\n", p->eventCount(),
               gxev_display_name(args.db).c_str());  // a URI without its password
        fflush(stdout);
    };
    if (pane->loading()) {
        const MapPane* p = pane.get();
        QObject::connect(p, &MapPane::firstLoadDone, [p, sayLoaded] { sayLoaded(p); });
        QObject::connect(p, &MapPane::firstLoadFailed, [](const QString& error) {
            fprintf(stderr, "vexeventmap: %s\n", error.toLocal8Bit().constData());
            QCoreApplication::exit(1);
        });
    } else {
        sayLoaded(pane.get());
    }
    if (feed) {
        feed->flashNewEvents(pane->map(), pane->viewport());
        printf("vexeventmap: %s\n", feed->statusText().toLocal8Bit().constData());
    }

    if (!render) {
        // A PostgreSQL database's announcements refresh the map at once.
        VexMapEventsWake wake(pane->map());
        // New events flash when the map refreshes live, fed or not.
        if (!feed && args.live)
            new EventFlash(pane->map(), pane->viewport());
        ViewerWindow window(pane.release(), args);
        if (feed)
            window.statusBar()->addPermanentWidget(feed->makeStatusBar());
        if (analysis.docks)
            new AnalysisPanels(&window, window.pane(), analysis);
        if (std::isfinite(args.alert_mag))
            new EventAlert(window.pane(), &window, args.alert_mag, args.alert_bell);
        window.resize(args.width, args.height);
        window.show();
        return app.exec();
    }

    if (!args.screenshot.empty()) {
        qtHandler = qInstallMessageHandler(quietOffscreen);
        ViewerWindow window(pane.release(), args);
        if (feed)
            window.statusBar()->addPermanentWidget(feed->makeStatusBar());
        if (analysis.docks)
            new AnalysisPanels(&window, window.pane(), analysis);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(args.width, args.height);
        window.show();
        gx_take_complaints();
        QImage image;
        for (int pass = 0; pass < 3; ++pass) {
            QApplication::processEvents();
            image = window.grab().toImage();
        }
        if (!image.save(QString::fromLocal8Bit(args.screenshot.c_str()), "PNG")) {
            const std::string why = gx_write_obstacle(args.screenshot);
            fprintf(stderr, "vexeventmap: cannot write %s%s%s\n", args.screenshot.c_str(),
                    why.empty() ? "" : ": ", why.c_str());
            return 1;
        }
        printf("vexeventmap: wrote %s (%dx%d)\n", args.screenshot.c_str(), image.width(), image.height());
        return gx_take_complaints().empty() ? 0 : 1;
    }

    pane->setAttribute(Qt::WA_DontShowOnScreen);
    pane->resize(args.width, args.height);
    pane->show();
    gx_take_complaints();
    QString message;
    const QString out = QString::fromLocal8Bit(args.render.c_str());
    if (pane->exportTo(out, &message) != 0) {
        fprintf(stderr, "vexeventmap: %s\n", message.toLocal8Bit().constData());
        return 1;
    }
    const QSize pixels = exportFormat(args.render) == "png" ? pane->exportPixels() : pane->size();
    printf("vexeventmap: wrote %s (%dx%d)\n", args.render.c_str(), pixels.width(), pixels.height());
    // A map file that was refused while drawing was reported then; the
    // picture lacks it.
    return gx_take_complaints().empty() ? 0 : 1;
}
