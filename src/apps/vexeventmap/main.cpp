// vexeventmap: the event map on a CSS3.0 event database, in a window or
// rendered offscreen to a PNG.
//
//   vexeventmap --db PREFIX [--vector] [--select largest|newest|none]
//               [--render OUT.png [--size WxH]] [--option NAME=VALUE ...]
//               [--feed URL [--feed-poll S]]
//
// PREFIX names the database (DIR/NAME, tables DIR/NAME.event, ...). --vector
// makes the vector-only map (coastlines instead of imagery). Each --option
// sets an option of the event map (its map options included) or, failing
// that, of its viewport ("wtran=edp", "auto_center=yes", "update_interval=0",
// "events_coding=sy=bb,sz=15"); they are applied in order, before the
// database is opened. --select chooses the event shown at start with its
// stations and paths: the largest (default, all events at full strength),
// the newest (as after every database change, the others faint) or none.
// Without a display, --render draws the view offscreen, writes the PNG and
// exits. --feed follows a live earthquake feed (gxevfeed as a child process)
// into the database, by default feed/events in the user's data directory;
// with --render the first poll is waited for.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GxEventView.h"
#include "ViewerFeed.h"
#include "GxMapData.h"
#include "PtrList.h"
#include "gx_error.h"
#include "vexkit.h"

namespace {

const char* const kUsage =
    "usage: vexeventmap --db PREFIX [--vector] [--select largest|newest|none]\n"
    "                   [--render OUT.png [--size WxH]] [--option NAME=VALUE ...]\n"
    "                   [--feed URL [--feed-poll S]]\n";

// The built-in image layer names a file of a full installation; a build
// without it uses the world image bundled with the sources.
const char* const kInstalledImage = "/opt/quarry/data/maps/gxm/bluemarble.world.200407.v01.grid.gxm";
const char* const kBundledImage = "bluemarble.grid.gxm";

struct Arguments {
    std::string db;
    bool vector_only = false;
    std::string select = "largest";
    std::string render;
    int width = 1600;
    int height = 1000;
    std::vector<std::pair<std::string, std::string>> options;
    std::string feed;
    double feedPoll = 60.0;
};

void printPending()
{
    std::string pending = gx_error_text();
    if (!pending.empty()) {
        if (pending.back() != '\n')
            pending += '\n';
        fputs(pending.c_str(), stderr);
    }
    gx_clear_register(0);
}

bool parseSize(const char* text, int* width, int* height)
{
    int w = 0, h = 0;
    char tail = 0;
    if (sscanf(text, "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 16384 || h > 16384)
        return false;
    *width = w;
    *height = h;
    return true;
}

// 0 when the arguments are good, 2 (after a message) when not.
int parseArguments(const QStringList& list, Arguments* args)
{
    std::vector<std::string> words;
    for (const QString& s : list)
        words.push_back(s.toLocal8Bit().toStdString());
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool hasValue = i + 1 < words.size();
        if (word == "--vector") {
            args->vector_only = true;
        } else if ((word == "--db" || word == "--render" || word == "--size" || word == "--option" ||
                    word == "--select" || word == "--feed" || word == "--feed-poll") &&
                   !hasValue) {
            fprintf(stderr, "vexeventmap: %s needs a value\n%s", word.c_str(), kUsage);
            return 2;
        } else if (word == "--db") {
            args->db = words[++i];
        } else if (word == "--feed") {
            args->feed = words[++i];
        } else if (word == "--feed-poll") {
            char* end = nullptr;
            args->feedPoll = strtod(words[++i].c_str(), &end);
            if (*end || !(args->feedPoll >= 1.0 && args->feedPoll <= 86400.0)) {
                fprintf(stderr, "vexeventmap: --feed-poll takes seconds from 1 to 86400\n");
                return 2;
            }
        } else if (word == "--select") {
            args->select = words[++i];
            if (args->select != "largest" && args->select != "newest" && args->select != "none") {
                fprintf(stderr, "vexeventmap: --select takes largest, newest or none\n");
                return 2;
            }
        } else if (word == "--render") {
            args->render = words[++i];
        } else if (word == "--size") {
            if (!parseSize(words[++i].c_str(), &args->width, &args->height)) {
                fprintf(stderr, "vexeventmap: bad size '%s' (WxH, 16 to 16384 pixels)\n",
                        words[i].c_str());
                return 2;
            }
        } else if (word == "--option") {
            const std::string& option = words[++i];
            const size_t eq = option.find('=');
            if (eq == std::string::npos || eq == 0) {
                fprintf(stderr, "vexeventmap: option '%s' is not NAME=VALUE\n", option.c_str());
                return 2;
            }
            args->options.emplace_back(option.substr(0, eq), option.substr(eq + 1));
        } else if (word == "-h" || word == "--help") {
            fputs(kUsage, stdout);
            exit(0);
        } else {
            fprintf(stderr, "vexeventmap: unknown argument '%s'\n%s", word.c_str(), kUsage);
            return 2;
        }
    }
    if (args->db.empty() && args->feed.empty()) {
        fprintf(stderr, "vexeventmap: --db PREFIX is required\n%s", kUsage);
        return 2;
    }
    return 0;
}

bool isFile(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void useBundledImage(VexMapEvents* map)
{
    if (isFile(kInstalledImage) || GxMapData::resolvePath(kBundledImage).empty())
        return;
    std::string text = VEXMAPEVENTS_MAPLAYER_DEFINITIONS;
    const size_t at = text.find(kInstalledImage);
    if (at == std::string::npos)
        return;
    text.replace(at, strlen(kInstalledImage), kBundledImage);
    map->configure("maplayer_definitions", text.c_str(), nullptr);
    map->configure("maplayers_template", "bluemarble", nullptr);
    gx_clear_register(0);
}

// Applies NAME=VALUE to the event map, or to its viewport when the map has
// no such option. 0, or 2 after a message.
int applyOptions(const Arguments& args, VexMapEvents* map, VexViewport* vp)
{
    for (const auto& option : args.options) {
        const char* name = option.first.c_str();
        const char* value = option.second.c_str();
        GxConfigure* target = map->hasOption(name) ? static_cast<GxConfigure*>(map)
                              : vp->hasOption(name) ? static_cast<GxConfigure*>(vp)
                                                    : nullptr;
        if (!target) {
            fprintf(stderr, "vexeventmap: unknown option '%s'\n", name);
            return 2;
        }
        if (target->configure(name, value, nullptr) != 0) {
            fprintf(stderr, "vexeventmap: option %s=%s failed\n", name, value);
            printPending();
            return 2;
        }
    }
    return 0;
}

// Index of the event with the largest preferred magnitude, or -1.
int largestEvent(const PtrList* events)
{
    int best = -1;
    double magnitude = 0.0;
    for (int i = 0; events && i < events->size(); ++i) {
        const auto* ev = static_cast<const GXEVEvent*>(events->get(i));
        if (ev->pref_magnitude && (best < 0 || ev->pref_magnitude->magnitude > magnitude)) {
            best = i;
            magnitude = ev->pref_magnitude->magnitude;
        }
    }
    return best;
}

// The widget selects the newest event after loading and fades the others.
void selectEvent(const std::string& select, VexMapEvents* map)
{
    if (select == "newest")
        return;
    map->hideEvent();
    map->setEventsBackground(VEXMAPEVENTS_BACKGROUND_NORMAL);
    const int largest = largestEvent(map->mapevents.events);
    if (select == "largest" && largest >= 0)
        map->showEvent(largest, VEXMAPEVENTS_BACKGROUND_NORMAL, 1);
}

// Paints the window twice: the first pass settles the sizes and the
// navigator, the second shows every layer filled.
QImage renderWindow(QWidget* window)
{
    QImage image;
    for (int pass = 0; pass < 2; ++pass) {
        QApplication::processEvents();
        image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    bool render = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (strcmp(argv[i], "--render") == 0)
            render = true;
    }
    if (render) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    } else if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY") && !getenv("QT_QPA_PLATFORM")) {
        // Qt would abort without a word a user can act on.
        fputs("vexeventmap: no display to open a window on; use --render OUT.png\n", stderr);
        fputs(kUsage, stderr);
        return 2;
    }
    QApplication app(argc, argv);
    gx_set_complaints_quiet(false);

    Arguments args;
    if (const int rc = parseArguments(QApplication::arguments(), &args))
        return rc;

    std::unique_ptr<ViewerFeed> feed;  // outlives the window, which shows its status
    if (!args.feed.empty()) {
        std::string error;
        feed = ViewerFeed::start(args.feed, &args.db, args.feedPoll, &error);
        if (!feed) {
            fprintf(stderr, "vexeventmap: %s\n", error.c_str());
            return 2;
        }
    }

    QWidget window;
    window.setWindowTitle(QString::fromLocal8Bit(("vexeventmap: " + args.db).c_str()));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    VexViewport* vp = nullptr;
    VexMapEvents* map = nullptr;
    try {
        vp = new VexViewport(&window);
        layout->addWidget(vp);
        // A whole-world Mercator map, centred on the equator.
        vp->configure("wtran", "merc", "xleft", "-180", "xright", "180", "ybottom", "-80", "ytop",
                      "80", "center_yscale", "yes", "fill_frame", "#202830", nullptr);
        map = new VexMapEvents(vp, args.vector_only ? 1 : 0);
    } catch (const char* message) {
        fprintf(stderr, "vexeventmap: %s\n", message);
        printPending();
        return 1;
    }
    if (!args.vector_only)
        useBundledImage(map);
    gx_clear_register(0);

    if (const int rc = applyOptions(args, map, vp))
        return rc;
    if (feed) {
        feed->addTo(layout, map, vp);
        if (!args.render.empty())
            feed->waitForFirstPoll(60000);
    }
    if (map->setDatabase(args.db.c_str()) != 0) {
        fprintf(stderr, "vexeventmap: cannot open the event database '%s'\n", args.db.c_str());
        printPending();
        return 1;
    }
    const int nevents = map->mapevents.events ? map->mapevents.events->size() : 0;
    printf("vexeventmap: %d events from %s\n", nevents, args.db.c_str());
    selectEvent(args.select, map);
    if (feed)
        printf("vexeventmap: %s\n", feed->statusText().toLocal8Bit().constData());

    window.resize(args.width, args.height);
    if (args.render.empty()) {
        window.show();
        return app.exec();
    }

    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    const QImage image = renderWindow(&window);
    if (image.width() != args.width || image.height() != args.height ||
        !image.save(QString::fromLocal8Bit(args.render.c_str()), "PNG")) {
        fprintf(stderr, "vexeventmap: cannot write %s\n", args.render.c_str());
        return 1;
    }
    printf("vexeventmap: wrote %s (%dx%d)\n", args.render.c_str(), args.width, args.height);
    return 0;
}
