// Helpers for the tick, text, axes, grid and time-axis tests: a paint device
// that records lines and texts as they reach Qt, the segments of recorded
// lines, and the bounding box of what was painted into an image.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QTextItem>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine_test_support.h"

namespace text_test {

// One text as drawn: its characters, the device position of its baseline
// start and the rotation of the painter in degrees.
struct DrawnText {
    std::string text;
    double x, y;
    double angle;
};

class TextRecordingEngine : public engine_test::RecordingEngine {
public:
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        const QTransform t = painter()->combinedTransform();
        const QPointF at = t.map(p);
        const double angle = std::atan2(t.m12(), t.m11()) * 180.0 / M_PI;
        texts.push_back({item.text().toStdString(), at.x(), at.y(), angle});
    }
    std::vector<DrawnText> texts;
};

class TextRecordingDevice : public engine_test::RecordingDevice {
public:
    explicit TextRecordingDevice(int w = 1000, int h = 1000) : RecordingDevice(w, h) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    std::vector<engine_test::DrawCall>& calls() { return engine_.calls; }
    std::vector<DrawnText>& texts() { return engine_.texts; }

private:
    mutable TextRecordingEngine engine_;
};

struct Segment {
    QPointF a, b;
};

// Every straight piece of the recorded lines and polylines.
inline std::vector<Segment> segments(const std::vector<engine_test::DrawCall>& calls)
{
    std::vector<Segment> out;
    for (const auto& call : calls) {
        if (call.kind == engine_test::DrawCall::Polygon)
            continue;
        for (size_t i = 1; i < call.points.size(); ++i)
            out.push_back({call.points[i - 1], call.points[i]});
    }
    return out;
}

// x of the vertical segments (constant x), in drawing order.
inline std::vector<double> verticalXs(const std::vector<Segment>& segs)
{
    std::vector<double> xs;
    for (const Segment& s : segs)
        if (s.a.x() == s.b.x())
            xs.push_back(s.a.x());
    return xs;
}

inline std::vector<double> horizontalYs(const std::vector<Segment>& segs)
{
    std::vector<double> ys;
    for (const Segment& s : segs)
        if (s.a.y() == s.b.y())
            ys.push_back(s.a.y());
    return ys;
}

// Bounding box of the pixels that are not fully transparent (optionally
// restricted to `area`); empty when there are none.
inline QRect inkBox(const QImage& image, QRect area = QRect())
{
    if (area.isNull())
        area = image.rect();
    area &= image.rect();
    int x1 = INT32_MAX, y1 = INT32_MAX, x2 = -1, y2 = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) {
                x1 = std::min(x1, x);
                y1 = std::min(y1, y);
                x2 = std::max(x2, x);
                y2 = std::max(y2, y);
            }
    return x2 < 0 ? QRect() : QRect(QPoint(x1, y1), QPoint(x2, y2));
}

inline QImage transparentImage(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace text_test
