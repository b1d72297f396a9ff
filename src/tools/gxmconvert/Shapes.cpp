/*
 * Reads vector data through OGR and adds it to the map file, one vector set per resolution.
 * convert_shapes goes through the resolutions, readShapes through the layers and features of one
 * input, and addGeometry breaks each geometry down into rings and lines. All inputs of a
 * resolution append to the same segment list, which reaches the writer only after the last of them
 * has been read. Coordinates must be geographic degrees, and one point out of range fails the
 * whole conversion.
 */
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <memory>

#include "Progress.h"
#include "Vectors.h"
#include "gx_error.h"

namespace {

// Converts degrees to whole microdegrees, so 12.5 becomes 12500000. The longitude limit of 720
// admits lines that run on past the date line and keeps the result, at most 720000000, within
// int32. On failure the points before the bad one remain in pts, and the callers drop that
// segment.
bool ringPoints(OGRGeometryH ring, std::vector<GxMapDataXY>* pts) {
    const int n = OGR_G_GetPointCount(ring);
    for (int i = 0; i < n; ++i) {
        const double lon = OGR_G_GetX(ring, i), lat = OGR_G_GetY(ring, i);
        if (!std::isfinite(lon) || !std::isfinite(lat) || std::fabs(lon) > 720.0 || std::fabs(lat) > 90.0) return false;
        pts->push_back({int32_t(std::lround(lon * 1e6)), int32_t(std::lround(lat * 1e6))});
    }
    return true;
}

// Appends the rings or lines of one geometry.
bool addGeometry(OGRGeometryH geom, int level, std::vector<GxMapSegmentInput>* out) {
    // Flattening removes the Z and M variants of the type, so a polygon with heights takes the
    // same case as a flat one.
    const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geom));
    switch (type) {
        case wkbPolygon: {
            const int nrings = OGR_G_GetGeometryCount(geom);
            for (int i = 0; i < nrings; ++i) {
                GxMapSegmentInput s;
                // Ring 0 is the outer ring and the others are its holes, so with level 1 a lake
                // inside an island gets level 2.
                s.level = i == 0 ? level : level + 1;
                s.fill = 1;
                if (!ringPoints(OGR_G_GetGeometryRef(geom, i), &s.pts)) return false;
                // Fewer than three points cannot enclose an area; such a ring is dropped without
                // an error, as is a line of fewer than two points below.
                if (s.pts.size() >= 3) out->push_back(std::move(s));
            }
            return true;
        }
        case wkbLineString: {
            GxMapSegmentInput s;
            s.level = level;
            if (!ringPoints(geom, &s.pts)) return false;
            if (s.pts.size() >= 2) out->push_back(std::move(s));
            return true;
        }
        case wkbMultiPolygon:
        case wkbMultiLineString:
        case wkbGeometryCollection:
            // Collections may be nested, so each member goes through the same switch again with
            // the level unchanged.
            for (int i = 0; i < OGR_G_GetGeometryCount(geom); ++i)
                if (!addGeometry(OGR_G_GetGeometryRef(geom, i), level, out)) return false;
            return true;
        default:
            return true;  // points and other kinds carry no outline
    }
}

// Appends to out without clearing it, which lets convert_shapes gather several files in one list.
// After a failure, out keeps the segments read so far.
int readShapes(const ShapeInput& input, const std::string& levelField, std::vector<GxMapSegmentInput>* out) {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH ds = GDALOpenEx(input.path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    CPLPopErrorHandler();
    if (!ds) return gx_register_error(0, "convert_shapes: cannot open vector data '%s'\n", input.path.c_str());
    std::unique_ptr<void, void (*)(void*)> closer(ds, [](void* p) { GDALClose(p); });
    for (int l = 0; l < GDALDatasetGetLayerCount(ds); ++l) {
        OGRLayerH layer = GDALDatasetGetLayer(ds, l);
        OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer);
        // A layer without a spatial reference is accepted, and its coordinates are taken as
        // degrees.
        if (srs && !OSRIsGeographic(srs))
            return gx_register_error(0,
                                     "convert_shapes: %s is not in geographic coordinates; reproject it first "
                                     "(ogr2ogr -t_srs EPSG:4326)\n",
                                     input.path.c_str());
        int field = -1;
        if (!levelField.empty()) {
            // The field is looked up per layer because each layer has its own definition; a single
            // layer without it fails the input.
            field = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), levelField.c_str());
            if (field < 0)
                return gx_register_error(0, "convert_shapes: %s has no field '%s'\n", input.path.c_str(),
                                         levelField.c_str());
        }
        OGR_L_ResetReading(layer);
        while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
            // A level field takes precedence over the level given with the file. Values below 1
            // are raised to 1 in the call below, including the 0 that OGR returns for an empty
            // field.
            const int level = field >= 0 ? OGR_F_GetFieldAsInteger(f, field) : input.level;
            OGRGeometryH geom = OGR_F_GetGeometryRef(f);
            const bool ok = !geom || addGeometry(geom, level < 1 ? 1 : level, out);
            // The geometry belongs to the feature, so it is used, and the id for the message read,
            // before the feature is destroyed. Destroying it ahead of the error return keeps it
            // from leaking.
            const long fid = long(OGR_F_GetFID(f));
            OGR_F_Destroy(f);
            if (!ok)
                return gx_register_error(0, "convert_shapes: %s: feature %ld has coordinates outside the globe\n",
                                         input.path.c_str(), fid);
        }
    }
    return 0;
}

}  // namespace

int convert_shapes(const std::vector<ShapeResolution>& resolutions, const std::string& name,
                   const std::string& levelField, GxMapDataWriter& writer) {
    GDALAllRegister();
    for (const ShapeResolution& r : resolutions) {
        Progress progress(name + " " + r.label);
        GxMapVectorInput in;
        in.name = name;
        in.resolution = r.label;
        in.degrees_per_pixel = r.degrees_per_pixel;
        std::string sources;
        for (size_t i = 0; i < r.inputs.size(); ++i) {
            if (readShapes(r.inputs[i], levelField, &in.segments) < 0) return -1;
            sources += (sources.empty() ? "" : " ") + r.inputs[i].path;
            // Progress counts files rather than features: the first of four inputs moves it to 25
            // percent whatever its size.
            progress.update(double(i + 1) / double(r.inputs.size()));
        }
        // Lists the input paths separated by spaces, cut to the size of fname when there are many.
        std::snprintf(in.source.fname, sizeof in.source.fname, "%s", sources.c_str());
        in.source.data_type = GXMAP_DATA_POINTS_BIG_ENDIAN;
        in.source.map_type = GXMAP_MAP_VECTOR;
        if (writer.addVector(in) < 0) return -1;
    }
    return 0;
}
