// Helpers for the point-symbol tests: data vectors made for one test, a
// viewport whose world units are pixels, and pixel inspection.
#pragma once

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VexPolypoint.h"
#include "gxvector.h"
#include "vexkit_fixture.h"

namespace polypoint_test {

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
