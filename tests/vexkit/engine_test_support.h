// Helpers for the drawing-engine tests: viewport records built by hand (the
// engines only read the record) and a paint device that records what reaches
// Qt, so tests can check the lines and polygons a call produced.
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPointF>

#include <cstring>
#include <vector>

#include "VexViewport.h"

namespace engine_test {

// A plot area of w x h pixels with the given bounds and no margins; the box
// starts at (0, 0).
inline VexviewportItem makeViewport(int w, int h, double xleft, double xright, double ybottom,
                                    double ytop, int wtran = VEX_WTRAN_NONE)
{
    VexviewportItem vp;
    std::memset(static_cast<void*>(&vp), 0, sizeof vp);
    vp.w = w;
    vp.h = h;
    vp.header = {0, 0, w, h};
    vp.xgain = vp.ygain = 1.0;
    vp.xleft = xleft;
    vp.xright = xright;
    vp.ybottom = ybottom;
    vp.ytop = ytop;
    vp.wtran = wtran;
    return vp;
}

// Adds margins, keeping the plot area at its size.
inline void setMargins(VexviewportItem& vp, int left, int right, int bottom, int top)
{
    vp.w += left + right - (vp.mleft + vp.mright);
    vp.h += bottom + top - (vp.mbottom + vp.mtop);
    vp.mleft = left;
    vp.mright = right;
    vp.mbottom = bottom;
    vp.mtop = top;
    vp.header = {0, 0, vp.w, vp.h};
}

// One call that reached the paint engine.
struct DrawCall {
    enum Kind { Line, Polyline, Polygon } kind;
    std::vector<QPointF> points;
};

class RecordingEngine : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawLines(const QLineF* lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            calls.push_back({DrawCall::Line, {lines[i].p1(), lines[i].p2()}});
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        calls.push_back({mode == PolylineMode ? DrawCall::Polyline : DrawCall::Polygon,
                         std::vector<QPointF>(points, points + count)});
    }
    void drawPath(const QPainterPath&) override {}

    std::vector<DrawCall> calls;
};

class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(int w = 1000, int h = 1000) : w_(w), h_(h) {}
    QPaintEngine* paintEngine() const override { return &engine; }
    std::vector<DrawCall>& calls() { return engine.calls; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return w_;
        case PdmHeight:
            return h_;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmWidthMM:
            return w_ * 254 / 960;
        case PdmHeightMM:
            return h_ * 254 / 960;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    int w_, h_;
    mutable RecordingEngine engine;
};

// Elements of a path as (type, x, y).
struct Element {
    int type;  // QPainterPath::ElementType
    double x, y;
};

inline std::vector<Element> elements(const QPainterPath& path)
{
    std::vector<Element> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        out.push_back({e.type, e.x, e.y});
    }
    return out;
}

}  // namespace engine_test
