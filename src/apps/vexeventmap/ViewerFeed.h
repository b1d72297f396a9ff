// The viewer's live feed (--feed URL): where its database lives, the
// follower child process, and the status bar and event flashes it adds to
// the window.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <string>

class FeedFollower;
class QWidget;
class VexMapEvents;
class VexViewport;

// The options --feed URL and --feed-poll S.
struct FeedArguments {
    std::string url;  // empty: no feed
    double poll = 60.0;
};

// Their lines of the viewer's help.
extern const char* const kFeedHelp;

class ViewerFeed {
public:
    ~ViewerFeed();

    // Takes --feed URL and --feed-poll S out of the command line; with a feed
    // adds "--live" and, without --db, "--db" and the default database. 0, or 2 after a
    // message on standard error.
    static int takeArguments(QStringList* words, FeedArguments* args);

    // Makes sure the database `db` can be opened before the first poll and
    // starts the follower on it. Returns null with a message in *error.
    static std::unique_ptr<ViewerFeed> start(const FeedArguments& args, const std::string& db,
                                             std::string* error);

    // Waits until the follower's first poll has ended (good or not), or the time is up.
    void waitForFirstPoll(int milliseconds);
    // The feed's status line, for a status bar (the caller owns it).
    QWidget* makeStatusBar(QWidget* parent = nullptr) const;
    // New events of `map` flash once on `viewport`.
    void flashNewEvents(VexMapEvents* map, VexViewport* viewport) const;
    QString statusText() const;

private:
    ViewerFeed() = default;
    std::unique_ptr<FeedFollower> follower_;
};
