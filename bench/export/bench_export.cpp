// Peak memory and time of the viewer's PNG export of the bundled sample at
// 16384 x 16384 (--size WxH): written a band at a time, and grabbed whole
// from the layers' pixmaps (the kept reference, --path new|reference picks
// one). Each case runs in a process of its own, so that its peak resident
// memory (VmHWM) is its own. Prints "export WxH: peak P MB, T s" per case
// with the picture's own size in memory beside it, and the reference's peak
// over today's.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "MapPane.h"
#include "bench_memory.h"
#include "gx_cpus.h"
#include "gx_error.h"
#include "gx_reference_p.h"

namespace {

struct Figures {
    long peakKb;
    double seconds;
    bool ok;
};

int gWidth = 16384, gHeight = 16384;

Figures exportOnce(bool reference)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "bench_export";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    gx_set_complaints_quiet(true);
    gx_set_reference(GxReference::WholeExport, reference);
    ViewerArguments args;
    args.db = VEXKIT_SOURCE_DIR "/data/sample/quakes";
    args.width = gWidth;
    args.height = gHeight;
    Figures f{0, 0.0, false};
    auto pane = std::make_unique<MapPane>(args);
    std::string error;
    if (pane->open(&error) != 0)
        return f;
    pane->setAttribute(Qt::WA_DontShowOnScreen);
    pane->resize(gWidth, gHeight);
    pane->show();
    const std::string out = std::string("/tmp/bench_export_") + std::to_string(getpid()) + ".png";
    const auto start = std::chrono::steady_clock::now();
    QString message;
    f.ok = pane->exportTo(QString::fromStdString(out), &message) == 0;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.peakKb = statusKb("VmHWM");
    std::remove(out.c_str());
    return f;
}

// MemAvailable of /proc/meminfo in MB, or -1.
long availableMb()
{
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "MemAvailable: %ld kB", &kb) == 1)
            break;
    std::fclose(f);
    return kb < 0 ? -1 : kb / 1024;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string path;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--size") && i + 1 < argc &&
            std::sscanf(argv[i + 1], "%dx%d", &gWidth, &gHeight) == 2 && gWidth >= 16 && gHeight >= 16 &&
            gWidth <= 16384 && gHeight <= 16384)
            ++i;
        else if (!std::strcmp(argv[i], "--path") && i + 1 < argc)
            path = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_export [--size WxH] [--path new|reference]\n");
            return 2;
        }
    }
    const double pictureMb = double(gWidth) * gHeight * 4 / (1024 * 1024);
    std::printf("export: sample map to PNG at %dx%d (%.0f MB of pixels); %d CPUs for this process\n",
                gWidth, gHeight, pictureMb, gx_usable_cpus());
    std::fflush(stdout);
    long peaks[2] = {0, 0};
    int status = 0;
    for (int reference = 0; reference < 2; ++reference) {
        if ((reference && path == "new") || (!reference && path == "reference"))
            continue;
        // The whole picture takes about 7.5 times its pixels.
        if (reference && availableMb() >= 0 && availableMb() < 8.0 * pictureMb + 1024) {
            std::printf("export %dx%d reference: skipped, %ld MB of memory available\n", gWidth, gHeight,
                        availableMb());
            continue;
        }
        Figures f{};
        if (!measureInChild([&] { return exportOnce(reference != 0); }, &f) || !f.ok) {
            std::printf("export %dx%d%s: failed\n", gWidth, gHeight, reference ? " reference" : "");
            status = 1;
            continue;
        }
        peaks[reference] = f.peakKb;
        std::printf("export %dx%d: peak %.0f MB (%.2f x the picture), %.1f s%s\n", gWidth, gHeight,
                    f.peakKb / 1024.0, f.peakKb / 1024.0 / pictureMb, f.seconds, reference ? " reference" : "");
        std::fflush(stdout);
    }
    if (peaks[0] > 0 && peaks[1] > 0)
        std::printf("export %dx%d: reference peak over today's %.1fx\n", gWidth, gHeight,
                    double(peaks[1]) / peaks[0]);
    return status;
}
