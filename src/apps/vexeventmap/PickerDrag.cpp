// The viewer's drawing tools' press, drag and release on the map's picker.
#include "PickerDrag.h"

#include <QMouseEvent>

// Turns picker events into drag steps; a left press sets dragging_ and a release clears it, so
// moves and releases only act between the two.
PickerDrag::Step PickerDrag::step(const QEvent* event, QPoint* at)
{
    const auto* mouse = dynamic_cast<const QMouseEvent*>(event);
    if (!mouse)
        return Step::Ignored;
    *at = mouse->pos();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton)
            return Step::Ignored;
        dragging_ = true;
        start_ = *at;
        return Step::Started;
    case QEvent::MouseMove:
        return dragging_ ? Step::Moved : Step::Taken;
    case QEvent::MouseButtonRelease:
        // Also reached after cancel(): the release is still taken, but ends nothing.
        if (!dragging_)
            return Step::Taken;
        dragging_ = false;
        return Step::Ended;
    case QEvent::MouseButtonDblClick:
        return Step::Taken;
    default:
        return Step::Ignored;
    }
}
