// An item that frames the plot area and annotates it: a box on any of its
// sides, tick marks pointing in, out or across, numbers at the ticks of the
// bottom and left axes (decimal, powers of ten on logarithmic axes, or a time
// axis), and a label under the plot and one rotated at its left.
#pragma once

#include "VexItem.h"

struct VexaxesItem {
    int xvisible, yvisible;        // bottom and left annotations; both 0: nothing drawn
    Vex_Color foreground_labels;   // "fill_labels"
    Vex_Color foreground_numbers;  // "fill_numbers"
    Vex_Color foreground_axes;     // "fill_axes": box and ticks
    Vex_Color x_time_axes;         // "xfill_time_axes": time-axis lines
    char* x_label;
    char* y_label;
    char* x_format;   // number format; "none": no numbers; "time": time axis
    char* y_format;
    char* x_time_format;  // time and date formats of the time axis
    char* x_date_format;
    char* axis_style;     // sides with a box: letters n, s, e, w
    char* tic_style;      // pairs of side and direction (i, o, c): "nisieiwi"
    char tic_style_west, tic_style_north, tic_style_east, tic_style_south;  // set while drawing
    Vex_Font font_labels;
    Vex_Font font_numbers;
    Vex_Font font_supers;  // exponents on logarithmic axes
    double xincr_num, xincr_sml, yincr_num, yincr_sml;  // preferred increments; 0: automatic
    int boxwidth;    // negative: no box
    int xtimewidth;  // time-axis lines
    int xwidth_big, xwidth_sml;  // negative: not drawn; 0: one pixel
    double xticlength_sml, xticlength_big;  // pixels
    int ywidth_big, ywidth_sml;
    double yticlength_sml, yticlength_big;
    int mindx, mindy;  // smallest pixel spacing of big ticks
    int style;         // Qt pen style of box and ticks; 1
    VexViewport* vp;
    VexviewportItem* viewport;
    VexLayer* layer;
};

class VexAxes : public VexItem {
public:
    // Throws "VexAxes::VexAxes: init() error." when init fails.
    explicit VexAxes(VexViewport* vp);
    ~VexAxes() override;

    // Throws "VexAxes::VexAxes: setParent() error." when reparenting fails.
    void init(VexViewport* vp);

    void draw(QPainter& painter) override;

    VexaxesItem axes{};

private:
    struct Plot;
    void drawBox(QPainter& painter, const Plot& plot);
    void drawTicks(QPainter& painter, const Plot& plot);
    void drawLabels(QPainter& painter, bool xlabel, bool ylabel);
    const QFont* setupNumbers(QPainter& painter, int visible, const char* format,
                              const char* option);
    void drawXNumbers(QPainter& painter, const Plot& plot);
    void drawYNumbers(QPainter& painter, const Plot& plot);
};
