// The kept reference of VexMapData's image: the exact inverse projection and
// the reader's look-ups for every pixel, in one fixed slice of rows per
// thread. Slow and plain; the sameness tests and the benchmarks compare the
// fast warp with it. Unlike the warp it fills pixels beyond the edp globe's
// edge too (the map paints that area over).
#include <QImage>

#include <cstdint>
#include <cstring>
#include <functional>

#include "GxWorkerPool.h"
#include "VexMapData.h"
#include "VexMapDataPixel.h"
#include "VexViewport.h"
#include "vexkit_projection.h"
#include "vexkit_transform.h"

void VexMapData::drawImageReference()
{
    if (!mtc) {
        fillSlice(0);
        return;
    }
    // A pool smaller than the slice count runs several slices per worker, so
    // the slices (and the image) do not depend on the pool.
    const std::function<void(int, int)> slices = [this](int worker, int nworkers) {
        for (int slice = worker; slice < nthreads; slice += nworkers)
            fillSlice(slice);
    };
    mtc->run(slices, nthreads);
}

void VexMapData::fillSlice(int slice)
{
    if (!image || height <= 0 || nthreads <= 0)
        return;
    int first, end;
    sliceRows(slice, nthreads, height, &first, &end);
    if (end > first)
        std::memset(image_buf + size_t(width) * size_t(first) * 4, 0,
                    size_t(width) * size_t(end - first) * 4);
    if (resolution == -1)
        return;
    if (resolution < 0 || resolution >= frame.nresolutions)
        return;
    const GxMapDataResolution* res = &frame.resolutions[resolution];
    const GxMapDataGrid* grid = gxmap_grid(res);
    if (!grid)
        return;

    const VexMapDataColorTable& colors = vexmapdata_make_cpt();
    const GxMapTransform edp(latr, lonr);
    const bool elevation = grid->content == GXMAP_CONTENT_ELEVATION;
    const bool remap = lightmin != 0.0 || gamma != 1.0;
    const bool on_worker = mtc != nullptr;
    const double x0 = width > 1 ? xmin : 0.5 * (xmin + xmax);
    const double y0 = height > 1 ? ymax : 0.5 * (ymin + ymax);

    vexmapdata::TileStreams streams(*this, on_worker);
    for (int r = first; r < end; ++r) {
        double y = y0 - r * dy;
        if (tran == VEX_WTRAN_MERC)
            y = vexkit_merc_y2lat(y);
        uint32_t* row = reinterpret_cast<uint32_t*>(image_buf + size_t(width) * size_t(r) * 4);
        for (int c = 0; c < width; ++c) {
            const double x = x0 + c * dx;
            double lat = y, lon = x;
            if (tran == VEX_WTRAN_EDP)
                edp.edpDelxy2latlon(x, y, &lat, &lon);

            int itile;
            long tilerow, tilecol;
            if (findTile(res, lat, lon, &itile, &tilerow, &tilecol) < 0 || itile < 0)
                continue;
            const unsigned char* stream = streams.get(itile);
            if (!stream)
                continue;
            long brow, bcol, offset;
            if (findPixelWithinTile(res, grid, tilerow, tilecol, lat, lon, &brow, &bcol,
                                    &offset) < 0 ||
                offset < 0)
                continue;

            row[c] = vexmapdata::pixel_argb(stream, offset, elevation, colors, remap, gamma,
                                            lightmin);
        }
    }
}
