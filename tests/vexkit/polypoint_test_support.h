// Helpers for the point-symbol tests: data vectors made for one test, a
// viewport whose world units are pixels, and pixel inspection.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainter>

#include <cmath>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VexPolypoint.h"
#include "VexViewport.h"
#include "gxvector.h"
#include "vexkit_fixture.h"

namespace polypoint_test {

// The viewport and the point item painted on a w x h image of `background`.
inline QImage paintOnImage(VexViewport* vp, VexPolypoint* item, int w, int h, const QColor& background)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    vp->viewport.w = w;
    vp->viewport.h = h;
    vp->draw(painter);
    item->draw(painter);
    return image;
}

// n + 1 points along the great circle between two points, in degrees.
inline QList<Vex_XY> greatCircle(double lat1, double lon1, double lat2, double lon2, int n)
{
    const double rad = M_PI / 180.0;
    auto unit = [&](double lat, double lon, double* v) {
        v[0] = std::cos(lat * rad) * std::cos(lon * rad);
        v[1] = std::cos(lat * rad) * std::sin(lon * rad);
        v[2] = std::sin(lat * rad);
    };
    double a[3], b[3];
    unit(lat1, lon1, a);
    unit(lat2, lon2, b);
    const double omega = std::acos(std::fmax(-1.0, std::fmin(1.0, a[0] * b[0] + a[1] * b[1] + a[2] * b[2])));
    QList<Vex_XY> out;
    for (int i = 0; i <= n; ++i) {
        const double t = double(i) / n;
        const double wa = omega > 1e-9 ? std::sin((1 - t) * omega) / std::sin(omega) : 1 - t;
        const double wb = omega > 1e-9 ? std::sin(t * omega) / std::sin(omega) : t;
        const double x = wa * a[0] + wb * b[0], y = wa * a[1] + wb * b[1], z = wa * a[2] + wb * b[2];
        out.append(Vex_XY{std::atan2(y, x) / rad, std::atan2(z, std::hypot(x, y)) / rad});
    }
    return out;
}

// Data vectors made for one test and released after it.
class Vectors {
public:
    ~Vectors()
    {
        for (const std::string& h : handles_)
            gxvector_free(h.c_str());
    }

    std::string points(const std::vector<double>& x, const std::vector<double>& y,
                       const std::vector<const char*>& labels = {})
    {
        char handle[GXVECTOR_HANDLE_SIZE] = "";
        gxvector_create(nullptr, 1, nullptr, handle);
        gxvector_set_points(handle, static_cast<int>(x.size()), x.data(), y.data(),
                            labels.empty() ? nullptr : labels.data());
        handles_.push_back(handle);
        return handle;
    }

    // A two-dimensional vector with one series per entry, x = 0, 1, 2, ...
    std::string series(const std::vector<std::vector<double>>& ys)
    {
        char handle[GXVECTOR_HANDLE_SIZE] = "";
        gxvector_create(nullptr, 2, nullptr, handle);
        for (const auto& y : ys) {
            std::vector<double> x(y.size());
            for (size_t i = 0; i < y.size(); ++i)
                x[i] = static_cast<double>(i);
            gxvector2_add_series(handle, static_cast<int>(y.size()), x.data(), y.data(), nullptr);
        }
        handles_.push_back(handle);
        return handle;
    }

private:
    std::vector<std::string> handles_;
};

inline std::string info(VexPolypoint* item, const char* name)
{
    return vexkit_test::optionText(*item, name);
}

// A viewport of w x h pixels whose world coordinates are pixels with y up
// (world (x, y) is widget pixel (x, h - y)), painted once so that its
// bounds are in effect, with a point item on it.
struct Scene {
    explicit Scene(int w = 200, int h = 200) : t(w, h, 0, w, 0, h), height(h)
    {
        points = new VexPolypoint(t.vp);
        t.paint();
    }

    // Paints the viewport with its items on a white background.
    QImage paint()
    {
        QImage image = t.paint();
        QImage out(image.size(), QImage::Format_ARGB32);
        out.fill(Qt::white);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() == 0)
                    continue;
                const double a = c.alphaF();
                out.setPixelColor(x, y,
                                  QColor::fromRgbF(c.redF() * a + (1 - a), c.greenF() * a + (1 - a),
                                                   c.blueF() * a + (1 - a)));
            }
        return out;
    }

    int row(double y) const { return static_cast<int>(height - y); }

    vexkit_test::TestViewport t;
    int height;
    VexPolypoint* points = nullptr;
};

inline bool near_colour(const QColor& a, const QColor& b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Number of pixels of the image close to `colour`.
inline int count_colour(const QImage& image, const QColor& colour, int tolerance = 40)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near_colour(image.pixelColor(x, y), colour, tolerance))
                ++n;
    return n;
}

}  // namespace polypoint_test
