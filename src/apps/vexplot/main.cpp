// vexplot: builds a viewport with items from a description and shows it in a
// window or renders it offscreen to a PNG.
//
//   vexplot [--render OUT.png [--click X,Y[,shift] ...]] [--size WxH] [DESCRIPTION]
//
// The description is parameter text: an optional "viewport" block with the
// viewport's options, an "items" list naming the items bottom to top, and one
// block per item holding its "type" and its options:
//
//   viewport &Arr{
//       fill_frame  \#f0f0f0
//       margin      60 20 50 20
//   }
//   items &Tbl{
//       title
//       stamp
//   }
//   title &Arr{
//       type    text
//       text    Hello
//       xpos    0.5v
//       ypos    0.5v
//       justification c
//   }
//   stamp &Arr{
//       type    logo
//   }
//
// Every block may also hold "layer NAME" (paint into that layer item) and
// "debug yes". Options are applied in the order of the item's option table;
// a "ptr" option names another item. Without a description a small demo
// scene is shown.
//
// A "picker" item takes the input; a "taskbar" item holds its button texts
// as nested blocks, "buttons_definitions &Arr{ ... }" and "buttons &Tbl{
// ... }", and finds (or makes) its picker by "taskbar_picker_name". Button
// commands reach the scene through "configure set NAME:OPTION=VALUE", NAME
// being "viewport" or an item (see examples/taskbar.vxp).
//
// With --click X,Y[,shift] (repeatable) the renderer clicks the topmost
// picker at that pixel before the final picture is taken.
//
// Values an option would take without a word but that are plainly mistakes
// (an empty colour or font, an unknown colour for a map's land or water or a
// taskbar's background, a font size or weight that is no number, a
// justification that is no code, an opacity outside 0..1, a point not in
// decimal, "type" in the viewport block, "qlist" in a polyline) are reported
// as "vexplot: FILE:LINE: ITEM: ...; ignored" and left out; the rest is
// drawn and --render exits 1.
#include <QApplication>
#include <QImage>
#include <QImageWriter>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VexViewport.h"
#include "GxWorkerPool.h"
#include "gx_error.h"
#include "gx_path.h"
#include "scene.h"

namespace {

bool parseSize(const char* text, int* width, int* height)
{
    char tail = 0;
    return text && sscanf(text, "%dx%d%c", width, height, &tail) == 2 && *width > 0 &&
           *height > 0 && *width <= 20000 && *height <= 20000;
}

struct Click {
    int x, y;
    bool shift;
};

bool parseClick(const char* text, Click* click)
{
    int used = 0;
    if (!text || sscanf(text, "%d,%d%n", &click->x, &click->y, &used) != 2)
        return false;
    click->shift = strcmp(text + used, ",shift") == 0;
    return text[used] == '\0' || click->shift;
}

bool readFile(const char* path, std::string* text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return !in.bad();
}

const char* const kUsage =
    "usage: vexplot [--render OUT.png [--click X,Y[,shift] ...]] [--size WxH] [DESCRIPTION]\n";

const char* const kHelp =
    "\n"
    "Shows a plot or map described by a parameter-text file (.vxp: a viewport\n"
    "block and an items list; docs/vexplot.md is the format), or a demo scene\n"
    "without DESCRIPTION.\n"
    "\n"
    "  DESCRIPTION          the scene file (default: the demo scene)\n"
    "  --render OUT.png     draw the scene to OUT.png and exit, without a display;\n"
    "                       exit status 1 when something in it could not be drawn\n"
    "  --click X,Y[,shift]  with --render: click at widget pixel X,Y first (a\n"
    "                       taskbar button, say); may repeat, in order\n"
    "  --size WxH           size of the window or image in pixels (default 640x400,\n"
    "                       at most 20000x20000)\n"
    "  -h, --help           this text\n";

int usage()
{
    fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const GxSharedPoolStop stopPool;  // no worker left running at exit
    GxWorkerPool::setSharedThreads(GxWorkerPool::threadsSetting(getenv("VEXKIT_THREADS")));
    const char* output = nullptr;
    const char* descriptionPath = nullptr;
    int width = 640, height = 400;
    std::vector<Click> clicks;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--render" && i + 1 < argc) {
            output = argv[++i];
        } else if (arg == "--size" && i + 1 < argc) {
            if (!parseSize(argv[++i], &width, &height)) {
                fprintf(stderr, "vexplot: cannot read size '%s' (WxH)\n", argv[i]);
                return 2;
            }
        } else if (arg == "--click" && i + 1 < argc) {
            Click click;
            if (!parseClick(argv[++i], &click)) {
                fprintf(stderr, "vexplot: cannot read click '%s' (X,Y or X,Y,shift)\n", argv[i]);
                return 2;
            }
            clicks.push_back(click);
        } else if (arg == "-h" || arg == "--help") {
            fputs(kUsage, stdout);
            fputs(kHelp, stdout);
            return 0;
        } else if (!arg.empty() && arg[0] != '-' && !descriptionPath) {
            descriptionPath = argv[i];
        } else {
            return usage();
        }
    }

    std::string description = kDemoScene;
    if (descriptionPath && !readFile(descriptionPath, &description)) {
        fprintf(stderr, "vexplot: cannot read %s\n", descriptionPath);
        return 1;
    }

    // Rendering to a file needs no display.
    if (output) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    } else if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY") && !getenv("QT_QPA_PLATFORM")) {
        // Qt would abort without a word a user can act on.
        fputs("vexplot: no display to open a window on; use --render OUT.png\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);

    try {
        Scene scene(description.c_str(), width, height, descriptionPath ? descriptionPath : "");
        if (!clicks.empty() && !output)
            return usage();
        if (output) {
            if (!clicks.empty())
                scene.render(width, height);  // lays out and draws the buttons to click
            for (const Click& click : clicks) {
                if (!scene.click(click.x, click.y, click.shift)) {
                    fprintf(stderr, "vexplot: no picker at %d,%d\n", click.x, click.y);
                    return 1;
                }
            }
            const QImage image = scene.render(width, height);
            QImageWriter writer(QString::fromLocal8Bit(output), "PNG");
            if (!writer.write(image)) {
                std::string why = gx_write_obstacle(output);
                if (why.empty())
                    why = writer.errorString().toStdString();
                fprintf(stderr, "vexplot: cannot write %s: %s\n", output, why.c_str());
                return 1;
            }
            printf("%s\n", output);
            // What the scene could not draw was reported as it happened; the
            // picture shows the rest, and the status says it is incomplete.
            const size_t problems = gx_take_complaints().size();
            if (problems > 0) {
                fprintf(stderr, "vexplot: %s: %zu problem%s while drawing, reported above\n",
                        descriptionPath ? descriptionPath : "demo scene", problems,
                        problems == 1 ? "" : "s");
                return 1;
            }
            return 0;
        }
        scene.viewport()->setWindowTitle("vexplot");
        scene.viewport()->show();
        return app.exec();
    } catch (const Failure& failure) {
        fprintf(stderr, "%s\n", failure.message.c_str());
        return 1;
    }
}
