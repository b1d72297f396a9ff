// The viewer's --feed options and the pieces they set up.
#include "ViewerFeed.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "EventFlash.h"
#include "FeedFollower.h"
#include "FeedStatusBar.h"
#include "css30_schema.h"
#include "gxev_source.h"

// The default of 60 seconds is also set in FeedArguments::poll; change both together.
const char* const kFeedHelp =
    "  --feed URL           follow a live earthquake feed (http or https: a USGS\n"
    "                       GeoJSON feed or an FDSN event query) into the database\n"
    "                       (flat files or postgresql://); without --db it is\n"
    "                       feed/events in the user's data folder\n"
    "  --feed-poll S        seconds between polls of the feed (default 60)\n"
    "\n"
    "Passwords: a postgresql:// database or a feed URL may carry one, but others on\n"
    "the machine can read a program's arguments while it starts; prefer ~/.pgpass\n"
    "(PGPASSFILE), a service file (PGSERVICE) or PGPASSWORD. A password given is\n"
    "hidden from the arguments once read and never printed; the feed follower\n"
    "gets the feed URL through its environment.\n";

namespace {

bool isHttpUrl(const QString& url)
{
    return url.startsWith("http://", Qt::CaseInsensitive) ||
           url.startsWith("https://", Qt::CaseInsensitive);
}

// The event view opens a database only when one of its tables exists; a
// feed's database has none before its first event.
bool ensureTable(const QString& prefix, std::string* error)
{
    // One table of any kind is enough, so an existing database gets no extra file.
    for (const std::string& t : css_table_names())
        if (QFileInfo::exists(prefix + "." + QString::fromStdString(t)))
            return true;
    QFile event(prefix + ".event");
    // Append keeps whatever the file holds if another process creates it between the check above
    // and this open; WriteOnly alone would empty it.
    if (!event.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = "cannot create " + event.fileName().toStdString() + ": " +
                 event.errorString().toStdString();
        return false;
    }
    return true;
}

}  // namespace

// Defined here because the header only declares FeedFollower, and unique_ptr needs the complete
// type to delete it.
ViewerFeed::~ViewerFeed() = default;

// Words that are not feed options pass through in their order for the main parser. On a failure
// *words is left as it was, though *args may already hold some of the values.
int ViewerFeed::takeArguments(QStringList* words, FeedArguments* args)
{
    QStringList rest;
    bool hasDb = false;
    for (int i = 0; i < words->size(); ++i) {
        const QString& w = words->at(i);
        if (w != "--feed" && w != "--feed-poll") {
            // Word 0 is the program's name, so it does not count as the option.
            hasDb = hasDb || (w == "--db" && i > 0);
            rest << w;
            continue;
        }
        if (i + 1 >= words->size()) {
            std::fprintf(stderr, "vexeventmap: %s needs a value\n", w.toLocal8Bit().constData());
            return 2;
        }
        const QString value = words->at(++i);
        if (w == "--feed") {
            if (!isHttpUrl(value)) {
                // The refused text is not echoed, since a feed URL may carry a password.
                std::fprintf(stderr, "vexeventmap: --feed takes an http:// or https:// URL\n");
                return 2;
            }
            args->url = value.toStdString();
        } else {
            bool ok = false;
            args->poll = value.toDouble(&ok);
            if (!ok || !(args->poll >= 1.0 && args->poll <= 86400.0)) {
                std::fprintf(stderr, "vexeventmap: --feed-poll takes seconds from 1 to 86400\n");
                return 2;
            }
        }
    }
    // A feed is followed live: the map checks the database for its rows.
    if (!args->url.empty() && !rest.contains("--live"))
        rest << "--live";
    // With only --feed URL given, the words end as "--live --db DIR/events", DIR being the feed
    // folder under the user's data folder. That folder is made here because start() refuses a
    // prefix whose directory does not exist.
    if (!args->url.empty() && !hasDb) {
        const QString dir =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/feed";
        if (!QDir().mkpath(dir)) {
            std::fprintf(stderr, "vexeventmap: cannot make the data folder %s\n",
                         dir.toLocal8Bit().constData());
            return 2;
        }
        rest << "--db" << dir + "/events";
    }
    *words = rest;
    return 0;
}

std::unique_ptr<ViewerFeed> ViewerFeed::start(const FeedArguments& args, const std::string& db,
                                              std::string* error)
{
    const QString feedUrl = QString::fromStdString(args.url);
    QString prefix = QString::fromStdString(db);
    const bool server = gxev_is_server_name(db.c_str());
    // The variable has to be set before the follower starts, as a child process gets a copy of the
    // environment at that moment. For flat files the prefix itself is passed on, and its directory
    // must exist already.
    if (server) {
        // A server URI may hold a password: the follower takes it from its
        // environment ("-o -"), never from arguments others can read.
        qputenv("GXEVFEED_OUTPUT", QByteArray::fromStdString(db));
        prefix = "-";
    } else if (!QFileInfo(QFileInfo(prefix).absolutePath()).isDir()) {
        *error = "no directory for the database " + gxev_display_name(db);
        return nullptr;
    }
    // A server database has no table files to create, so this step is for flat files alone.
    if (!server && !ensureTable(prefix, error))
        return nullptr;
    const QString program = FeedFollower::findProgram();
    if (program.isEmpty()) {
        *error = "gxevfeed (the feed follower) is not installed";
        return nullptr;
    }
    // The constructor is private, which make_unique cannot reach, hence the plain new.
    std::unique_ptr<ViewerFeed> feed(new ViewerFeed);
    feed->follower_ = std::make_unique<FeedFollower>(program, feedUrl, prefix, args.poll);
    feed->follower_->start();
    return feed;
}

void ViewerFeed::waitForFirstPoll(int milliseconds)
{
    // A poll that has already ended would not signal again for this wait, so without this test the
    // call would sit out the whole time.
    if (follower_->status().lastPoll.isValid() || follower_->status().errors > 0)
        return;
    // Whichever comes first, the timer or the signal, ends the loop. Other events of the
    // application are handled meanwhile, so slots elsewhere can run before this returns. The loop
    // is the timer's context object, so a timer still pending when the function returns is dropped
    // with it.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    QObject::connect(follower_.get(), &FeedFollower::polled, &loop, &QEventLoop::quit);
    loop.exec();
}

QWidget* ViewerFeed::makeStatusBar(QWidget* parent) const
{
    // The bar gets a plain pointer; the follower still belongs to this object.
    return new FeedStatusBar(follower_.get(), parent);
}

void ViewerFeed::flashNewEvents(VexMapEvents* map, VexViewport* viewport) const
{
    new EventFlash(map, viewport);  // a child of the viewport
}

QString ViewerFeed::statusText() const
{
    return FeedStatusBar::text(*follower_);
}
