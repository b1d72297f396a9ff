// The shared frame of the analysis views: viewport, axes, coded symbols drawn
// once per pixel (so a million events cost what the occupied pixels cost),
// hit testing, selection and export.
#include "VexAnalysisView.h"

#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "GxWorkerPool.h"
#include "VexAnalysisLayer.h"
#include "VexAxes.h"
#include "VexPolypoint.h"
#include "VexViewport.h"

namespace {

// The event map's symbols, sized by magnitude.
const char* const kDefaultCoding =
    "sy=circle,sz=mag:2:4:7:20:3:24,szg=1.0,cl=depth,fd=1.0,fdg=1.0,ot=#60000000,fi=#a0a0a0,lw=0";
constexpr int kDepthBuckets = 701;  // colours by whole km, 0..700
constexpr int kClick = 4;           // pixels a press may move and stay a click

// 1, 2 or 5 times a power of ten, giving about eight numbered ticks over `span`.
double tickStep(double span)
{
    // Dividing by 8 gives the smallest acceptable step, which is then rounded up to 1, 2 or 5: a
    // span of 100 gives raw 12.5, p 10 and a step of 20. The absolute value matters because a
    // depth axis has a negative span.
    const double raw = std::fabs(span) / 8.0;
    // Written as a negated test so that NaN fails it too. A zero or non-finite span would
    // otherwise reach log10.
    if (!(raw > 0.0) || !std::isfinite(raw))
        return 1.0;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 5.0})
        if (raw <= f * p)
            return f * p;
    // Reached when raw lies above 5 p: a span of 6 gives raw 0.75, p 0.1 and a step of 1.
    return 10.0 * p;
}

// Gives an event without a magnitude a finite key below real ones, so keys compare without NaN;
// project() recognises it by the -1e299 threshold.
double orderKey(double magnitude) { return std::isfinite(magnitude) ? magnitude : -1e300; }

}  // namespace

// Colours by depth and sizes by magnitude from the coding, computed once per
// depth km and per size, and circle stamps for raster painting.
struct VexAnalysisView::Symbols {
    std::vector<QColor> colours;  // kDepthBuckets, then one for no depth
    QColor outline{0, 0, 0, 0x60};
    std::vector<QImage> stamps;   // by colour * (kMaxSize + 1) + size
    static constexpr int kMaxSize = 64;

    // Runs the coding once for each whole km and once with NaN for a missing depth, copying the
    // colours out before freePoint. A fill the coding leaves unset falls back to the coding's own
    // fill, then to grey. The stamp slots start as null images and are filled on first use.
    explicit Symbols(VexpolypointCoding* coding)
    {
        colours.resize(kDepthBuckets + 1);
        for (int i = 0; i <= kDepthBuckets; ++i) {
            VexpolypointPoint point;
            std::memset(static_cast<void*>(&point), 0, sizeof point);
            point.color_value = i < kDepthBuckets ? i : std::nan("");
            VexPolypoint::makeSymbol(coding, &point);
            colours[i] = point.fill.color ? *point.fill.color
                                          : (coding->fi.color ? *coding->fi.color : QColor(160, 160, 160));
            if (point.outline.color)
                outline = *point.outline.color;
            VexPolypoint::freePoint(&point);
        }
        stamps.resize(colours.size() * (kMaxSize + 1));
    }

    // Rounds to whole km and clamps: 12.6 gives 13, 900 gives 700, -2 gives 0. A non-finite depth
    // takes the extra last entry, 701.
    static int colourIndex(double depth)
    {
        if (!std::isfinite(depth))
            return kDepthBuckets;
        return std::clamp(static_cast<int>(std::lround(depth)), 0, kDepthBuckets - 1);
    }

    // Draws a stamp the first time its colour and size are asked for; colour 10 at size 7 is slot
    // 10 * 65 + 7 = 657. The size must lie in 0..kMaxSize, or the index runs into the next colour.
    // The reference stays valid because the vector is not resized after construction.
    const QImage& stamp(int colour, int size)
    {
        QImage& s = stamps[colour * (kMaxSize + 1) + size];
        if (s.isNull()) {
            // One spare pixel on each side leaves room for the outline and its antialiasing;
            // stampSymbols subtracts the same 1 when it places the stamp.
            s = QImage(size + 2, size + 2, QImage::Format_ARGB32_Premultiplied);
            s.fill(Qt::transparent);
            QPainter p(&s);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(outline, 1.0));
            p.setBrush(colours[colour]);
            p.drawEllipse(QRectF(1, 1, size, size));
        }
        return s;
    }
};

// Does not call rebuild(), which is pure virtual here: each derived constructor calls it once its
// axes are set up.
VexAnalysisView::VexAnalysisView(QWidget* parent) : QWidget(parent)
{
    vp_ = new VexViewport(this);
    // Lets mouse events through to this widget, whose handlers do the selecting and dragging.
    vp_->setAttribute(Qt::WA_TransparentForMouseEvents);
    vp_->configureValue("margin", "70 70 55 40");
    vp_->configureValue("fill_frame", "white");
    layer_ = new VexAnalysisLayer(vp_);
    // paintData is virtual, so the layer's drawing reaches the derived view through this one hook.
    layer_->paint = [this](QPainter& painter) { paintData(painter); };
    axes_ = new VexAxes(vp_);
    axes_->configureValue("font_labels", "Helvetica 12");
    axes_->configureValue("font_numbers", "Helvetica 10");
    axes_->configureValue("mindx", "80");
    axes_->configureValue("mindy", "40");
    coding_ = std::make_unique<VexpolypointCoding>();
    // The struct starts as zeros because setCoding parses into the same struct each time, the
    // first time included.
    std::memset(static_cast<void*>(coding_.get()), 0, sizeof(VexpolypointCoding));
    setCoding(kDefaultCoding);
    resize(640, 420);
}

// The coding's contents are cleared while coding_ still owns the struct; the members go after this
// body. It must be defined here, where Symbols and VexpolypointCoding are complete types for the
// unique_ptrs.
VexAnalysisView::~VexAnalysisView()
{
    vexkit_clear_coding(coding_.get());
}

// The symbols are computed from the parsed coding, so they are replaced after each parse, stamps
// included. The marks do not depend on the coding, so rebuild() is not needed.
void VexAnalysisView::setCoding(const char* text)
{
    vexkit_parse_coding(text, coding_.get());
    symbols_ = std::make_unique<Symbols>(coding_.get());
    invalidate();
}

// marks_ refer to events_ by index, so rebuild() must follow the move at once, before anything is
// painted from them.
void VexAnalysisView::setEvents(std::vector<VexSeismicEvent> events)
{
    events_ = std::move(events);
    rebuild();
    invalidate();
}

// Repaints without dropping the cache: the ring is drawn over the cached symbols, so a new
// selection does not project the events again.
void VexAnalysisView::setSelectedEvid(long evid)
{
    selected_ = evid;
    layer_->update();
}

void VexAnalysisView::invalidate()
{
    cacheValid_ = false;
    layer_->update();
}

void VexAnalysisView::setBounds(double xleft, double xright, double ybottom, double ytop)
{
    char buf[4][32];
    // 17 significant digits carry a double through text unchanged, which matters for times in
    // seconds, where shorter text would shift the bounds.
    const double v[4] = {xleft, xright, ybottom, ytop};
    for (int i = 0; i < 4; ++i)
        std::snprintf(buf[i], sizeof buf[i], "%.17g", v[i]);
    // The null pointer ends the variable argument list.
    vp_->configure("xleft", buf[0], "xright", buf[1], "ybottom", buf[2], "ytop", buf[3], nullptr);
    const struct {
        bool on;
        double span;
        const char *big, *small;
    } axes[] = {{linearX_, xright - xleft, "xincrement", "xincrement_small"},
                {linearY_, ytop - ybottom, "yincrement", "yincrement_small"}};
    // Skips axes the derived view marked as not linear, so it must clear linearX_ or linearY_
    // before its first rebuild(). A step of 20 gets small ticks at 4.
    for (const auto& a : axes) {
        if (!a.on)
            continue;
        const double step = tickStep(a.span);
        char big[32], small[32];
        std::snprintf(big, sizeof big, "%.17g", step);
        std::snprintf(small, sizeof small, "%.17g", step / 5.0);
        axes_->configure(a.big, big, a.small, small, nullptr);
    }
    invalidate();
}

bool VexAnalysisView::toPixel(double x, double y, double* px, double* py) const
{
    return vexkit_get_pcoords(&vp_->viewport, x, y, px, py, 1, 0) == 0;
}

bool VexAnalysisView::toWorld(double px, double py, double* x, double* y) const
{
    return vexkit_get_wcoords(&vp_->viewport, px, py, x, y, 1, 0) == 0;
}

// The viewport less its margins, in widget pixels. A view smaller than its margins gives a width
// or height of zero or less, which callers test before dividing or allocating.
QRect VexAnalysisView::plotRect() const
{
    const VexviewportItem& v = vp_->viewport;
    return QRect(v.x + v.mleft, v.y + v.mtop, v.w - v.mleft - v.mright, v.h - v.mtop - v.mbottom);
}

// A painter without an engine counts as raster.
bool VexAnalysisView::isVector(const QPainter& painter)
{
    return painter.paintEngine() && painter.paintEngine()->type() != QPaintEngine::Raster;
}

// One symbol per pixel: the largest event there, drawn above smaller ones.
std::vector<VexAnalysisView::Drawn> VexAnalysisView::project() const
{
    std::vector<Drawn> out;
    double x0, y0, x1, y1, x2, y2;
    // Three projected points give an offset and a scale for each axis, which replaces a library
    // call per event with a multiplication. This holds only where pixels are linear in world
    // units, so a view with a logarithmic axis cannot use it.
    if (!toPixel(0, 0, &x0, &y0) || !toPixel(1, 0, &x1, &y1) || !toPixel(0, 1, &x2, &y2))
        return out;
    const QRect plot = plotRect();
    if (plot.width() <= 0 || plot.height() <= 0)
        return out;
    const double sx = x1 - x0, sy = y2 - y0;
    // The winner's magnitude kept by its cell: the events themselves are
    // large records and would be read out of order. Each worker takes a band
    // of rows, so no two write the same cell.
    const int w = plot.width(), h = plot.height();
    // Widened before the multiplication, so that the product is not formed in int.
    const size_t cells = static_cast<size_t>(w) * h;
    std::vector<int> cell(cells, -1);
    std::vector<double> best(cells, 0.0);
    // First every mark's cell (-1 off the plot), in slices of the marks; then
    // the winners, each worker over a band of cells.
    const size_t n = marks_.size();
    std::vector<int> cellOf(n);
    GxWorkerPool& pool = GxWorkerPool::shared();
    pool.run([&](int worker, int workers) {
        // These bounds cut n into adjoining slices without gaps or overlap: 10 marks over 4
        // workers give 0-2, 2-5, 5-7 and 7-10. Each cellOf[i] thus has one writer and needs no
        // lock.
        for (size_t i = n * worker / workers; i < n * (worker + 1) / workers; ++i) {
            const int cx = static_cast<int>(std::floor(x0 + sx * marks_[i].x)) - plot.left();
            const int cy = static_cast<int>(std::floor(y0 + sy * marks_[i].y)) - plot.top();
            cellOf[i] = cx < 0 || cy < 0 || cx >= w || cy >= h ? -1 : cy * w + cx;
        }
    });
    pool.run([&](int worker, int workers) {
        const long lo = static_cast<long>(cells * worker / workers);
        const long hi = static_cast<long>(cells * (worker + 1) / workers);
        // Each worker reads the whole of cellOf but handles only its own band. Reading therefore
        // grows with the number of workers, while the writes stay apart.
        for (size_t i = 0; i < n; ++i) {
            const long at = cellOf[i];
            // Also drops marks off the plot, since -1 is below any lo.
            if (at < lo || at >= hi)
                continue;
            const double key = orderKey(events_[marks_[i].index].magnitude);
            // The test for an empty cell must come first: best starts at 0.0, which would turn
            // away events with a negative or missing magnitude. The strict comparison keeps the
            // earlier mark on a tie, so the result does not depend on the number of workers.
            if (cell[at] < 0 || key > best[at]) {
                cell[at] = static_cast<int>(i);
                best[at] = key;
            }
        }
    }, std::min(pool.size(), 8));
    // Smaller magnitudes first, by hundredths (a counting sort: stable, and
    // linear in the symbols).
    constexpr int kBuckets = 4002;  // none, then -20.00 .. 20.00
    // Magnitude 3.25 gives floor(23.25 * 100) + 1 = 2326. Values beyond the range share the end
    // buckets, and bucket 0 is kept for events without a magnitude.
    const auto bucket = [](double key) {
        return key < -1e299 ? 0 : 1 + std::clamp(static_cast<int>(std::floor((key + 20.0) * 100.0)), 0, kBuckets - 2);
    };
    std::vector<int> start(kBuckets + 1, 0);
    // Counts go one place to the right, so that after the running sum start[b] is the number of
    // symbols in lower buckets, that is, the first slot of bucket b.
    for (size_t at = 0; at < cells; ++at)
        if (cell[at] >= 0)
            ++start[bucket(best[at]) + 1];
    for (int b = 0; b < kBuckets; ++b)
        start[b + 1] += start[b];
    out.resize(start[kBuckets]);
    for (size_t at = 0; at < cells; ++at)
        if (cell[at] >= 0) {
            const Mark& m = marks_[cell[at]];
            // Each placement moves its bucket's slot on by one. The position kept is the projected
            // one, not the cell's corner, so vector output and hit testing have fractions of a
            // pixel.
            out[start[bucket(best[at])]++] = {static_cast<float>(x0 + sx * m.x),
                                              static_cast<float>(y0 + sy * m.y), m.index, best[at]};
        }
    return out;
}

// Source-over of premultiplied stamps straight into the image: a painter's
// drawImage per symbol costs several times more with many small symbols.
void VexAnalysisView::stampSymbols(QImage& image, const QRect& clip, const std::vector<Drawn>& drawn)
{
    // No painter clips here, so this rectangle alone keeps the writes inside the image and cuts
    // symbols at the plot's edge.
    const QRect bounds = clip.intersected(image.rect());
    for (const Drawn& d : drawn) {
        const VexSeismicEvent& e = events_[d.index];
        // The clamp keeps the size within the stamp table, and drawSymbols applies the same one so
        // that both outputs match.
        const int size = std::clamp(vexkit_coded_size(coding_.get(), e.magnitude), 1, Symbols::kMaxSize);
        const QImage& stamp = symbols_->stamp(Symbols::colourIndex(e.depth), size);
        // Takes off half the size and the stamp's 1 pixel border: a centre at 100.4 with size 7
        // gives 95.9, so column 96, and the circle is centred at 100.5.
        const int x0 = static_cast<int>(std::lround(d.x - size / 2.0 - 1));
        const int y0 = static_cast<int>(std::lround(d.y - size / 2.0 - 1));
        const QRect target = QRect(x0, y0, stamp.width(), stamp.height()).intersected(bounds);
        for (int y = target.top(); y <= target.bottom(); ++y) {
            auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
            const auto* src = reinterpret_cast<const QRgb*>(stamp.constScanLine(y - y0));
            for (int x = target.left(); x <= target.right(); ++x) {
                const QRgb s = src[x - x0];
                // The share of the old pixel that remains. Fully transparent and fully opaque
                // pixels take the short ways out below.
                const uint inv = 255 - qAlpha(s);
                if (inv == 255)
                    continue;
                if (inv == 0) {
                    dst[x] = s;
                    continue;
                }
                const QRgb t = dst[x];
                // Adding 127 rounds the division by 255 to the nearest value. Black at alpha 96
                // over opaque white leaves 159: 0 + (255 * 159 + 127) / 255 for each colour, and
                // alpha 96 + 159 = 255. The sums hold only for premultiplied pixels in both
                // images.
                dst[x] = qRgba(qRed(s) + (qRed(t) * inv + 127) / 255, qGreen(s) + (qGreen(t) * inv + 127) / 255,
                               qBlue(s) + (qBlue(t) * inv + 127) / 255, qAlpha(s) + (qAlpha(t) * inv + 127) / 255);
            }
        }
    }
}

void VexAnalysisView::drawSymbols(QPainter& painter, const std::vector<Drawn>& drawn)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(symbols_->outline, 1.0));
    for (const Drawn& d : drawn) {
        const VexSeismicEvent& e = events_[d.index];
        const int size = std::clamp(vexkit_coded_size(coding_.get(), e.magnitude), 1, Symbols::kMaxSize);
        painter.setBrush(symbols_->colours[Symbols::colourIndex(e.depth)]);
        painter.drawEllipse(QPointF(d.x, d.y), size / 2.0, size / 2.0);
    }
    painter.restore();
}

void VexAnalysisView::paintMarks(QPainter& painter)
{
    const QRect plot = plotRect();
    painter.save();
    painter.setClipRect(plot);
    // Vector devices get real ellipses and bypass the cache. Either way drawn_ is replaced
    // whenever the events are projected, so hit testing follows what was painted.
    if (isVector(painter)) {
        drawn_ = project();
        drawSymbols(painter, drawn_);
    } else {
        const VexviewportItem& v = vp_->viewport;
        const QSize size(v.w, v.h);
        // The size is compared as well as the flag, because the cached image covers the whole
        // viewport pixel for pixel.
        if (!cacheValid_ || cache_.size() != size) {
            drawn_ = project();
            cache_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
            cache_.fill(Qt::transparent);
            stampSymbols(cache_, plot, drawn_);
            cacheValid_ = true;
        }
        painter.drawImage(0, 0, cache_);
    }
    for (const Drawn& d : drawn_) {
        // A negative selection means none, so an event whose evid is -1 gets no ring. Only the
        // winner of each pixel is in drawn_, so a selected event hidden by a larger one at the
        // same pixel is not ringed.
        if (events_[d.index].evid != selected_ || selected_ < 0)
            continue;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::black, 2.0));
        const int size = vexkit_coded_size(coding_.get(), events_[d.index].magnitude);
        // The ring stands 4 pixels outside the symbol: size 7 gives a radius of 7.5.
        painter.drawEllipse(QPointF(d.x, d.y), size / 2.0 + 4, size / 2.0 + 4);
    }
    painter.restore();
}

void VexAnalysisView::paintData(QPainter& painter) { paintMarks(painter); }

void VexAnalysisView::dragged(QPoint, QPoint, bool) {}

void VexAnalysisView::clickedOnNothing(QPoint) {}

// Searches the symbols of the last paint, so it returns -1 before the first one. The reach is
// measured to the symbol's centre, whatever its size, and a distance equal to `radius` still
// counts.
long VexAnalysisView::eventAt(QPoint p, double radius) const
{
    long best = -1;
    double bestDistance = radius;
    // Later symbols lie on top: the last one within reach wins a tie.
    for (const Drawn& d : drawn_) {
        const double dist = std::hypot(d.x - p.x(), d.y - p.y());
        if (dist <= bestDistance) {
            bestDistance = dist;
            best = events_[d.index].evid;
        }
    }
    return best;
}

void VexAnalysisView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressAt_ = event->pos();
    pressed_ = true;
    dragging_ = false;
}

void VexAnalysisView::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_)
        return;
    // The sum of both offsets is compared: 2 across and 2 down is still a click, 3 and 2 is a
    // drag. Once set, dragging_ stays set until the next press, even if the pointer comes back.
    if ((event->pos() - pressAt_).manhattanLength() > kClick)
        dragging_ = true;
    if (dragging_)
        dragged(pressAt_, event->pos(), false);
}

void VexAnalysisView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressed_ || event->button() != Qt::LeftButton)
        return;
    pressed_ = false;
    if (dragging_) {
        // The final call tells the view that the drag is over. Returning here keeps a drag from
        // also selecting an event.
        dragged(pressAt_, event->pos(), true);
        return;
    }
    const long evid = eventAt(event->pos());
    if (evid < 0)
        return clickedOnNothing(event->pos());
    // The selection is set before the callback, so a host that asks selectedEvid() there gets the
    // new one.
    setSelectedEvid(evid);
    if (onEventSelected)
        onEventSelected(evid);
}

void VexAnalysisView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    vp_->setGeometry(rect());
    invalidate();
}

// Renders the viewport and its children onto white at one image pixel per widget pixel. The device
// is a raster one, so the symbols come from the cache.
QImage VexAnalysisView::renderImage()
{
    QImage image(size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    vp_->render(&image, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
    return image;
}

// Returns 0, or -1 with a message in `error`, which must not be null because both failures write
// through it. The suffix is compared in lower case, so "Plot.PDF" is a PDF.
int VexAnalysisView::exportTo(const QString& path, QString* error)
{
    const QString suffix = path.section(QLatin1Char('.'), -1).toLower();
    const auto paint = [this](QPaintDevice& device, double scale) {
        QPainter painter;
        if (!painter.begin(&device))
            return false;
        painter.scale(scale, scale);
        vp_->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
        return painter.end();
    };
    bool ok = false;
    if (suffix == QLatin1String("png")) {
        ok = renderImage().save(path, "PNG");
    } else if (suffix == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(size());
        // Size and view box both match the widget, so one SVG unit is one pixel and the scale is
        // 1.
        svg.setViewBox(rect());
        svg.setTitle(windowTitle());
        ok = paint(svg, 1.0);
    } else if (suffix == QLatin1String("pdf")) {
        QPdfWriter pdf(path);
        pdf.setTitle(windowTitle());
        // One page of the view's shape, a pixel a point.
        pdf.setPageSize(QPageSize(QSizeF(width(), height()), QPageSize::Point));
        // Without margins pdf.width() spans the whole page. The scale then turns widget pixels
        // into device dots: at 1200 dpi a 640 point page is about 10667 dots wide, a scale of
        // about 16.67.
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        ok = paint(pdf, static_cast<double>(pdf.width()) / width());
    } else {
        *error = QStringLiteral("cannot tell the format of %1: use .png, .svg or .pdf").arg(path);
        return -1;
    }
    if (!ok) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return -1;
    }
    return 0;
}
