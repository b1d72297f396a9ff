// The feed's status line in the viewer.
#include "FeedStatusBar.h"

#include <QDateTime>
#include <QUrl>

#include "FeedFollower.h"

// Shows the follower's status record as one line of text. The follower's signal redraws it when
// the record changes, and a 5 s timer redraws it in between so that the age of the last poll keeps
// growing. Both end in refresh(), which builds the line anew through a plain pointer, so the
// follower must outlive the label's updates.
FeedStatusBar::FeedStatusBar(const FeedFollower* follower, QWidget* parent)
    : QLabel(parent), follower_(follower)
{
    setTextFormat(Qt::PlainText);
    setContentsMargins(6, 2, 6, 2);
    // The line may be longer than the window is wide: it is cut, never widens it.
    setMinimumWidth(40);
    connect(follower, &FeedFollower::statusChanged, this, &FeedStatusBar::refresh);
    connect(&tick_, &QTimer::timeout, this, &FeedStatusBar::refresh);
    tick_.start(5000);
    refresh();
}

QString FeedStatusBar::text(const FeedFollower& follower)
{
    const FeedStatus& s = follower.status();
    const QString host = QUrl(follower.url()).host();
    QString poll = "no poll yet";
    if (s.lastPoll.isValid()) {
        // A clock set back after the poll would give a negative age, so it stops at 0.
        const qint64 ago = std::max<qint64>(0, s.lastPoll.secsTo(QDateTime::currentDateTimeUtc()));
        poll = "last poll " + s.lastPoll.toString("HH:mm:ss") + " UTC (" + QString::number(ago) +
               " s ago)";
    }
    QString line = "Feed " + host + ": " + poll + ", " + QString::number(s.lastHour) +
                   " events in the last hour, " + QString::number(s.newEvents) + " new, " +
                   QString::number(s.errors) + (s.errors == 1 ? " error" : " errors");
    // An error takes precedence over the note that the follower is not running.
    if (!s.lastError.isEmpty())
        line += " (last: " + s.lastError + ")";
    else if (!s.running)
        line += " (follower not running)";
    return line;
}

void FeedStatusBar::refresh()
{
    const FeedStatus& s = follower_->status();
    setText(text(*follower_));
    setStyleSheet(!s.lastError.isEmpty() || !s.running ? "color: #b00000;" : "");
}
