// The event map as the viewer shows it: the viewport with the event map,
// the viewer's codings and buttons, its navigation, the overlay (legend,
// scale bar, title), hover details, selection by click, and export of the
// view without its buttons. The window and the offscreen renderer both
// use it.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cmath>
#include <map>
#include <utility>
#include <string>

#include "ViewerOptions.h"

class MapGestures;
class MapOverlay;
class OverlayLayers;
class QPainter;
class QPdfWriter;
class QTimer;
class VexMapEvents;
class VexViewport;
struct GXEVEvent;

class MapPane : public QWidget {
    Q_OBJECT
public:
    // Builds the map; throws std::runtime_error with a message when the
    // library cannot.
    explicit MapPane(const ViewerArguments& args, QWidget* parent = nullptr);

    // Applies the user's options, opens the database and selects the event
    // the arguments ask for. 0, or 2 after a bad option, 1 when the database
    // cannot be opened (message in *error).
    int open(std::string* error);
    // The first part of open(): the user's options and the window on the
    // catalogue, without a database (a scene whose events come from
    // elsewhere). 0, or 2 with a message in *error.
    int applyOptions(std::string* error);

    VexViewport* viewport() const { return vp_; }
    VexMapEvents* map() const { return map_; }
    MapOverlay* overlay() const { return overlay_; }
    // The --overlay files as drawn.
    OverlayLayers* overlays() const { return overlays_; }
    MapGestures* gestures() const { return gestures_; }

    // The graticule over the base map (key G in the window).
    bool showsGraticule() const;
    void setShowGraticule(bool on);

    // Centres the map on a point keeping the zoom (the view stays on the
    // world); false when the map cannot be centred there.
    bool centerOn(double lat, double lon);
    // Puts back the view the map opened with: projection, centre and extent.
    void resetView();

    int eventCount() const;
    const GXEVEvent* eventAt(int index) const;
    // Index of the selected event in the event map's list, or -1.
    int selectedIndex() const;
    // Selects event `index` (centring the map on it when asked), or
    // deselects for -1. The event stays selected across refreshes (which
    // select the newest) until the user deselects it.
    void selectEvent(int index, bool center);
    // The index of the event whose symbol is under a pixel, or -1.
    int eventAtPixel(QPoint pos) const;
    // Index of the event with that evid, or -1.
    int indexOfEvid(long evid) const;

    // Map files the layer definitions name that are not there.
    QStringList missingFiles() const { return missing_; }
    // One status line per missing file, naming it and how to build it.
    QStringList missingFileLines() const;
    // The same for the files of the layers shown now (a relief file is
    // named only once a relief base map is chosen).
    QStringList shownMissingFileLines() const;

    // The view without buttons: as an image, or painted onto a painter
    // scaled into `target`.
    // `passes` paints: the first settles sizes and the navigator (a pane
    // drawn before needs one).
    QImage renderImage(int passes = 2);
    void renderTo(QPainter& painter, const QRectF& target);
    // Writes the view to PNG, SVG or PDF by the file name, at the --dpi
    // and on the --page of the arguments. 0, or -1 with a message in *error.
    int exportTo(const QString& path, QString* error);
    // The size of a PNG export in pixels: the view's, times dpi/96.
    QSize exportPixels() const;

    // "NAME, 2018-02-01 to 2018-02-28, 1707 events"; with a capped window
    // "..., showing the 200,000 largest of 1,234,567 events".
    QString titleText() const;

    // Narrows the events to origin times from..to (epoch seconds) and a
    // least magnitude; NaN for no bound. Map, list, title and legend follow.
    void setTimeWindow(double from, double to, double minMagnitude);
    // First and last origin time of the events shown (NaN when none).
    std::pair<double, double> timeSpan() const;
    // What the reader waits for, or empty.
    QString readerLine() const { return readerLine_; }
    // True from open() until the first load in the background ended.
    bool loading() const { return loading_; }

signals:
    void selectionChanged(int index);
    // The event list was read again (a refresh).
    void eventsReloaded();
    // A line for the status bar.
    void statusMessage(const QString& text);
    // The first load in the background ended: the events are shown, or the
    // database could not be read (the reason as open() gives it).
    void firstLoadDone();
    void firstLoadFailed(const QString& error);

private slots:
    void poll();
    // Puts the event the user selected back after a refresh chose another
    // one; no signal.
    void restorePinned();
    // Tells the panels when the selection differs from the one they show.
    void noteSelection();
    void clickedAt(QPoint pos);
    void hoveredAt(QPoint pos, QPoint globalPos);

private:
    void useViewerTexts();
    void placeEventsButtons(const std::map<std::string, int>& states);
    int largestEvent() const;
    void selectAtStart();
    double newestOriginTime() const;
    void applyFadeReference();
    void defineLayers();
    void raiseOverlayParts();
    // Reads the --overlay files. 0, or -1 with a message in *error.
    int loadOverlays(std::string* error);
    void refreshMessage();
    void setBusyButtons(bool hidden);
    // Renders the view with every layer painting onto `painter` itself.
    void renderDirect(QPainter& painter);
    // A PNG of exportPixels() written a band at a time; false with a
    // message when it cannot be written.
    bool writePngInBands(const QString& path, QString* error);
    // Sets up the page of a PDF export; the rectangle the map fills.
    QRectF pdfPage(QPdfWriter& pdf) const;
    // After the events of the database are there: status lines, selection, fade.
    void startShowing();
    // Ends the first load once the reader has the events or gave up; false
    // while it reads.
    bool firstLoadEnded();
    // The pixmap layer of the viewer's buttons, or null.
    QWidget* taskbarLayer() const;

    // The view as opened, for resetView.
    struct Home {
        bool set = false;
        int wtran = 0;
        double latr = 0, lonr = 0, xleft = 0, xright = 0, ybottom = 0, ytop = 0;
    } home_;
    void viewMoved();

    ViewerArguments args_;
    VexViewport* vp_ = nullptr;
    VexMapEvents* map_ = nullptr;
    MapOverlay* overlay_ = nullptr;
    OverlayLayers* overlays_ = nullptr;
    MapGestures* gestures_ = nullptr;
    QTimer* poll_ = nullptr;
    QStringList missing_;
    QStringList missingLayers_;
    QStringList missingLayerFiles_;  // the file of each of missingLayers_
    QString shownMessage_;
    const void* listSeen_ = nullptr;
    int countSeen_ = -1;
    const void* firstSeen_ = nullptr;
    int selectedSeen_ = -1;
    long selectedEvidSeen_ = -1;
    long pinnedEvid_ = -1;  // the event the user selected
    int hovered_ = -1;
    std::string templateSeen_;
    double fadeOffset_ = 0.0;  // ages count from this many seconds before now
    bool liveSeen_ = false;
    QString readerLine_;
    bool loading_ = false;
    // timeSpan() as of a list, its length and version.
    mutable const void* spanList_ = nullptr;
    mutable int spanCount_ = -1;
    mutable unsigned long long spanVersion_ = 0;
    mutable double spanFirst_ = NAN, spanLast_ = NAN;
};
