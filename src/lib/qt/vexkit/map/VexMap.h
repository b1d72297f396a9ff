// The map widget: a stack of map layers (raster grids, vector lines, filled
// vector polygons) drawn from map-data files into shared pixmap layers, with
// projection switching, zooming, mouse navigation and an optional taskbar
// whose buttons set the map's own options.
//
// Map layers are described by named definitions ("maplayer_definitions") and
// chosen and ordered by a list of names ("maplayers"); named templates of
// such lists switch whole layer sets at once. Each definition names the
// pixmap layer (a VexLayer registered under that name) it draws into, so
// several map layers, and several maps, can share one pixmap.
#pragma once

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "Vex.h"
#include "VexItem.h"
#include "VexPicker.h"

class KeyedMap;
class ParamTree;
class PtrList;
class QEvent;
class QMouseEvent;
class QPainter;
class QPaintEvent;
class VexLayer;
class VexMap;
class VexMapData;
class VexTaskbar;

// Kinds of map layer.
enum { VEXMAP_GRID = 5, VEXMAP_VECTOR = 6, VEXMAP_VECTOR_FILL = 7 };

// Level entries of a map layer (data levels 1..10).
constexpr int VEXMAP_MAX_LEVELS = 10;

// Navigation states.
enum { VEXMAP_MOUSE_IDLE = 0, VEXMAP_MOUSE_DRAG = 1, VEXMAP_MOUSE_RECENTER = 2 };

struct VexmapItem {
    QWidget* parent;                     // stays null
    Gx_ConfigureSpec* configSpecs;       // the map's option table
    int linestyle;                       // 1; not read
    int nthreads;                        // workers of each grid renderer
    int cache_maxsize;                   // tile-cache limit of each grid renderer
    Vex_Color fill_land;                 // value of $FILL_LAND
    Vex_Color fill_water;                // value of $FILL_WATER
    Vex_Color fill_black;                // beyond the globe's edge under edp
    char* maplayer_definitions_string;   // last accepted definitions text, or null
    KeyedMap* maplayer_definitions;      // name -> VexMapLayerParams*, owned
    char* maplayers_string;              // last accepted list text, or null
    PtrList* maplayers;                  // shown layer names (owned copies), drawing order
    PtrList* maplayers_extra;            // further VexLayer* made stale with the map's; not owned
    KeyedMap* maplayers_templates;       // template name -> owned copy of its text
    VexTaskbar* taskbar;                 // the map's taskbar, or null
    char* taskbar_buttons_definitions_string;
    char* taskbar_buttons_string;
    char* debug;                         // debug words; "draw" prints each layer draw
    void* object_ptr;                    // the VexMap itself
    char* picker_name;                   // name of the picker delivering input
    VexPicker* picker;                   // null until navigation is switched on
    int mouse_state;                     // VEXMAP_MOUSE_*
    int mouse_last_x, mouse_last_y;      // last mouse position seen (key commands act there)
    int mouse_xstart, mouse_ystart;      // where the current drag started
    VexViewport* vp;
    VexviewportItem* viewport;
    VexLayer* layer;                     // not used by the map
    int regional_base;                   // option regional_base: see VexMapRegional.cpp
    char* regional_base_source;          // its shoreline file (option regional_base_source)
    Vex_Color regional_base_outline;     // its shoreline colour, or not given (none drawn)
};

// One map-layer definition, owned by the map's definitions.
struct VexMapLayerParams {
    VexMap* map;
    int type;                   // VEXMAP_GRID, VEXMAP_VECTOR, VEXMAP_VECTOR_FILL
    int visibility;             // non-zero: drawn when listed
    double opacity;             // 0 or less: not drawn
    int antialias;              // non-zero: antialiased drawing
    char* mapdata_source;       // map-data file name, owned
    VexMapData* mapdata;        // renderer, made at the first draw; owned
    int nodata;                 // 1 when the renderer could not be made
    Vex_Color fill_color;       // vector_fill: land
    Vex_Color background_color; // vector_fill: water, also laid under the polygons
    Vex_Color transparent_color;// vector_fill: made transparent by the pixmap layer
    unsigned int levels;        // level entries in use (0..VEXMAP_MAX_LEVELS)
    Vex_Color outline[VEXMAP_MAX_LEVELS];
    int linewidth[VEXMAP_MAX_LEVELS];   // negative: level not stroked
    int resolution[VEXMAP_MAX_LEVELS];  // smallest resolution index drawing the level; -1: any
    VexLayer* vex_layer;        // the pixmap layer drawn into; never null; not owned
};

class VexMap : public VexItem {
public:
    // Throws "VexMap::VexMap: init() error." when init fails.
    explicit VexMap(VexViewport* viewport);
    ~VexMap() override;

    // Throws "VexMap::init: setParent() error." or
    // "VexMap::init: Vex_Color(fill_black) error.".
    void init(VexViewport* viewport);

    // Adds a layer that is made stale together with the map's layers.
    int extraMaplayer(VexLayer* layer);
    // Marks the pixmap layer of every listed map layer stale, then the extra layers.
    void setMaplayersStale();

    // The picker registered under picker_name, or a new one registered there.
    int createPicker();
    // Raises the picker above items added after it, so it keeps the mouse.
    void raisePicker();
    // Moves the projection centre to the point under the event, keeping that
    // point under the mouse.
    void setLatrLonr(QMouseEvent* event);

    // Typed calls beneath the map's command options ("zoom", "set_projection",
    // "maplayer_show", ...), which read their text and call these. Each marks
    // the map layers stale and asks the viewport to repaint.
    // Zooms about the plot centre; `factor` above 1 zooms in. 0, or -1 for a
    // factor that is not positive or a map not drawn yet.
    int zoomBy(double factor);
    // The one zoom step of the keys, the wheel and the calls above: viewport
    // factors (below 1 zooms in) about widget pixel (x, y). 0, or -1 before the first draw.
    int zoomAtPixel(int x, int y, double xfactor, double yfactor);
    // Centres the view on the world point under widget pixel (x, y); 0 or -1.
    int centerAtPixel(int x, int y);
    // Switches to VEX_WTRAN_EDP, VEX_WTRAN_MERC or VEX_WTRAN_GEOG keeping the
    // shown area; 0, or -1 for another value or an empty plot area.
    int setProjection(int wtran);
    // Sets a defined map layer visible or invisible, or inverts its visibility;
    // 0, or -1 when no layer of that name is defined.
    int setMaplayerVisible(const char* name, bool visible);
    int toggleMaplayerVisible(const char* name);

    // Steps of common map-viewer navigation for hosts that bind the wheel,
    // keys or drags themselves (VexMapGestures.cpp): zoom by `factor` (above 1
    // zooms in) keeping the world point under widget pixel (x, y) in place,
    // and move the map content by whole pixels. Each marks the layers stale,
    // repaints and makes the next paint callback fire (VEX_PAINT_STALE); 0, or
    // -1 before the first draw or for a bad factor.
    int zoomAbout(int x, int y, double factor);
    int panBy(int dx, int dy);
    // For hosts that keep the view on the map: shrinks a view wider than the
    // world (360 degrees of longitude; the globe's disc under edp) to it and
    // moves a view past the map's north or south edge back (latitude 90,
    // Mercator's 85 degrees; under edp the disc's box, east and west too:
    // elsewhere longitudes wrap). A view taller than the map is centred on it. 1 when the view changed, 0 when it was
    // on the map, -1 before the first draw. Not applied by the map's own
    // navigation.
    int keepOnWorld();

    // Called before and after the map's own handling of every navigation
    // event; a mouseCallback returning 2 skips the handling and postmouseCallback.
    virtual int mouseCallback(int type, void* clientData, QEvent* event);
    virtual int postmouseCallback(int type, void* clientData, QEvent* event);

    // Draws one map layer (`params` is its VexMapLayerParams*) with the
    // painter open on its target.
    void draw(QPainter& painter, char* maplayer, void* params);
    // Draws every visible listed map layer onto the painter, without layers.
    void draw(QPainter& painter) override;
    bool usesLayer(const VexLayer* layer) const override;
    // The map layers that fill `layer`, each drawn as into its pixmap.
    void paintLayerDirect(QPainter& painter, VexLayer* layer) override;

    // Definition of a map layer by name, or null.
    VexMapLayerParams* maplayerParams(const char* name) const;

    // The navigation callback bound to the picker; clientData is the map.
    static int navigationCallback(int event, Gx_ClientData clientData, QEvent* qevent);

    VexmapItem map{};

protected:
    // Draws every stale listed map layer into its pixmap layer.
    void paintEvent(QPaintEvent* event) override;

private:
    // A raster map layer in a direct paint or on a high-density device: its
    // image once, scaled into the plot area (w x h at x0, y0) and clipped to
    // it; on a page at the imagery's own resolution, on pixels at the
    // device's own (and only for the part the device holds).
    void drawImageDirect(QPainter& painter, VexMapLayerParams* params, int w, int h, int x0, int y0,
                         double degrees_per_pixel);
    // Option procedures of the custom rows; the row's offset selects the option.
    static int parseOption(Gx_ConfigureSpec* spec, Gx_ClientData clientData, char* value,
                           char* widgRec, int offset);
    static char* printOption(Gx_ConfigureSpec* spec, Gx_ClientData clientData, char* widgRec,
                             int offset);

    int setMaplayerDefinitions(const char* value);
    int setMaplayers(const char* value);
    int defineMaplayersTemplate(const char* value);
    int applyMaplayersTemplate(const char* value);
    int maplayerVisibilityOption(const char* value, int selector);
    int setTaskbarButtonsDefinitions(const char* value);
    int setTaskbarButtons(const char* value);
    int setProcessMouseEvents(const char* value);
    int setProjectionOption(const char* value);
    int zoomOption(const char* value);

    int parseDefinition(const char* name, const ParamTree* entry);
    int getColor(const char* text, Vex_Color* color);
    void discardDefinitions();
    void discardMaplayers();
    void freeLayerParams(VexMapLayerParams* params);

    int navigate(int type, QEvent* event);
    void repaintView();
    bool isSibling(const QObject* object) const;

    // Pickers the navigation callback was bound to: a picker of another
    // viewport may outlive the map, and must not call into it afterwards.
    std::vector<QPointer<VexPicker>> boundPickers_;

    void makeRenderer(const char* maplayer, VexMapLayerParams* params, int nthreads);
    // A renderer on `file`, or null after the reader's messages went out
    // (the register keeps what it held before).
    static VexMapData* openMapData(const char* file, int nthreads);

    // The regional base (VexMapRegional.cpp): under a grid layer whose
    // imagery is coarser than the view, land and water filled from the
    // shorelines at the view's resolution, the imagery faded out.
    double imageryOpacity(const VexMapData& data, double degrees_per_pixel) const;
    bool drawRegionalFill(QPainter& painter, double degrees_per_pixel);
    std::unique_ptr<VexMapData> regional_;
    std::string regionalSource_;  // the file regional_ reads, or the one that failed
    bool regionalFailed_ = false;
    void drawMissingData(QPainter& painter, VexMapLayerParams* params, int w, int h, int x0,
                         int y0);
    void drawGlobeEdge(QPainter& painter);
};

// Default option texts of the map (also the cross-checked fixture texts).
extern const char* const VEXMAP_DEFAULT_MAPLAYER_DEFINITIONS;
extern const char* const VEXMAP_DEFAULT_MAPLAYERS;
