/*
 * Records the evid of every event the pane holds, and after the starting load raises the window
 * for new ones at or above the magnitude. The constructor connects the look to the pane's reloads
 * before running the first one itself, so later refreshes arrive through the same path. The set of
 * seen evids and the started flag carry over from one look to the next.
 */
#include "EventAlert.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "EventText.h"
#include "GxEventView.h"
#include "MapPane.h"

namespace {
// How long the title shows the alert.
constexpr int kTitleMs = 60000;
}

EventAlert::EventAlert(MapPane* pane, QWidget* window, double magnitude, bool bell)
    : QObject(window), pane_(pane), window_(window), magnitude_(magnitude), bell_(bell)
{
    connect(pane, &MapPane::eventsReloaded, this, [this] { look(); });
    look();
}

int EventAlert::look()
{
    int count = 0;
    const GXEVEvent* largest = nullptr;
    for (int i = 0; i < pane_->eventCount(); ++i) {
        const GXEVEvent* ev = pane_->eventAt(i);
        if (!ev || seen_.contains(ev->evid))
            continue;
        // Marked before the magnitude test, so an evid is judged once, at its first appearance.
        seen_.insert(ev->evid);
        if (!started_ || !ev->pref_magnitude || ev->pref_magnitude->magnitude < magnitude_)
            continue;
        ++count;
        // With a threshold of 5.0 and new events of 5.2 and 6.1, the count is 2 and the title
        // names the 6.1.
        if (!largest || ev->pref_magnitude->magnitude > largest->pref_magnitude->magnitude)
            largest = ev;
    }
    started_ = started_ || !pane_->loading();  // the first events read are no news
    if (!largest)
        return 0;
    alerts_ += count;
    const GXEVOrigin* o = largest->pref_origin;
    last_ = QStringLiteral("%1 %2, %3 %4")
                .arg(magnitudeText(largest), originTimeText(o->time))
                .arg(o->lat, 0, 'f', 2)
                .arg(o->lon, 0, 'f', 2);
    if (title_.isEmpty())
        title_ = window_->windowTitle();
    window_->setWindowTitle(QStringLiteral("! %1 - %2").arg(last_, title_));
    window_->show();
    window_->raise();
    window_->activateWindow();
    QApplication::alert(window_);
    if (bell_)
        QApplication::beep();
    QTimer::singleShot(kTitleMs, this, [this] {
        window_->setWindowTitle(title_);
        title_.clear();
    });
    return count;
}
