// The press, drag and release of the left button on the map's picker that the
// viewer's drawing tools (measure, region) take while their mode is on: one
// place for the steps, the tools for what each step draws.
#pragma once

#include <QPoint>

class QEvent;

class PickerDrag {
public:
    enum class Step {
        Ignored,  // not the tool's: the map gets it
        Taken,    // the tool's, nothing to do (a double click, a move without a press)
        Started,  // the left button went down at start()
        Moved,    // the pointer moved to `at` while down
        Ended,    // the button came up at `at`
    };

    // What `event` (any event of the picker) does to the drag; `*at` the
    // pointer's pixel for Started, Moved and Ended.
    Step step(const QEvent* event, QPoint* at);
    void cancel() { dragging_ = false; }
    QPoint start() const { return start_; }
    // Whether `at` is far enough from the start to be a drag, not a click.
    bool farFromStart(QPoint at) const { return (at - start_).manhattanLength() > 4; }

private:
    bool dragging_ = false;
    QPoint start_;
};
