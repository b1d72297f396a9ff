// A one-line status of the viewer's feed follower: last poll, followed events
// of the last hour, new events and errors since the viewer started.
#pragma once

#include <QLabel>
#include <QTimer>

class FeedFollower;

class FeedStatusBar : public QLabel {
    Q_OBJECT
public:
    FeedStatusBar(const FeedFollower* follower, QWidget* parent = nullptr);

    // The status as one line of text, as shown.
    static QString text(const FeedFollower& follower);

private:
    void refresh();

    const FeedFollower* follower_;
    QTimer tick_;  // "last poll N s ago" moves on without polls
};
