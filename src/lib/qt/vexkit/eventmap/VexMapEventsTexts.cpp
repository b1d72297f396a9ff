// The event map's built-in texts: taskbar buttons and their placements,
// map-layer definitions and templates. The vector-only set is the full set
// without the raster layers and the base-map button, so both are built from
// the same pieces.
#include "VexMapEvents.h"

// clang-format off

#define MAP_BUTTON_BASEMAP \
    "\tbasemap &Arr{\n" \
    "\t\tdescription\tbase map\n" \
    "\t\theight\t26\n" \
    "\t\tvex_layer\tvector\n" \
    "\t\tstates &Arr{\n" \
    "\t\t\tbluemarble &Arr{\n" \
    "\t\t\t\tlabel\tBaB\n" \
    "\t\t\t\tdescription\tNASA Bluemarble\n" \
    "\t\t\t\taction\tconfigure maplayers_template bluemarble\n" \
    "\t\t\t\topacity\t0.5\n" \
    "\t\t\t\tbackground_color\tblue\n" \
    "\t\t\t\tfill_color\tyellow\n" \
    "\t\t\t\torder\t0\n" \
    "\t\t\t}\n" \
    "\t\t\tdem &Arr{\n" \
    "\t\t\t\tlabel\tBaD\n" \
    "\t\t\t\tdescription\tSRTM30 DEM\n" \
    "\t\t\t\taction\tconfigure maplayers_template dem\n" \
    "\t\t\t\topacity\t0.5\n" \
    "\t\t\t\tbackground_color\t\\#fff2e5\n" \
    "\t\t\t\tfill_color\tblack\n" \
    "\t\t\t\torder\t1\n" \
    "\t\t\t}\n" \
    "\t\t\tdemw &Arr{\n" \
    "\t\t\t\tlabel\tBaW\n" \
    "\t\t\t\tdescription\tSRTM30 DEM with water masks\n" \
    "\t\t\t\taction\tconfigure maplayers_template demw\n" \
    "\t\t\t\topacity\t0.5\n" \
    "\t\t\t\tbackground_color\t\\#fff2e5\n" \
    "\t\t\t\tfill_color\tblack\n" \
    "\t\t\t\torder\t2\n" \
    "\t\t\t}\n" \
    "\t\t\tvector &Arr{\n" \
    "\t\t\t\tlabel\tBaV\n" \
    "\t\t\t\tdescription\tvector shorelines\n" \
    "\t\t\t\taction\tconfigure maplayers_template vector\n" \
    "\t\t\t\topacity\t0.5\n" \
    "\t\t\t\tbackground_color\t\\#fff2e5\n" \
    "\t\t\t\tfill_color\tblack\n" \
    "\t\t\t\torder\t3\n" \
    "\t\t\t}\n" \
    "\t\t}\n" \
    "\t}\n"

#define MAP_BUTTONS_COMMON \
    "\tprojection &Arr{\n" \
    "\t\tdescription\tmap projection\n" \
    "\t\theight\t26\n" \
    "\t\tvex_layer\tvector\n" \
    "\t\tstates &Arr{\n" \
    "\t\t\tedp &Arr{\n" \
    "\t\t\t\tlabel\tPrE\n" \
    "\t\t\t\tdescription\tequal distance projection\n" \
    "\t\t\t\taction\tconfigure set_projection edp\n" \
    "\t\t\t\topacity\t0.5\n" \
    "\t\t\t\tbackground_color\t\\#fff2e5\n" \
    "\t\t\t\tfill_color\tblue\n" \
    "\t\t\t\torder\t0\n" \
    "\t\t\t}\n" \
    "\t\t\tmerc &Arr{\n" \
    "\t\t\t\tlabel\tPrM\n" \
    "\t\t\t\tdescription\tMercator projection\n" \
    "\t\t\t\taction\tconfigure set_projection merc\n" \
    "\t\t\t\topacity\t0.5\n" \
    "\t\t\t\tbackground_color\t\\#fff2e5\n" \
    "\t\t\t\tfill_color\tblue\n" \
    "\t\t\t\torder\t1\n" \
    "\t\t\t}\n" \
    "\t\t}\n" \
    "\t}\n" \
    "\tpolitical &Arr{\n" \
    "\t\tdescription\ttoggle political\n" \
    "\t\theight\t26\n" \
    "\t\tvex_layer\tvector\n" \
    "\t\tstates &Arr{\n" \
    "\t\t\ton &Arr{\n" \
    "\t\t\t\tlabel\tP\n" \
    "\t\t\t\taction\tconfigure maplayer_show political\n" \
    "\t\t\t\topacity\t0.5\n" \
    "\t\t\t\tbackground_color\t\\#fff2e5\n" \
    "\t\t\t\tfill_color\tred\n" \
    "\t\t\t\torder\t0\n" \
    "\t\t\t}\n" \
    "\t\t\toff &Arr{\n" \
    "\t\t\t\tlabel\tP\n" \
    "\t\t\t\taction\tconfigure maplayer_hide political\n" \
    "\t\t\t\topacity\t0.5\n" \
    "\t\t\t\tbackground_color\t\\#fff2e5\n" \
    "\t\t\t\tfill_color\tred\n" \
    "\t\t\t\torder\t1\n" \
    "\t\t\t\tshow_not_symbol\tyes\n" \
    "\t\t\t}\n" \
    "\t\t}\n" \
    "\t}\n" \
    "\trivers &Arr{\n" \
    "\t\tdescription\ttoggle rivers\n" \
    "\t\theight\t26\n" \
    "\t\tvex_layer\tvector\n" \
    "\t\tstates &Arr{\n" \
    "\t\t\ton &Arr{\n" \
    "\t\t\t\tlabel\tR\n" \
    "\t\t\t\taction &Tbl{\n" \
    "\t\t\t\t\tconfigure maplayer_show rivers\n" \
    "\t\t\t\t\tconfigure maplayer_show rivers_image\n" \
    "\t\t\t\t}\n" \
    "\t\t\t\topacity\t0.5\n" \
    "\t\t\t\tbackground_color\t\\#fff2e5\n" \
    "\t\t\t\tfill_color\tblue\n" \
    "\t\t\t\torder\t0\n" \
    "\t\t\t}\n" \
    "\t\t\toff &Arr{\n" \
    "\t\t\t\tlabel\tR\n" \
    "\t\t\t\taction &Tbl{\n" \
    "\t\t\t\t\tconfigure maplayer_hide rivers\n" \
    "\t\t\t\t\tconfigure maplayer_hide rivers_image\n" \
    "\t\t\t\t}\n" \
    "\t\t\t\topacity\t0.5\n" \
    "\t\t\t\tbackground_color\t\\#fff2e5\n" \
    "\t\t\t\tfill_color\tblue\n" \
    "\t\t\t\torder\t1\n" \
    "\t\t\t\tshow_not_symbol\tyes\n" \
    "\t\t\t}\n" \
    "\t\t}\n" \
    "\t}\n" \
    "\tnav &Arr{\n" \
    "\t\tdescription\tshow/hide navigator window\n" \
    "\t\theight\t26\n" \
    "\t\tvex_layer\tvector\n" \
    "\t\tstates &Arr{\n" \
    "\t\t\tauto &Arr{\n" \
    "\t\t\t\tlabel\tNaA\n" \
    "\t\t\t\tdescription\tauto\n" \
    "\t\t\t\taction\tconfigure show_nav auto\n" \
    "\t\t\t\topacity\t0.5\n" \
    "\t\t\t\tbackground_color\t\\#fff2e5\n" \
    "\t\t\t\tfill_color\tblue\n" \
    "\t\t\t\torder\t0\n" \
    "\t\t\t}\n" \
    "\t\t\ton &Arr{\n" \
    "\t\t\t\tlabel\tNa\n" \
    "\t\t\t\tdescription\ton\n" \
    "\t\t\t\taction\tconfigure show_nav on\n" \
    "\t\t\t\topacity\t0.5\n" \
    "\t\t\t\tbackground_color\t\\#fff2e5\n" \
    "\t\t\t\tfill_color\tblue\n" \
    "\t\t\t\torder\t1\n" \
    "\t\t\t}\n" \
    "\t\t\toff &Arr{\n" \
    "\t\t\t\tlabel\tNa\n" \
    "\t\t\t\tdescription\toff\n" \
    "\t\t\t\taction\tconfigure show_nav off\n" \
    "\t\t\t\topacity\t0.5\n" \
    "\t\t\t\tbackground_color\t\\#fff2e5\n" \
    "\t\t\t\tfill_color\tblue\n" \
    "\t\t\t\torder\t2\n" \
    "\t\t\t\tshow_not_symbol\tyes\n" \
    "\t\t\t}\n" \
    "\t\t}\n" \
    "\t}\n" \
    "\tzoomin &Arr{\n" \
    "\t\tdescription\tzoom in\n" \
    "\t\theight\t26\n" \
    "\t\tvex_layer\tvector\n" \
    "\t\tlabel\t+\n" \
    "\t\taction &Tbl{\n" \
    "\t\t\tmod=shift configure zoom 2.0\n" \
    "\t\t\tmod=notshift configure zoom 1.1\n" \
    "\t\t}\n" \
    "\t\topacity\t0.5\n" \
    "\t\tbackground_color\t\\#fff2e5\n" \
    "\t\tfill_color\tblack\n" \
    "\t}\n" \
    "\tzoomout &Arr{\n" \
    "\t\tdescription\tzoom out\n" \
    "\t\theight\t26\n" \
    "\t\tvex_layer\tvector\n" \
    "\t\tlabel\t-\n" \
    "\t\taction &Tbl{\n" \
    "\t\t\tmod=shift configure zoom 0.5\n" \
    "\t\t\tmod=notshift configure zoom 0.9090909090909\n" \
    "\t\t}\n" \
    "\t\topacity\t0.5\n" \
    "\t\tbackground_color\t\\#fff2e5\n" \
    "\t\tfill_color\tblack\n" \
    "\t}\n"

// Layers that only the full set has. The two grids use absolute paths and the image layer. The
// water layer reuses the coastline file, but fills land with the same $FILL_LAND that it declares
// transparent, so land lets the grid beneath show and only water is coloured. Change fill_color
// and transparent_color together, or land would cover the grid. Do not put line comments inside
// these macros: the trailing backslash would join the next line to the comment and drop it from
// the text.
#define MAPLAYERS_RASTER \
    "\tbluemarble &Arr{\n" \
    "\t\tmapdata_source_file\t/opt/quarry/data/maps/gxm/bluemarble.world.200407.v01.grid.gxm\n" \
    "\t\tvisibility\t1\n" \
    "\t\topacity\t1.0\n" \
    "\t\tantialias\t0\n" \
    "\t\ttype\tgrid\n" \
    "\t\tvex_layer\timage\n" \
    "\t}\n" \
    "\tdem &Arr{\n" \
    "\t\tmapdata_source_file\t/opt/quarry/data/maps/gxm/srtm30.dem.world.v01.grid.gxm\n" \
    "\t\tvisibility\t1\n" \
    "\t\topacity\t1.0\n" \
    "\t\tantialias\t0\n" \
    "\t\ttype\tgrid\n" \
    "\t\tvex_layer\timage\n" \
    "\t}\n" \
    "\twater &Arr{\n" \
    "\t\tmapdata_source_file\tcoasts.vector.gxm\n" \
    "\t\tvisibility\t1\n" \
    "\t\topacity\t1.0\n" \
    "\t\tantialias\t0\n" \
    "\t\ttype\tvector_fill\n" \
    "\t\tvex_layer\twater\n" \
    "\t\toutline_linewidth\t-1\n" \
    "\t\tbackground_color\t\\#4040a0\n" \
    "\t\tfill_color\t$FILL_LAND\n" \
    "\t\ttransparent_color\t$FILL_LAND\n" \
    "\t}\n"

// Layers that both sets contain. The entries rivers and rivers_image read the same file with the
// same settings and differ only in the colours of their levels: rivers goes with the filled vector
// map, rivers_image with the raster maps. Both stay in the vector-only set, where the shared
// rivers button still names both. $FILL_WATER and $FILL_LAND are placeholders in the text, not
// colours, so they have to be replaced before the colours can be used.
#define MAPLAYERS_VECTOR \
    "\tcoasts &Arr{\n" \
    "\t\tmapdata_source_file\tcoasts.vector.gxm\n" \
    "\t\tvisibility\t1\n" \
    "\t\topacity\t1.0\n" \
    "\t\tantialias\t1\n" \
    "\t\ttype\tvector_fill\n" \
    "\t\tvex_layer\tvector\n" \
    "\t\toutline_linewidth\t1\n" \
    "\t\toutline_color\t\\#000000\n" \
    "\t\tbackground_color\t$FILL_WATER\n" \
    "\t\tfill_color\t$FILL_LAND\n" \
    "\t}\n" \
    "\tpolitical &Arr{\n" \
    "\t\tmapdata_source_file\tpolitical.vector.gxm\n" \
    "\t\tvisibility\t1\n" \
    "\t\topacity\t1.0\n" \
    "\t\tantialias\t1\n" \
    "\t\ttype\tvector\n" \
    "\t\tvex_layer\tvector\n" \
    "\t\tlevels &Tbl{\n" \
    "\t\t\t1\t\\#ff0000\n" \
    "\t\t\t0\t\\#8000a000\t3\n" \
    "\t\t\t-1\t\\#80ff00ff\n" \
    "\t\t\t0\t\\#80ff00ff\n" \
    "\t\t}\n" \
    "\t}\n" \
    "\trivers_image &Arr{\n" \
    "\t\tmapdata_source_file\trivers.vector.gxm\n" \
    "\t\tvisibility\t1\n" \
    "\t\topacity\t1.0\n" \
    "\t\tantialias\t1\n" \
    "\t\ttype\tvector\n" \
    "\t\tvex_layer\tvector\n" \
    "\t\tlevels &Tbl{\n" \
    "\t\t\t1\t\\#800000ff\n" \
    "\t\t\t1\t\\#800000ff\t3\n" \
    "\t\t\t1\t\\#800000ff\t3\n" \
    "\t\t}\n" \
    "\t}\n" \
    "\trivers &Arr{\n" \
    "\t\tmapdata_source_file\trivers.vector.gxm\n" \
    "\t\tvisibility\t1\n" \
    "\t\topacity\t1.0\n" \
    "\t\tantialias\t1\n" \
    "\t\ttype\tvector\n" \
    "\t\tvex_layer\tvector\n" \
    "\t\tlevels &Tbl{\n" \
    "\t\t\t1\t\\#c0c0ff\n" \
    "\t\t\t1\t\\#c0c0ff\t3\n" \
    "\t\t\t1\t\\#c0c0ff\t3\n" \
    "\t\t}\n" \
    "\t}\n"

// Placement rows for the shared buttons, one per line with tab-separated columns. The first column
// must match a key in MAP_BUTTONS_COMMON. All five rows carry identical r offsets, so only their
// order in the list tells their places apart; moving a row moves the button. The projection row is
// left out because its coordinates differ between the two sets.
#define MAP_PLACEMENT_COMMON \
    "\tpolitical\tneb\t-1r-1\t0r\n" \
    "\trivers\tneb\t-1r-1\t0r\n" \
    "\tnav\tneb\t-1r-1\t0r\n" \
    "\tzoomin\tneb\t-1r-1\t0r\n" \
    "\tzoomout\tneb\t-1r-1\t0r\n"


// The preprocessor inserts the pieces and the compiler joins the adjacent literals into one
// string, so the result is a single block holding the basemap button followed by the shared ones.
// A new button for both sets belongs in MAP_BUTTONS_COMMON, and it also needs a placement row.
const char* const VEXMAPEVENTS_MAP_TASKBAR_DEFINITIONS =
    "buttons_definitions &Arr{\n" MAP_BUTTON_BASEMAP MAP_BUTTONS_COMMON "}\n";
// Leaves out the basemap button because three of its four states, bluemarble, dem and demw, select
// templates that list raster layers, which the vector-only layer definitions do not contain.
const char* const VEXMAPEVENTS_MAP_TASKBAR_DEFINITIONS_VECTOR =
    "buttons_definitions &Arr{\n" MAP_BUTTONS_COMMON "}\n";

// The first row has v coordinates and the rest have r offsets, so basemap serves as the starting
// point and has to stay at the head of the list. Each name here needs an entry in the full button
// definitions.
const char* const VEXMAPEVENTS_MAP_TASKBAR_BUTTONS =
    "buttons &Tbl{\n"
    "\tbasemap\tneb\t1.0v-2\t1.0v-2\t0\n"
    "\tprojection\tneb\t-1r-1\t0r\t1\n"
    MAP_PLACEMENT_COMMON "}\n";
// Without basemap, projection becomes the first row and takes over its v coordinates, 1.0v-2 in
// both directions, in place of the r offsets it has in the full list. Pair this list with the
// vector-only definitions, which contain exactly the buttons it names.
const char* const VEXMAPEVENTS_MAP_TASKBAR_BUTTONS_VECTOR =
    "buttons &Tbl{\n"
    "\tprojection\tneb\t1.0v-2\t1.0v-2\t1\n"
    MAP_PLACEMENT_COMMON "}\n";

// Defines every layer that the four main map templates list, so each state of the basemap button
// finds its layers here. A layer added to a template must be defined here under the same key.
const char* const VEXMAPEVENTS_MAPLAYER_DEFINITIONS =
    "maplayer_definitions &Arr{\n" MAPLAYERS_RASTER MAPLAYERS_VECTOR "}\n";
// Covers the vector template only; the other three also list bluemarble, dem or water, which are
// absent here.
const char* const VEXMAPEVENTS_MAPLAYER_DEFINITIONS_VECTOR =
    "maplayer_definitions &Arr{\n" MAPLAYERS_VECTOR "}\n";

// Buttons that act on the events rather than on the map. The three coding buttons write separate
// keys of events_coding: symbol sets sy, sz and fill colours, color sets cl, and fader sets fd.
// The fader ages are in seconds: 31536000 is 365 times 86400, 2592000 is 30 times 86400 and 604800
// is 7 times 86400. The year and month ranges start at age 0 and fade gradually, while the week
// and day ranges, such as 604800 to 604801, are one second wide and act as a sharp cutoff. Under
// autoc, the state keyed depth is the one that turns centering on.
const char* const VEXMAPEVENTS_EVENTS_TASKBAR_DEFINITIONS =
    "buttons_definitions &Arr{\n"
    "\trt &Arr{\n"
    "\t\tdescription\treal-time processing\n"
    "\t\theight\t26\n"
    "\t\tvex_layer\tvector\n"
    "\t\tstates &Arr{\n"
    "\t\t\tnone &Arr{\n"
    "\t\t\t\tlabel\tRt\n"
    "\t\t\t\tdescription\tno real-time processing\n"
    "\t\t\t\taction\tconfigure update_interval 0\n"
    "\t\t\t\topacity\t0.5\n"
    "\t\t\t\tbackground_color\t\\#a0ffa0\n"
    "\t\t\t\tfill_color\tblack\n"
    "\t\t\t\torder\t0\n"
    "\t\t\t\tshow_not_symbol\tyes\n"
    "\t\t\t}\n"
    "\t\t\trt &Arr{\n"
    "\t\t\t\tlabel\tRt\n"
    "\t\t\t\tdescription\tenable real-time processing\n"
    "\t\t\t\taction\tconfigure update_interval 10\n"
    "\t\t\t\topacity\t0.5\n"
    "\t\t\t\tbackground_color\t\\#a0ffa0\n"
    "\t\t\t\tfill_color\tblack\n"
    "\t\t\t\torder\t1\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "\tautoc &Arr{\n"
    "\t\tdescription\tautomatic event centering\n"
    "\t\theight\t26\n"
    "\t\tvex_layer\tvector\n"
    "\t\tstates &Arr{\n"
    "\t\t\tnone &Arr{\n"
    "\t\t\t\tlabel\tEvC\n"
    "\t\t\t\tdescription\tno event automatic centering\n"
    "\t\t\t\taction\tconfigure auto_center no\n"
    "\t\t\t\topacity\t0.5\n"
    "\t\t\t\tbackground_color\t\\#a0ffa0\n"
    "\t\t\t\tfill_color\tblack\n"
    "\t\t\t\torder\t0\n"
    "\t\t\t\tshow_not_symbol\tyes\n"
    "\t\t\t}\n"
    "\t\t\tdepth &Arr{\n"
    "\t\t\t\tlabel\tEvC\n"
    "\t\t\t\tdescription\tenable event automatic centering\n"
    "\t\t\t\taction\tconfigure auto_center yes\n"
    "\t\t\t\topacity\t0.5\n"
    "\t\t\t\tbackground_color\t\\#a0ffa0\n"
    "\t\t\t\tfill_color\tblack\n"
    "\t\t\t\torder\t1\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "\tsymbol &Arr{\n"
    "\t\tdescription\tsymbol coding\n"
    "\t\theight\t26\n"
    "\t\tvex_layer\tvector\n"
    "\t\tstates &Arr{\n"
    "\t\t\tcircle &Arr{\n"
    "\t\t\t\tlabel\tSyC\n"
    "\t\t\t\tdescription\tcircle\n"
    "\t\t\t\taction\tconfigure events_coding sy=circle,sz=5,fi=\\#a0a0a0\n"
    "\t\t\t\topacity\t0.5\n"
    "\t\t\t\tbackground_color\t\\#a0ffa0\n"
    "\t\t\t\tfill_color\tblack\n"
    "\t\t\t\torder\t0\n"
    "\t\t\t}\n"
    "\t\t\tbeachball &Arr{\n"
    "\t\t\t\tlabel\tSyBB\n"
    "\t\t\t\tdescription\tbeachballs\n"
    "\t\t\t\taction\tconfigure events_coding sy=bb,sz=15,fin=\\#808080,fi=\\#d0d0d0\n"
    "\t\t\t\topacity\t0.5\n"
    "\t\t\t\tbackground_color\t\\#a0ffa0\n"
    "\t\t\t\tfill_color\tblack\n"
    "\t\t\t\torder\t1\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "\tcolor &Arr{\n"
    "\t\tdescription\tcolor coding\n"
    "\t\theight\t26\n"
    "\t\tvex_layer\tvector\n"
    "\t\tstates &Arr{\n"
    "\t\t\tnone &Arr{\n"
    "\t\t\t\tlabel\tCl\n"
    "\t\t\t\tdescription\tno color coding\n"
    "\t\t\t\taction\tconfigure events_coding cl=constant\n"
    "\t\t\t\topacity\t0.5\n"
    "\t\t\t\tbackground_color\t\\#a0ffa0\n"
    "\t\t\t\tfill_color\tblack\n"
    "\t\t\t\torder\t0\n"
    "\t\t\t\tshow_not_symbol\tyes\n"
    "\t\t\t}\n"
    "\t\t\tdepth &Arr{\n"
    "\t\t\t\tlabel\tClD\n"
    "\t\t\t\tdescription\tdepth coding\n"
    "\t\t\t\taction\tconfigure events_coding cl=depth\n"
    "\t\t\t\topacity\t0.5\n"
    "\t\t\t\tbackground_color\t\\#a0ffa0\n"
    "\t\t\t\tfill_color\tblack\n"
    "\t\t\t\torder\t1\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "\tfader &Arr{\n"
    "\t\tdescription\tfader coding\n"
    "\t\theight\t26\n"
    "\t\tvex_layer\tvector\n"
    "\t\tstates &Arr{\n"
    "\t\t\tnone &Arr{\n"
    "\t\t\t\tlabel\tFd\n"
    "\t\t\t\tdescription\tno fader coding\n"
    "\t\t\t\taction\tconfigure events_coding fd=1.0\n"
    "\t\t\t\topacity\t0.5\n"
    "\t\t\t\tbackground_color\t\\#a0ffa0\n"
    "\t\t\t\tfill_color\tblack\n"
    "\t\t\t\torder\t0\n"
    "\t\t\t\tshow_not_symbol\tyes\n"
    "\t\t\t}\n"
    "\t\t\tageyr &Arr{\n"
    "\t\t\t\tlabel\tFdAy\n"
    "\t\t\t\tdescription\tfader age coding one year\n"
    "\t\t\t\taction\tconfigure events_coding fd=age:0:1:31536000:0:0:1\n"
    "\t\t\t\topacity\t0.5\n"
    "\t\t\t\tbackground_color\t\\#a0ffa0\n"
    "\t\t\t\tfill_color\tblack\n"
    "\t\t\t\torder\t1\n"
    "\t\t\t}\n"
    "\t\t\tagemo &Arr{\n"
    "\t\t\t\tlabel\tFdAm\n"
    "\t\t\t\tdescription\tfader age coding one month\n"
    "\t\t\t\taction\tconfigure events_coding fd=age:0:1:2592000:0:0:1\n"
    "\t\t\t\topacity\t0.5\n"
    "\t\t\t\tbackground_color\t\\#a0ffa0\n"
    "\t\t\t\tfill_color\tblack\n"
    "\t\t\t\torder\t2\n"
    "\t\t\t}\n"
    "\t\t\tagewk &Arr{\n"
    "\t\t\t\tlabel\tFdAw\n"
    "\t\t\t\tdescription\tfader age coding one week\n"
    "\t\t\t\taction\tconfigure events_coding fd=age:604800:1:604801:0:0:1\n"
    "\t\t\t\topacity\t0.5\n"
    "\t\t\t\tbackground_color\t\\#a0ffa0\n"
    "\t\t\t\tfill_color\tblack\n"
    "\t\t\t\torder\t3\n"
    "\t\t\t}\n"
    "\t\t\tageda &Arr{\n"
    "\t\t\t\tlabel\tFdAd\n"
    "\t\t\t\tdescription\tfader age coding one day\n"
    "\t\t\t\taction\tconfigure events_coding fd=age:86400:1:86401:0:0:1\n"
    "\t\t\t\topacity\t0.5\n"
    "\t\t\t\tbackground_color\t\\#a0ffa0\n"
    "\t\t\t\tfill_color\tblack\n"
    "\t\t\t\torder\t4\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "}\n";

// Rows are matched to the definitions by name, so their order may differ: autoc is defined second
// but placed last. The first row sits at 1.0v-30 where the map's taskbar starts at 1.0v-2. That
// difference of 28 leaves room for a button height of 26 and a gap of 2, so changing the height in
// the definitions means changing this offset too.
const char* const VEXMAPEVENTS_EVENTS_TASKBAR_BUTTONS =
    "buttons &Tbl{\n"
    "\trt\tneb\t1.0v-2\t1.0v-30\t1\n"
    "\tsymbol\tneb\t-1r-1\t0r\t0\n"
    "\tcolor\tneb\t-1r-1\t0r\t1\n"
    "\tfader\tneb\t-1r-1\t0r\t0\n"
    "\tautoc\tneb\t-1r-1\t0r\t0\n"
    "}\n";

// The name line matches the last word of the basemap action that selects this template, and the
// entries are keys of the layer definitions. The filled coasts layer is listed ahead of the rivers
// and political lines. This is the one main template that uses coasts and the plain rivers layer.
const char* const VEXMAPEVENTS_TEMPLATE_VECTOR =
    "name vector\n"
    "maplayers &Tbl{\n"
    "\tcoasts\n"
    "\trivers\n"
    "\tpolitical\n"
    "}\n";

// Omits coasts, whose land and water fills would compete with the grid, and takes rivers_image in
// place of rivers. The word bluemarble serves as both the template name and a layer key; the two
// are looked up separately, so renaming one does not rename the other.
const char* const VEXMAPEVENTS_TEMPLATE_BLUEMARBLE =
    "name bluemarble\n"
    "maplayers &Tbl{\n"
    "\tbluemarble\n"
    "\trivers_image\n"
    "\tpolitical\n"
    "}\n";

// Same structure as the bluemarble template with the elevation grid as its base. No water mask is
// listed, so sea areas show whatever the grid holds there.
const char* const VEXMAPEVENTS_TEMPLATE_DEM =
    "name dem\n"
    "maplayers &Tbl{\n"
    "\tdem\n"
    "\trivers_image\n"
    "\tpolitical\n"
    "}\n";

// Adds the water layer to the dem template; there is no layer called demw. Water is listed after
// dem because it masks the grid, and before the rivers and borders so that these lines stay ahead
// of its fill.
const char* const VEXMAPEVENTS_TEMPLATE_DEMW =
    "name demw\n"
    "maplayers &Tbl{\n"
    "\tdem\n"
    "\twater\n"
    "\trivers_image\n"
    "\tpolitical\n"
    "}\n";



// The navigator: filled coastlines only, in its own pixmap layer.
const char* const VEXMAPEVENTS_NAV_MAPLAYER_DEFINITIONS =
    "maplayer_definitions &Arr{\n"
    "\tcoasts &Arr{\n"
    "\t\tmapdata_source_file\tcoasts.vector.gxm\n"
    "\t\tvisibility\t1\n"
    "\t\topacity\t1.0\n"
    "\t\tantialias\t1\n"
    "\t\ttype\tvector_fill\n"
    "\t\tvex_layer\tnav_vector\n"
    "\t\toutline_linewidth\t1\n"
    "\t\toutline_color\t\\#000000\n"
    "\t\tbackground_color\t$FILL_WATER\n"
    "\t\tfill_color\t$FILL_LAND\n"
    "\t}\n"
    "}\n";
// Has the same name as the main vector template but belongs with the navigator's own definitions,
// where coasts is the only layer. The main template would not fit there, since it also lists
// rivers and political. To show more in the navigator, add the layer to both navigator texts.
const char* const VEXMAPEVENTS_NAV_TEMPLATE_VECTOR =
    "name vector\n"
    "maplayers &Tbl{\n"
    "\tcoasts\n"
    "}\n";
// clang-format on
