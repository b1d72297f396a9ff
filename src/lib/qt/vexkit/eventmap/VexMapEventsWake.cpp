#include "VexMapEventsWake.h"

#include <QSocketNotifier>
#include <QTimer>

#include "GxEventView.h"
#include "VexMapEvents.h"
#include "gxev_source.h"

VexMapEventsWake::VexMapEventsWake(VexMapEvents* map) : map_(map)
{
    // Cheap: compares the view and its socket with those watched.
    watch_ = new QTimer(map);
    QObject::connect(watch_, &QTimer::timeout, [this] {
        keepTimerGoing();
        rearm();
    });
    watch_->start(1000);
    rearm();
}

VexMapEventsWake::~VexMapEventsWake()
{
    delete notifier_;
    delete watch_;
}

void VexMapEventsWake::rearm()
{
    if (!map_)
        return;
    const GxEventView* view = map_->mapevents.evv;
    const int socket = view ? view->notifySocket() : -1;
    if (view == view_ && socket == socket_) {
        if (notifier_)
            notifier_->setEnabled(true);
        return;
    }
    if (notifier_) {
        notifier_->setEnabled(false);
        QObject::disconnect(notifier_, nullptr, nullptr, nullptr);
        notifier_->deleteLater();  // we may be inside its signal
    }
    notifier_ = nullptr;
    view_ = view;
    socket_ = socket;
    if (socket < 0)
        return;
    notifier_ = new QSocketNotifier(socket, QSocketNotifier::Read, map_);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] { wake(); });
}

void VexMapEventsWake::wake()
{
    if (!map_ || !notifier_)
        return;
    notifier_->setEnabled(false);
    ++wakes_;
    // One refresh check now, as the timer would run it; it takes the
    // announcements off the connection.
    MapeventsTimer once(map_.data(), 0.0);
    once();
    rearm();
    // Announcements that came in during the check wait in the connection's
    // buffer, where the socket no longer shows them.
    GxEventView* view = map_ ? map_->mapevents.evv : nullptr;
    if (view && notifier_ && view->waitForChange(0.0) == 1)
        QTimer::singleShot(0, notifier_.data(), [this] { wake(); });
}

void VexMapEventsWake::keepTimerGoing()
{
    if (!map_ || !map_->mapevents.evv || map_->mapevents.timer ||
        map_->mapevents.update_interval <= 0.0 ||
        !gxev_is_server_name(map_->mapevents.dbname)) {
        stopped_.invalidate();
        return;
    }
    if (!stopped_.isValid()) {
        stopped_.start();
        return;
    }
    if (stopped_.elapsed() < static_cast<qint64>(map_->mapevents.update_interval * 1000.0))
        return;
    stopped_.invalidate();
    // Setting the interval again starts a new timer with a check now.
    const QByteArray interval = QByteArray::number(map_->mapevents.update_interval, 'g', 17);
    map_->configure("update_interval", interval.constData(), nullptr);
}
