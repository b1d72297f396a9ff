/*
 * Converts one georeferenced image or elevation raster into a pyramid of grids for the map file.
 * The geometry is settled first, because it decides how many columns and rows are read. The
 * full-size level is then read into memory, and each further level is halved from the one before
 * it. Elevation levels carry a mask of valid pixels through the averaging, and the fill value goes
 * in only once the pyramid is complete. The levels are handed to the writer from the smallest to
 * the full size.
 */
#include "Raster.h"

#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "Progress.h"
#include "gx_error.h"

namespace {

// One resolution of the pyramid: pixels from north to south.
struct Level {
    long nlon = 0, nlat = 0;
    double west = 0, north = 0, dlon = 0, dlat = 0;
    // Full-resolution pixels per pixel of this level along each axis: 1, 2, 4 and so on, doubled
    // by halve.
    long decimation = 1;
    std::vector<unsigned char> rgb;
    std::vector<int16_t> elev;
    std::vector<unsigned char> valid;  // elevation: 0 where no data
};

// Extent in degrees, with west and north as the outer edges of the first pixel. dlat is positive
// although rows run southwards, so row r begins at north - r * dlat.
struct Geometry {
    double west, north, dlon, dlat;
    long nlon, nlat;
};

// Takes the extent from the options when bounds were given or the raster has no georeference, and
// otherwise from its geotransform. Bounds are spread evenly over the pixels: 360 degrees over 1440
// columns gives a dlon of 0.25. The trimming of surplus columns and rows applies only to the
// geotransform case.
int readGeometry(GDALDatasetH ds, const std::string& input, const RasterOptions& opt, Geometry* g) {
    const long nx = GDALGetRasterXSize(ds), ny = GDALGetRasterYSize(ds);
    double gt[6];
    // The transform 0, 1, 0, 0, 0, 1 is GDAL's default, which maps pixels to themselves, so it
    // counts as no georeference.
    const bool referenced = GDALGetGeoTransform(ds, gt) == CE_None &&
                            !(gt[0] == 0 && gt[1] == 1 && gt[2] == 0 && gt[3] == 0 && gt[4] == 0 && gt[5] == 1);
    if (!referenced || opt.has_bounds) {
        if (!(opt.east > opt.west) || !(opt.north > opt.south))
            return gx_register_error(0, "convert_raster: bad bounds %g/%g/%g/%g\n", opt.west, opt.east, opt.south,
                                     opt.north);
        *g = {opt.west, opt.north, (opt.east - opt.west) / double(nx), (opt.north - opt.south) / double(ny), nx, ny};
        return 0;
    }
    // gt[2] and gt[4] are the rotation terms. A negative gt[5] means rows run from north to south,
    // the order in which the levels are stored.
    if (gt[2] != 0.0 || gt[4] != 0.0 || !(gt[1] > 0.0) || !(gt[5] < 0.0))
        return gx_register_error(0, "convert_raster: %s: only north-up rasters without rotation are supported\n",
                                 input.c_str());
    const char* wkt = GDALGetProjectionRef(ds);
    // A raster with a geotransform but no projection text passes this check, and its numbers are
    // taken as degrees.
    if (wkt && *wkt) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(wkt);
        const bool geographic = srs && OSRIsGeographic(srs);
        if (srs) OSRDestroySpatialReference(srs);
        if (!geographic)
            return gx_register_error(0,
                                     "convert_raster: %s is not in geographic coordinates; reproject it first "
                                     "(gdalwarp -t_srs EPSG:4326)\n",
                                     input.c_str());
    }
    *g = {gt[0], gt[3], gt[1], -gt[5], nx, ny};
    // Grids registered at pixel centres repeat the first meridian and reach half
    // a pixel beyond the poles.
    if (g->nlon * g->dlon > 360.0 + 1e-6 && (g->nlon - 1) * g->dlon <= 360.0 + 1e-6) --g->nlon;
    // For a one-degree grid of 361 x 181 points with its north edge at 90.5, the line above drops
    // the repeated column to leave 360, this one moves the edge to 90, and the loop drops one row
    // because 90 - 181 lies below -90, leaving 180.
    if (g->north > 90.0 && g->north - 90.0 < g->dlat) g->north = 90.0;
    while (g->nlat > 0 && g->north - g->nlat * g->dlat < -90.0 - 1e-6) --g->nlat;
    if (g->nlon < 1 || g->nlat < 1 || g->nlon * g->dlon > 360.0 + 1e-6)
        return gx_register_error(0, "convert_raster: %s covers more than the globe\n", input.c_str());
    return 0;
}

// Reads the top left nlon x nlat pixels, so columns and rows trimmed by readGeometry are left out.
// Window and buffer have the same size, hence GDAL does not resample; it only converts the values
// to the requested type.
int readPixels(GDALDatasetH ds, const std::string& input, bool elevation, const Geometry& g, Level* level) {
    const int nbands = GDALGetRasterCount(ds);
    const size_t npix = size_t(g.nlon) * size_t(g.nlat);
    if (elevation) {
        GDALRasterBandH band = GDALGetRasterBand(ds, 1);
        if (!band) return gx_register_error(0, "convert_raster: %s has no raster band\n", input.c_str());
        level->elev.resize(npix);
        if (GDALRasterIO(band, GF_Read, 0, 0, int(g.nlon), int(g.nlat), level->elev.data(), int(g.nlon),
                         int(g.nlat), GDT_Int16, 0, 0) != CE_None)
            return gx_register_error(0, "convert_raster: reading %s failed: %s\n", input.c_str(), CPLGetLastErrorMsg());
        int hasNodata = 0;
        const double nodata = GDALGetRasterNoDataValue(band, &hasNodata);
        // Pixels start as valid and are cleared only if the band declares a no-data value. The
        // comparison uses the elevations after their conversion to int16.
        level->valid.assign(npix, 1);
        if (hasNodata)
            for (size_t i = 0; i < npix; ++i)
                if (level->elev[i] == nodata) level->valid[i] = 0;
        return 0;
    }
    if (nbands < 1) return gx_register_error(0, "convert_raster: %s has no raster band\n", input.c_str());
    level->rgb.resize(npix * 3);
    // Bands are read one at a time and interleaved, so the green value of pixel 2 lands at 2 * 3 +
    // 1 = 7.
    std::vector<unsigned char> band(npix);
    for (int b = 0; b < 3; ++b) {
        // A one-band image is taken as grey.
        GDALRasterBandH h = GDALGetRasterBand(ds, nbands >= 3 ? b + 1 : 1);
        if (GDALRasterIO(h, GF_Read, 0, 0, int(g.nlon), int(g.nlat), band.data(), int(g.nlon), int(g.nlat), GDT_Byte,
                         0, 0) != CE_None)
            return gx_register_error(0, "convert_raster: reading %s failed: %s\n", input.c_str(), CPLGetLastErrorMsg());
        for (size_t i = 0; i < npix; ++i) level->rgb[i * 3 + size_t(b)] = band[i];
    }
    return 0;
}

// Half the size, each pixel the mean of the (up to) four it covers.
Level halve(const Level& in, bool elevation) {
    Level out;
    // Rounding up keeps an odd last column or row: 5 columns become 3, and the last of them
    // averages a single source column.
    out.nlon = (in.nlon + 1) / 2;
    out.nlat = (in.nlat + 1) / 2;
    out.west = in.west;
    out.north = in.north;
    // The pixel size is derived from the unchanged extent, not doubled: 5 columns of 72 degrees
    // become 3 of 120, and both cover 360.
    out.dlon = in.dlon * double(in.nlon) / double(out.nlon);
    out.dlat = in.dlat * double(in.nlat) / double(out.nlat);
    out.decimation = in.decimation * 2;
    const size_t n = size_t(out.nlon) * size_t(out.nlat);
    if (elevation) {
        out.elev.assign(n, 0);
        out.valid.assign(n, 0);
    } else {
        out.rgb.assign(n * 3, 0);
    }
    for (long r = 0; r < out.nlat; ++r) {
        for (long c = 0; c < out.nlon; ++c) {
            long sum[3] = {0, 0, 0}, count = 0;
            for (long dr = 0; dr < 2; ++dr) {
                for (long dc = 0; dc < 2; ++dc) {
                    const long sr = 2 * r + dr, sc = 2 * c + dc;
                    if (sr >= in.nlat || sc >= in.nlon) continue;
                    const size_t s = size_t(sr) * size_t(in.nlon) + size_t(sc);
                    if (elevation) {
                        if (!in.valid[s]) continue;
                        sum[0] += in.elev[s];
                    } else {
                        for (int k = 0; k < 3; ++k) sum[k] += in.rgb[s * 3 + size_t(k)];
                    }
                    ++count;
                }
            }
            const size_t d = size_t(r) * size_t(out.nlon) + size_t(c);
            // An elevation pixel without a valid source keeps valid at 0, so the next halving
            // leaves it out as well. One valid source is enough to make the result valid.
            if (count == 0) continue;
            if (elevation) {
                // Elevations can be negative, so the mean is rounded as a floating-point number:
                // -10 over 4 gives -3. Adding half the count before an integer division, as is
                // done for colours, would give -2.
                out.elev[d] = int16_t(std::lround(double(sum[0]) / double(count)));
                out.valid[d] = 1;
            } else {
                for (int k = 0; k < 3; ++k) out.rgb[d * 3 + size_t(k)] = static_cast<unsigned char>((sum[k] + count / 2) / count);
            }
        }
    }
    return out;
}

}  // namespace

int convert_raster(const std::string& input, bool elevation, const RasterOptions& opt, GxMapDataWriter& writer) {
    GDALAllRegister();
    // GDAL's own messages are silenced only while opening; the failure is reported through the
    // error register instead.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH ds = GDALOpen(input.c_str(), GA_ReadOnly);
    CPLPopErrorHandler();
    if (!ds) return gx_register_error(0, "convert_raster: cannot open raster '%s'\n", input.c_str());
    std::unique_ptr<void, void (*)(void*)> closer(ds, [](void* p) { GDALClose(p); });

    Geometry g{};
    if (readGeometry(ds, input, opt, &g) < 0) return -1;
    // At this limit the full level alone takes 1.2 GB, since both kinds need three bytes per
    // pixel: RGB, or an int16 and its mask byte.
    if (g.nlon * g.nlat > 400L * 1000 * 1000)
        return gx_register_error(0, "convert_raster: %s is too large (%ld x %ld)\n", input.c_str(), g.nlon, g.nlat);
    Level full;
    full.nlon = g.nlon;
    full.nlat = g.nlat;
    full.west = g.west;
    full.north = g.north;
    full.dlon = g.dlon;
    full.dlat = g.dlat;
    if (readPixels(ds, input, elevation, g, &full) < 0) return -1;

    std::vector<Level> pyramid;
    pyramid.push_back(std::move(full));
    // With no level count given, min_width normally ends the pyramid and 12 is the upper limit.
    // With a count, min_width is ignored, but a level with a side of one pixel still ends the
    // loop.
    const int maxLevels = opt.levels > 0 ? opt.levels : 12;
    while (int(pyramid.size()) < maxLevels) {
        const Level& last = pyramid.back();
        if (last.nlon < 2 || last.nlat < 2) break;
        // With a min_width of 256, a raster 21600 wide gives 10800, 5400, 2700, 1350, 675 and 338;
        // the next would be 169, so seven levels result.
        if (opt.levels <= 0 && (last.nlon + 1) / 2 < opt.min_width) break;
        // push_back may move the vector's storage and leave `last` dangling. The halved level is
        // complete by then, and `last` is fetched again on the next pass.
        pyramid.push_back(halve(last, elevation));
    }

    // Describes the input at full resolution after trimming, and is the same for each level; the
    // level's own grid goes into the fields of `in`.
    GxMapDataSource src{};
    std::snprintf(src.fname, sizeof src.fname, "%s", input.c_str());
    src.data_type = elevation ? GXMAP_DATA_INT16 : GXMAP_DATA_RGB8;
    src.map_type = GXMAP_MAP_GRID;
    src.lon_start = g.west;
    src.dlon = g.dlon;
    src.lat_start = g.north;
    src.dlat = g.dlat;
    src.nlon = g.nlon;
    src.nlat = g.nlat;

    for (auto it = pyramid.rbegin(); it != pyramid.rend(); ++it) {
        Level& lv = *it;
        // Filling before the halving would mix the fill value into the means along the edges of
        // missing data.
        if (elevation)
            for (size_t i = 0; i < lv.elev.size(); ++i)
                if (!lv.valid[i]) lv.elev[i] = int16_t(opt.nodata_fill);
        GxMapGridInput in;
        in.name = opt.name;
        in.resolution = std::to_string(lv.nlon) + "x" + std::to_string(lv.nlat);
        in.source = src;
        in.content = elevation ? GXMAP_CONTENT_ELEVATION : GXMAP_CONTENT_RGB;
        in.compressed = opt.compressed;
        in.decimation_factor = lv.decimation;
        in.lon_start = lv.west;
        in.lat_start = lv.north;
        in.dlon = lv.dlon;
        in.dlat = lv.dlat;
        in.nlon = lv.nlon;
        in.nlat = lv.nlat;
        in.nlon_per_tile = opt.tile;
        in.nlat_per_tile = opt.tile;
        in.rgb = elevation ? nullptr : lv.rgb.data();
        in.elevation = elevation ? lv.elev.data() : nullptr;
        Progress progress(opt.name + " " + in.resolution);
        writer.setProgress([&progress](double f) { progress.update(f); });
        const int rc = writer.addGrid(in);
        // The callback refers to the local progress object, so it is detached before the error
        // return and before the object goes out of scope.
        writer.setProgress(nullptr);
        if (rc < 0) return -1;
        progress.done();
    }
    return 0;
}
