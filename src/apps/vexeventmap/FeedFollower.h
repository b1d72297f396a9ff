// The viewer's feed follower: runs gxevfeed as a child process on the
// viewer's database and turns its status lines into a small status record.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <unistd.h>

struct FeedStatus {
    QDateTime lastPoll;     // last good poll (UTC), invalid before the first
    long lastHour = 0;      // followed events of the last hour, as last reported
    long newEvents = 0;     // new events since the viewer started
    long errors = 0;        // failed attempts since the viewer started
    QString lastError;      // the last error line, cleared by a good poll
    bool running = false;   // the child process is running
};

// The follower's process: it ends with the viewer, however the viewer ends
// (a killed viewer must not leave a follower holding its database).
class FollowerProcess : public QProcess {
public:
    FollowerProcess();

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    void setupChildProcess() override { inChild(viewer_); }
#endif

private:
    static void inChild(pid_t viewer);
    const pid_t viewer_ = ::getpid();
};

class FeedFollower : public QObject {
    Q_OBJECT
public:
    // `program` is the gxevfeed to run (see findProgram).
    FeedFollower(QString program, QString url, QString database, double pollSeconds,
                 QObject* parent = nullptr);
    ~FeedFollower() override;

    // gxevfeed beside the viewer, in the build tree's tools folder, or on PATH;
    // empty when there is none.
    static QString findProgram();
    // Takes one status line of gxevfeed into `status`; false for other lines.
    static bool parseLine(const QString& line, FeedStatus* status);

    void start();
    // Asks the follower to stop (it ends between writes) and waits a little.
    void stop();
    const FeedStatus& status() const { return status_; }
    const QString& url() const { return url_; }

signals:
    void statusChanged();
    // A poll finished, good or not (the first one tells a renderer to go on).
    void polled();

private:
    void readLines();
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);

    QString program_, url_, database_;
    double poll_;
    FollowerProcess process_;
    QTimer restart_;
    int restartDelay_ = 2;
    bool stopping_ = false;
    QByteArray pending_;
    FeedStatus status_;
};
