// The feed follower child process and its status lines.
#include "FeedFollower.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

// Launches the feed program as a child process, keeps it going and turns what it prints into a
// status record. start() launches it, readLines() cuts its standard error into lines for
// parseLine(), and onFinished() arms a single-shot timer that calls start() again. stopping_ tells
// an end that stop() asked for from one that needs a restart, so it has to be set before the child
// is told to end. The child also compares its parent with the viewer's process id, so that it does
// not outlive a viewer that is already gone.
FollowerProcess::FollowerProcess()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // The viewer's pid is captured by value, taken before any fork, so the child has something to
    // compare its parent with.
    setChildProcessModifier([viewer = viewer_] { inChild(viewer); });
#endif
}

void FollowerProcess::inChild(pid_t viewer)
{
    // In the child, between fork and exec: a TERM when the viewer is gone,
    // and no follower at all when it went already.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers a parent that dies after prctl(). If the viewer died between fork
    // and prctl(), the child already has another parent and getppid() shows it. _exit() leaves
    // without running exit handlers or flushing buffers copied from the viewer.
    if (::getppid() != viewer)
        ::_exit(1);
}

FeedFollower::FeedFollower(QString program, QString url, QString database, double pollSeconds,
                           QObject* parent)
    : QObject(parent),
      program_(std::move(program)),
      url_(std::move(url)),
      database_(std::move(database)),
      poll_(pollSeconds)
{
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // Status lines come over standard error; unread standard output would pile up in QProcess's
    // buffer.
    process_.setStandardOutputFile(QProcess::nullDevice());
    connect(&process_, &QProcess::readyReadStandardError, this, &FeedFollower::readLines);
    connect(&process_, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &FeedFollower::onFinished);
    restart_.setSingleShot(true);
    connect(&restart_, &QTimer::timeout, this, &FeedFollower::start);
}

FeedFollower::~FeedFollower()
{
    // Stopping while the members still exist lets onFinished() run with stopping_ set, so no
    // restart is armed.
    stop();
}

QString FeedFollower::findProgram()
{
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
         {dir + "/gxevfeed", dir + "/../../tools/gxevfeed/gxevfeed"}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return QStandardPaths::findExecutable("gxevfeed");
}

bool FeedFollower::parseLine(const QString& line, FeedStatus* status)
{
    // "gxevfeed: YYYY-MM-DD HH:MM:SS poll: ..." or "... error: ..."
    static const QRegularExpression head(
        "^gxevfeed: (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) (poll|error): (.*)$");
    static const QRegularExpression added("(\\d+) new");
    static const QRegularExpression hour("(\\d+) in the last hour");
    const QRegularExpressionMatch m = head.match(line);
    if (!m.hasMatch())
        return false;
    const QString text = m.captured(3);
    if (m.captured(2) == "error") {
        ++status->errors;
        status->lastError = text;
        return true;
    }
    QDateTime when = QDateTime::fromString(m.captured(1), "yyyy-MM-dd HH:mm:ss");
    // This relabels the clock time as UTC without shifting it; fromString() had taken it for local
    // time.
    when.setTimeSpec(Qt::UTC);
    status->lastPoll = when;
    status->lastError.clear();
    const QRegularExpressionMatch a = added.match(text);
    // New events add up over polls while the last-hour count is replaced: "3 new, 12 in the last
    // hour" adds 3 to newEvents and sets lastHour to 12.
    if (a.hasMatch())
        status->newEvents += a.captured(1).toLong();
    const QRegularExpressionMatch h = hour.match(text);
    if (h.hasMatch())
        status->lastHour = h.captured(1).toLong();
    return true;
}

void FeedFollower::start()
{
    if (process_.state() != QProcess::NotRunning)
        return;
    stopping_ = false;
    // No shell, and the URL (which may carry credentials) in the follower's
    // environment, not in arguments that `ps` shows everyone.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GXEVFEED_URL", url_);
    process_.setProcessEnvironment(env);
    process_.start(program_, {"-", "-o", database_, "--poll", QString::number(poll_)});
    status_.running = process_.waitForStarted(5000);
    if (!status_.running) {
        // A program that never started gives no finished signal, so the retry is armed here
        // instead of in onFinished(). The delay is not doubled on this path.
        ++status_.errors;
        status_.lastError = "cannot run " + program_ + ": " + process_.errorString();
        restart_.start(restartDelay_ * 1000);
        emit polled();
    }
    emit statusChanged();
}

void FeedFollower::stop()
{
    // Set first, because waitForFinished() below can run onFinished() before it returns.
    stopping_ = true;
    restart_.stop();
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(2000);
    }
}

void FeedFollower::readLines()
{
    pending_ += process_.readAllStandardError();
    bool changed = false, poll = false;
    // Whatever follows the last newline stays in pending_ until a later read completes the line.
    for (int nl = pending_.indexOf('\n'); nl >= 0; nl = pending_.indexOf('\n')) {
        const QString line = QString::fromUtf8(pending_.left(nl));
        // The follower's lines go on to the viewer's log.
        std::fprintf(stderr, "%s\n", pending_.left(nl).constData());
        pending_.remove(0, nl + 1);
        if (parseLine(line, &status_)) {
            changed = true;
            poll = poll || !line.contains("; retry ");  // a retry is the same poll going on
            // A good poll clears lastError, and that alone brings the restart delay back to 2
            // seconds; an error line leaves it grown.
            if (status_.lastError.isEmpty())
                restartDelay_ = 2;
        }
    }
    if (pending_.size() > 65536)
        pending_.clear();  // not a status line: drop it
    if (changed)
        emit statusChanged();
    if (poll)
        emit polled();
}

void FeedFollower::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // Takes the child's last lines first, so the exit message set below is not overwritten by
    // them.
    readLines();
    status_.running = false;
    if (!stopping_) {
        // A follower that ended by itself is started again, less often each time.
        ++status_.errors;
        status_.lastError = exitStatus == QProcess::CrashExit
                                ? QString("the follower crashed")
                                : QString("the follower exited with status %1").arg(exitCode);
        // Without a good poll between, the waits run 2, 4, 8 and so on up to 256, then stay at 300
        // seconds.
        restart_.start(restartDelay_ * 1000);
        restartDelay_ = std::min(restartDelay_ * 2, 300);
        emit polled();
    }
    emit statusChanged();
}
