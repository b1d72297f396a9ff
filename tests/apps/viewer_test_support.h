// Helpers for the viewer tests: the X server of the run, the bundled sample
// database and scratch copies of it, a shown map, waiting for the event loop,
// and xdotool input.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "GxEventWriter.h"
#include "MapPane.h"
#include "VexMapEvents.h"
#include "VexPicker.h"
#include "VexViewport.h"
#include "ViewerOptions.h"
#include "gx_time.h"

namespace viewer_test {

// Set by the test main when the run has an X server (xcb platform).
extern bool gHaveX;
const std::string& noXReason();

inline bool onPath(const char* program)
{
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t begin = 0;
    while (begin <= dirs.size()) {
        const size_t end = dirs.find(':', begin);
        const std::string dir = dirs.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    return false;
}

#define REQUIRE_X()                                      \
    do {                                                 \
        if (!viewer_test::gHaveX)                        \
            GTEST_SKIP() << viewer_test::noXReason();    \
    } while (0)

#define REQUIRE_XDOTOOL()                                                                  \
    do {                                                                                   \
        REQUIRE_X();                                                                       \
        if (!viewer_test::onPath("xdotool"))                                               \
            GTEST_SKIP() << "xdotool is not installed (apt-get install xdotool)";          \
    } while (0)

inline ViewerArguments sampleArguments()
{
    ViewerArguments args;
    args.db = VEXKIT_SOURCE_DIR "/data/sample/quakes";
    args.select = "none";
    return args;
}

// A copy of the sample database in a scratch directory, removed afterwards.
struct SampleCopy {
    std::string dir, prefix;
    SampleCopy()
    {
        char pattern[] = "/tmp/vexkit_viewer_XXXXXX";
        dir = mkdtemp(pattern);
        prefix = dir + "/quakes";
        for (const auto& f : std::filesystem::directory_iterator(VEXKIT_SOURCE_DIR "/data/sample"))
            if (f.path().filename().string().rfind("quakes.", 0) == 0)
                std::filesystem::copy_file(f.path(), dir + "/" + f.path().filename().string());
    }
    ~SampleCopy() { std::filesystem::remove_all(dir); }
};

// Appends one event of magnitude `mag` now, at (lat, lon).
inline void appendEvent(const std::string& prefix, double mag, double lat, double lon)
{
    std::string why;
    auto writer = GxEventWriter::open(prefix, GxEventWriterOptions(), &why);
    ASSERT_TRUE(writer) << why;
    GxEventBatch batch;
    CssRecord origin("origin"), event("event"), netmag("netmag");
    origin.set("orid", 1).set("evid", 1).set("time", gx_now()).set("lat", lat).set("lon", lon);
    origin.set("depth", 10.0);
    netmag.set("magid", 1).set("orid", 1).set("evid", 1).set("magtype", "mw").set("magnitude", mag);
    event.set("evid", 1).set("prefor", 1);
    batch.rows["origin"].push_back(origin);
    batch.rows["netmag"].push_back(netmag);
    batch.rows["event"].push_back(event);
    GxEventIds first;
    ASSERT_EQ(writer->append(batch, &first, &why), 0) << why;
}

// Runs the event loop until `done` holds or `ms` milliseconds passed.
inline bool waitFor(const std::function<bool()>& done, int ms = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return true;
}

// Runs xdotool with the arguments; its exit status.
inline int xdotool(const std::string& arguments)
{
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str());
}

// A map of the sample database shown as a top-level window at the screen's
// origin, drawn once.
struct ShownMap {
    explicit ShownMap(QSize size = QSize(1024, 768), ViewerArguments args = sampleArguments())
    {
        pane = std::make_unique<MapPane>(args);
        std::string error;
        opened = pane->open(&error) == 0;
        pane->setWindowFlags(Qt::FramelessWindowHint);
        pane->setGeometry(QRect(QPoint(0, 0), size));
        pane->show();
        exposed = QTest::qWaitForWindowExposed(pane.get(), 5000);
        settle();
    }

    // Lets the map draw everything that is pending.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            QTest::qWait(30);
        }
    }

    VexViewport* vp() const { return pane->viewport(); }
    VexMapEvents* map() const { return pane->map(); }
    VexPicker* picker() const { return pane->map()->map.picker; }
    // Screen position of a pixel of the picker.
    QPoint global(QPoint p) const { return picker()->mapToGlobal(p); }

    std::unique_ptr<MapPane> pane;
    bool opened = false;
    bool exposed = false;
};

}  // namespace viewer_test
