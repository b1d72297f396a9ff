// The viewer's live feed (--feed URL): where its database lives, the
// follower child process, and the status bar and event flashes it adds to
// the window.
#pragma once

#include <QString>
#include <memory>
#include <string>

class FeedFollower;
class QBoxLayout;
class VexMapEvents;
class VexViewport;

class ViewerFeed {
public:
    ~ViewerFeed();

    // Checks the URL (http or https only), picks the database (`db`, or
    // feed/events in the user's data directory when empty), makes sure it can
    // be opened before the first poll, and starts the follower. Returns null
    // with a message in *error.
    static std::unique_ptr<ViewerFeed> start(const std::string& url, std::string* db,
                                             double pollSeconds, std::string* error);

    // Waits until the follower's first poll has ended (good or not), or the time is up.
    void waitForFirstPoll(int milliseconds);
    // The status bar under the map and the flashes of new events on it.
    void addTo(QBoxLayout* layout, VexMapEvents* map, VexViewport* viewport);
    QString statusText() const;

private:
    ViewerFeed() = default;
    std::unique_ptr<FeedFollower> follower_;
};
