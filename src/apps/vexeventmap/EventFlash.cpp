// The flash of new events over the event map.
#include "EventFlash.h"

#include <QEvent>
#include <QPainter>

#include "GxEventView.h"
#include "PtrList.h"
#include "vexkit.h"

namespace {

// Draws a growing, fading ring on a transparent overlay for each newly found event. The watch_
// timer runs look(), which compares event ids with seen_, queues flashes and starts frame_. Each
// tick of frame_ drops expired flashes and repaints, and the timer stops once none are left.
constexpr int kFlashMs = 1600;   // one flash
constexpr int kWatchMs = 500;    // how often the event list is looked at
constexpr int kFrameMs = 40;

}  // namespace

EventFlash::EventFlash(VexMapEvents* map, VexViewport* viewport)
    : QWidget(viewport), map_(map), viewport_(viewport)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(viewport->rect());
    viewport->installEventFilter(this);
    connect(&watch_, &QTimer::timeout, this, &EventFlash::look);
    watch_.start(kWatchMs);
    connect(&frame_, &QTimer::timeout, this, [this] {
        flashes_.erase(std::remove_if(flashes_.begin(), flashes_.end(),
                                      [](const Flash& f) { return f.age.elapsed() > kFlashMs; }),
                       flashes_.end());
        if (flashes_.isEmpty())
            frame_.stop();
        // Also needed after the last flash is dropped, to clear its ring from the overlay.
        update();
    });
}

int EventFlash::look()
{
    const PtrList* events = map_->mapevents.events;
    int found = 0;
    for (int i = 0; events && i < events->size(); ++i) {
        const auto* e = static_cast<const GXEVEvent*>(events->get(i));
        // An event without a preferred origin is not marked as seen, so it can still flash once it
        // has one.
        if (seen_.contains(e->evid) || !e->pref_origin)
            continue;
        // Recorded before the started_ test, so that events of the starting picture do not flash
        // at a later look.
        seen_.insert(e->evid);
        if (!started_)
            continue;
        Flash f{e->pref_origin->lon, e->pref_origin->lat, {}};
        f.age.start();
        flashes_.push_back(f);
        ++found;
    }
    // The first events seen are the starting picture, also when a fresh
    // database gets its backlog from the feed's first poll.
    started_ = started_ || (events && events->size() > 0);
    if (found) {
        raise();
        frame_.start(kFrameMs);
    }
    return found;
}

bool EventFlash::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport_ && event->type() == QEvent::Resize)
        setGeometry(viewport_->rect());
    return false;
}

void EventFlash::paintEvent(QPaintEvent*)
{
    if (flashes_.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (const Flash& f : flashes_) {
        double x = 0, y = 0;
        if (viewport_->pcoords(f.lon, f.lat, &x, &y, 0) != 0)
            continue;
        // Halfway, at 800 ms, t is 0.5: half opaque, with a radius of 21. The cap keeps the alpha
        // from going negative when a paint comes after kFlashMs.
        const double t = std::min(1.0, f.age.elapsed() / double(kFlashMs));
        QColor c(255, 230, 40);
        c.setAlphaF(1.0 - t);
        p.setPen(QPen(c, 3.0));
        p.setBrush(Qt::NoBrush);
        const double r = 6.0 + 30.0 * t;
        p.drawEllipse(QPointF(x, y), r, r);
    }
}
