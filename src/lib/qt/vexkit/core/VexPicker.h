// The item that receives mouse, wheel and key input over a viewport and hands
// it to callbacks bound by event name. It draws optional crosshairs that
// follow the mouse inside the plot area and gives the viewport a small
// crosshair cursor shared by all pickers.
#pragma once

#include "VexItem.h"

class QEvent;
class QKeyEvent;
class QMouseEvent;
class QPen;
class QWheelEvent;

struct VexpickerItem {
    QWidget* parent;              // null
    int crosshairs;               // draw crosshairs
    Vex_Color crosshairs_color;   // first crosshair pass
    Vex_Color crosshairs2_color;  // second pass over the first
    int last_mouse_x;             // last mouse position in the widget
    int last_mouse_y;             //   (set by move and wheel events)
    int left_window;              // 1 after the mouse left the widget, 0 after it entered
    QPen* crosshairs_pen;         // made at init; not used for drawing
    VexViewport* vp;
    VexviewportItem* viewport;
    VexLayer* layer;              // never painted into
};

class VexPicker : public VexItem {
public:
    // Throws "VexPicker::VexPicker: init() error." when init fails.
    explicit VexPicker(VexViewport* vp);
    ~VexPicker() override;

    // Throws "VexPicker::init: setParent() error." when reparenting fails and
    // "VexPicker::VexPicker: Vex_new_bindings() error." when the table cannot
    // be made.
    void init(VexViewport* vp);

    // Adds a callback to the picker's table; throws "VexPicker::bind:
    // Vex_bind() error." for an unknown event name.
    void bind(const char* event_name, Vex_EventCallbackProc proc, Gx_ClientData clientData);
    void unbind(const char* event_name, Vex_EventCallbackProc proc, Gx_ClientData clientData);

    // Sees every event after the bound callbacks unless one of them consumed
    // it (returned 2). Returns 0.
    virtual int eventCallback(QEvent* event);

    // Sets the shared crosshair cursor, activates the window and takes the
    // keyboard focus.
    void setDefaultCursor();

    // The crosshairs at the last mouse position, in one or two passes.
    void draw(QPainter& painter) override;
    bool usesLayer(const VexLayer*) const override { return false; }

    VexpickerItem picker{};
    Vex_Binding* bindings = nullptr;  // owned

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    void enterEvent(QEnterEvent* event) override;
#else
    void enterEvent(QEvent* event) override;
#endif
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Runs the bound callbacks, then eventCallback unless consumed; returns
    // the dispatch result.
    int dispatch(int code, QEvent* event);
};
