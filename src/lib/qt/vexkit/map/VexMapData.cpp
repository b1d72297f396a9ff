// VexMapData's set-up: the elevation colour table, the renderer's life and
// the choice of resolution. The image is made in VexMapDataImage.cpp and
// VexMapDataWarp.cpp, the vectors are painted in VexMapDataVector.cpp and
// VexMapDataVectorPaint.cpp; the kept reference paths sit beside them in
// the *Reference.cpp files.
#include "VexMapData.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <vector>

#include "GxWorkerPool.h"
#include "gx_error.h"

namespace {

const char* const kConstructorError = "VexMapData::VexMapData: error.";

// Elevation colours, ascending, ended by elev -9999. Elevations are scaled by
// 0.625 when the lookup table is built.
const CPT vexmapdata_cpt_table[] = {
    {-5000, 44, 53, 99},    {-4900, 46, 54, 100},   {-4800, 48, 56, 103},
    {-4700, 50, 59, 106},   {-4600, 52, 60, 107},   {-4500, 54, 61, 109},
    {-4400, 56, 63, 111},   {-4300, 57, 65, 113},   {-4200, 60, 68, 116},
    {-4100, 62, 70, 118},   {-4000, 64, 72, 120},   {-3900, 66, 74, 122},
    {-3800, 68, 75, 124},   {-3700, 70, 78, 126},   {-3600, 73, 81, 129},
    {-3500, 76, 84, 132},   {-3400, 77, 85, 133},   {-3300, 80, 88, 136},
    {-3200, 82, 90, 138},   {-3100, 86, 94, 142},   {-3000, 88, 96, 144},
    {-2900, 90, 99, 146},   {-2800, 92, 101, 148},  {-2700, 95, 104, 151},
    {-2600, 98, 107, 154},  {-2500, 102, 111, 157}, {-2400, 105, 114, 160},
    {-2300, 107, 117, 162}, {-2200, 112, 121, 165}, {-2100, 117, 125, 167},
    {-2000, 124, 131, 170}, {-1900, 130, 135, 173}, {-1800, 134, 139, 175},
    {-1700, 139, 143, 177}, {-1600, 143, 147, 180}, {-1500, 148, 152, 181},
    {-1400, 155, 158, 185}, {-1300, 159, 161, 187}, {-1200, 163, 165, 189},
    {-1100, 166, 168, 191}, {-1000, 170, 172, 193}, {-900, 175, 176, 195},
    {-800, 180, 181, 197},  {-700, 182, 183, 199},  {-600, 185, 186, 200},
    {-500, 187, 188, 202},  {-400, 190, 191, 203},  {-300, 193, 193, 204},
    {-200, 194, 195, 205},  {-100, 196, 197, 206},  {0, 197, 197, 206},
    {1, 0, 132, 53},        {833, 51, 204, 0},      {1667, 244, 240, 113},
    {3333, 244, 189, 69},   {5000, 152, 100, 43},   {7500, 255, 255, 255},
    {-9999, 0, 0, 0},
};

// Backing storage and the view handed to callers: table.cpt points into the cpt vector, so the
// vector must not be resized once table is set. A null table.cpt means not built yet.
struct ColorTableStore {
    std::mutex mutex;
    std::vector<CPT> cpt;
    VexMapDataColorTable table{nullptr, 0, 0};
};

ColorTableStore& color_store()
{
    static ColorTableStore store;
    return store;
}

// Expects the caller to hold store.mutex. Expands the sparse rows into one entry per whole
// elevation, so a colour is found by indexing with elevation minus ecpt instead of searching.
void build_color_table(ColorTableStore& store)
{
    std::vector<CPT> rows;
    for (const CPT* row = vexmapdata_cpt_table; row->elev != -9999; ++row) {
        CPT scaled = *row;
        // Rows 0 and 1 both become 0 here, and the lookup relies on that pair: elevation 0 matches
        // the first (197, 197, 206), while elevation 1 interpolates from the second (0, 132, 53).
        // The colour thus jumps at sea level instead of blending.
        scaled.elev = static_cast<int>(row->elev * 0.625);  // truncates toward zero
        rows.push_back(scaled);
    }
    const int first = rows.front().elev;
    // The ends scale to -3125 and 4687, giving 7813 entries.
    const int n = rows.back().elev - first + 1;
    store.cpt.assign(static_cast<size_t>(n), CPT{0, 0, 0, 0});

    // Elevations rise with i, so j only moves forward. The first elevation matches row 0 exactly
    // and the last matches the final row, which keeps rows[j - 1] and rows[j] in range.
    size_t j = 0;
    for (int i = 0; i < n; ++i) {
        const int e = first + i;
        while (rows[j].elev < e)
            ++j;
        CPT& out = store.cpt[static_cast<size_t>(i)];
        out.elev = e;
        if (rows[j].elev == e) {
            out.red = rows[j].red;
            out.green = rows[j].green;
            out.blue = rows[j].blue;
            continue;
        }
        const CPT& a = rows[j - 1];
        const CPT& b = rows[j];
        auto lerp = [&](int v0, int v1) {
            // Elevation 100 lies between 0 (0, 132, 53) and 520 (51, 204, 0): red 9.8, green 145.8
            // and blue 42.8 round to 10, 146, 43. Adding 0.5 before truncation rounds to nearest
            // because colour values are not negative.
            const double v = (e - a.elev) * (double(v1 - v0) / double(b.elev - a.elev)) + v0;
            return static_cast<int>(v + 0.5);
        };
        out.red = lerp(a.red, b.red);
        out.green = lerp(a.green, b.green);
        out.blue = lerp(a.blue, b.blue);
    }
    // Set last, since a non-null table.cpt marks the build as complete. If an allocation throws
    // earlier, the next call builds again.
    store.table = {store.cpt.data(), first, n};
}

}  // namespace

const VexMapDataColorTable& vexmapdata_make_cpt()
{
    ColorTableStore& store = color_store();
    std::lock_guard<std::mutex> lock(store.mutex);
    if (!store.table.cpt)
        build_color_table(store);
    return store.table;
}

VexMapData::VexMapData(const char* file, int nthreads) : QWidget(nullptr)
{
    init(nthreads);
    // A null name fails before the reader is touched.
    if (!file || setInput(file, 0) < 0) {
        gx_register_error(0, "VexMapData::VexMapData: setInput() error.\n");
        throw kConstructorError;
    }
}

VexMapData::VexMapData(int nthreads) : QWidget(nullptr) { init(nthreads); }

void VexMapData::init(int n)
{
    vexmapdata_make_cpt();
    resolution = -1;
    nthreads = n;
    image_buf = nullptr;
    image_buf_size = 0;
    image = nullptr;
    width = height = 0;
    lightmin = 0.0;
    gamma = 1.0;
    xmin = xmax = ymin = ymax = 0.0;
    dx = dy = 0.0;
    tran = 0;
    latr = lonr = 0.0;
    mtc = nullptr;
    // Below two threads there is no pool: mtc stays null, job_ stays empty and nthreads keeps the
    // value passed in, even zero or negative.
    if (n < 2)
        return;
    try {
        mtc = &GxWorkerPool::shared();
    } catch (const std::exception&) {
        gx_register_error(0, "VexMapData::VexMapData: pmtcomp_create() error.\n");
        throw kConstructorError;
    }
    nthreads = std::min(n, VEXMAPDATA_MAX_THREADS);
    job_ = [this](int worker, int) { warpRows(worker); };
}

VexMapData::~VexMapData()
{
    // The image goes first because it refers to the pixels in image_buf, which it does not own.
    delete image;
    free(image_buf);
}

int VexMapData::setResolution(int index)
{
    if (index < 0 || index >= frame.nresolutions)
        return gx_register_error(0, "VexMapData::setResolution: resolution %d outside of range.\n",
                                 index);
    resolution = index;
    return 0;
}

int VexMapData::setResolution(double degrees_per_pixel)
{
    // Nothing to choose from: stay unset without piling up a message per paint.
    if (frame.nresolutions <= 0)
        return -1;
    long index = frame.nresolutions - 1;
    for (long i = 0; i < frame.nresolutions; ++i) {
        // The comparison is strict and takes the first match, so the order of the frame's
        // resolutions matters. With 0.1, 0.05 and 0.01, a scale of 0.07 picks index 1, but exactly
        // 0.05 picks index 2.
        if (std::fabs(frame.resolutions[i].degrees_per_pixel) < degrees_per_pixel) {
            index = i;
            break;
        }
    }
    return setResolution(static_cast<int>(index));
}

void VexMapData::sliceRows(int slice, int nslices, int rows, int* first, int* end)
{
    // Ten rows in four slices give 0-2, 2-4, 4-6 and 6-10, ends excluded. Three rows in eight
    // slices give one row each to the first three; the others start and end at 3 and are empty.
    const int per = std::max(nslices > 0 ? rows / nslices : rows, 1);
    const long start = long(slice) * per;
    *first = static_cast<int>(std::min<long>(start, rows));
    *end = slice == nslices - 1 ? rows : static_cast<int>(std::min<long>(start + per, rows));
}
