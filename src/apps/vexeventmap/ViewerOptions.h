// The viewer's command line, its help text and the settings it chooses for
// its users over the library's defaults (codings, taskbar texts).
#pragma once

#include <QStringList>

#include <map>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

struct ViewerArguments {
    std::string db;
    bool vector_only = false;
    std::string select = "largest";  // largest, newest or none
    std::string render;              // OUT.png, OUT.svg or OUT.pdf; empty: a window
    std::string screenshot;          // OUT.png of the whole window, drawn offscreen
    int width = 1600;
    int height = 1000;
    bool live = false;  // real-time refresh every 10 s, ages counted from now
    bool legend = true;
    bool scale = true;
    bool title = true;
    bool graticule = true;  // meridians and parallels (edp: distance rings), labelled
    // Depth colours: --palette NAME, and --depth-range MIN/MAX[/STEP] as the
    // coding's "MIN:MAX:STEP"; empty: the classic ramp over 0..650 km.
    std::string palette;
    std::string depth_range;
    bool list = true;  // event list and details beside the map
    // The window on the catalogue (--from, --to, --min-mag, --region), as the
    // event map's options events_from, events_to, events_min_mag and
    // events_region; empty: no bound.
    std::string from, to, min_mag, region;
    // --alert-mag M: a new event of magnitude M or more raises the window and
    // flashes its title (NaN: none); --alert-bell sounds the bell too.
    double alert_mag = NAN;
    bool alert_bell = false;
    // Changes are read on a thread of the event map's own (a window; the
    // offscreen drawings read on the main thread).
    bool background = false;
    // With background: the first load too, after open() returns (a window
    // shows at once and says that it is reading).
    bool load_in_background = false;
    std::vector<std::pair<std::string, std::string>> options;
    // --overlay FILE[:STYLE], in the order given (drawn first to last).
    std::vector<std::string> overlays;
    // --dpi N: the output's dots per inch (0: none given). A PNG gets N/96
    // times the pixels, with symbols, lines and text grown alike; on a PDF
    // or SVG page a view pixel is 1/N inch.
    int dpi = 0;
    // --page A4 or Letter (PDF only; empty: a page of the view's shape) and
    // its margins in millimetres (--margin).
    std::string page;
    double margin_mm = 10.0;
};

// The coding words of the depth colours the arguments ask for
// (",pal=viridis,dr=0:300:50"), or empty.
std::string viewerDepthCoding(const ViewerArguments& args);

// Dots per inch of the screen the view's pixels are taken from.
constexpr int kViewerScreenDpi = 96;

// Every option with its meaning.
extern const char* const kViewerHelp;

// 0 when the arguments are good, 1 after printing the help (exit 0), 2 after
// a message on standard error.
int parseViewerArguments(const QStringList& words, ViewerArguments* args);

// Qt wants a private runtime directory; without XDG_RUNTIME_DIR one is made
// under the temporary directory (mode 0700) and named in the environment.
void ensureRuntimeDir();

// The settings a program on the viewer's map chooses at start: the first bad
// lines of a database named (not every one), side indexes of databases in
// directories the user cannot write kept under $XDG_CACHE_HOME/vexkit (else
// ~/.cache/vexkit), and the worker pool sized by VEXKIT_THREADS.
void applyViewerProcessSettings();

// Export formats by file name: "png", "svg", "pdf", or "" for another name.
std::string exportFormat(const std::string& path);

// `text` with every `from` replaced by `to`.
std::string replaceAll(std::string text, const std::string& from, const std::string& to);

// The viewer's codings: sizes by magnitude, beachballs with black
// compressional quadrants on white with a thin outline.
extern const char* const kViewerEventsCoding;
extern const char* const kViewerEventsFallbackCoding;
extern const char* const kViewerEventCoding;
extern const char* const kViewerEventFallbackCoding;

// The built-in taskbar texts as the viewer uses them: opaque buttons in their
// own pixmap layer ("taskbar", above the event symbols), zoom buttons of two
// per step, the symbol button's beachballs in the viewer's coding, and
// real-time refresh off unless asked for.
// The fader states count ages from `ageOffset` seconds before now (the
// newest event of a catalogue that is not live) instead of from now.
std::string viewerMapTaskbarDefinitions(bool vector_only);
std::string viewerEventsTaskbarDefinitions(double ageOffset = 0.0);
// The events bar's placement with the start states given by button name
// (the others as built in).
std::string viewerEventsTaskbarButtons(const std::map<std::string, int>& states);
extern const char* const kTaskbarLayer;
