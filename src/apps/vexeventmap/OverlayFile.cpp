// Reading overlay files through OGR, and the overlay style text.
#include "OverlayFile.h"

#include <sys/stat.h>

#include <QStringList>

#include <cmath>
#include <memory>

#ifdef VEXEVENTMAP_HAVE_GDAL
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#endif

namespace {

// Turns overlay arguments into data: a style text into an OverlayStyle and a vector file into
// OverlayFeatures. splitOverlayArgument separates the two halves, and parseOverlayStyle passes
// each word to applyStyleWord, which picks the value parser and its range. Reading runs from
// readOverlayFile through readLayer, where toDegrees supplies the reprojection and addGeometry
// sorts each geometry into points, lines and polygons. Both public parsers fill a local copy and
// assign it only on success, so a failure returns -1 with a message and leaves the caller's style
// or data as it was.
bool parseNumber(const QString& text, double low, double high, double* out)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < low || v > high)
        return false;
    *out = v;
    return true;
}

// The lengths are separated by spaces because commas already separate the style words. "4 2" gives
// 4 on and 2 off, "4" alone is rejected as unpaired, and "0 2" fails the 0.01 minimum.
bool parseDash(const QString& text, QVector<qreal>* dash)
{
    QVector<qreal> pattern;
    if (text == QLatin1String("none")) {
        dash->clear();
        return true;
    }
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        double v = 0;
        if (!parseNumber(word, 0.01, 1000.0, &v))
            return false;
        pattern << v;
    }
    // Qt wants dash and gap in pairs.
    if (pattern.isEmpty() || pattern.size() % 2 != 0)
        return false;
    *dash = pattern;
    return true;
}

// "none" gives an invalid QColor, which the drawing code takes as no colour. Other text goes to
// QColor, which reads names and #RRGGBB forms.
bool parseColor(const QString& text, QColor* color)
{
    if (text == QLatin1String("none")) {
        *color = QColor();
        return true;
    }
    const QColor c(text);
    if (!c.isValid())
        return false;
    *color = c;
    return true;
}

bool applyStyleWord(const QString& key, const QString& value, OverlayStyle* s)
{
    // The line colour must exist, so "none" is refused here although fill accepts it. By then
    // s->color is already overwritten, which does no harm because the caller passes a working
    // copy.
    if (key == QLatin1String("color"))
        return parseColor(value, &s->color) && s->color.isValid();
    if (key == QLatin1String("fill"))
        return parseColor(value, &s->fill);
    if (key == QLatin1String("width"))
        return parseNumber(value, 0.0, 100.0, &s->width);
    if (key == QLatin1String("size"))
        return parseNumber(value, 1.0, 200.0, &s->size);
    if (key == QLatin1String("font"))
        return parseNumber(value, 2.0, 200.0, &s->fontSize);
    if (key == QLatin1String("dash"))
        return parseDash(value, &s->dash);
    if (key == QLatin1String("label")) {
        s->label = value;
        return true;
    }
    if (key == QLatin1String("name")) {
        s->name = value;
        return true;
    }
    // Stored before it is checked, again relying on the caller to drop the copy when this returns
    // false.
    if (key == QLatin1String("symbol")) {
        s->symbol = value;
        return QStringList{"circle", "square", "triangle", "star"}.contains(value);
    }
    return false;
}

bool isFile(const std::string& path)
{
    // stat follows symbolic links, so a link to a regular file counts, while a directory does not.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int parseOverlayStyle(const std::string& text, OverlayStyle* style, std::string* error)
{
    // Starting from the caller's style lets keys that are not mentioned keep their values. A key
    // given twice takes the later value, and an empty text changes nothing.
    OverlayStyle s = *style;
    for (const QString& word :
         QString::fromStdString(text).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Only the first equals sign separates, so "name=a=b" sets the name to "a=b". Spaces
        // around key and value are trimmed: " width = 2" reads as width and 2.
        const int eq = word.indexOf(QLatin1Char('='));
        const QString key = word.left(eq).trimmed();
        const QString value = eq < 0 ? QString() : word.mid(eq + 1).trimmed();
        if (eq < 0 || !applyStyleWord(key, value, &s)) {
            *error = "overlay style: cannot read '" + word.toStdString() +
                     "' (the words are color=COLOUR, width=PIXELS, dash=ON OFF, fill=COLOUR, "
                     "label=ATTRIBUTE, name=TEXT, symbol=circle|square|triangle|star, "
                     "size=PIXELS, font=POINTS)";
            return -1;
        }
    }
    *style = s;
    return 0;
}

void splitOverlayArgument(const std::string& text, std::string* file, std::string* style)
{
    // The file test comes first so that an existing file with a colon in its name is kept whole.
    // Otherwise "faults.shp:color=red" splits into "faults.shp" and "color=red". Because the last
    // colon is used, a style value cannot itself contain one.
    const size_t colon = text.rfind(':');
    if (isFile(text) || colon == std::string::npos) {
        *file = text;
        style->clear();
        return;
    }
    *file = text.substr(0, colon);
    *style = text.substr(colon + 1);
}

#ifdef VEXEVENTMAP_HAVE_GDAL

namespace {

using Handle = std::unique_ptr<void, void (*)(void*)>;

// Copies the coordinates out of the geometry, so the result outlives the OGR feature. Vertices
// that are not finite or lie outside the accepted degree range are dropped, and the ones on either
// side become neighbours. The longitude limit of 720 leaves room for lines that run on past 180
// instead of wrapping.
QVector<QPointF> vertices(OGRGeometryH g)
{
    QVector<QPointF> out;
    const int n = OGR_G_GetPointCount(g);
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double lon = OGR_G_GetX(g, i), lat = OGR_G_GetY(g, i);
        if (std::isfinite(lon) && std::isfinite(lat) && std::fabs(lat) <= 90.0 &&
            std::fabs(lon) <= 720.0)
            out << QPointF(lon, lat);
    }
    return out;
}

// Appends the features one geometry makes (collections give several).
void addGeometry(OGRGeometryH g, const QString& label, std::vector<OverlayFeature>* out)
{
    if (!g)
        return;
    // wkbFlatten strips the Z and M variants, so a 3D point or line takes the same case as its
    // flat form.
    switch (wkbFlatten(OGR_G_GetGeometryType(g))) {
    case wkbPoint:
    case wkbLineString: {
        OverlayFeature f;
        f.kind = wkbFlatten(OGR_G_GetGeometryType(g)) == wkbPoint ? OverlayFeature::Point
                                                                  : OverlayFeature::Line;
        f.label = label;
        f.parts.push_back(vertices(g));
        // A geometry that is empty, or lost all its vertices, makes no feature. The drawing code
        // depends on this, since it takes the first vertex of the first part without a test.
        if (!f.parts.back().isEmpty())
            out->push_back(std::move(f));
        return;
    }
    case wkbPolygon: {
        OverlayFeature f;
        f.kind = OverlayFeature::Polygon;
        f.label = label;
        for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) {
            // OGR hands out the outer ring at index 0 and the holes after it. Rings of fewer than
            // three vertices enclose no area and are left out.
            QVector<QPointF> ring = vertices(OGR_G_GetGeometryRef(g, i));
            if (ring.size() >= 3)
                f.parts.push_back(std::move(ring));
        }
        if (!f.parts.empty())
            out->push_back(std::move(f));
        return;
    }
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection:
        // Members may be collections themselves, so this recurses. Each member becomes its own
        // feature with the same label, so a multipolygon of three areas is labelled three times.
        for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i)
            addGeometry(OGR_G_GetGeometryRef(g, i), label, out);
        return;
    default:
        return;
    }
}

// Longitude and latitude in that order, from whatever the layer carries;
// null when it carries none or already is in degrees.
OGRCoordinateTransformationH toDegrees(OGRLayerH layer, OGRSpatialReferenceH* target)
{
    OGRSpatialReferenceH source = OGR_L_GetSpatialRef(layer);
    if (!source)
        return nullptr;
    *target = OSRNewSpatialReference(nullptr);
    OSRSetWellKnownGeogCS(*target, "WGS84");
    // Without this, GDAL 3 follows the axis order of the authority, which for WGS84 is latitude
    // first, and x and y would come out swapped.
    OSRSetAxisMappingStrategy(*target, OAMS_TRADITIONAL_GIS_ORDER);
    // The layer owns its reference, so the axis order is set on a clone. The transformation keeps
    // its own copies, which is why the clone can be destroyed straight away.
    OGRSpatialReferenceH src = OSRClone(source);
    OSRSetAxisMappingStrategy(src, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH t = OCTNewCoordinateTransformation(src, *target);
    OSRDestroySpatialReference(src);
    return t;
}

// Appends one layer's features to data->features. A layer without a spatial reference gets no
// transformation, and its coordinates are taken as degrees already.
int readLayer(OGRLayerH layer, const QString& labelField, const std::string& path,
              OverlayData* data, std::string* error)
{
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    int field = -1;
    if (!labelField.isEmpty()) {
        field = OGR_FD_GetFieldIndex(defn, labelField.toUtf8().constData());
        // Each layer of the file has to carry the attribute; one that lacks it fails the whole
        // read. Returning here is early enough that no OGR object needs freeing yet.
        if (field < 0) {
            *error = "overlay " + path + ": no attribute '" + labelField.toStdString() +
                     "' to label from";
            return -1;
        }
    }
    OGRSpatialReferenceH target = nullptr;
    OGRCoordinateTransformationH transform = toDegrees(layer, &target);
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        const QString label = field >= 0 && OGR_F_IsFieldSetAndNotNull(feature, field)
                                  ? QString::fromUtf8(OGR_F_GetFieldAsString(feature, field))
                                  : QString();
        // The geometry still belongs to the feature and is transformed in place, so everything
        // needed from it is copied before OGR_F_Destroy. A feature that cannot be reprojected is
        // skipped and the rest of the layer is still read.
        OGRGeometryH g = OGR_F_GetGeometryRef(feature);
        if (g && (!transform || OGR_G_Transform(g, transform) == OGRERR_NONE))
            addGeometry(g, label, &data->features);
        OGR_F_Destroy(feature);
    }
    if (transform)
        OCTDestroyCoordinateTransformation(transform);
    if (target)
        OSRDestroySpatialReference(target);
    return 0;
}

}  // namespace

int readOverlayFile(const std::string& path, const QString& labelField, OverlayData* data,
                    std::string* error)
{
    // The drivers must be registered before the first open; the static initialiser does it once
    // per process.
    static const bool registered = (GDALAllRegister(), true);
    (void)registered;
    // Silences GDAL's own messages during the open only, since a failure is reported through
    // *error. The pop must stay paired with the push.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH ds =
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    CPLPopErrorHandler();
    if (!ds) {
        *error =
            "overlay " + path + ": cannot read it as vector data (GeoJSON, Shapefile, KML, ...)";
        return -1;
    }
    // Closes the dataset on every return below, including the one for a failed layer. Layers
    // belong to the dataset and must not be used after it.
    const Handle closer(ds, [](void* p) { GDALClose(p); });
    OverlayData read;
    read.path = path;
    for (int l = 0; l < GDALDatasetGetLayerCount(ds); ++l)
        if (readLayer(GDALDatasetGetLayer(ds, l), labelField, path, &read, error) != 0)
            return -1;
    *data = std::move(read);
    return 0;
}

#else

int readOverlayFile(const std::string& path, const QString&, OverlayData*, std::string* error)
{
    *error = "overlay " + path + ": this viewer was built without GDAL, which reads overlays";
    return -1;
}

#endif
