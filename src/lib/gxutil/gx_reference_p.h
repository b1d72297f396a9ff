// The switch for the kept reference paths: the plain, slow versions of the
// fast paths, kept so the sameness tests and the benchmarks can compare the
// two in one process. Internal: not installed, set only by tests and
// benchmarks. A fast path asks once at its entry and hands over to its
// reference; the fast code itself never looks at the switch.
#pragma once

enum class GxReference : unsigned {
    LayerPaint,         // VexLayer: clear on every setStale, show even when clear
    MapImage,           // VexMapData: exact inverse projection per pixel, fixed slices
    MapImageBlend,      // VexMapData: the stored image blended as it is, pixel by pixel
    MapVector,          // VexMapData: a path builder, pen and clip per segment
    MapVectorOnePainter,  // VexMapData: a frame's vector pieces on one painter, no bands
    Symbols,            // VexPolypoint: one symbol at a time through QPainter
    SpriteBlendSse2,    // sprite blend: SSE2 where AVX2 is present
    SpriteBlendScalar,  // sprite blend: the portable loop, whatever the CPU has
    EventLoad,          // GxEventView: whole tables row by row on the calling thread
    PortableMemory,     // event store: plain allocation and no page hints, as without mmap
    ServerWindow,       // PostgreSQL source: every row read, the view filters the window
    ServerCap,          // PostgreSQL source: all of a capped window read, the view keeps the largest
    EventRefresh,       // VexMapEvents: every event symbol made and coded again at a change
    FrameBlits,         // layers, viewport, map image: clears, fills, blits on the painting thread
    WholeExport,        // viewer: a PNG of any size grabbed whole from the layers' pixmaps
    PythonArrays,       // vexkit.render_map: old events' paths let go, pixels converted, on its thread
    LinkedBlocks,       // GxEventView: a windowed open reads the event and netmag tables whole
    SymbolImagesInTurn, // VexPolypoint: new symbol images made as their points are queued
};

// Whether `which` is switched on (all are off at start).
bool gx_reference(GxReference which);
void gx_set_reference(GxReference which, bool on);

// Switches `which` for the life of the scope, then back to what it was.
class GxReferenceScope {
public:
    explicit GxReferenceScope(GxReference which, bool on = true)
        : which_(which), was_(gx_reference(which)) { gx_set_reference(which, on); }
    ~GxReferenceScope() { gx_set_reference(which_, was_); }
    GxReferenceScope(const GxReferenceScope&) = delete;
    GxReferenceScope& operator=(const GxReferenceScope&) = delete;

private:
    GxReference which_;
    bool was_;
};
