/*
 * Holds a series of x and y values and draws a line through them, with an optional fill. The
 * option handlers turn a vector handle, a history handle, a list or a built-in test curve into two
 * arrays that the item owns and releases with free(); a later source replaces the points of an
 * earlier one. draw() works from those arrays alone, not from the handles, so a handle's data is
 * read when the option is set. It builds a path in one of two ways, depending on the viewport's
 * projection, and then paints it.
 */
#include "VexPolyline.h"

#include <QColor>
#include <QList>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VexPolyDraw.h"
#include "VexScalemap.h"
#include "gx_error.h"
#include "gx_text.h"
#include "gxvector.h"
#include "vexkit_draw.h"
#include "vexkit_transform.h"
#include "vexkit_wrap.h"
#include "vexkit_util.h"

namespace {

VexpolylineItem* item_of(char* widgRec)
{
    return reinterpret_cast<VexpolylineItem*>(widgRec);
}

void mark_changed(Gx_ConfigureSpec* spec)
{
    // Called once new points have been stored, so an ignored empty value or a failed lookup leaves
    // the flag as it was.
    spec->specFlags |= GX_CONFIGURE_CHANGED;
}

// Replaces the held points with arrays the item now owns.
void install_points(VexpolylineItem* p, int npts, double* xpts, double* ypts)
{
    // The old arrays go to free(), so new ones must come from malloc() or calloc() and must not be
    // the arrays already held. The sizes are recorded for polyline_parse_vector2(), which passes
    // both arrays with their sizes to gxvector2_get_points().
    std::free(p->xpts);
    std::free(p->ypts);
    p->npts = npts;
    p->xpts = xpts;
    p->ypts = ypts;
    p->xpts_size = p->ypts_size = npts;
}

void replace_text(char** field, char* copy)
{
    // Takes ownership of copy. Callers make it before the call, so a value that points at the old
    // text is duplicated before that text is freed.
    std::free(*field);
    *field = copy;
}

// "handle" or "handle:index".

int polyline_parse_vector2(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec, int)
{
    if (!value || !*value)
        return 0;
    VexpolylineItem* p = item_of(widgRec);
    std::string handle;
    int index = 0;
    vexkit_split_vector_handle(value, &handle, &index);
    int nx = 0, ny = 0;
    // Fetches straight into the item's arrays, unlike the other sources, which fill new ones and
    // hand them to install_points().
    if (gxvector2_get_points(handle.c_str(), index, &nx, &ny, &p->xpts, &p->xpts_size, &p->ypts,
                             &p->ypts_size, nullptr) < 0)
        return gx_register_error(0, "polyline_parse_vector2: gxvector2_get_points(%s) error.",
                                 handle.c_str());
    p->npts = nx;
    replace_text(&p->vechandle, gx_strdup(value));
    mark_changed(spec);
    return 0;
}

int polyline_parse_vector(Gx_ConfigureSpec* spec, Gx_ClientData clientData, char* value,
                          char* widgRec, int offset)
{
    if (!value || !*value)
        return 0;
    // Handles of either kind are accepted: 2 dimensions go to the vector2 handler, 0 means that no
    // vector was found, and anything else is fetched below.
    const int dimensions = vexkit_vector_dimensions(value);
    if (dimensions == 2)
        return polyline_parse_vector2(spec, clientData, value, widgRec, offset);
    if (dimensions == 0) {
        return gx_register_error(
            0, "polyline_parse_vector: Cannot find gxvector or gxvector2 corresponding to handle '%s'.",
            value);
    }
    VexpolylineItem* p = item_of(widgRec);
    std::string handle;
    int index = 0;
    vexkit_split_vector_handle(value, &handle, &index);
    int npts = 0;
    // Local pointers keep the held points and handle intact when the lookup fails.
    double* xpts = nullptr;
    double* ypts = nullptr;
    if (gxvector_get_points(handle.c_str(), &npts, &index, &xpts, &ypts, nullptr) < 0)
        return gx_register_error(0, "polyline_parse_vector: gxvector_get_points(%s) error.",
                                 handle.c_str());
    replace_text(&p->vechandle, gx_strdup(value));
    install_points(p, npts, xpts, ypts);
    mark_changed(spec);
    return 0;
}

int polyline_parse_thistory(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec, int)
{
    if (!value || !*value)
        return 0;
    VexpolylineItem* p = item_of(widgRec);
    int npts = 0;
    double* xpts = nullptr;
    double* ypts = nullptr;
    if (gxhistory_get_points(value, &npts, &xpts, &ypts) < 0)
        return gx_register_error(0, "polyline_parse_thistory: gxhistory_get_points(%s) error.",
                                 value);
    replace_text(&p->thandle, gx_strdup(value));
    install_points(p, npts, xpts, ypts);
    mark_changed(spec);
    return 0;
}

constexpr double kPi = 3.14159265358979323846;

int test_get_points(int* npts, double** xpts, double** ypts)
{
    // Samples x from 0 to 9.99 in steps of 0.01. y is 0 up to x = 1 and a decaying sine after it:
    // i = 125 gives x = 1.25 and y = sin(pi / 2) / 1.25 = 0.8. The arrays come from malloc()
    // because install_points() has them released with free().
    constexpr int n = 1000;
    double* x = static_cast<double*>(std::malloc(n * sizeof(double)));
    if (!x)
        return -1;
    double* y = static_cast<double*>(std::malloc(n * sizeof(double)));
    if (!y) {
        std::free(x);
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        x[i] = i * 0.01;
        y[i] = x[i] > 1.0 ? std::sin(2.0 * kPi * (x[i] - 1.0)) / x[i] : 0.0;
    }
    *npts = n;
    *xpts = x;
    *ypts = y;
    return 0;
}

int polyline_parse_test(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec, int)
{
    // Any non-empty value selects the curve; the text itself is not used.
    if (!value || !*value)
        return 0;
    int npts = 0;
    double* xpts = nullptr;
    double* ypts = nullptr;
    if (test_get_points(&npts, &xpts, &ypts) < 0)
        return gx_register_error(0, "polyline_parse_test: test_get_points() error.\n");
    install_points(item_of(widgRec), npts, xpts, ypts);
    mark_changed(spec);
    return 0;
}

// The list arrives as the pointer itself. Its row is a pointer row, which the
// option engine refuses to set from text, so a command line can never make
// this read arbitrary memory. A list cannot be printed back.
int polyline_parse_qlist(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec, int)
{
    if (!value)
        return 0;
    // The caller must pass a QList<Vex_XY>, as nothing here can check the type. The values are
    // copied, so the caller keeps the list and may free it afterwards.
    const QList<Vex_XY>& list = *reinterpret_cast<const QList<Vex_XY>*>(value);
    VexpolylineItem* p = item_of(widgRec);
    // Clears the old points first, so an empty list leaves an empty line, whereas an empty text
    // value given to the other point options changes nothing.
    install_points(p, 0, nullptr, nullptr);
    mark_changed(spec);
    const int n = list.size();
    if (n < 1)
        return 0;
    double* xpts = static_cast<double*>(std::calloc(n, sizeof(double)));
    double* ypts = static_cast<double*>(std::calloc(n, sizeof(double)));
    // free() accepts null, so this releases whichever of the two allocations succeeded.
    if (!xpts || !ypts) {
        std::free(xpts);
        std::free(ypts);
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        xpts[i] = list[i].x;
        ypts[i] = list[i].y;
    }
    install_points(p, n, xpts, ypts);
    return 0;
}

char* print_text(const char* text)
{
    // Text beyond 255 characters is cut, and null prints as an empty string.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s", text ? text : "");
    return gx_strdup(buffer);
}

char* polyline_print_vector(Gx_ConfigureSpec*, Gx_ClientData, char* widgRec, int)
{
    return print_text(item_of(widgRec)->vechandle);
}

char* polyline_print_thistory(Gx_ConfigureSpec*, Gx_ClientData, char* widgRec, int)
{
    return print_text(item_of(widgRec)->thandle);
}

char* polyline_print_test(Gx_ConfigureSpec*, Gx_ClientData, char*, int)
{
    return gx_strdup("test");
}

// "vector" takes either kind of handle, while "vector2" goes straight to the two-dimensional
// lookup. Both store into vechandle, so they share one print function.
Gx_CustomOption vectorOption = {polyline_parse_vector, polyline_print_vector, nullptr};
Gx_CustomOption vector2Option = {polyline_parse_vector2, polyline_print_vector, nullptr};
Gx_CustomOption thistoryOption = {polyline_parse_thistory, polyline_print_thistory, nullptr};
Gx_CustomOption testOption = {polyline_parse_test, polyline_print_test, nullptr};
Gx_CustomOption qlistOption = {polyline_parse_qlist, nullptr, nullptr};

// "qlist" is a pointer row with its own procedures; its offset names
// `parent`, which stays null, so the engine itself never stores into the
// record for it.
Gx_ConfigureSpec polylineTable[] = {
    {"custom", "vector", nullptr, 0, GX_CONFIGURE_NULL_OK, &vectorOption},
    {"custom", "vector2", nullptr, 0, GX_CONFIGURE_NULL_OK, &vector2Option},
    {"custom", "thistory", nullptr, 0, GX_CONFIGURE_NULL_OK, &thistoryOption},
    {"ptr", "qlist", nullptr, offsetof(VexpolylineItem, parent), GX_CONFIGURE_NULL_OK, &qlistOption},
    {"custom", "test", nullptr, 0, GX_CONFIGURE_NULL_OK, &testOption},
    {"color", "fill", nullptr, offsetof(VexpolylineItem, fill), GX_CONFIGURE_NULL_OK, nullptr},
    {"color", "outline", nullptr, offsetof(VexpolylineItem, outline), GX_CONFIGURE_NULL_OK, nullptr},
    {"int", "linewidth", "1", offsetof(VexpolylineItem, linewidth), 0, nullptr},
    {"string", "label", "", offsetof(VexpolylineItem, label), 0, nullptr},
    {"end", nullptr, nullptr, 0, 0, nullptr},
};

const VexItemFrame polylineFrame = {
    "VexPolyline", "polyline", true, true, VEX_ITEM_REGISTER,
    "VexPolyline::VexPolyline: init() error.", "VexPolyline::init: setParent() error.",
};

// Values on a logarithmic axis become axis units for the path builder; a
// value that cannot lie on it breaks the line.
void to_axis_units(int mode, const double* in, int n, std::vector<double>* out)
{
    // Fills a separate vector and leaves the input alone. On a logarithmic axis 1000 becomes 3,
    // while 0 and -5 become the gap marker; a marker already in the data is passed through and not
    // taken to log10().
    out->resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double v = in[i];
        if (mode != VEX_MODE_LOG || v == VexScalemap::gap_marker)
            (*out)[i] = v;
        else
            (*out)[i] = v > 0.0 ? std::log10(v) : VexScalemap::gap_marker;
    }
}

}  // namespace

VexPolyline::VexPolyline(VexViewport* viewport) : VexItem(polylineFrame)
{
    construct([&] { init(viewport); });
}

VexPolyline::~VexPolyline()
{
    std::free(polyline.xpts);
    std::free(polyline.ypts);
    std::free(polyline.vechandle);
    std::free(polyline.thandle);
    std::free(polyline.label);
    Vex_ClearColor(&polyline.fill);
    Vex_ClearColor(&polyline.outline);
}

void VexPolyline::init(VexViewport* viewport)
{
    initItem(viewport, polyline, polylineTable, [&] {
        // These two have no row in the option table, so they get their values here.
        polyline.tr = DbRef::invalid();
        polyline.linestyle = 1;
    });
}

void VexPolyline::draw(QPainter& painter)
{
    VexviewportItem* vp = polyline.viewport;
    if (!vp || polyline.npts <= 0 || !polyline.xpts || !polyline.ypts)
        return;
    int w, h;
    double xstart, xend, xscale, ystart, yend, yscale;
    // Just the result matters here: the scales themselves are not read again, but when they cannot
    // be had nothing is drawn.
    if (vexkit_get_scales(vp, &w, &h, &xstart, &xend, &xscale, &ystart, &yend, &yscale) < 0)
        return;

    const int npts = polyline.npts;
    double* xs = polyline.xpts;
    double* ys = polyline.ypts;
    std::unique_ptr<QPainterPath> path;
    if (vp->wtran == VEX_WTRAN_MERC || vp->wtran == VEX_WTRAN_GEOG) {
        path.reset(vexkit_wrap_longitudes(vp, npts, xs, ys, 0, 0));
    } else {
        // Declared outside the branches because xs and ys point into them until addPoints() has
        // run. The held arrays stay in data units, so a redraw does not take the logarithm twice.
        std::vector<double> xlog, ylog;
        if (vp->wtran == VEX_WTRAN_NONE && vp->xmode == VEX_MODE_LOG) {
            to_axis_units(vp->xmode, xs, npts, &xlog);
            xs = xlog.data();
        }
        if (vp->wtran == VEX_WTRAN_NONE && vp->ymode == VEX_MODE_LOG) {
            to_axis_units(vp->ymode, ys, npts, &ylog);
            ys = ylog.data();
        }
        path.reset(new QPainterPath());
        VexPolyDraw builder(vp, 0);
        builder.addPoints(path.get(), npts, xs, ys, 0, 0);
    }

    // Without a fill colour the brush must be cleared, since drawPath() fills with whatever brush
    // the painter holds.
    if (polyline.fill.color)
        vexkit_setup_fill(painter, *polyline.fill.color);
    else
        painter.setBrush(Qt::NoBrush);
    if (!polyline.outline.color)
        return;
    vexkit_setup_line(painter, *polyline.outline.color, polyline.linewidth, polyline.linestyle, -1);
    // The path is relative to the plot area, so the margins are added for the drawing and taken
    // off again, which puts the painter's origin back for whatever is drawn next.
    painter.translate(vp->mleft, vp->mtop);
    painter.drawPath(*path);
    painter.translate(-vp->mleft, -vp->mtop);
}
