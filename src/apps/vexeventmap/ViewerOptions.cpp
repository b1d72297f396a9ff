// The viewer's command line and the texts it configures the event map with.
#include "ViewerOptions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CssTable.h"
#include "GxEventView.h"
#include "GxEventWindow.h"
#include "GxWorkerPool.h"
#include "OverlayFile.h"
#include "VexMapEvents.h"
#include "gx_time.h"
#include "vexkit_palette.h"

// The limits and defaults quoted here are plain text. The limits, such as 16 to 16384 pixels or 24
// to 2400 dots per inch, are enforced separately by parseSize and parseViewerArguments, so a
// change to one needs the same change in the other.
const char* const kViewerHelp =
    "usage: vexeventmap --db PREFIX [options]\n"
    "\n"
    "Shows the events of a CSS3.0 event database on a map, with an event list,\n"
    "event details, legend, scale bar and title.\n"
    "\n"
    "  --db PREFIX          the database: tables PREFIX.event, PREFIX.origin, ...\n"
    "                       (required)\n"
    "  --vector             vector coastlines only, no imagery or relief\n"
    "  --select WHICH       event shown at start with its stations and paths:\n"
    "                       largest (default), newest or none\n"
    "  --live               real-time refresh: check the database every 10 s,\n"
    "                       select the newest event after each change and fade\n"
    "                       by age from now (otherwise from the newest event)\n"
    "  --render OUT         draw the map without its buttons to OUT and exit;\n"
    "                       the format follows the name: .png, .svg or .pdf\n"
    "  --screenshot OUT.png draw the whole window (map with its buttons, event\n"
    "                       list, details) to OUT.png and exit\n"
    "  --size WxH           size of the window or of the rendered map in pixels\n"
    "                       (16 to 16384; default 1600x1000)\n"
    "  --dpi N              with --render: dots per inch of the output (24 to\n"
    "                       2400; the screen is 96). A PNG gets N/96 times the\n"
    "                       pixels of --size with symbols, lines and text grown\n"
    "                       alike (the screen's picture, sharper); on a PDF or\n"
    "                       SVG page a pixel of --size is 1/N inch\n"
    "  --page SIZE          with --render OUT.pdf: an A4 or Letter page, the map\n"
    "                       as large as fits within the margins (turned to\n"
    "                       landscape for a wide map)\n"
    "  --margin MM          margins of --page in millimetres (default 10)\n"
    "  --no-legend          no legend (depth colours, magnitude sizes, age fade,\n"
    "                       density key)\n"
    "  --no-scale           no scale bar\n"
    "  --no-title           no title (database, time span, number of events)\n"
    "  --no-graticule       no graticule (meridians and parallels labelled on the\n"
    "                       frame; distance rings and azimuths on edp)\n"
    "  --no-list            no event list and details panel beside the map\n"
    "  --palette NAME       depth colours: classic (default; blue to red),\n"
    "                       viridis or cividis (colour-blind safe)\n"
    "  --depth-range MIN/MAX[/STEP]\n"
    "                       depths in km the colours span (deeper and shallower\n"
    "                       events take the end colours); STEP gives bands of\n"
    "                       STEP km (default 0/650, continuous)\n"
    "  --from TIME          only events from TIME on (origin time, UTC: 2024-01-31,\n"
    "                       \"2024-01-31 12:00:00\" or epoch seconds)\n"
    "  --to TIME            only events up to TIME\n"
    "  --min-mag M          only events of preferred magnitude M or more\n"
    "  --region W/E/S/N     only events in the box of longitudes W to E and\n"
    "                       latitudes S to N (the order of GMT's -R; W > E\n"
    "                       crosses the date line: 170/-170/-60/-10)\n"
    "  --alert-mag M        a new event of magnitude M or more raises the window\n"
    "                       and flashes its title (with --live or --feed)\n"
    "  --alert-bell         with --alert-mag: sound the bell too\n"
    "  --overlay FILE[:STYLE]\n"
    "                       draw a vector file (GeoJSON, Shapefile, KML, ...:\n"
    "                       faults, plate boundaries, volcanoes) over the base\n"
    "                       map, listed in the legend; STYLE is key=value words\n"
    "                       joined by commas: color=#c00, width=1.5 (pixels),\n"
    "                       dash=4 2 (pixels on, off), fill=#40ff8000 (#aarrggbb),\n"
    "                       label=ATTRIBUTE, name=LEGEND TEXT, symbol=circle|\n"
    "                       square|triangle|star, size=6, font=9; may repeat\n"
    "  --option NAME=VALUE  set an option of the event map, its map or its\n"
    "                       viewport (for example update_interval=0,\n"
    "                       wtran=edp, events_coding=cl=constant); applied in\n"
    "                       order before the database is opened; may repeat\n"
    "  -h, --help           this text\n"
    "\n"
    "With 100,000 events or more in view the map shows how many fall in each\n"
    "cell of a fine grid and the 2,000 largest as symbols (density_view=no\n"
    "turns it off; density_threshold=N sets the number).\n"
    "\n"
    "Mouse: wheel zooms about the pointer (Ctrl finer, Shift coarser), drag\n"
    "pans, click selects an event, double-click zooms in. Keys: arrows pan,\n"
    "+ and - zoom by two, 0 resets the view, g the graticule, d measures a\n"
    "distance and azimuth, Ctrl+G goes to an event id or a latitude and\n"
    "longitude. The guide is docs/viewer.md.\n";

namespace {

// Leaves *width and *height untouched on a failure.
bool parseSize(const char* text, int* width, int* height)
{
    int w = 0, h = 0;
    char tail = 0;
    // The extra %c catches trailing text: "800x600" converts two items and passes, "800x600px"
    // converts three and "800" one, and both are refused.
    if (sscanf(text, "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 16384 ||
        h > 16384)
        return false;
    *width = w;
    *height = h;
    return true;
}

// Each name here needs its own branch in parseViewerArguments. One without a branch falls to the
// last else there and is read as the NAME=VALUE of --option.
bool takesValue(const std::string& word)
{
    return word == "--db" || word == "--render" || word == "--size" || word == "--option" ||
           word == "--select" || word == "--screenshot" || word == "--from" || word == "--to" ||
           word == "--min-mag" || word == "--region" || word == "--alert-mag" || word == "--dpi" ||
           word == "--page" || word == "--margin" || word == "--overlay" || word == "--palette" ||
           word == "--depth-range";
}

// "MIN/MAX" or "MIN/MAX/STEP" (km) into the coding's "MIN:MAX:STEP".
bool parseDepthRange(const std::string& text, std::string* range)
{
    // The step stays 0 when it is not given: "0/650" becomes "0:650:0" and "0/650/50" becomes
    // "0:650:50".
    double v[3] = {0.0, 0.0, 0.0};
    int n = 0;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find('/', begin);
        const std::string field = text.substr(begin, end == std::string::npos ? end : end - begin);
        char* stop = nullptr;
        // Refuses a fourth field before it could be written past the array, and an empty one, as
        // in "0//50" or "0/650/".
        if (n == 3 || field.empty())
            return false;
        v[n] = strtod(field.c_str(), &stop);
        // Anything left after the number, as in "650km", fails, and so do "inf" and "nan".
        if (*stop || !std::isfinite(v[n]))
            return false;
        ++n;
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    // A step typed as 0 is refused, although 0 is what the result carries for no step. MIN equal
    // to MAX is refused too.
    if (n < 2 || !(v[1] > v[0]) || (n == 3 && !(v[2] > 0.0)))
        return false;
    // Three numbers of ten significant digits take at most 17 characters each, so with the two
    // colons they fit easily.
    char buf[128];
    snprintf(buf, sizeof buf, "%.10g:%.10g:%.10g", v[0], v[1], v[2]);
    *range = buf;
    return true;
}

// "A4" or "Letter" for a page name in any case, else "".
std::string pageNamed(const std::string& name)
{
    QString n = QString::fromStdString(name).toLower();
    if (n == QLatin1String("a4"))
        return "A4";
    if (n == QLatin1String("letter"))
        return "Letter";
    return "";
}

}  // namespace

// Returns 0 to go on, 1 after printing the help and 2 after a message on standard error. Most
// values are checked here but stored as text, so later code parses them again. After a 2, *args
// may hold the options read before the bad one.
int parseViewerArguments(const QStringList& list, ViewerArguments* args)
{
    std::vector<std::string> words;
    // Local 8-bit text is what the C library calls and file names further on expect.
    for (const QString& s : list)
        words.push_back(s.toLocal8Bit().toStdString());
    // Options without a value, each with the member it sets and what it stores. The --no-... ones
    // store false, so --no-legend clears ViewerArguments::legend. A new switch needs just a line
    // here.
    const struct {
        const char* name;
        bool ViewerArguments::*flag;
        bool value;
    } flags[] = {
        {"--vector", &ViewerArguments::vector_only, true},
        {"--live", &ViewerArguments::live, true},
        {"--no-legend", &ViewerArguments::legend, false},
        {"--no-scale", &ViewerArguments::scale, false},
        {"--no-title", &ViewerArguments::title, false},
        {"--no-graticule", &ViewerArguments::graticule, false},
        {"--no-list", &ViewerArguments::list, false},
        {"--alert-bell", &ViewerArguments::alert_bell, true},
    };
    // Word 0 is the program's name.
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        bool done = false;
        for (const auto& f : flags)
            if (word == f.name) {
                args->*f.flag = f.value;
                done = true;
            }
        if (done)
            continue;
        // Help ends the parsing at once: a mistake after it goes unnoticed, one before it is
        // reported first.
        if (word == "-h" || word == "--help") {
            fputs(kViewerHelp, stdout);
            return 1;
        }
        if (!takesValue(word)) {
            fprintf(stderr, "vexeventmap: unknown argument '%s' (see --help)\n", word.c_str());
            return 2;
        }
        if (i + 1 >= words.size()) {
            fprintf(stderr, "vexeventmap: %s needs a value (see --help)\n", word.c_str());
            return 2;
        }
        // The next word is the value whatever it looks like, which lets values start with a minus,
        // as in "--min-mag -1" or a region west of Greenwich.
        const std::string& value = words[++i];
        if (word == "--db") {
            args->db = value;
        } else if (word == "--select") {
            if (value != "largest" && value != "newest" && value != "none") {
                fprintf(stderr, "vexeventmap: --select takes largest, newest or none\n");
                return 2;
            }
            args->select = value;
        } else if (word == "--render") {
            // An empty format means the name has none of the three endings.
            if (exportFormat(value).empty()) {
                fprintf(stderr, "vexeventmap: --render writes .png, .svg or .pdf, not '%s'\n",
                        value.c_str());
                return 2;
            }
            args->render = value;
        } else if (word == "--screenshot") {
            if (exportFormat(value) != "png") {
                fprintf(stderr, "vexeventmap: --screenshot writes .png, not '%s'\n", value.c_str());
                return 2;
            }
            args->screenshot = value;
        } else if (word == "--from" || word == "--to") {
            // The conversion serves as a check only. The text is stored, and the comparison of
            // --from with --to after the loop converts it again.
            double epoch = 0;
            if (gx_str2epoch(value.c_str(), &epoch) != 0) {
                fprintf(stderr, "vexeventmap: %s '%s' is not a time (2024-01-31, "
                                "\"2024-01-31 12:00:00\" or epoch seconds)\n",
                        word.c_str(), value.c_str());
                return 2;
            }
            (word == "--from" ? args->from : args->to) = value;
        } else if (word == "--alert-mag") {
            char* end = nullptr;
            const double m = strtod(value.c_str(), &end);
            // The empty test is needed because strtod on "" converts nothing and still leaves *end
            // at the terminator. The finite test refuses "nan", "inf" and an overflow such as
            // "1e999".
            if (value.empty() || *end || !std::isfinite(m)) {
                fprintf(stderr, "vexeventmap: --alert-mag '%s' is not a number\n", value.c_str());
                return 2;
            }
            args->alert_mag = m;
        } else if (word == "--dpi") {
            char* end = nullptr;
            const long dpi = strtol(value.c_str(), &end, 10);
            // A number too large for long comes back from strtol as the largest long, so the range
            // test refuses it too, and the cast to int below cannot lose anything.
            if (value.empty() || *end || dpi < 24 || dpi > 2400) {
                fprintf(stderr, "vexeventmap: --dpi '%s' is not a whole number from 24 to 2400\n",
                        value.c_str());
                return 2;
            }
            args->dpi = int(dpi);
        } else if (word == "--page") {
            if (pageNamed(value).empty()) {
                fprintf(stderr, "vexeventmap: --page takes A4 or Letter, not '%s'\n", value.c_str());
                return 2;
            }
            // Stores the spelling "A4" or "Letter", whatever case was typed.
            args->page = pageNamed(value);
        } else if (word == "--margin") {
            char* end = nullptr;
            const double mm = strtod(value.c_str(), &end);
            // The negated form also refuses "nan", for which both comparisons are false.
            if (value.empty() || *end || !(mm >= 0.0 && mm <= 50.0)) {
                fprintf(stderr, "vexeventmap: --margin '%s' is not a number of millimetres from 0 to 50\n",
                        value.c_str());
                return 2;
            }
            args->margin_mm = mm;
        } else if (word == "--min-mag") {
            char* end = nullptr;
            const double m = strtod(value.c_str(), &end);
            if (value.empty() || *end || !std::isfinite(m)) {
                fprintf(stderr, "vexeventmap: --min-mag '%s' is not a number\n", value.c_str());
                return 2;
            }
            // Kept as the text typed, unlike --alert-mag, which stores the number.
            args->min_mag = value;
        } else if (word == "--region") {
            // The parsed window is thrown away; it is there to reject a bad box now, with the
            // parser's own reason in the message.
            GxEventWindow window;
            std::string why;
            if (!gxev_parse_region(value, &window, &why)) {
                fprintf(stderr, "vexeventmap: --region: %s\n", why.c_str());
                return 2;
            }
            args->region = value;
        } else if (word == "--overlay") {
            std::string file, style, why;
            splitOverlayArgument(value, &file, &style);
            OverlayStyle checked;
            // With no file named the style is not parsed at all and `why` stays empty, so the
            // message supplies its own reason. The argument is stored unsplit, and whoever loads
            // the overlay has to split it again.
            if (file.empty() || parseOverlayStyle(style, &checked, &why) != 0) {
                fprintf(stderr, "vexeventmap: --overlay %s: %s\n", value.c_str(),
                        file.empty() ? "no file named" : why.c_str());
                return 2;
            }
            args->overlays.push_back(value);
        } else if (word == "--palette") {
            if (vexkit_palette_by_name(value.c_str()) < 0) {
                fprintf(stderr, "vexeventmap: --palette takes classic, viridis or cividis, not '%s'\n",
                        value.c_str());
                return 2;
            }
            args->palette = value;
        } else if (word == "--depth-range") {
            // The member can be passed directly because parseDepthRange writes it only on success.
            if (!parseDepthRange(value, &args->depth_range)) {
                fprintf(stderr, "vexeventmap: --depth-range '%s' is not MIN/MAX or MIN/MAX/STEP "
                                "(km, MIN below MAX, STEP above 0)\n",
                        value.c_str());
                return 2;
            }
        } else if (word == "--size") {
            if (!parseSize(value.c_str(), &args->width, &args->height)) {
                fprintf(stderr, "vexeventmap: bad size '%s' (WxH, 16 to 16384 pixels)\n",
                        value.c_str());
                return 2;
            }
        } else {
            // Splits at the first equals sign, so a value may contain more of them:
            // "events_coding=cl=constant" gives the name "events_coding" and the value
            // "cl=constant". An empty name is refused, an empty value is allowed. Options keep the
            // order in which they were typed.
            const size_t eq = value.find('=');
            if (eq == std::string::npos || eq == 0) {
                fprintf(stderr, "vexeventmap: option '%s' is not NAME=VALUE\n", value.c_str());
                return 2;
            }
            args->options.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        }
    }
    // Checks that involve several options wait until all words are read, so the order on the
    // command line does not matter.
    if (args->db.empty()) {
        fprintf(stderr, "vexeventmap: --db PREFIX is required (see --help)\n");
        return 2;
    }
    if (!args->render.empty() && !args->screenshot.empty()) {
        fprintf(stderr, "vexeventmap: give --render or --screenshot, not both\n");
        return 2;
    }
    // The smallest value accepted is 24, so 0 here can only mean that --dpi was not given.
    if (args->dpi && args->render.empty()) {
        fprintf(stderr, "vexeventmap: --dpi goes with --render\n");
        return 2;
    }
    // Without --render the path is empty, exportFormat returns "" for it, and --page is refused in
    // that case too.
    if (!args->page.empty() && exportFormat(args->render) != "pdf") {
        fprintf(stderr, "vexeventmap: --page goes with --render OUT.pdf\n");
        return 2;
    }
    if (!args->from.empty() && !args->to.empty()) {
        double from = 0, to = 0;
        // Results are not tested since both texts passed the same conversion in the loop. Equal
        // times are accepted.
        gx_str2epoch(args->from.c_str(), &from);
        gx_str2epoch(args->to.c_str(), &to);
        if (from > to) {
            fprintf(stderr, "vexeventmap: --from %s is after --to %s\n", args->from.c_str(),
                    args->to.c_str());
            return 2;
        }
    }
    return 0;
}

// Gives Qt a runtime directory where the session has set none. It has to run before Qt first looks
// for that directory, as the variable is read from the environment.
void ensureRuntimeDir()
{
    const char* set = getenv("XDG_RUNTIME_DIR");
    // A variable set to an empty string counts as not set.
    if (set && *set)
        return;
    // The user id in the name keeps users who share a temporary folder apart.
    const std::string dir =
        QDir::tempPath().toStdString() + "/vexeventmap-runtime-" + std::to_string(getuid());
    struct stat st;
    // When mkdir fails, usually because an earlier run made the directory, it is accepted only if
    // it is a real directory owned by this user. lstat does not follow a symbolic link, so a link
    // in its place is refused.
    if (mkdir(dir.c_str(), 0700) != 0 &&
        (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()))
        return;  // not ours: Qt then says so itself
    // A directory left by an earlier run may have other permissions, and the XDG rules ask for
    // access by the owner alone.
    chmod(dir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

// These settings hold for the whole process, not for one map or view.
void applyViewerProcessSettings()
{
    CssTable::setNamedMalformedLimit(20);
    // A relative XDG_CACHE_HOME is ignored, as the XDG rules ask, and HOME is tried next. If
    // neither is an absolute path the cache directory is left unset here.
    if (const char* xdg = getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        gxev_set_index_cache_directory(std::string(xdg) + "/vexkit");
    else if (const char* home = getenv("HOME"); home && home[0] == '/')
        gxev_set_index_cache_directory(std::string(home) + "/.cache/vexkit");
    GxWorkerPool::setSharedThreads(GxWorkerPool::threadsSetting(getenv("VEXKIT_THREADS")));
}

// Gives the ending in lower case, so "Map.PDF" is "pdf", and "" for any other ending or none. A
// dot in a folder name does no harm: "out.d/map" yields "d/map", which matches nothing.
std::string exportFormat(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return ext == "png" || ext == "svg" || ext == "pdf" ? ext : "";
}

// Text that does not contain `from` comes back unchanged and without notice. The taskbar functions
// below depend on exact matches, so if the wording of the library's definitions changes, their
// replacements silently stop applying.
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // An empty pattern matches at every position, and the loop below would never end.
    if (from.empty())
        return text;
    // The search goes on after the inserted text, so a replacement that contains the pattern is
    // not replaced again: "a" to "aa" turns "aba" into "aabaa".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Symbol radii follow the preferred magnitude: 2 pixels at M2 and below,
// 14 at M8, at most 20; an event without magnitude gets the smallest. The
// beachballs run from 5 to 20 pixels, at most 24.
#define VIEWER_MAG_SIZE "sz=mag:2:2:8:14:2:20"
#define VIEWER_BB_SIZE "sz=mag:2:5:8:20:5:24"
#define VIEWER_BB_LOOK "cl=constant,fi=white,fin=black,ot=black"

// The sizes are macros rather than constants because only string literals join with their
// neighbours at compile time.
const char* const kViewerEventsCoding =
    "sy=circle," VIEWER_MAG_SIZE ",szg=1.0,cl=depth,fd=1.0,fdg=1.0,ot=#60000000,fi=#a0a0a0";
// Keeps the circle and the size words of the full coding, so a symbol has the same size under
// either, and drops the colours.
const char* const kViewerEventsFallbackCoding = "sy=circle," VIEWER_MAG_SIZE ",szg=1.0";
const char* const kViewerEventCoding = "sy=bb," VIEWER_BB_SIZE ",szg=1.0," VIEWER_BB_LOOK;
// Circles in place of beachballs, with the beachballs' size range.
const char* const kViewerEventFallbackCoding = "sy=circle," VIEWER_BB_SIZE ",szg=1.0";
const char* const kTaskbarLayer = "taskbar";

namespace {

// Common to the map and the events taskbar: moves the buttons from the vector layer to the one
// named by kTaskbarLayer and makes half-transparent ones opaque. Both patterns include the line's
// end, so a longer value that starts alike is left alone.
std::string viewerButtons(std::string text)
{
    text = replaceAll(text, "\t\tvex_layer\tvector\n", std::string("\t\tvex_layer\t") + kTaskbarLayer + "\n");
    return replaceAll(text, "opacity\t0.5\n", "opacity\t1.0\n");
}

}  // namespace

// Each part starts with a comma, ready to be added to the end of a coding: viridis with a range of
// 0/650 gives ",pal=viridis,dr=0:650:0". With neither option the result is empty and the coding
// stays as it is.
std::string viewerDepthCoding(const ViewerArguments& args)
{
    std::string words;
    if (!args.palette.empty())
        words += ",pal=" + args.palette;
    if (!args.depth_range.empty())
        words += ",dr=" + args.depth_range;
    return words;
}

std::string viewerMapTaskbarDefinitions(bool vector_only)
{
    std::string text = viewerButtons(vector_only ? VEXMAPEVENTS_MAP_TASKBAR_DEFINITIONS_VECTOR
                                                 : VEXMAPEVENTS_MAP_TASKBAR_DEFINITIONS);
    // Four replacements make the zoom buttons step further: 2 instead of 1.1 for a plain click, 4
    // instead of 2 with Shift. Zooming out gets the inverses, 0.5 and 0.25, so one click out
    // undoes one click in. "mod=notshift" does not contain "mod=shift", so no replacement touches
    // another's result.
    text = replaceAll(text, "mod=shift configure zoom 2.0", "mod=shift configure zoom 4.0");
    text = replaceAll(text, "mod=notshift configure zoom 1.1", "mod=notshift configure zoom 2.0");
    text = replaceAll(text, "mod=shift configure zoom 0.5", "mod=shift configure zoom 0.25");
    return replaceAll(text, "mod=notshift configure zoom 0.9090909090909",
                      "mod=notshift configure zoom 0.5");
}

namespace {

// Keeps empty fields and returns at least one: "a::b" gives "a", "" and "b", empty text gives a
// single "", and text ending in the separator gives an empty last field. Callers may therefore
// read field 0 without a test.
std::vector<std::string> splitAt(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    for (size_t b = 0;;) {
        const size_t e = text.find(separator, b);
        fields.push_back(text.substr(b, e == std::string::npos ? std::string::npos : e - b));
        if (e == std::string::npos)
            return fields;
        b = e + 1;
    }
}

// Every "fd=age:V1:C1:V2:..." with V1 and V2 moved by `offset` seconds.
std::string shiftAgeFades(std::string text, double offset)
{
    // With an offset of 1000, "fd=age:3600:1.0:86400:0.2" becomes "fd=age:4600:1.0:87400:0.2".
    const std::string key = "fd=age:";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const size_t begin = at + key.size();
        // An entry ends at the next comma, blank, tab or line end, or with the text.
        const size_t end = text.find_first_of(",\n \t", begin);
        const std::string entry = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        std::vector<std::string> fields = splitAt(entry, ':');
        // Fields 0 and 2 are the two values; whatever stands between and after them is copied
        // unchanged. An entry with fewer fields has only those it has moved.
        for (size_t i : {0u, 2u})
            if (i < fields.size()) {
                char number[64];
                // Writes whole seconds, without an exponent however large the number is.
                snprintf(number, sizeof number, "%.0f", std::atof(fields[i].c_str()) + offset);
                fields[i] = number;
            }
        std::string shifted;
        for (size_t i = 0; i < fields.size(); ++i)
            shifted += (i ? ":" : "") + fields[i];
        // The replacement may differ in length, which is harmless as the next search starts from
        // the key's position and not from the old end.
        text.replace(begin, entry.size(), shifted);
    }
    return text;
}

}  // namespace

std::string viewerEventsTaskbarDefinitions(double ageOffset)
{
    std::string text = viewerButtons(VEXMAPEVENTS_EVENTS_TASKBAR_DEFINITIONS);
    // The doubled backslashes put one backslash before each # in the text, as the definitions
    // themselves have it; without it the pattern would not match.
    text = replaceAll(text, "configure events_coding sy=circle,sz=5,fi=\\#a0a0a0",
                      "configure events_coding sy=circle," VIEWER_MAG_SIZE
                      ",cl=depth,fi=\\#a0a0a0,ot=\\#60000000");
    text = replaceAll(text, "configure events_coding sy=bb,sz=15,fin=\\#808080,fi=\\#d0d0d0",
                      "configure events_coding sy=bb," VIEWER_BB_SIZE
                      ",cl=constant,fi=white,fin=black,ot=black");
    // Shifting comes last and is skipped for an offset of 0, which leaves the ages exactly as
    // written instead of rounding them to whole seconds.
    return ageOffset != 0.0 ? shiftAgeFades(text, ageOffset) : text;
}

// Sets the start state of the buttons named in `states`; the others keep the state they have. With
// state 1 for a button, its name, justification, x and y are followed by a fifth field "1".
std::string viewerEventsTaskbarButtons(const std::map<std::string, int>& states)
{
    std::vector<std::string> lines = splitAt(VEXMAPEVENTS_EVENTS_TASKBAR_BUTTONS, '\n');
    // Text that ends in a line end splits into one empty line too many. The loop adds a line end
    // to each line, so keeping it would add a blank line.
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    std::string text;
    for (std::string line : lines) {
        // Lines that begin with a tab describe a button. The tab is cut off before splitting, or
        // field 0 would be empty instead of the name, and comes back when the line is joined.
        if (!line.empty() && line[0] == '\t') {
            // name, justification, x, y and the start state
            std::vector<std::string> fields = splitAt(line.substr(1), '\t');
            const auto state = states.find(fields[0]);
            // A line too short to hold a position is left as it is, even if its name is listed.
            if (state != states.end() && fields.size() >= 4) {
                // Makes room for the state where the line has none, and cuts off anything after
                // it.
                fields.resize(5);
                fields[4] = std::to_string(state->second);
            }
            line.clear();
            for (const std::string& f : fields)
                line += "\t" + f;
        }
        text += line + "\n";
    }
    return text;
}
