#include "ViewerFeed.h"

#include <QBoxLayout>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include "EventFlash.h"
#include "FeedFollower.h"
#include "FeedStatusBar.h"
#include "css30_schema.h"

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
    for (const std::string& t : css_table_names())
        if (QFileInfo::exists(prefix + "." + QString::fromStdString(t)))
            return true;
    QFile event(prefix + ".event");
    if (!event.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = "cannot create " + event.fileName().toStdString() + ": " +
                 event.errorString().toStdString();
        return false;
    }
    return true;
}

}  // namespace

ViewerFeed::~ViewerFeed() = default;

std::unique_ptr<ViewerFeed> ViewerFeed::start(const std::string& url, std::string* db,
                                              double pollSeconds, std::string* error)
{
    const QString feedUrl = QString::fromStdString(url);
    if (!isHttpUrl(feedUrl)) {
        *error = "--feed takes an http:// or https:// URL";
        return nullptr;
    }
    if (db->empty()) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                            "/feed";
        if (!QDir().mkpath(dir)) {
            *error = "cannot make the data directory " + dir.toStdString();
            return nullptr;
        }
        *db = (dir + "/events").toStdString();
    }
    const QString prefix = QString::fromStdString(*db);
    if (!QFileInfo(QFileInfo(prefix).absolutePath()).isDir()) {
        *error = "no directory for the database " + *db;
        return nullptr;
    }
    if (!ensureTable(prefix, error))
        return nullptr;
    const QString program = FeedFollower::findProgram();
    if (program.isEmpty()) {
        *error = "gxevfeed (the feed follower) is not installed";
        return nullptr;
    }
    std::unique_ptr<ViewerFeed> feed(new ViewerFeed);
    feed->follower_ = std::make_unique<FeedFollower>(program, feedUrl, prefix, pollSeconds);
    feed->follower_->start();
    return feed;
}

void ViewerFeed::waitForFirstPoll(int milliseconds)
{
    if (follower_->status().lastPoll.isValid() || follower_->status().errors > 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    QObject::connect(follower_.get(), &FeedFollower::polled, &loop, &QEventLoop::quit);
    loop.exec();
}

void ViewerFeed::addTo(QBoxLayout* layout, VexMapEvents* map, VexViewport* viewport)
{
    layout->addWidget(new FeedStatusBar(follower_.get()));
    new EventFlash(map, viewport);
}

QString ViewerFeed::statusText() const
{
    return FeedStatusBar::text(*follower_);
}
