// The viewer's event map: see MapPane.h.
#include "MapPane.h"

#include <sys/stat.h>

#include <QApplication>
#include <QFileInfo>
#include <QImageWriter>
#include <QLocale>
#include <QPainter>
#include <QPaintEngine>
#include <QPdfWriter>
#include <QPicture>
#include <QSvgGenerator>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "EventText.h"
#include "GxEventView.h"
#include "GxMapData.h"
#include "KeyedMap.h"
#include "MapGestures.h"
#include "MapOverlay.h"
#include "OverlayLayers.h"
#include "PngStream.h"
#include "PtrList.h"
#include "VexGraticule.h"
#include "VexLayer.h"
#include "VexMapEvents.h"
#include "VexPicker.h"
#include "VexTaskbar.h"
#include "VexViewport.h"
#include "gx_error.h"
#include "gx_path.h"
#include "gx_reference_p.h"
#include "gxev_source.h"
#include "vexkit_names.h"
#include "gx_time.h"

namespace {

// The built-in image layer names a file of a full installation; a build
// without it uses the world image bundled with the sources.
const char* const kInstalledImage = "/opt/quarry/data/maps/gxm/bluemarble.world.200407.v01.grid.gxm";
const char* const kBundledImage = "bluemarble.grid.gxm";
// Shorelines down to GSHHG's high resolution, which the build makes.
const char* const kRegionalCoasts = "coasts-regional.vector.gxm";
// Qt's PNG quality 80 is zlib's level 1 (its fastest that still compresses).
constexpr int kPngQuality = 80;

// stat follows symbolic links, so a link to a regular file counts. A directory, or a path that
// stat cannot reach, does not.
bool isFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// How to make a missing map file, by its kind.
QString buildHint(const QString& file)
{
    // The directory is dropped, so the suggested command writes into the directory it is run from.
    // The kind is read from the name: kBundledImage contains ".grid." and gets the image command,
    // and a name with neither mark gets the gshhg one.
    const QString name = QFileInfo(file).fileName();
    if (name.contains(".dem."))
        return QStringLiteral("gxmconvert elevation -o %1 YOUR_DEM.tif").arg(name);
    if (name.contains(".grid."))
        return QStringLiteral("gxmconvert image -o %1 WORLD_IMAGE.jpg").arg(name);
    return QStringLiteral("gxmconvert gshhg -o %1 --kind shore|border|river").arg(name);
}

// Returns the text from `begin` up to the next newline, or to the end of the text if there is
// none. Blanks, tabs and carriage returns are cut from the end but kept at the front. `begin` may
// equal the text's length, but beyond it substr throws.
std::string trimmedLine(const std::string& text, size_t begin)
{
    const size_t end = text.find('\n', begin);
    std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// The line for a database that cannot be opened, from the event view's
// message (its first line says why; the event map's own after it adds nothing).
std::string openFailure(const std::string& db, const std::string& message)
{
    const std::string shown = gxev_display_name(db);
    std::string why = message.substr(0, message.find('\n'));
    const std::string leads[] = {"VexMapEvents: ",
                                 "GxEventView: Cannot open database '" + shown + "': "};
    for (const std::string& lead : leads)
        if (why.rfind(lead, 0) == 0)
            why = why.substr(lead.size());
    while (!why.empty() && why.back() == '.')
        why.pop_back();
    return "cannot open the event database '" + shown + "'" + (why.empty() ? "" : ": " + why);
}

// The string from gx_epoch2str is released here after copying; a null result gives an empty text.
// titleText compares two of these texts to see whether a catalogue lies within one day.
QString dayText(double epoch)
{
    char* text = gx_epoch2str(epoch, "%G");
    const QString out = QString::fromLatin1(text ? text : "");
    std::free(text);
    return out;
}

}  // namespace

MapPane::MapPane(const ViewerArguments& args, QWidget* parent) : QWidget(parent), args_(args)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    try {
        vp_ = new VexViewport(this);
        layout->addWidget(vp_);
        // A whole-world Mercator map, centred on the equator.
        vp_->configure("wtran", "merc", "xleft", "-180", "xright", "180", "ybottom", "-80", "ytop",
                       "80", "center_yscale", "yes", "fill_frame", "#202830", nullptr);
        map_ = new VexMapEvents(vp_, args.vector_only ? 1 : 0);
    } catch (const char* message) {
        throw std::runtime_error(message);
    }
    useViewerTexts();
    defineLayers();
    map_->configure("graticule", args.graticule ? "yes" : "no", nullptr);
    gx_clear_register(0);

    overlays_ = new OverlayLayers(vp_);
    overlay_ = new MapOverlay(map_, vp_);
    overlay_->setOverlays(overlays_);
    overlay_->setShowLegend(args.legend);
    overlay_->setShowScale(args.scale);
    overlay_->setShowTitle(args.title);
    gestures_ = new MapGestures(map_, this);
    connect(gestures_, &MapGestures::clicked, this, &MapPane::clickedAt);
    connect(gestures_, &MapGestures::hovered, this, &MapPane::hoveredAt);
    connect(gestures_, &MapGestures::viewChanged, overlay_, QOverload<>::of(&QWidget::update));
    poll_ = new QTimer(this);
    poll_->setInterval(250);
    connect(poll_, &QTimer::timeout, this, &MapPane::poll);
}

void MapPane::useViewerTexts()
{
    map_->configure("map_taskbar_buttons_definitions",
                    viewerMapTaskbarDefinitions(args_.vector_only).c_str(), nullptr);
    map_->configure("map_taskbar_buttons",
                    args_.vector_only ? VEXMAPEVENTS_MAP_TASKBAR_BUTTONS_VECTOR
                                      : VEXMAPEVENTS_MAP_TASKBAR_BUTTONS,
                    nullptr);
    map_->configure("events_taskbar_buttons_definitions", viewerEventsTaskbarDefinitions().c_str(),
                    nullptr);
    placeEventsButtons({{"rt", args_.live ? 1 : 0}});
    map_->configure("events_coding", (kViewerEventsCoding + viewerDepthCoding(args_)).c_str(),
                    nullptr);
    map_->configure("events_fallback_coding", kViewerEventsFallbackCoding, nullptr);
    map_->configure("event_coding", kViewerEventCoding, nullptr);
    map_->configure("event_fallback_coding", kViewerEventFallbackCoding, nullptr);
    // Most agencies give a mechanism without a tensor: drawn as its double couple.
    map_->configure("events_mechanism_beachballs", "yes", nullptr);
    map_->configure("update_interval", args_.live ? "10" : "0", nullptr);
    // The chosen event is the one the user reads: nothing drawn over it.
    map_->configure("selected_on_top", "yes", nullptr);
    map_->configure("events_largest_first", "yes", nullptr);
    // Past 100,000 events in view the map shows their density and the
    // largest on top.
    map_->configure("density_view", "yes", nullptr);
}

// Placing buttons binds them to the picker after the map's navigation,
// which would then see a press on a button first (and turn the globe under
// it); binding the navigation again puts it back behind the buttons.
void MapPane::placeEventsButtons(const std::map<std::string, int>& states)
{
    // `states` maps a button's name to the state it starts in, as "rt" to 1 for live refresh
    // switched on.
    map_->configure("events_taskbar_buttons", viewerEventsTaskbarButtons(states).c_str(), nullptr);
    map_->configure("process_mouse_events", "1", nullptr);
}

// Layers whose files are missing are defined invisible: the library would
// otherwise stop the user with a box at every draw. They are reported once
// in the status line, and over the map while a base map needs them.
void MapPane::defineLayers()
{
    std::string text = args_.vector_only ? VEXMAPEVENTS_MAPLAYER_DEFINITIONS_VECTOR
                                         : VEXMAPEVENTS_MAPLAYER_DEFINITIONS;
    if (!isFile(kInstalledImage) && !GxMapData::resolvePath(kBundledImage).empty())
        text = replaceAll(text, kInstalledImage, kBundledImage);
    const std::string key = "mapdata_source_file\t";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        std::string file = trimmedLine(text, at + key.size());
        const size_t open = text.rfind(" &Arr{", at);
        const size_t start = open == std::string::npos ? std::string::npos : text.rfind('\t', open);
        const std::string layer =
            start == std::string::npos ? "" : text.substr(start + 1, open - start - 1);
        if (isFile(file) || !GxMapData::resolvePath(file.c_str()).empty())
            continue;
        // An installed path that is missing may be bundled under its own name.
        const std::string base = QFileInfo(QString::fromStdString(file)).fileName().toStdString();
        if (base != file && !GxMapData::resolvePath(base.c_str()).empty()) {
            text.replace(at + key.size(), file.size(), base);
            continue;
        }
        if (!missing_.contains(QString::fromStdString(file)))
            missing_ << QString::fromStdString(file);
        missingLayers_ << QString::fromStdString(layer);
        missingLayerFiles_ << QString::fromStdString(file);
        const size_t blockEnd = text.find("\n\t}", at);
        const size_t visible = text.find("visibility\t1", at);
        if (visible != std::string::npos && visible < blockEnd)
            text.replace(visible, strlen("visibility\t1"), "visibility\t0");
    }
    map_->configure("maplayer_definitions", text.c_str(), nullptr);
    // Without relief the relief base maps show the coastlines under the
    // message rather than nothing.
    if (missingLayers_.contains("dem"))
        for (const char* base : {VEXMAPEVENTS_TEMPLATE_DEM, VEXMAPEVENTS_TEMPLATE_DEMW})
            map_->configure("define_maplayers_template",
                            replaceAll(base, "\tdem\n", "\tcoasts\n\tdem\n").c_str(), nullptr);
    map_->configure("maplayers_template", args_.vector_only ? "vector" : "bluemarble", nullptr);
    // Zoomed in past the world image, land and water come from the
    // shorelines (the high-resolution ones where the build made them).
    map_->configure("regional_base", "yes", "regional_base_outline", "#404040", nullptr);
    if (!GxMapData::resolvePath(kRegionalCoasts).empty())
        map_->configure("regional_base_source", kRegionalCoasts, nullptr);
}

int MapPane::applyOptions(std::string* error)
{
    for (const auto& option : args_.options) {
        const char* name = option.first.c_str();
        const char* value = option.second.c_str();
        GxConfigure* target = map_->hasOption(name) ? static_cast<GxConfigure*>(map_)
                              : vp_->hasOption(name) ? static_cast<GxConfigure*>(vp_)
                                                     : nullptr;
        if (!target) {
            *error = "unknown option '" + option.first + "' (see --help)";
            return 2;
        }
        // The library skips coding words it does not read; a user typed them.
        std::string word;
        if (option.first.size() > 7 && option.first.compare(option.first.size() - 7, 7, "_coding") == 0 &&
            !vexkit_coding_words_known(value, &word)) {
            *error = "option " + option.first + ": '" + word +
                     "' is no coding word (key=value with the key sy, sz, szg, fd, fdg, cl, ot, "
                     "fi or fin)";
            return 2;
        }
        if (target->configure(name, value, nullptr) != 0) {
            *error = "option " + option.first + "=" + option.second + " failed\n" + gx_error_text();
            gx_clear_register(0);
            return 2;
        }
    }
    if (loadOverlays(error) != 0)
        return 2;
    // The window of the command line, after --option (it names the same).
    const std::pair<const char*, const std::string*> window[] = {
        {"events_from", &args_.from},
        {"events_to", &args_.to},
        {"events_min_mag", &args_.min_mag},
        {"events_region", &args_.region}};
    for (const auto& w : window)
        if (!w.second->empty() && map_->configure(w.first, w.second->c_str(), nullptr) != 0) {
            *error = gx_error_text();
            gx_clear_register(0);
            return 2;
        }
    return 0;
}

int MapPane::open(std::string* error)
{
    if (const int rc = applyOptions(error))
        return rc;
    if (args_.background) {
        map_->configure("read_in_background", "yes", nullptr);
        map_->setEventsChangedCallback([this] { poll(); });
    }
    // An update_interval given as an option decides about live refresh too.
    const bool live = map_->mapevents.update_interval > 0.0;
    if (live != args_.live) {
        args_.live = live;
        placeEventsButtons({{"rt", live ? 1 : 0}});
    }
    if (args_.background && args_.load_in_background) {
        // The window opens now; the reader hands the events over when read.
        if (map_->loadDatabase(args_.db.c_str()) != 0) {
            *error = openFailure(args_.db, gx_error_text());
            gx_clear_register(0);
            return 1;
        }
        loading_ = true;
        overlay_->setTitle(titleText());
        poll_->start();
        return 0;
    }
    if (map_->setDatabase(args_.db.c_str()) != 0) {
        *error = openFailure(args_.db, gx_error_text());
        gx_clear_register(0);
        return 1;
    }
    startShowing();
    poll();
    poll_->start();
    return 0;
}

void MapPane::startShowing()
{
    for (const QString& line : shownMissingFileLines())
        emit statusMessage(line);
    const VexviewportItem& r = vp_->viewport;
    home_ = {true, r.wtran, r.latr, r.lonr, r.spc_xleft, r.spc_xright, r.spc_ybottom, r.spc_ytop};
    selectAtStart();
    applyFadeReference();
}

bool MapPane::firstLoadEnded()
{
    if (!map_->readerError().empty()) {
        loading_ = false;
        poll_->stop();
        emit firstLoadFailed(QString::fromStdString(openFailure(args_.db, map_->readerError())));
        return true;
    }
    if (!map_->mapevents.evv)
        return false;
    loading_ = false;
    listSeen_ = nullptr;  // the title and the panels take the list
    emit statusMessage(titleText());
    startShowing();
    emit firstLoadDone();
    return true;
}

// Index of the event with the largest preferred magnitude, or -1.
int MapPane::largestEvent() const
{
    // Events without a preferred magnitude are passed over, and of equal magnitudes the first
    // wins. The test for best < 0 lets a negative magnitude be first: -0.3 would not beat the
    // starting 0.0.
    int best = -1;
    double magnitude = 0.0;
    for (int i = 0; i < eventCount(); ++i) {
        const GXEVEvent* ev = eventAt(i);
        if (ev && ev->pref_magnitude && (best < 0 || ev->pref_magnitude->magnitude > magnitude)) {
            best = i;
            magnitude = ev->pref_magnitude->magnitude;
        }
    }
    return best;
}

// The event map selects the newest event after loading and fades the others.
void MapPane::selectAtStart()
{
    // For "newest" the map's own choice stands. Any other value clears it, and "largest" then
    // selects again if some event has a magnitude; otherwise nothing is selected.
    if (args_.select == "newest")
        return;
    map_->hideEvent();
    map_->setEventsBackground(VEXMAPEVENTS_BACKGROUND_NORMAL);
    const int largest = largestEvent();
    if (args_.select == "largest" && largest >= 0)
        map_->showEvent(largest, VEXMAPEVENTS_BACKGROUND_NORMAL, 1);
}

namespace {

QString missingFileLine(const QString& file)
{
    return QStringLiteral("Map file %1 not found; build it with: %2 (see docs/viewer.md)")
        .arg(file, buildHint(file));
}

// Whether the printed maplayers list names `layer`.
bool listsLayer(const std::string& layers, const std::string& layer)
{
    return layers.find("\t" + layer + "\n") != std::string::npos ||
           layers.find(" " + layer + "\n") != std::string::npos;
}

}  // namespace

QStringList MapPane::missingFileLines() const
{
    QStringList lines;
    for (const QString& file : missing_)
        lines << missingFileLine(file);
    return lines;
}

QStringList MapPane::shownMissingFileLines() const
{
    char* shown = map_->configureInfo("maplayers");
    const std::string layers = shown ? shown : "";
    std::free(shown);
    QStringList files;
    for (int i = 0; i < missingLayers_.size(); ++i)
        if (listsLayer(layers, missingLayers_[i].toStdString()) &&
            !files.contains(missingLayerFiles_[i]))
            files << missingLayerFiles_[i];
    QStringList lines;
    for (const QString& file : files)
        lines << missingFileLine(file);
    return lines;
}

bool MapPane::showsGraticule() const
{
    return map_->graticule() && map_->graticule()->graticule.visible;
}

void MapPane::setShowGraticule(bool on)
{
    map_->configure("graticule", on ? "yes" : "no", nullptr);
    update();
}

void MapPane::viewMoved()
{
    map_->setMaplayersStale();
    vp_->setPaintStale();
    vp_->update();
    overlay_->update();
}

bool MapPane::centerOn(double lat, double lon)
{
    char command[96];
    snprintf(command, sizeof command, "%.10g %.10g", lon, lat);
    if (vp_->configure("center", command, nullptr) != 0) {
        gx_clear_register(0);
        return false;
    }
    vp_->updateBounds();
    map_->keepOnWorld();
    viewMoved();
    return true;
}

void MapPane::resetView()
{
    if (!home_.set)
        return;
    if (vp_->viewport.wtran != home_.wtran)
        map_->setProjection(home_.wtran);
    VexviewportItem& r = vp_->viewport;
    r.latr = home_.latr;
    r.lonr = home_.lonr;
    r.spc_xleft = home_.xleft;
    r.spc_xright = home_.xright;
    r.spc_ybottom = home_.ybottom;
    r.spc_ytop = home_.ytop;
    vp_->updateBounds();
    viewMoved();
}

int MapPane::eventCount() const
{
    const PtrList* events = map_->mapevents.events;
    return events ? events->size() : 0;
}

// The event stays in the map's list, which a refresh may replace. Fetch it again by index when
// needed; a selection is remembered across refreshes by its evid, not by this pointer.
const GXEVEvent* MapPane::eventAt(int index) const
{
    const PtrList* events = map_->mapevents.events;
    return events ? static_cast<const GXEVEvent*>(events->get(index)) : nullptr;
}

// Read from the map's own state, so it also reflects selections the map makes by itself. It is -1
// when no single event is displayed.
int MapPane::selectedIndex() const
{
    const VexmapeventsItem& me = map_->mapevents;
    return me.display_mode == 1 && me.event ? me.events_ipt : -1;
}

void MapPane::selectEvent(int index, bool center)
{
    VexmapeventsItem& me = map_->mapevents;
    if (index < 0 || index >= eventCount()) {
        map_->setEventsBackground(VEXMAPEVENTS_BACKGROUND_NORMAL);
        map_->hideEvent();
        me.mouse_state = VEXMAPEVENTS_MOUSE_NONE;
    } else {
        map_->hideEvent();
        map_->showEvent(index, VEXMAPEVENTS_BACKGROUND_FAINT, 1);
        me.mouse_state = VEXMAPEVENTS_MOUSE_CLICKED;
        if (center && me.event && me.event->pref_origin) {
            char command[96];
            snprintf(command, sizeof command, "%f %f", me.event->pref_origin->lon,
                     me.event->pref_origin->lat);
            vp_->configure("center", command, nullptr);
            map_->setMaplayersStale();
        }
    }
    vp_->setPaintStale();
    vp_->update();
    const int now = selectedIndex();
    const GXEVEvent* shown = eventAt(now);
    pinnedEvid_ = now >= 0 && shown ? shown->evid : -1;
    noteSelection();
}

void MapPane::noteSelection()
{
    const int now = selectedIndex();
    const GXEVEvent* shown = eventAt(now);
    const long evid = now >= 0 && shown ? shown->evid : -1;
    if (now == selectedSeen_ && evid == selectedEvidSeen_)
        return;
    selectedSeen_ = now;
    selectedEvidSeen_ = evid;
    emit selectionChanged(now);
}

void MapPane::restorePinned()
{
    VexmapeventsItem& me = map_->mapevents;
    if (me.mouse_state != VEXMAPEVENTS_MOUSE_CLICKED) {
        pinnedEvid_ = -1;
        return;
    }
    const int selected = selectedIndex();
    const GXEVEvent* shown = eventAt(selected);
    const long evid = selected >= 0 && shown ? shown->evid : -1;
    if (pinnedEvid_ < 0 || evid == pinnedEvid_)
        return;
    const int pinned = indexOfEvid(pinnedEvid_);
    if (pinned < 0)
        return;
    map_->hideEvent();
    map_->showEvent(pinned, VEXMAPEVENTS_BACKGROUND_FAINT, 1);
    me.mouse_state = VEXMAPEVENTS_MOUSE_CLICKED;
    vp_->setPaintStale();
    vp_->update();
}

// Returns an index into the event list, or -1 when nothing is hit or the symbols are hidden. The
// list of hits is ours to delete, and where symbols overlap its last entry is taken.
int MapPane::eventAtPixel(QPoint pos) const
{
    VexPolypoint* ppe = map_->mapevents.ppe;
    if (!ppe || !ppe->isVisible())
        return -1;
    const std::unique_ptr<QList<int>> hits(ppe->findInside(pos.x(), pos.y()));
    return hits && !hits->isEmpty() ? hits->last() : -1;
}

void MapPane::clickedAt(QPoint pos)
{
    VexPolypoint* ppo = map_->mapevents.ppo;
    // The selected event's symbol is tested first, and a hit clears the selection. Going on to the
    // lookup below could select the same event again. A click that hits nothing leaves the
    // selection as it is.
    if (selectedIndex() >= 0 && ppo) {
        const std::unique_ptr<QList<int>> hits(ppo->findInside(pos.x(), pos.y()));
        if (hits && !hits->isEmpty()) {
            selectEvent(-1, false);
            return;
        }
    }
    const int index = eventAtPixel(pos);
    if (index >= 0)
        selectEvent(index, false);
}

void MapPane::hoveredAt(QPoint pos, QPoint globalPos)
{
    const int index = eventAtPixel(pos);
    // Mouse moves within one symbol end here, so the tooltip is not rebuilt for each of them.
    // poll() resets hovered_ when the events change.
    if (index == hovered_)
        return;
    hovered_ = index;
    if (index < 0) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(globalPos, eventDetails(eventAt(index)), map_->map.picker);
}

std::pair<double, double> MapPane::timeSpan() const
{
    const PtrList* events = map_->mapevents.events;
    const int n = eventCount();
    // After an append only the new events are looked at.
    const long added = map_->lastAppended();
    int from = 0;
    const unsigned long long version = events ? events->version() : 0;
    if (events == spanList_ && n == spanCount_ && version == spanVersion_)
        return {spanFirst_, spanLast_};
    if (spanCount_ >= 0 && added >= 0 && n - added == spanCount_) {
        from = spanCount_;
    } else {
        spanFirst_ = NAN;
        spanLast_ = NAN;
    }
    for (int i = from; i < n; ++i)
        if (const GXEVEvent* ev = eventAt(i))
            if (ev->pref_origin && std::isfinite(ev->pref_origin->time)) {
                const double t = ev->pref_origin->time;
                spanFirst_ = std::isnan(spanFirst_) ? t : std::min(spanFirst_, t);
                spanLast_ = std::isnan(spanLast_) ? t : std::max(spanLast_, t);
            }
    spanList_ = events;
    spanCount_ = n;
    spanVersion_ = version;
    return {spanFirst_, spanLast_};
}

QString MapPane::titleText() const
{
    const QString name = QFileInfo(QString::fromStdString(gxev_display_name(args_.db))).fileName();
    if (loading_)
        return QStringLiteral("%1, reading the events ...").arg(name);
    const int n = eventCount();
    const auto [first, last] = timeSpan();
    QString span;
    if (std::isfinite(first))
        span = dayText(first) == dayText(last) ? dayText(first)
                                               : dayText(first) + " to " + dayText(last);
    const long total = map_->eventsWindowTotal();
    if (map_->eventsWindow().cap > 0 && total > n) {
        const QLocale english(QLocale::English);
        return QStringLiteral("%1, %2showing the %3 largest of %4 events")
            .arg(name, span.isEmpty() ? QString() : span + ", ", english.toString(n),
                 english.toString(static_cast<qlonglong>(total)));
    }
    return QStringLiteral("%1, %2%3 event%4")
        .arg(name, span.isEmpty() ? QString() : span + ", ")
        .arg(n)
        .arg(n == 1 ? "" : "s");
}

void MapPane::setTimeWindow(double from, double to, double minMagnitude)
{
    // One call for the three bounds: one query of the view.
    GxEventWindow w = map_->eventsWindow();
    w.time_from = std::isfinite(from) ? from : -HUGE_VAL;
    w.time_to = std::isfinite(to) ? to : HUGE_VAL;
    w.min_magnitude = std::isfinite(minMagnitude) ? minMagnitude : -HUGE_VAL;
    if (map_->setEventsWindow(w) != 0) {
        emit statusMessage(QString::fromStdString(gx_error_text()).trimmed());
        gx_clear_register(0);
        return;
    }
    poll();
}

QWidget* MapPane::taskbarLayer() const
{
    // Null when the object does not exist or is not a VexLayer, so callers test it.
    return dynamic_cast<VexLayer*>(vexkit_viewport_object(vp_, kTaskbarLayer));
}

int MapPane::loadOverlays(std::string* error)
{
    for (const std::string& argument : args_.overlays) {
        std::string file, styleText;
        splitOverlayArgument(argument, &file, &styleText);
        OverlayStyle style;
        OverlayData data;
        if (parseOverlayStyle(styleText, &style, error) != 0 ||
            readOverlayFile(file, style.label, &data, error) != 0)
            return -1;
        overlays_->add(std::move(data), std::move(style));
    }
    return 0;
}

// Overlays lie on the base map, under the events; legend, buttons and
// pickers above everything.
void MapPane::raiseOverlayParts()
{
    const QObjectList& stack = vp_->children();
    QWidget* lowest = nullptr;
    for (QWidget* layer : {static_cast<QWidget*>(map_->mapevents.layer_events),
                           static_cast<QWidget*>(map_->mapevents.layer_event)})
        if (layer && (!lowest || stack.indexOf(layer) < stack.indexOf(lowest)))
            lowest = layer;
    if (lowest)
        overlays_->stackUnder(lowest);
    overlay_->raise();
    if (QWidget* layer = taskbarLayer())
        layer->raise();
    map_->raisePickers();
}

void MapPane::refreshMessage()
{
    char* shown = map_->configureInfo("maplayers");
    const std::string layers = shown ? shown : "";
    std::free(shown);
    if (layers == templateSeen_)
        return;
    const bool first = templateSeen_.empty();
    templateSeen_ = layers;
    // The status line names a missing file once a shown layer needs it.
    if (!first)
        for (const QString& line : shownMissingFileLines())
            emit statusMessage(line);
    QString message;
    for (int i = 0; i < missingLayers_.size(); ++i) {
        const std::string name = missingLayers_[i].toStdString();
        // Only the base layers (images, relief) leave the map empty.
        if (name != "bluemarble" && name != "dem")
            continue;
        if (!listsLayer(layers, name))
            continue;
        QString file;
        for (const QString& f : missing_)
            if (QFileInfo(f).fileName().contains(name == "dem" ? ".dem." : "bluemarble"))
                file = f;
        message = QStringLiteral("No %1 data: the map file %2 is not installed.\nBuild it with\n%3\n"
                                 "(docs/viewer.md tells how), or choose another base map.")
                      .arg(name == "dem" ? "relief" : "image", file, buildHint(file));
    }
    overlay_->setMessage(message);
}

// Gives minus infinity when no event has a finite origin time; callers must test for that before
// doing sums with it.
double MapPane::newestOriginTime() const
{
    double newest = -INFINITY;
    for (int i = 0; i < eventCount(); ++i)
        if (const GXEVEvent* ev = eventAt(i))
            if (ev->pref_origin && std::isfinite(ev->pref_origin->time))
                newest = std::max(newest, ev->pref_origin->time);
    return newest;
}

// Ages count from now while the map refreshes live, otherwise from the
// newest event: a catalogue of the past then keeps its fade instead of
// vanishing. The fader buttons get anchors moved by the difference; the
// buttons keep their states, and a fade in force is set again.
void MapPane::applyFadeReference()
{
    const bool live = map_->mapevents.update_interval > 0.0;
    const double newest = newestOriginTime();
    // For a catalogue whose newest event is ten days old this is 864000 seconds. A newest time in
    // the future is held at 0.
    const double offset = !live && std::isfinite(newest) ? std::max(0.0, gx_now() - newest) : 0.0;
    // Noted before the early return below, or poll() would call this again on every tick.
    liveSeen_ = live;
    // A shift of under a minute, such as 864000 to 864030, is not worth defining the buttons anew.
    if (std::fabs(offset - fadeOffset_) < 60.0)
        return;
    fadeOffset_ = offset;
    overlay_->setAgeReference(offset, live);
    VexTaskbar* bar = map_->mapevents.events_taskbar;
    if (!bar || !bar->taskbar.buttons_definitions)
        return;
    // The current states must be collected before the new definitions replace the old ones.
    std::map<std::string, int> states;
    for (const auto& entry : *bar->taskbar.buttons_definitions)
        states[entry.first] = static_cast<const VexTaskbarButtonParams*>(entry.second)->current;
    map_->configure("events_taskbar_buttons_definitions",
                    viewerEventsTaskbarDefinitions(offset).c_str(), nullptr);
    placeEventsButtons(states);
    gx_clear_register(0);
    // A fade a button put in force, with its new anchors (state 0 is no
    // fade, which leaves a fade given by --option alone).
    const auto* fader = bar->taskbar.buttons_definitions
                            ? static_cast<const VexTaskbarButtonParams*>(bar->taskbar.buttons_definitions->get("fader"))
                            : nullptr;
    if (fader && fader->states && fader->current > 0)
        if (const auto* state = static_cast<const VexTaskbarButtonStateParams*>(fader->states->get(fader->current)))
            if (state->action)
                for (void* line : *state->action) {
                    // The widths 63 and 511 leave room for the closing zero. An action line that
                    // is not "configure", a name and a value is skipped, and a value ends at its
                    // first blank.
                    char option[64] = "", value[512] = "";
                    if (sscanf(static_cast<const char*>(line), "configure %63s %511s", option, value) == 2)
                        map_->configure(option, value, nullptr);
                }
    // The buttons were placed anew, so the stacking order has to be restored.
    raiseOverlayParts();
}

void MapPane::poll()
{
    const QString reader = QString::fromStdString(map_->readerStatus());
    if (reader != readerLine_) {
        readerLine_ = reader;
        emit statusMessage(reader.isEmpty() ? titleText() : reader);
    }
    if (loading_ && !firstLoadEnded())
        return;
    if ((map_->mapevents.update_interval > 0.0) != liveSeen_)
        applyFadeReference();
    const PtrList* events = map_->mapevents.events;
    const int count = eventCount();
    const void* first = count > 0 ? events->get(0) : nullptr;
    const bool reloaded = events != listSeen_ || count != countSeen_ || first != firstSeen_;
    if (reloaded) {
        listSeen_ = events;
        countSeen_ = count;
        firstSeen_ = first;
        hovered_ = -1;
        overlay_->setTitle(titleText());
        raiseOverlayParts();
    }
    // A refresh selects the newest event; an event the user chose stays, and
    // is back before the panels read the new list.
    restorePinned();
    if (reloaded)
        emit eventsReloaded();
    noteSelection();
    refreshMessage();
}

int MapPane::indexOfEvid(long evid) const
{
    for (int i = 0; i < eventCount(); ++i)
        if (const GXEVEvent* ev = eventAt(i); ev && ev->evid == evid)
            return i;
    return -1;
}

// `hidden` true takes the buttons out of the picture for an export; each such call needs one with
// false afterwards.
void MapPane::setBusyButtons(bool hidden)
{
    if (QWidget* layer = taskbarLayer())
        layer->setVisible(!hidden);
}

QImage MapPane::renderImage(int passes)
{
    setBusyButtons(true);
    QImage image;
    // The first pass settles the sizes and the navigator, the second shows
    // every layer filled.
    for (int pass = 0; pass < passes; ++pass) {
        QApplication::processEvents();
        image = grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    setBusyButtons(false);
    return image;
}

void MapPane::renderTo(QPainter& painter, const QRectF& target)
{
    setBusyButtons(true);
    for (int pass = 0; pass < 2; ++pass) {
        QApplication::processEvents();
        grab();  // draws the stale layers
    }
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / width(), target.height() / height());
    renderDirect(painter);  // each layer paints itself onto the page
    painter.restore();
    setBusyButtons(false);
}

QSize MapPane::exportPixels() const
{
    if (!args_.dpi)
        return size();
    const double scale = double(args_.dpi) / kViewerScreenDpi;
    return QSize(std::max(1, int(std::lround(width() * scale))), std::max(1, int(std::lround(height() * scale))));
}

void MapPane::renderDirect(QPainter& painter)
{
    const VexDirectPaint direct(vp_);
    const RenderFlags flags = QWidget::DrawChildren | QWidget::DrawWindowBackground;
    const QPaintEngine* engine = painter.paintEngine();
    if (engine && engine->paintDevice() && engine->paintDevice()->devType() == QInternal::Printer) {
        // Qt renders a widget onto a printer through a pixmap of the page:
        // recorded as a picture first, the drawing reaches it as drawn.
        QPicture picture;
        {
            QPainter recorder(&picture);
            render(&recorder, QPoint(), QRegion(rect()), flags);
        }
        // A picture plays back scaled from its resolution to the printer's;
        // the painter's transform already places the view.
        const QPaintDevice* printer = engine->paintDevice();
        painter.save();
        painter.scale(double(picture.logicalDpiX()) / printer->logicalDpiX(),
                      double(picture.logicalDpiY()) / printer->logicalDpiY());
        painter.drawPicture(0, 0, picture);
        painter.restore();
        return;
    }
    render(&painter, QPoint(), QRegion(rect()), flags);
}

bool MapPane::writePngInBands(const QString& path, QString* error)
{
    // The picture goes out in bands of about this many bytes, each painted
    // straight from the layers: no full-size pixmap is ever made.
    constexpr qint64 kBandBytes = 64 << 20;
    const QSize out = exportPixels();
    const double scale = double(out.width()) / width();
    // No paint of the layers' pixmaps, nor of an offscreen window (a
    // backing store of the picture's size): a hidden widget renders as well.
    const VexDirectPaint direct(vp_);
    const bool offscreen = isWindow() && isVisible() && testAttribute(Qt::WA_DontShowOnScreen);
    if (offscreen)
        hide();
    QApplication::processEvents();
    {
        // A first paint settles the sizes, the navigator and the buttons'
        // places (the title keeps clear of them).
        QImage probe(1, 1, QImage::Format_RGB32);
        QPainter painter(&probe);
        renderDirect(painter);
    }
    setBusyButtons(true);
    PngStream png;
    bool ok = png.open(path, out.width(), out.height(), error);
    const int rows = int(std::max<qint64>(1, kBandBytes / (qint64(out.width()) * 4)));
    for (int top = 0; ok && top < out.height(); top += rows) {
        QImage band(out.width(), std::min(rows, out.height() - top), QImage::Format_RGB32);
        band.fill(palette().window().color());
        {
            QPainter painter(&band);
            painter.translate(0, -top);
            painter.scale(scale, scale);
            renderDirect(painter);
        }
        ok = png.write(band);
    }
    ok = ok && png.close();
    if (offscreen)
        show();
    setBusyButtons(false);
    return ok;
}

QRectF MapPane::pdfPage(QPdfWriter& pdf) const
{
    if (!args_.page.empty()) {
        // A paper page: the map as large as fits within the margins, centred.
        pdf.setPageSize(QPageSize(args_.page == "A4" ? QPageSize::A4 : QPageSize::Letter));
        pdf.setPageOrientation(width() > height() ? QPageLayout::Landscape : QPageLayout::Portrait);
        const double m = args_.margin_mm;
        pdf.setPageMargins(QMarginsF(m, m, m, m), QPageLayout::Millimeter);
        QSizeF fit = QSizeF(size());
        fit.scale(QSizeF(pdf.width(), pdf.height()), Qt::KeepAspectRatio);
        return QRectF(QPointF((pdf.width() - fit.width()) / 2, (pdf.height() - fit.height()) / 2), fit);
    }
    // One page of the view's shape: a pixel a point, or 1/dpi inch.
    const double points = args_.dpi ? 72.0 / args_.dpi : 1.0;
    pdf.setPageSize(QPageSize(QSizeF(width() * points, height() * points), QPageSize::Point));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    return QRectF(0, 0, pdf.width(), pdf.height());
}

int MapPane::exportTo(const QString& path, QString* error)
{
    // Pictures larger than this (4096 x 4096) are written in bands.
    constexpr qint64 kWholePixels = qint64(1) << 24;
    const std::string format = exportFormat(path.toStdString());
    const QSize pixels = exportPixels();
    const bool whole = gx_reference(GxReference::WholeExport) && !args_.dpi;
    if (format == "png" && !whole && (args_.dpi || qint64(pixels.width()) * pixels.height() > kWholePixels)) {
        QString why;
        if (writePngInBands(path, &why))
            return 0;
    } else if (format == "png") {
        // zlib's fastest level: a third of the time of its default for 15 %
        // more bytes, and the same pixels.
        QImageWriter writer(path, "PNG");
        writer.setQuality(kPngQuality);
        if (writer.write(renderImage()))
            return 0;
    } else if (format == "svg") {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(size());
        svg.setViewBox(rect());
        if (args_.dpi)
            svg.setResolution(args_.dpi);
        svg.setTitle(titleText());
        svg.setDescription(QStringLiteral("vexeventmap"));
        QPainter painter;
        if (painter.begin(&svg)) {
            renderTo(painter, rect());
            if (painter.end())
                return 0;
        }
    } else if (format == "pdf") {
        QPdfWriter pdf(path);
        pdf.setTitle(titleText());
        pdf.setCreator(QStringLiteral("vexeventmap"));
        const QRectF target = pdfPage(pdf);
        QPainter painter;
        if (painter.begin(&pdf)) {
            renderTo(painter, target);
            if (painter.end())
                return 0;
        }
    } else {
        *error = QStringLiteral("cannot tell the format of %1: use .png, .svg or .pdf").arg(path);
        return -1;
    }
    const std::string why = gx_write_obstacle(path.toStdString());
    *error = why.empty() ? QStringLiteral("cannot write %1").arg(path)
                         : QStringLiteral("cannot write %1: %2").arg(path, QString::fromStdString(why));
    return -1;
}
