// The viewer's seismicity analysis: the command-line options (--stats,
// --render-view, --profile, --mc, --analysis), the batch runs that print the
// statistics or draw one view to a file, and the docks beside the map with
// the three views, linked to it: selection both ways, a profile drawn on the
// map, a brushed time range that becomes the catalogue's time span.
#pragma once

#include <QObject>
#include <QStringList>

#include <cmath>
#include <string>

#include "VexSeismicityStats.h"

class MapPane;
class ProfileOverlay;
class QAction;
class QMainWindow;
class VexCrossSection;
class VexFrequencyMagnitude;
class VexMagnitudeTime;

struct AnalysisArguments {
    bool stats = false;      // --stats: print the figures as JSON and exit
    std::string view;        // --render-view fmd|magtime|xsection
    std::string out;         //   ... OUT
    bool docks = false;      // --analysis: the views in docks beside the map
    bool has_profile = false;
    VexProfile profile;      // --profile LAT1,LON1,LAT2,LON2[,WIDTH_KM]
    std::string mc_method = "maxc";  // --mc maxc|gof
    std::string magtype;             // --magtype TYPE: only that type; empty: all
    bool batch() const { return stats || !view.empty(); }
};

// Their lines of the viewer's help.
extern const char* const kAnalysisHelp;

// Whether the command line asks for a batch run (no window, no display).
bool analysisBatchWanted(int argc, char** argv);

// Takes the analysis options out of the command line. 0, or 2 after a
// message on standard error.
int takeAnalysisArguments(QStringList* words, AnalysisArguments* args);

// The batch run on the opened map's events: the JSON line, or the view drawn
// to args.out at the given size. The exit status.
int runAnalysisBatch(const AnalysisArguments& args, MapPane& pane, int width, int height);

class AnalysisPanels : public QObject {
    Q_OBJECT
public:
    // Docks the three views in `window` and links them to `pane`.
    AnalysisPanels(QMainWindow* window, MapPane* pane, const AnalysisArguments& args);

    VexCrossSection* crossSection() const { return section_; }
    VexMagnitudeTime* magnitudeTime() const { return magtime_; }
    VexFrequencyMagnitude* frequencyMagnitude() const { return fmd_; }
    QAction* profileAction() const { return profileAction_; }
    // The map's profile mode: a press, drag and release draws the profile.
    void setProfileMode(bool on);
    bool profileMode() const;
    void setProfile(const VexProfile& profile);
    // Sets the catalogue window's time span (from > to: the span it had when
    // the docks were made, the whole catalogue unless the command line chose one).
    void setTimeSpan(double from, double to);

signals:
    void profileChanged();
    void timeSpanChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    void selectEverywhere(long evid);
    // The map's input widget (its picker), or null.
    QWidget* mapInput() const;

    MapPane* pane_;
    VexCrossSection* section_;
    VexMagnitudeTime* magtime_;
    VexFrequencyMagnitude* fmd_;
    ProfileOverlay* overlay_;
    QAction* profileAction_;
    bool dragging_ = false;
    double startLat_ = 0.0, startLon_ = 0.0;
    VexProfile profile_;
    bool hasProfile_ = false;
    double spanFrom_ = -HUGE_VAL, spanTo_ = HUGE_VAL;
};
