// The frame the seismicity analysis views share: a viewport with its axes and
// a data item, the events (preferred origins and magnitudes), the selection,
// symbols coded as on the event map (depth colour, magnitude size), hit
// testing, and export to PNG, SVG and PDF (with vectors). A view never reads
// the database: a host hands it the events of its catalogue window.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "VexSeismicityStats.h"

class VexAnalysisLayer;
class VexAxes;
class VexViewport;
struct VexpolypointCoding;

class VexAnalysisView : public QWidget {
public:
    ~VexAnalysisView() override;

    void setEvents(std::vector<VexSeismicEvent> events);
    const std::vector<VexSeismicEvent>& events() const { return events_; }

    // The selected event by evid (-1: none), drawn ringed; no callback.
    void setSelectedEvid(long evid);
    long selectedEvid() const { return selected_; }
    // Called with the evid of an event the user clicks in the view.
    std::function<void(long evid)> onEventSelected;

    // The evid of the symbol drawn nearest to widget pixel p within `radius`
    // pixels of its centre, or -1.
    long eventAt(QPoint p, double radius = 6.0) const;

    // The symbol coding (as the event map's "events_coding" text): its
    // colours, sizes and outline; the symbols are circles. Unreadable words
    // are skipped. The default: depth colours, sizes by magnitude.
    void setCoding(const char* text);

    // The view at its present size: an image, or a file by its suffix (.png,
    // .svg, .pdf; the last two keep axes, text and symbols as vectors).
    QImage renderImage();
    int exportTo(const QString& path, QString* error);

    VexViewport* viewport() const { return vp_; }
    VexAxes* axes() const { return axes_; }

protected:
    explicit VexAnalysisView(QWidget* parent);

    // A symbol at world position (x, y) for events_[index].
    struct Mark {
        double x, y;
        int index;
    };
    // The marks and bounds of the view, after the events or the settings change.
    virtual void rebuild() = 0;
    // Drawing on the data item: the default draws the marks.
    virtual void paintData(QPainter& painter);
    // A press that moved less than a few pixels, and drags (the magnitude-time
    // view brushes with them).
    virtual void dragged(QPoint from, QPoint to, bool finished);
    // A click that found no symbol.
    virtual void clickedOnNothing(QPoint at);

    // Sets the world bounds of the plot (specified, so they survive resizes).
    void setBounds(double xleft, double xright, double ybottom, double ytop);
    // Drops the cached drawing of the marks; the next paint makes it again.
    void invalidate();
    // Draws `marks_` coded (cached as an image on raster devices).
    void paintMarks(QPainter& painter);
    // The pixel of a world point, or false when the plot is empty.
    bool toPixel(double x, double y, double* px, double* py) const;
    bool toWorld(double px, double py, double* x, double* y) const;
    QRect plotRect() const;
    static bool isVector(const QPainter& painter);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    std::vector<VexSeismicEvent> events_;
    std::vector<Mark> marks_;
    // Axes whose numbered ticks setBounds spaces evenly (not time or log axes).
    bool linearX_ = true, linearY_ = true;

private:
    struct Symbols;
    struct Drawn {
        float x, y;
        int index;
        double key;  // drawing order: by magnitude, none first
    };
    // As vectors, and stamped into an image.
    void drawSymbols(QPainter& painter, const std::vector<Drawn>& drawn);
    void stampSymbols(QImage& image, const QRect& clip, const std::vector<Drawn>& drawn);
    std::vector<Drawn> project() const;

    VexViewport* vp_ = nullptr;
    VexAxes* axes_ = nullptr;
    VexAnalysisLayer* layer_ = nullptr;
    std::unique_ptr<VexpolypointCoding> coding_;
    std::unique_ptr<Symbols> symbols_;
    long selected_ = -1;
    QImage cache_;
    bool cacheValid_ = false;
    mutable std::vector<Drawn> drawn_;  // of the last paint, for hit testing
    QPoint pressAt_;
    bool pressed_ = false, dragging_ = false;
};
