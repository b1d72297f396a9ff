// The renderer behind one map layer: a map-data reader opened on one file,
// turning raster tiles into an ARGB image of the plot area (rows spread over
// worker threads) and vector tiles into painted coastlines, borders and
// rivers (their points projected on the shared workers, painted by the
// caller's thread). Never shown as a widget.
#pragma once

#include <QBrush>
#include <QPainterPath>
#include <QPen>
#include <QRgba64>
#include <QWidget>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "GxMapData.h"
#include "Vex.h"

class GxWorkerPool;
class QColor;
class QImage;
class QPainter;
class VexPolyDraw;
struct VexviewportItem;

// One row of the elevation colour table.
struct CPT {
    int elev;
    int red;
    int green;
    int blue;
};

// The elevation colour lookup table: one entry per whole elevation unit from
// `ecpt` on, `ncpt` entries.
struct VexMapDataColorTable {
    const CPT* cpt;
    int ecpt;
    int ncpt;
};

// The process-wide lookup table, built on first use under a lock; callers
// racing the build wait until it is complete. Read-only afterwards.
const VexMapDataColorTable& vexmapdata_make_cpt();

// Largest worker count a renderer uses.
constexpr int VEXMAPDATA_MAX_THREADS = 16;
// Entries in the per-level arrays handed to drawVector (data levels 1..10).
constexpr int VEXMAPDATA_MAX_LEVELS = 10;

class VexMapData : public QWidget, public GxMapData {
public:
    // Opens `file` through the reader. Throws "VexMapData::VexMapData: error."
    // (with the cause in the error register) when the file cannot be used.
    VexMapData(const char* file, int nthreads);
    // A renderer without a file.
    explicit VexMapData(int nthreads);
    ~VexMapData() override;

    VexMapData(const VexMapData&) = delete;
    VexMapData& operator=(const VexMapData&) = delete;

    // Selects a resolution by index: 0, or -1 with a message when the index
    // is outside the frame (the selection is then unchanged).
    int setResolution(int resolution);
    // Selects the first resolution finer than the display scale, or the
    // finest when none is.
    int setResolution(double degrees_per_pixel);

    // The image of a plot area of width x height pixels over the world box
    // (xleft..xright, ybottom..ytop) in projection `tran` (the viewport's
    // wtran; lonr, latr the edp centre). gamma and lightmin remap lightness
    // (1.0 and 0.0 leave colours as stored). The image belongs to the
    // renderer and stays valid until the next call; null when a size is
    // below 1 or memory runs out. Pixels beyond the edp globe's edge may be
    // left transparent; the map paints that area over.
    QImage* drawImage(int width, int height, int tran, double xleft, double xright,
                      double ybottom, double ytop, double lonr, double latr, double gamma,
                      double lightmin);
    // Paints the current image at (x, y), as painter.drawImage would.
    void paintImage(QPainter& painter, int x, int y) const;

    // Paints the vector data of the selected resolution in plot pixels.
    // levels: bit j lets level j + 1 be stroked with outline[j] and
    // linewidth[j]; resolution (may be null): per level, the smallest
    // resolution index from which that level is drawn. The three arrays hold
    // VEXMAPDATA_MAX_LEVELS entries. water and land fill even and odd level
    // areas when they hold a colour. Leaves the painter clipped to the plot
    // area. Frames with many segments build their sub-paths on the shared
    // worker pool while this thread paints them; the picture is the
    // reference path's.
    void drawVector(QPainter& painter, VexviewportItem* viewport, unsigned int levels,
                    Vex_Color* outline, int* linewidth, int* resolution, Vex_Color& water,
                    Vex_Color& land);

    // 1 when (lat, lon) lies inside the closed polygon, else 0: crossings of
    // a ray going north along the point's meridian, longitudes modulo 360.
    static int isInside(double lat, double lon, int npts, const double* latpts,
                        const double* lonpts);

    // Rows [*first, *end) of image slice `slice` out of `nslices`: equal
    // slices of height / nslices rows (at least 1), the last one taking the
    // remainder.
    static void sliceRows(int slice, int nslices, int height, int* first, int* end);

    int resolution;          // selected index in the frame; -1 until chosen
    int nthreads;            // row slices per image (at most 16 with a pool)
    unsigned char* image_buf;  // pixels of `image`; malloc'ed, only grows
    size_t image_buf_size;
    QImage* image;           // over image_buf, reused while the size stays
    int width, height;       // size of the current image; 0 before the first
    double lightmin;         // lightness floor of the current image, 0..1
    double gamma;            // lightness exponent of the current image, > 0
    double xmin, xmax, ymin, ymax;  // world box of the current image
    double dx, dy;           // world step between pixel columns and rows
    int tran;                // projection of the current image (wtran)
    double latr, lonr;       // edp centre of the current image

private:
    void init(int nthreads);
    // The kept reference of drawImage (VexMapDataWarpReference.cpp), which
    // the internal reference switch selects: the exact inverse projection
    // and the reader's look-ups for every pixel, one fixed slice of rows per
    // thread (fillSlice fills slice `slice`).
    void drawImageReference();
    void fillSlice(int slice);

public:
    // What drawVector keeps from one frame to the next so that drawing
    // allocates nothing once the first frame has sized it: per worker a path
    // builder, point buffers and the sub-paths it built, the list of
    // segments to draw, and per level its pen and brush.
    struct VectorScratch {
        VectorScratch();
        ~VectorScratch();
        VectorScratch(const VectorScratch&) = delete;
        VectorScratch& operator=(const VectorScratch&) = delete;
        const QPen& pen(int level, QPainter& painter, const QColor& color, int width);
        const QBrush& brush(int kind, const QColor& color);

        struct View;
        struct Worker;
        struct Chunk;
        struct Job;
        const View* view = nullptr;  // the frame being drawn
        std::vector<std::unique_ptr<Worker>> workers;
        std::vector<Job> jobs;
        // Jobs [bounds[c], bounds[c + 1]) make chunk c, of about equal point
        // counts; workers take whole chunks in order and build each into the
        // chunk's own buffers, which so hold the same every frame of one
        // view and, once sized, fit the next frame too. The caller paints
        // each chunk as soon as it is built.
        std::vector<std::unique_ptr<Chunk>> chunks;
        std::vector<size_t> bounds;
        std::atomic<size_t> next_chunk{0};
        std::function<void(int, int)> build;  // made once, so a frame allocates nothing

        // Runs the workers' build while the caller paints: started once,
        // told to build a frame with `building`, which it clears when done.
        void startBuild(GxWorkerPool* pool, int nworkers);
        void finishBuild();
        void markUnbuilt();  // chunks still unbuilt when the build ended failed
        // A chunk's end (1 built, -1 failed), told to whoever waits for it;
        // the wait returns its state once it is not 0, asleep meanwhile
        // rather than spinning, so a waiting painter leaves the core to the
        // builders.
        void chunkDone(Chunk& chunk, int state);
        int waitChunk(const Chunk& chunk) const;
        mutable std::mutex built_mutex;
        mutable std::condition_variable built_wake;
        mutable std::atomic<int> built_waiters{0};
        std::thread helper;
        std::mutex helper_mutex;
        std::condition_variable helper_wake;
        bool building = false, stopping = false;
        GxWorkerPool* helper_pool = nullptr;
        int helper_workers = 0;
        QPainterPath path;  // for the rare pieces only a path can paint

        // On a raster image the built pieces are painted in horizontal
        // bands of the plot area on the workers, each band with painters
        // of its own on the image's memory, kept from frame to frame.
        struct Paint;
        struct Band;
        struct Style;
        const Paint* paint = nullptr;  // the frame being painted in bands
        std::vector<std::unique_ptr<Band>> bands;
        size_t nbands = 0;  // bands of the current frame
        std::atomic<size_t> next_band{0};
        std::function<void(int, int)> paint_bands;  // made once, as `build`

    private:
        struct CachedPen {
            QPen pen;
            QRgba64 rgba;
            int width = 0;
            double ratio = 1.0;  // device pixel ratio it was made for
            bool made = false;
        };
        struct CachedBrush {
            QBrush brush;
            QRgba64 rgba;
            bool made = false;
        };
        std::array<CachedPen, VEXMAPDATA_MAX_LEVELS> pens;
        std::array<CachedBrush, 2> brushes;  // water, land
    };

private:
    VectorScratch vector_scratch_;

    // The fast image path (VexMapDataWarp.cpp). prepareWarp runs on the GUI
    // thread before the workers and returns false where only the reference
    // path applies; warpRows fills the rows of blocks taken from a shared
    // counter until none is left, so no worker waits on a fixed share.
    bool prepareWarp(int nworkers);
    void warpRows(int worker);

    GxWorkerPool* mtc;
    std::function<void(int, int)> job_;  // made once, so a frame allocates nothing

    // Pixel addressing of the grid resolution `resolution`, per grid row and
    // column: the tile's row start and column, and the byte offsets of the
    // pixel's row and column within its tile.
    struct WarpTables {
        int resolution = -1;
        std::vector<long> row_tile, row_offset, col_tile, col_offset;
        std::vector<long> columns;  // grid column of each image column (merc, geog); -1: none
    };
    WarpTables warp_;
    std::vector<std::vector<double>> warp_scratch_;  // per worker, only grows
    std::atomic<int> warp_next_{0};
    int warp_blocks_ = 0;
};
