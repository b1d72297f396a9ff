// Wakes an event map as soon as its database announces a change (a
// PostgreSQL database: LISTEN/NOTIFY), instead of at the next tick of its
// refresh timer, which stays as the fallback. It also keeps that timer going
// through an outage of a server: the map's timer stops after a failed check,
// so while it is stopped (and update_interval is positive) the timer is
// started again every update_interval seconds until a check succeeds. For
// flat files it does nothing. Opt-in: a host makes one for a map it wants
// woken, and deletes it before the map.
#pragma once

#include <QElapsedTimer>
#include <QPointer>

class GxEventView;
class QSocketNotifier;
class QTimer;
class VexMapEvents;

class VexMapEventsWake {
public:
    explicit VexMapEventsWake(VexMapEvents* map);
    ~VexMapEventsWake();
    VexMapEventsWake(const VexMapEventsWake&) = delete;
    VexMapEventsWake& operator=(const VexMapEventsWake&) = delete;

    // Number of refresh checks an announcement has run.
    long wakes() const { return wakes_; }

private:
    // Watches the socket the map's view has now: a new view (setDatabase)
    // or a new connection (after a reconnect) has another one.
    void rearm();
    void wake();
    void keepTimerGoing();

    QPointer<VexMapEvents> map_;
    QPointer<QSocketNotifier> notifier_;
    QPointer<QTimer> watch_;
    const GxEventView* view_ = nullptr;
    int socket_ = -1;
    long wakes_ = 0;
    QElapsedTimer stopped_;  // since the map's timer was found stopped
};
