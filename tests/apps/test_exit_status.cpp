// The programs' exit status: an input they were asked to use that fails
// (a refused map file, an unreadable position) makes them exit non-zero
// after drawing what they still can, with a message naming the input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Handed to the spawned programs in run(), so variables a test sets or clears in its own process
// reach them.
extern char** environ;

namespace {

// The paths below are built from this one, so it has to stay first: globals of one source file are
// initialised in the order they are written.
const std::string kBuild = VEXKIT_BUILD_DIR;
const std::string kVexplot = kBuild + "/src/apps/vexplot/vexplot";
const std::string kEventmap = kBuild + "/src/apps/vexeventmap/vexeventmap";
const std::string kImporter = kBuild + "/src/tools/gxevimport/gxevimport";

// A status of -1 means the program did not exit by itself: it was missing, could not be spawned or
// was ended by a signal. No expected exit status equals it, so such a run fails its test.
struct Outcome {
    int status = -1;
    std::string err, out;
};

// Gives each test a temporary directory of its own and two helpers: file() puts an input there,
// run() starts a program and waits for it, returning the exit status and both output streams.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array and not a string literal, because mkdtemp writes the chosen name over the X
        // characters.
        char pattern[] = "/tmp/vexkit_apps_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // Everything the programs left there goes too (a writer's lock file, say).
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Writing a name again replaces its content, which the loops below use to go through their
    // scenes under one path.
    std::string file(const std::string& name, const std::string& text)
    {
        const std::string path = dir + "/" + name;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a program is started on it.
        std::ofstream(path) << text;
        return path;
    }
    // Takes args by value because the program name is inserted and argv then points into these
    // very strings. No shell is involved, so spaces, newlines and '#' in an argument arrive
    // unchanged.
    Outcome run(const std::string& program, std::vector<std::string> args)
    {
        // Reported as a test failure rather than a skip, with a message that tells a missing build
        // from a program that went wrong.
        if (access(program.c_str(), X_OK) != 0) {
            ADD_FAILURE() << "not built: " << program;
            return {};
        }
        // Both files are reused by each run and truncated on opening, so an Outcome holds the text
        // of its own run alone. Plain files also spare the reading of two pipes while the program
        // runs.
        const std::string err = dir + "/stderr.txt", out = dir + "/stdout.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Has to come before the pointers are collected, since inserting may move the strings and
        // leave earlier pointers dangling.
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        Outcome r;
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            // A program killed by a signal has no exit status, so a crash stays -1 and cannot pass
            // for the status 1 of a refused input.
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // Read after waitpid, when the program has finished writing.
        r.err = readText(err);
        r.out = readText(out);
        return r;
    }
    // A file that cannot be opened gives an empty text.
    static std::string readText(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir;
};

// A map of one vector layer drawn from `mapFile`.
std::string mapScene(const std::string& mapFile)
{
    // In the scene file the colour reads \#ff0000; the doubled backslash is C++ escaping. The map
    // file name is inserted as it is.
    return "viewport &Arr{\n wtran geog\n xleft -180\n xright 180\n ybottom -90\n ytop 90\n}\n"
           "items &Tbl{\n world\n}\n"
           "world &Arr{\n type map\n maplayer_definitions &Arr{\n  coasts &Arr{\n"
           "   type vector\n   mapdata_source_file " + mapFile + "\n   vex_layer vector\n"
           "   levels &Tbl{\n    1 \\#ff0000\n   }\n  }\n }\n maplayers &Tbl{\n  coasts\n }\n}\n";
}

}  // namespace

// Two groups of scenes: those refused while being built, which must leave no image, and those with
// one failing input, which must still produce one.
TEST_F(ProgramTest, VexplotExitsNonZeroWhenAnInputFails)
{
    const std::string refused = file("refused.gxm", "not a map-data file");
    const struct {
        const char* label;
        std::string scene;
        int status;
        // For the good scene this is empty, and a search for an empty text succeeds at position 0,
        // so that case asks for no message.
        std::string named;  // must appear in the messages
    } cases[] = {
        {"refused map file", mapScene(refused), 1, refused},
        {"missing map file", mapScene(dir + "/missing.gxm"), 1, dir + "/missing.gxm"},
        {"unreadable position",
         "items &Tbl{\n t\n}\nt &Arr{\n type text\n text hello\n xpos 10x\n ypos 0.5v\n}\n", 1,
         "10x"},
        {"good scene", "items &Tbl{\n t\n}\nt &Arr{\n type text\n text hello\n xpos 0.5v\n ypos 0.5v\n}\n",
         0, ""},
    };
    // Values refused while the scene is built: nothing is drawn.
    for (const char* bad : {"viewport &Arr{\n fill notacolour\n}\n",
                            "items &Tbl{\n l\n}\nl &Arr{\n type polyline\n points 0 0 1 nan\n}\n"}) {
        const std::string scene = file("bad.vxp", bad);
        const Outcome r = run(kVexplot, {"--render", dir + "/none.png", scene});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_NE(r.err.find("vexplot: "), std::string::npos) << r.err;
        // none.png is a name no other run uses, so its absence shows that the refused scene wrote
        // no image.
        EXPECT_NE(access((dir + "/none.png").c_str(), F_OK), 0);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string scene = file("scene.vxp", c.scene);
        const Outcome r = run(kVexplot, {"--render", dir + "/out.png", "--size", "200x100", scene});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        // A failing case must also name the scene file, in addition to the input that failed.
        if (c.status != 0) {
            EXPECT_NE(r.err.find("vexplot: " + scene + ": "), std::string::npos) << r.err;
        }
        EXPECT_EQ(access((dir + "/out.png").c_str(), R_OK), 0);  // drew what it could
    }
}

// Values the option parsers would take without a word (a colour or font
// cleared, a size of 0, bottom-left justification, a clamped opacity, a
// hexadecimal point, a key nothing reads): refused with the scene file, the
// line and the value; the rest is drawn and the status says it is not all.
TEST_F(ProgramTest, VexplotRefusesValuesItWouldTakeSilently)
{
    const std::string text = "items &Tbl{\n t\n}\nt &Arr{\n type text\n text hello\n";
    const struct {
        const char* label;
        std::string scene;
        int line;
        const char* value;  // in the message
    } cases[] = {
        {"viewport type", "viewport &Arr{\n margin 1 1 1 1\n type map\n}\n", 3, "'map'"},
        {"polyline qlist", "items &Tbl{\n p\n}\np &Arr{\n type polyline\n qlist 0 0 1 1\n}\n", 6,
         "qlist"},
        {"hexadecimal point",
         "items &Tbl{\n p\n}\np &Arr{\n type polyline\n points 0 0 0x10 5 1 1\n}\n", 6,
         "'0x10 5'"},
        {"map land colour", "items &Tbl{\n m\n}\nm &Arr{\n type map\n fill_water white\n"
                            " fill_land lnad\n}\n", 7, "'lnad'"},
        {"taskbar background",
         "items &Tbl{\n k\n}\nk &Arr{\n type taskbar\n taskbar_background grey77x\n}\n", 6,
         "'grey77x'"},
        {"empty colour", text + " fill\n}\n", 7, "fill is empty"},
        {"justification", text + " justification ws3\n}\n", 7, "'ws3'"},
        {"font size", text + " font Helvetica large\n}\n", 7, "'large'"},
        {"font weight", text + " font Helvetica 12 Bolt\n}\n", 7, "'Bolt'"},
        {"opacity", text + " opacity 50\n}\n", 7, "'50'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string scene = file("scene.vxp", c.scene);
        const Outcome r = run(kVexplot, {"--render", dir + "/out.png", "--size", "200x100", scene});
        EXPECT_EQ(r.status, 1) << r.err;
        // File, line and program name are matched as one piece, so a message with the right value
        // on the wrong line does not pass.
        const std::string at = "vexplot: " + scene + ":" + std::to_string(c.line) + ": ";
        const size_t found = r.err.find(at);
        // An ASSERT, because found is used as an offset right after; substr with npos would throw.
        ASSERT_NE(found, std::string::npos) << r.err;
        // Cut at the end of its line, so the value has to be in this message and not in a later
        // one.
        const std::string message = r.err.substr(found, r.err.find('\n', found) - found);
        EXPECT_NE(message.find(c.value), std::string::npos) << message;
        EXPECT_EQ(access((dir + "/out.png").c_str(), R_OK), 0);  // drew what it could
    }
    // Good values of the same options draw without a word.
    const std::string good = file("good.vxp", text + " justification cb\n font Helvetica 12 Bold\n"
                                                     " fill red\n opacity 0.5\n}\n");
    const Outcome r = run(kVexplot, {"--render", dir + "/out.png", "--size", "200x100", good});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ProgramTest, VexeventmapRenderExitsNonZeroForARefusedMapFile)
{
    const std::string refused = file("refused.gxm", "not a map-data file");
    const std::string db = std::string(VEXKIT_SOURCE_DIR) + "/data/sample/quakes";
    // The whole parameter table, newlines included, is passed as one argument of --option.
    const std::string layers = "maplayer_definitions &Arr{\n coasts &Arr{\n  type vector\n"
                               "  mapdata_source_file " + refused +
                               "\n  vex_layer vector\n  levels &Tbl{\n   1 \\#ff0000\n  }\n }\n}\n";
    const std::string list = "maplayers &Tbl{\n coasts\n}\n";
    Outcome r = run(kEventmap, {"--db", db, "--render", dir + "/out.png", "--size", "300x200",
                                "--option", "maplayer_definitions=" + layers, "--option",
                                "maplayers=" + list});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
    // The same database and size without the map layers: status 0 here shows that the 1 above came
    // from the refused map file and not from the rest of the set-up.
    r = run(kEventmap, {"--db", db, "--render", dir + "/out.png", "--size", "300x200"});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ProgramTest, ImporterMessagesNameFileAndPosition)
{
    // Four lines, the last being the event's start tag. That tag is 21 characters long, so the
    // position just behind it is 4:21, the one both messages below carry. Changing this text moves
    // the expected positions.
    const std::string head =
        "<?xml version=\"1.0\"?>\n<q:quakeml xmlns=\"http://quakeml.org/xmlns/bed/1.2\" "
        "xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.2\">\n<eventParameters>\n<event publicID=\"e1\">\n";
    // Kept as a separate piece because the second document uses it twice to get two origins with
    // the same publicID.
    const std::string origin = "<origin publicID=\"o1\"><time><value>2018-02-06T15:50:42Z</value></time>"
                               "<latitude><value>24</value></latitude><longitude><value>121</value>"
                               "</longitude></origin>\n";
    const std::string tail = "</event>\n</eventParameters>\n</q:quakeml>\n";
    // A tensor component no mt row can hold: refused, naming where the event is.
    const std::string huge = file(
        "huge.xml", head + origin +
                        "<focalMechanism><momentTensor><tensor><Mrr><value>1e300</value></Mrr><Mtt>"
                        "<value>0</value></Mtt><Mpp><value>0</value></Mpp><Mrt><value>0</value></Mrt>"
                        "<Mrp><value>0</value></Mrp><Mtp><value>0</value></Mtp></tensor></momentTensor>"
                        "</focalMechanism>\n" + tail);
    Outcome r = run(kImporter, {"-o", dir + "/db", huge});
    EXPECT_EQ(r.status, 1);
    // rfind with a start of 0 can match at the beginning only, so the message has to open the
    // error text with no other output before it.
    EXPECT_EQ(r.err.rfind("gxevimport: " + huge + ":4:21: event e1: mt: ", 0), 0u) << r.err;
    // The message names the mt column, tmrr, for the value given in the Mrr element.
    EXPECT_NE(r.err.find("tmrr"), std::string::npos) << r.err;

    // Two origins with one publicID: both kept, the second under a fresh id, and said so.
    const std::string twice = file("twice.xml", head + origin + origin + tail);
    r = run(kImporter, {"-o", dir + "/db", twice});
    EXPECT_EQ(r.status, 0) << r.err;
    // The complete error text is compared, so an additional warning would fail the test as well.
    EXPECT_EQ(r.err, "gxevimport: " + twice +
                         ":4:21: event e1: origin publicID o1 used twice is given the id e1#origin1\n");
    // The table is plain text with one row to a line, so counting lines counts origins. The
    // database name is the one the refused run was given, and the expected 2 are the origins of
    // twice.xml alone.
    std::ifstream origins(dir + "/db.origin");
    std::string line;
    int rows = 0;
    while (std::getline(origins, line))
        ++rows;
    EXPECT_EQ(rows, 2);
}

// vexplot says what it takes, refuses to start without a display rather than
// aborting, and says why an image cannot be written.
TEST_F(ProgramTest, VexplotHelpDisplayAndUnwritableOutput)
{
    // Help is looked for on standard output, not among the error messages.
    const Outcome help = run(kVexplot, {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--render OUT.png", "--click X,Y[,shift]", "--size WxH", "--help"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    // The values are copied into strings before unsetenv, since a pointer from getenv need not
    // stay valid once the environment changes.
    const char* display = getenv("DISPLAY");
    const std::string saved = display ? display : "";
    const char* platform = getenv("QT_QPA_PLATFORM");
    const std::string savedPlatform = platform ? platform : "";
    unsetenv("DISPLAY");
    // The test main sets this variable and the program would inherit it; with the offscreen
    // platform still chosen, the missing display would not be what is tested.
    unsetenv("QT_QPA_PLATFORM");
    Outcome r = run(kVexplot, {});
    // Restored straight after the run and before the checks, because the environment belongs to
    // the whole test process and later tests need their display.
    if (!saved.empty())
        setenv("DISPLAY", saved.c_str(), 1);
    if (!savedPlatform.empty())
        setenv("QT_QPA_PLATFORM", savedPlatform.c_str(), 1);
    // Status 2 sets a refusal to start apart from the 1 given for a failed input or output.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("vexplot: no display to open a window on; use --render OUT.png"),
              std::string::npos)
        << r.err;

    r = run(kVexplot, {"--render", dir + "/no/such/dir/out.png"});
    EXPECT_EQ(r.status, 1);
    // The message has to give the missing directory as the reason, besides the file that could not
    // be written.
    EXPECT_NE(r.err.find("vexplot: cannot write " + dir + "/no/such/dir/out.png: no directory " +
                         dir + "/no/such/dir"),
              std::string::npos)
        << r.err;
}
