// The viewer's analysis options, batch runs and docks.
#include "AnalysisPanels.h"

#include <QAction>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>

#include <cstdio>
#include <cstring>

#include "GxEventView.h"
#include "MapPane.h"
#include "ProfileOverlay.h"
#include "VexAnalysisEvents.h"
#include "VexCrossSection.h"
#include "VexFrequencyMagnitude.h"
#include "VexMagnitudeTime.h"
#include "VexMapEvents.h"
#include "VexPicker.h"
#include "VexViewport.h"
#include "gx_error.h"

// The options listed here are the ones takeAnalysisArguments accepts, and the allowed values and
// file extensions are checked there by string comparison, so a change to either needs the same
// change in the other.
const char* const kAnalysisHelp =
    "\n"
    "Seismicity analysis (preferred origins and magnitudes of the events read):\n"
    "  --stats              print {\"count\", \"mc\", \"mc_method\", \"b\", \"b_lo\",\n"
    "                       \"b_hi\", \"a\", \"magtype\"} as one JSON line and exit:\n"
    "                       completeness Mc, Aki-Utsu b with its 95 % bootstrap\n"
    "                       interval, a-value, the magnitude types that went in\n"
    "  --mc METHOD          completeness by maxc (maximum curvature + 0.2,\n"
    "                       default) or gof (goodness of fit at 95 %, else 90 %)\n"
    "  --magtype TYPE       only preferred magnitudes of TYPE (ml, mb, ...; case\n"
    "                       ignored) in the statistics; by default all types go\n"
    "                       in and \"magtype\" lists them\n"
    "  --render-view VIEW OUT  draw one view to OUT (.png, .svg or .pdf, at\n"
    "                       --size) and exit: fmd (frequency-magnitude),\n"
    "                       magtime (magnitude-time) or xsection (needs --profile)\n"
    "  --profile LAT1,LON1,LAT2,LON2[,WIDTH_KM]  the cross-section's profile and\n"
    "                       its half-width (default 50 km)\n"
    "  --analysis           the three views in docks beside the map; P on the\n"
    "                       map (or View > Draw profile) then press, drag and\n"
    "                       release draws a profile; a drag in magnitude-time\n"
    "                       sets the time span, a click there without a drag\n"
    "                       on an empty spot brings the whole catalogue back\n";

// Looks through the raw argv for either batch option without checking values or touching any
// state. It matches whole words only and skips argv[0]; whether the options make sense together is
// left to takeAnalysisArguments.
bool analysisBatchWanted(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--stats") == 0 || strcmp(argv[i], "--render-view") == 0)
            return true;
    return false;
}

// Takes the analysis options out of *words and into *args. On success it returns 0 and *words
// holds only the words not recognised here, in their old order. On failure it prints one line to
// stderr and returns 2; *words is then unchanged, but *args may already hold the options read
// before the bad one.
int takeAnalysisArguments(QStringList* words, AnalysisArguments* args)
{
    QStringList rest;
    const auto fail = [](const std::string& text) {
        fprintf(stderr, "vexeventmap: %s\n", text.c_str());
        return 2;
    };
    for (int i = 0; i < words->size(); ++i) {
        const QString& word = words->at(i);
        // Number of words that follow the option. Zero covers the two plain flags as well as every
        // word that is not an analysis option, which is why the flags are handled before the zero
        // case passes a word through to rest.
        const int values = word == "--render-view" ? 2
                           : word == "--profile" || word == "--mc" || word == "--magtype" ? 1 : 0;
        if (word == "--stats") {
            args->stats = true;
            continue;
        }
        if (word == "--analysis") {
            args->docks = true;
            continue;
        }
        if (values == 0) {
            rest << word;
            continue;
        }
        // The last value sits at i + values, which must be a valid index. With 4 words and
        // --profile at index 3, 3 + 1 >= 4 fails. Only the presence of a word is tested, so a
        // following option would be taken as the value.
        if (i + values >= words->size())
            return fail(word.toStdString() + " needs " + (values == 2 ? "two values" : "a value") +
                        " (see --help)");
        const std::string value = words->at(i + 1).toLocal8Bit().toStdString();
        if (word == "--render-view") {
            if (value != "fmd" && value != "magtime" && value != "xsection")
                return fail("--render-view takes fmd, magtime or xsection, not '" + value + "'");
            args->view = value;
            args->out = words->at(i + 2).toLocal8Bit().toStdString();
            // Takes the text after the last dot, so "a.b/map.svg" gives "svg". Without a dot,
            // rfind returns npos and npos + 1 wraps to 0, making ext the whole name; a file called
            // just "png" would then pass, hence the separate test for a dot below. The comparison
            // is case-sensitive.
            const std::string ext = args->out.substr(args->out.rfind('.') + 1);
            if (args->out.find('.') == std::string::npos || (ext != "png" && ext != "svg" && ext != "pdf"))
                return fail("--render-view writes .png, .svg or .pdf, not '" + args->out + "'");
        } else if (word == "--profile") {
            std::string why;
            if (!vex_parse_profile(value, &args->profile, &why))
                return fail("bad --profile '" + value + "': " + why);
            args->has_profile = true;
        } else if (word == "--magtype") {
            if (value.empty())
                return fail("--magtype needs a magnitude type (see --help)");
            args->magtype = value;
        } else {
            if (value != "maxc" && value != "gof")
                return fail("--mc takes maxc or gof, not '" + value + "'");
            args->mc_method = value;
        }
        // Skips the values just read; the loop's own increment then steps past the option. For
        // --render-view at index 0 the values are at 1 and 2, i becomes 2 and the next word looked
        // at is 3.
        i += values;
    }
    // Combinations are checked after the loop so that the options may come in any order.
    if (args->stats && !args->view.empty())
        return fail("give --stats or --render-view, not both");
    if (args->view == "xsection" && !args->has_profile)
        return fail("--render-view xsection needs --profile LAT1,LON1,LAT2,LON2[,WIDTH_KM]");
    *words = rest;
    return 0;
}

// Runs one batch job on the events the pane's map holds at the time of the call. Statistics go to
// stdout and return before a view is created; otherwise one view is built, sized, filled and
// exported. Returns 0, or 1 when the export fails.
int runAnalysisBatch(const AnalysisArguments& args, MapPane& pane, int width, int height)
{
    const std::vector<VexSeismicEvent> events = vex_seismic_events(*pane.map());
    VexGrOptions options;
    options.mc_method = args.mc_method;
    options.magtype = args.magtype;
    if (args.stats) {
        printf("%s\n", vex_gr_json(vex_gutenberg_richter(events, options)).c_str());
        return 0;
    }
    // The view has no parent widget, so this pointer owns it and deletes it on each return below.
    std::unique_ptr<VexAnalysisView> view;
    if (args.view == "fmd") {
        auto* fmd = new VexFrequencyMagnitude;
        fmd->setOptions(options);
        view.reset(fmd);
    } else if (args.view == "magtime") {
        // This view gets no options: --mc and --magtype affect only the statistics and the
        // frequency-magnitude view.
        view.reset(new VexMagnitudeTime);
    } else {
        // Reached for any other view name, so it relies on takeAnalysisArguments having admitted
        // only the three names and having required a profile for this one.
        auto* section = new VexCrossSection;
        section->setProfile(args.profile);
        view.reset(section);
    }
    view->resize(width, height);
    view->setEvents(events);
    QString error;
    // The path was stored in the local 8-bit encoding, so it is converted back the same way.
    if (view->exportTo(QString::fromLocal8Bit(args.out.c_str()), &error) != 0) {
        fprintf(stderr, "vexeventmap: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    printf("vexeventmap: wrote %s (%dx%d)\n", args.out.c_str(), width, height);
    return 0;
}

AnalysisPanels::AnalysisPanels(QMainWindow* window, MapPane* pane, const AnalysisArguments& args)
    : QObject(window), pane_(pane)
{
    // The views are created without a parent; each dock's setWidget below takes ownership of its
    // view.
    section_ = new VexCrossSection;
    magtime_ = new VexMagnitudeTime;
    fmd_ = new VexFrequencyMagnitude;
    VexGrOptions options;
    options.mc_method = args.mc_method;
    options.magtype = args.magtype;
    fmd_->setOptions(options);
    const struct {
        VexAnalysisView* view;
        const char* name;
    } docks[] = {{section_, "crossSection"}, {magtime_, "magnitudeTime"}, {fmd_, "frequencyMagnitude"}};
    for (const auto& d : docks) {
        d.view->setMinimumSize(320, 220);
        auto* dock = new QDockWidget(d.view->windowTitle(), window);
        dock->setObjectName(QString::fromLatin1(d.name));
        dock->setWidget(d.view);
        window->addDockWidget(Qt::BottomDockWidgetArea, dock);
        d.view->onEventSelected = [this](long evid) { selectEverywhere(evid); };
    }
    overlay_ = new ProfileOverlay(pane->viewport());
    profileAction_ = new QAction(QStringLiteral("Draw &profile"), this);
    profileAction_->setCheckable(true);
    profileAction_->setShortcut(Qt::Key_P);
    window->addAction(profileAction_);
    // The menu is found by its exact title, including the mnemonic ampersand. If no menu matches,
    // the action still works through its shortcut because it was also added to the window.
    for (QMenu* menu : window->menuBar()->findChildren<QMenu*>())
        if (menu->title() == QLatin1String("&View")) {
            menu->addSeparator();
            menu->addAction(profileAction_);
        }
    connect(profileAction_, &QAction::toggled, this, [this](bool on) { setProfileMode(on); });
    // After the map's gestures, so that in profile mode this filter sees the
    // picker's presses first.
    if (QWidget* picker = mapInput())
        picker->installEventFilter(this);

    magtime_->onTimeRangeBrushed = [this](double from, double to) { setTimeSpan(from, to); };
    // A start later than the end is the signal to setTimeSpan to bring back the initial span.
    magtime_->onBrushCleared = [this] { setTimeSpan(1.0, 0.0); };
    connect(pane, &MapPane::eventsReloaded, this, &AnalysisPanels::reload);
    connect(pane, &MapPane::selectionChanged, this, [this](int index) {
        const GXEVEvent* ev = pane_->eventAt(index);
        const long evid = ev ? ev->evid : -1;
        for (VexAnalysisView* v : {static_cast<VexAnalysisView*>(section_),
                                   static_cast<VexAnalysisView*>(magtime_)})
            v->setSelectedEvid(evid);
    });
    if (args.has_profile)
        setProfile(args.profile);
    // Remembers the span in force at start-up, before a brush can change the map's window, since
    // setTimeSpan returns to it when the brush is cleared.
    spanFrom_ = pane->map()->eventsWindow().time_from;
    spanTo_ = pane->map()->eventsWindow().time_to;
    reload();
}

// Hands the map's current events to the three views. The last call moves the vector, so a view
// added here must get its copy before that line.
void AnalysisPanels::reload()
{
    std::vector<VexSeismicEvent> events = vex_seismic_events(*pane_->map());
    section_->setEvents(events);
    fmd_->setEvents(events);
    magtime_->setEvents(std::move(events));
}

// An event the pane does not list gives a negative index; the pane's selection then stays as it
// is, while the two views are still given the id.
void AnalysisPanels::selectEverywhere(long evid)
{
    const int index = pane_->indexOfEvid(evid);
    if (index >= 0)
        pane_->selectEvent(index, false);
    section_->setSelectedEvid(evid);
    magtime_->setSelectedEvid(evid);
}

void AnalysisPanels::setProfile(const VexProfile& profile)
{
    profile_ = profile;
    hasProfile_ = true;
    section_->setProfile(profile);
    overlay_->setProfile(profile);
    emit profileChanged();
}

// The map's window takes the span: read in the background, the map, the
// list and these views follow when it has been read (eventsReloaded).
void AnalysisPanels::setTimeSpan(double from, double to)
{
    // Works on a copy of the current window so that its other settings survive. An equal start and
    // end still count as a span; only from > to restores the initial one. If the map refuses the
    // window, the error is cleared and the brush, views and signal are left alone.
    VexMapEvents* map = pane_->map();
    GxEventWindow window = map->eventsWindow();
    window.time_from = from <= to ? from : spanFrom_;
    window.time_to = from <= to ? to : spanTo_;
    if (map->setEventsWindow(window) != 0) {
        gx_clear_register(0);
        return;
    }
    if (from > to)
        magtime_->clearBrush();
    pane_->viewport()->update();
    reload();
    emit timeSpanChanged();
}

// Called both directly and from the action's toggled signal. Changing the check mark re-enters
// this method once with the state already matching, so the recursion stops there. Any drag under
// way is dropped on each change of mode.
void AnalysisPanels::setProfileMode(bool on)
{
    if (profileAction_->isChecked() != on)
        profileAction_->setChecked(on);
    dragging_ = false;
    if (QWidget* picker = mapInput())
        picker->setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
}

// May be null, so callers test it before use.
QWidget* AnalysisPanels::mapInput() const
{
    return pane_->map()->map.picker;
}

// The action's check mark is the only record of the mode, so menu, shortcut and code cannot
// disagree.
bool AnalysisPanels::profileMode() const { return profileAction_->isChecked(); }

// In profile mode the map's presses draw the profile instead of panning.
bool AnalysisPanels::eventFilter(QObject* watched, QEvent* event)
{
    // Returning false lets the event go on to the picker; returning true consumes it.
    if (!profileMode() || watched != mapInput())
        return false;
    const auto* mouse = dynamic_cast<QMouseEvent*>(event);
    double lon = 0.0, lat = 0.0;
    if (mouse && pane_->viewport()->wcoords(mouse->pos().x(), mouse->pos().y(), &lon, &lat, 0) != 0)
        return true;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Only the start point is kept here; the profile itself does not change until the release.
        dragging_ = true;
        startLat_ = lat;
        startLon_ = lon;
        return true;
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        if (!dragging_)
            return true;
        // A press and release on the same spot leaves the existing profile untouched but still
        // ends profile mode below.
        if (lat != startLat_ || lon != startLon_) {
            // Starts from the current profile so that only the end points change and its other
            // settings, such as the width, are kept.
            VexProfile p = profile_;
            p.lat1 = startLat_;
            p.lon1 = startLon_;
            p.lat2 = lat;
            p.lon2 = lon;
            if (event->type() == QEvent::MouseMove) {
                // While dragging, only the overlay follows; profile_, the cross-section and
                // profileChanged wait for the release.
                overlay_->setProfile(p);
            } else {
                setProfile(p);
            }
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            dragging_ = false;
            // One drag draws one profile: this unchecks the action and restores the arrow cursor,
            // so later presses reach the map again.
            setProfileMode(false);
        }
        return true;
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        return false;
    }
}
