// Overlays of the viewer: vector files (faults, plate boundaries, slab
// contours, volcanoes, cities) read through GDAL/OGR into geographic
// features, and the style text of --overlay FILE[:STYLE] that says how to
// draw them.
#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QVector>

#include <string>
#include <vector>

// How one overlay is drawn. Widths and sizes are in pixels.
struct OverlayStyle {
    QColor color = QColor(0xcc, 0x00, 0x00);  // lines, outlines, point symbols
    double width = 1.0;
    QVector<qreal> dash;                        // dash pattern in pixels, on and off; empty: solid
    QColor fill;                                // polygons and point symbols; invalid: none
    QString label;                              // attribute whose value labels each feature
    QString name;                               // legend text; empty: the file's base name
    QString symbol = QStringLiteral("circle");  // circle, square, triangle, star
    double size = 6.0;                          // point symbol size
    double fontSize = 9.0;                      // label size in points
};

// One feature: points (one vertex each), lines or polygon rings, as
// (longitude, latitude) in degrees, with its label.
struct OverlayFeature {
    enum Kind { Point, Line, Polygon };
    Kind kind = Point;
    std::vector<QVector<QPointF>> parts;  // polygons: outer ring first, then holes
    QString label;
};

struct OverlayData {
    std::string path;
    std::vector<OverlayFeature> features;
};

// Parses STYLE: comma-separated key=value words, keys color, width, dash,
// fill, label, name, symbol, size, font. 0, or -1 with a message naming the
// bad word in *error (the style is then unchanged).
int parseOverlayStyle(const std::string& text, OverlayStyle* style, std::string* error);

// Splits FILE[:STYLE]: the whole text when it names a file, else at its last
// colon.
void splitOverlayArgument(const std::string& text, std::string* file, std::string* style);

// Reads every layer of a vector file GDAL opens (GeoJSON, Shapefile, KML,
// GeoPackage, ...), reprojected to longitude and latitude when it carries
// another coordinate system; `labelField` (may be empty) gives the labels.
// 0, or -1 with a message in *error.
int readOverlayFile(const std::string& path, const QString& labelField, OverlayData* data,
                    std::string* error);
