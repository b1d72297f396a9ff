// The viewer's main window: see ViewerWindow.h.
#include "ViewerWindow.h"

#include <QAction>

#include <algorithm>
#include <functional>

#include <QFileDialog>
#include <QKeySequence>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSplitter>
#include <QStatusBar>

#include "DetailsPanel.h"
#include "EventListPanel.h"
#include "GxEventView.h"
#include "GoToField.h"
#include "MapGestures.h"
#include "MapOverlay.h"
#include "MeasureTool.h"
#include "MapPane.h"
#include "RegionTool.h"
#include "VexMapEvents.h"
#include "ViewerOptions.h"
#include "gxev_source.h"

namespace {

// Below this window width the event list starts hidden.
constexpr int kListMinWindowWidth = 1000;

// A menu entry with its shortcut, in calls that Qt 5 and Qt 6 share.
template <typename Context, typename Slot>
void addMenuEntry(QMenu* menu, const QString& text, const QKeySequence& key, Context* context,
                  Slot slot)
{
    // The menu owns the action, so nobody has to keep the pointer or delete it.
    QAction* action = menu->addAction(text);
    action->setShortcut(key);
    // With a context object the connection ends when that object is destroyed, so a lambda that
    // captured it cannot run afterwards. The same call takes lambdas and member functions.
    QObject::connect(action, &QAction::triggered, context, slot);
}

}  // namespace

// Puts the map and the side column into a splitter, fills the status line, then builds the menus.
// Adding the pane to the splitter makes it a child of the window, which deletes it from then on;
// this is why main() hands it over with release().
ViewerWindow::ViewerWindow(MapPane* pane, const ViewerArguments& args) : pane_(pane)
{
    setWindowTitle(
        QStringLiteral("vexeventmap: %1").arg(QString::fromStdString(gxev_display_name(args.db))));
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(pane_);
    // Room for both rows of buttons beside the navigator.
    pane_->setMinimumWidth(360);
    side_ = new QSplitter(Qt::Vertical, split);
    list_ = new EventListPanel(pane_, side_);
    details_ = new DetailsPanel(pane_, side_);
    side_->addWidget(list_);
    side_->addWidget(details_);
    // Extra height is shared three to one between the list and the details.
    side_->setStretchFactor(0, 3);
    side_->setStretchFactor(1, 1);
    split->addWidget(side_);
    // Index 0 is the map and index 1 the side column, in the order they were added. With factors 1
    // and 0 a wider window gives its extra width to the map.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setCollapsible(0, false);
    // A small window leaves the map the whole width; F9 brings the list.
    side_->setVisible(args.list && args.width >= kListMinWindowWidth);
    setCentralWidget(split);
    // The map takes what the list leaves: about 480 pixels for the list.
    const int sideWidth = std::min(480, args.width * 3 / 8);
    // At width 1600 three eighths are 600, so the cap gives the list 480 and the map 1120; at
    // width 1000 the list gets 375 and the map 625. The cap takes over from 1280 up.
    split->setSizes({args.width - sideWidth, sideWidth});
    side_->setSizes({args.height * 2 / 3, args.height / 3});

    // Each message replaces the one before and stays until the next, so the order here is a
    // ranking: missing map files displace the title, and malformed rows displace both.
    statusBar()->showMessage(pane_->titleText());
    connect(pane_, &MapPane::statusMessage, this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    const QStringList missing = pane_->shownMissingFileLines();
    if (!missing.isEmpty())
        statusBar()->showMessage(missing.join(QStringLiteral("; ")));
    // A database of garbage shows as such, not as an empty map.
    const GxEventView* view = pane_->map()->mapevents.evv;
    if (view && view->malformedRows() > 0)
        statusBar()->showMessage(
            QStringLiteral("%1 malformed rows of %2 were skipped (the first are named on standard "
                           "error)")
                .arg(view->malformedRows())
                .arg(QString::fromStdString(gxev_display_name(args.db))));
    // Comes last because the menus read the overlay, the pane and side_, which must exist by now.
    buildMenus();
}

// Besides the menus this makes the region, measuring and go-to tools, whose pointers are null
// until it has run. It is meant to run once, from the constructor.
void ViewerWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    const struct {
        const char* label;
        const char* format;
        QKeySequence key;
    } exports[] = {
        {"Export as &PNG...", "png", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"Export as &SVG...", "svg", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {"Export as P&DF...", "pdf", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
    };
    for (const auto& e : exports) {
        // Copied into a QString that the lambda captures by value: the action outlives both the
        // loop variable and the table.
        const QString format = e.format;
        addMenuEntry(file, QString::fromLatin1(e.label), e.key, this,
                     [this, format] { exportView(format); });
    }
    addMenuEntry(file, QStringLiteral("&Print..."), QKeySequence::Print, this,
                 &ViewerWindow::printView);
    file->addSeparator();
    addMenuEntry(file, QStringLiteral("&Quit"), QKeySequence::Quit, this, &QWidget::close);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    MapOverlay* overlay = pane_->overlay();
    const struct {
        const char* label;
        bool on;
        std::function<void(bool)> set;
        QKeySequence key;
    } toggles[] = {
        {"&Legend", overlay->showsLegend(), [overlay](bool on) { overlay->setShowLegend(on); },
         QKeySequence(Qt::Key_L)},
        {"&Scale bar", overlay->showsScale(), [overlay](bool on) { overlay->setShowScale(on); },
         QKeySequence(Qt::Key_S)},
        {"&Title", overlay->showsTitle(), [overlay](bool on) { overlay->setShowTitle(on); },
         QKeySequence(Qt::Key_T)},
        {"&Graticule", pane_->showsGraticule(), [this](bool on) { pane_->setShowGraticule(on); },
         QKeySequence(Qt::Key_G)},
        {"&Event list and details", side_->isVisible(),
         [this](bool on) { side_->setVisible(on); }, QKeySequence(Qt::Key_F9)},
    };
    // The start state is set before the slot is connected, so building the menu calls none of the
    // setters. connect() keeps its own copy of each function, so the table may go away on return.
    for (const auto& t : toggles) {
        QAction* action = view->addAction(QString::fromLatin1(t.label));
        action->setCheckable(true);
        action->setChecked(t.on);
        action->setShortcut(t.key);
        connect(action, &QAction::toggled, this, t.set);
    }
    region_ = new RegionTool(pane_, this);
    view->addSeparator();
    addMenuEntry(view, QStringLiteral("&Reset view"), QKeySequence(Qt::Key_0), pane_,
                 &MapPane::resetView);
    measure_ = new MeasureTool(pane_, this);
    connect(measure_, &MeasureTool::measured, this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    // A repaint of the tool is requested whenever the view changes. QOverload<> picks the update()
    // without arguments from its overloads.
    connect(pane_->gestures(), &MapGestures::viewChanged, measure_, QOverload<>::of(&QWidget::update));
    goTo_ = new GoToField(pane_, this);
    // A permanent widget is not covered by showMessage(), so the field stays usable while messages
    // come and go.
    statusBar()->addPermanentWidget(goTo_);
    connect(goTo_, &GoToField::message, this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    // Selecting the old text lets the next typing replace it.
    addMenuEntry(view, QStringLiteral("&Go to event or place..."), QKeySequence(Qt::CTRL | Qt::Key_G),
                 this, [this] {
                     goTo_->setFocus();
                     goTo_->selectAll();
                 });
}

// The format only shapes the dialog: "svg" offers eventmap.svg and the filter "SVG files (*.svg)".
// exportTo() is given the chosen path alone.
void ViewerWindow::exportView(const QString& format)
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export the map"), QStringLiteral("eventmap.%1").arg(format),
        QStringLiteral("%1 files (*.%2)").arg(format.toUpper(), format));
    // A cancelled dialog returns an empty path; nothing is written and the status line keeps its
    // text.
    if (path.isEmpty())
        return;
    QString error;
    if (pane_->exportTo(path, &error) != 0)
        statusBar()->showMessage(error);
    else
        statusBar()->showMessage(QStringLiteral("Wrote %1").arg(path));
}

void ViewerWindow::printView()
{
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog opens, so it is only a proposal the user can change there. A square
    // view counts as landscape.
    printer.setPageOrientation(pane_->width() >= pane_->height() ? QPageLayout::Landscape
                                                                 : QPageLayout::Portrait);
    // The dialog changes the printer object in place, so printTo() sees the chosen paper and
    // resolution.
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        printTo(printer);
}

// The printer must be fully set up before this call, since constructing the painter starts the
// print job; the painter's destructor ends it on return.
void ViewerWindow::printTo(QPrinter& printer)
{
    QPainter painter(&printer);
    // The area inside the margins, in device pixels at the printer's resolution.
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    // The view's shape, as large as the page takes it.
    QSizeF size = QSizeF(pane_->size());
    // The smaller of the two ratios wins: a 1000x500 view on a 2000x3000 area could grow 2 times
    // in width and 6 in height, so it becomes 2000x1000.
    size.scale(page.size(), Qt::KeepAspectRatio);
    // Starts at 0,0 rather than at the corner of the page rectangle, because a printer's painter
    // already has its origin inside the margins unless full-page mode is on.
    pane_->renderTo(painter, QRectF(QPointF(0, 0), size));
}
