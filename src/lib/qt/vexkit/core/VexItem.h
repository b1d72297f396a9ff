// The frame every item widget shares: construction on a viewport, binding of
// its option table, registration in the viewport's stack, and the paint path
// that draws either onto the item's own widget or into a layer's pixmap while
// that layer is stale.
//
// A widget supplies its record (ending with the links `vp`, `viewport` and,
// if it can paint into a layer, `layer`), its option table, a frame
// description and `draw`:
//
//   static const VexItemFrame gridFrame = {"VexGrid", "grid", true, true,
//       VEX_ITEM_REGISTER, "VexGrid::VexGrid: init() error.",
//       "VexGrid::init: setParent() error."};
//
//   VexGrid::VexGrid(VexViewport* vp) : VexItem(gridFrame)
//   {
//       construct([&] { init(vp); });
//   }
//   void VexGrid::init(VexViewport* vp)
//   {
//       initItem(vp, grid, gridTable, [&] { /* presets after zeroing */ });
//   }
//   void VexGrid::draw(QPainter& painter) { ... grid.viewport ... }
//
// Declare the record member with `{}` so that it starts zeroed; the widget's
// destructor releases what the record owns. Items that paint otherwise (the
// picker, maps with several layers) override paintEvent and use
// paintIntoLayer for each layer they fill.
#pragma once

#include <QWidget>

#include <cstring>
#include <functional>
#include <type_traits>

#include "VexConfigure.h"
#include "VexViewport.h"

class QPainter;
class QPaintEvent;
class VexLayer;

// How an item places itself in the viewport's stack.
enum VexItemPlacement {
    VEX_ITEM_REGISTER = 0,  // VexViewport::registerItem (grid cell 0,0, raised)
    VEX_ITEM_GRID = 1,      // added to the viewport's grid layout by the item and raised (layers)
    VEX_ITEM_NONE = 2       // not placed (items that do not paint, such as taskbars)
};

// What differs between item classes in the shared frame.
struct VexItemFrame {
    const char* class_name;       // "VexGrid": option class name and class_name
    const char* debug_word;       // "grid" in "Painting grid %s.\n"
    bool antialias_widget;        // antialiasing when painting on the item's own widget
    bool antialias_layer;         // antialiasing when painting into a layer
    VexItemPlacement placement;
    const char* init_error;       // thrown by the constructor when init fails
    const char* setparent_error;  // thrown by init when reparenting fails
};

// Thrown by init when the class's option table cannot be bound (a default
// failed to parse).
extern const char* const VEX_ITEM_BIND_ERROR;

class VexItem : public VexConfigure, public QWidget {
public:
    ~VexItem() override;

    VexItem(const VexItem&) = delete;
    VexItem& operator=(const VexItem&) = delete;

    // The layer to paint into; null paints on the item's own widget. Items
    // whose record has no layer link ignore it.
    void setLayer(VexLayer* layer);
    VexLayer* itemLayer() const { return layerLink_ ? *layerLink_ : nullptr; }
    // Whether the item paints into `layer`; items that fill several layers
    // override it.
    virtual bool usesLayer(const VexLayer* layer) const { return layer && itemLayer() == layer; }

    // Draws the item's content with the viewport record.
    virtual void draw(QPainter& painter) = 0;

    // How an item takes part in a direct paint (VexDirectPaint: export to
    // PDF, SVG or a printer): its layer calls this, in stacking order, with
    // the render's painter instead of showing its pixmap. Draw what the item
    // would put into `layer`, with QPainter calls only: lines, paths and
    // text stay vectors on such a painter, and an image drawn here goes in
    // as one image. The default draws the whole item with its layer
    // antialiasing; items filling several layers draw the part for `layer`.
    virtual void paintLayerDirect(QPainter& painter, VexLayer* layer);

    const VexItemFrame& frame() const { return frame_; }

    // Registered name of an object for debug lines; "(null)" when it has none.
    static const char* debugName(void* object);

    int debug = 0;
    char* class_name = nullptr;

protected:
    explicit VexItem(const VexItemFrame& frame);

    // Runs the class's init; a const char* it throws becomes the frame's
    // init_error after the pending messages are flushed.
    template <class Init>
    void construct(Init&& init)
    {
        try {
            init();
        } catch (const char*) {
            failConstruction();
        }
    }

    // The shared init: reparent to the viewport (throws setparent_error on
    // failure), zero the record, debug = 0, set the links, run `prepare`
    // (class presets, which may read the links), bind the table under the
    // class name, place the item, switch automatic background fill off, run
    // `finish`, and copy the class name.
    template <class Record, class Prepare = decltype(nullptr), class Finish = decltype(nullptr)>
    void initItem(VexViewport* vp, Record& record, Gx_ConfigureSpec* table,
                  Prepare&& prepare = nullptr, Finish&& finish = nullptr)
    {
        static_assert(std::is_trivially_copyable<Record>::value, "item records are plain records");
        reparent(vp);
        std::memset(static_cast<void*>(&record), 0, sizeof(Record));
        debug = 0;
        record.vp = vp;
        record.viewport = &vp->viewport;
        viewportLink_ = &record.viewport;
        if constexpr (HasLayerLink<Record>::value)
            layerLink_ = &record.layer;
        if constexpr (!std::is_same<std::decay_t<Prepare>, decltype(nullptr)>::value)
            prepare();
        bindAndPlace(vp, table, &record);
        if constexpr (!std::is_same<std::decay_t<Finish>, decltype(nullptr)>::value)
            finish();
        setClassName();
    }

    // The two paint paths: on the widget, or into the layer only while stale.
    void paintEvent(QPaintEvent* event) override;

    // Sizes `layer` to the viewport and, only while it is stale, paints into
    // its pixmap with `paint` (debug line "Painting <word> <item> to layer
    // <layer>.\n") and tells the layer. Returns true when it painted.
    bool paintIntoLayer(VexLayer* layer, bool antialias, const std::function<void(QPainter&)>& paint);

    // The viewport the item lives on, when it is painted directly (see
    // paintLayerDirect); false otherwise and before init.
    bool viewportPaintsDirect() const;

    // The viewport record the item draws with (null before init).
    VexviewportItem* itemViewport() const { return viewportLink_ ? *viewportLink_ : nullptr; }

private:
    template <class R, class = void>
    struct HasLayerLink : std::false_type {};
    template <class R>
    struct HasLayerLink<R, std::void_t<decltype(std::declval<R&>().layer)>>
        : std::is_same<decltype(std::declval<R&>().layer), VexLayer*> {};

    void reparent(VexViewport* vp);
    void bindAndPlace(VexViewport* vp, Gx_ConfigureSpec* table, void* record);
    void setClassName();
    [[noreturn]] void failConstruction();

    const VexItemFrame frame_;
    VexviewportItem** viewportLink_ = nullptr;
    VexLayer** layerLink_ = nullptr;
};
