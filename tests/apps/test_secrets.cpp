// No password given in a database or feed URI shows up where others can read
// it: in what the viewer, the importer and the feed follower print on their
// error paths, or in the arguments of them and their children (`ps`).
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../gxevent/spawn_util.h"

namespace {

const std::string kBuild = VEXKIT_BUILD_DIR;
const std::string kEventmap = kBuild + "/src/apps/vexeventmap/vexeventmap";
const std::string kImporter = kBuild + "/src/tools/gxevimport/gxevimport";
const std::string kFollower = kBuild + "/src/tools/gxevfeed/gxevfeed";
const std::string kSample = std::string(VEXKIT_SOURCE_DIR) + "/tests/data/css/import/small.csv";

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The arguments of a running process, NULs as blanks.
std::string commandLine(pid_t pid)
{
    std::string text = readAll("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : text)
        if (c == '\0')
            c = ' ';
    return text;
}

std::vector<pid_t> children(pid_t parent)
{
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    while (dirent* d = proc ? readdir(proc) : nullptr) {
        const pid_t pid = std::atoi(d->d_name);
        if (pid <= 0)
            continue;
        const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent)
            out.push_back(pid);
    }
    if (proc)
        closedir(proc);
    return out;
}

class Secrets : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vexkit_secrets_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Runs a program to its end; what it printed on both outputs.
    std::string run(const std::string& program, const std::vector<std::string>& args)
    {
        const std::string out = dir + "/out.txt", err = dir + "/err.txt";
        const int status = finishProgram(startProgram(program, args, err, out));
        EXPECT_NE(status, -1) << program;
        return readAll(out) + readAll(err);
    }

    std::string dir;
};

}  // namespace

// Each error path that names a database or a feed, with the password in the
// URI's user part and as a query value.
TEST_F(Secrets, ErrorPathsPrintNoPassword)
{
    const std::string png = dir + "/out.png";
    const struct {
        const std::string* program;
        std::vector<std::string> args;
    } cases[] = {
        {&kEventmap, {"--db", "postgresql://viewer:SECRET@127.0.0.1:1/quakes", "--render", png}},
        {&kEventmap,
         {"--db", "postgresql://viewer@127.0.0.1:1/quakes?password=SECRET&sslmode=disable",
          "--render", png}},
        {&kEventmap,
         {"--feed", "http://feeder:SECRET@127.0.0.1:1/feed.geojson", "--db",
          "postgresql://viewer:SECRET@127.0.0.1:1/quakes", "--render", png}},
        {&kImporter, {"-o", "postgresql://writer:SECRET@127.0.0.1:1/quakes", kSample}},
        {&kImporter, {"--init", "-o", "postgresql://writer@127.0.0.1:1/quakes?password=SECRET"}},
        {&kImporter, {"--append", "-o", "postgresql://writer:SECRET@127.0.0.1:1/quakes", kSample}},
        {&kFollower,
         {"http://feeder:SECRET@127.0.0.1:1/feed.geojson", "-o", dir + "/db", "--once",
          "--retries", "0"}},
        {&kFollower,
         {"http://127.0.0.1:1/feed.geojson?password=SECRET", "-o", dir + "/db", "--once",
          "--retries", "0"}},
        {&kFollower,
         {"http://feeder:SECRET@127.0.0.1:1/feed.geojson", "-o",
          "postgresql://writer:SECRET@127.0.0.1:1/quakes", "--once"}},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(*c.program + " " + shown);
        const std::string printed = run(*c.program, c.args);
        EXPECT_FALSE(printed.empty());  // the error was said
        EXPECT_EQ(printed.find("SECRET"), std::string::npos) << printed;
    }
}

// While they run, the programs' arguments, and the follower the viewer
// starts, hold no password.
TEST_F(Secrets, RunningProgramsShowNoPasswordInTheirArguments)
{
    const pid_t follower =
        startProgram(kFollower, {"http://feeder:SECRET@127.0.0.1:1/feed.geojson", "-o",
                                 dir + "/followed", "--poll", "30", "--retries", "0"},
                     dir + "/follower.err");
    const pid_t viewer = startProgram(
        kEventmap, {"--feed", "http://feeder:SECRET@127.0.0.1:1/feed.geojson", "--feed-poll", "30",
                    "--db", dir + "/viewed"},
        dir + "/viewer.err");
    // Whatever the test finds, both end with it.
    struct Ender {
        pid_t pid;
        void end()
        {
            if (pid > 0) {
                kill(pid, SIGTERM);
                finishProgram(pid);
            }
            pid = -1;
        }
        ~Ender() { end(); }
    } endFollower{follower}, endViewer{viewer};
    ASSERT_GT(follower, 0);
    ASSERT_GT(viewer, 0);
    std::vector<pid_t> started;
    for (int i = 0; i < 100 && started.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        started = children(viewer);
    }
    ASSERT_FALSE(started.empty()) << readAll(dir + "/viewer.err");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const pid_t pid : {follower, viewer, started.front()}) {
        const std::string args = commandLine(pid);
        EXPECT_FALSE(args.empty()) << pid;
        EXPECT_EQ(args.find("SECRET"), std::string::npos) << args;
    }
    EXPECT_NE(commandLine(follower).find("http://feeder:xxxxxx@127.0.0.1:1/feed.geojson"),
              std::string::npos)
        << commandLine(follower);
    endViewer.end();
    endFollower.end();
    for (const char* err : {"/follower.err", "/viewer.err"})
        EXPECT_EQ(readAll(dir + err).find("SECRET"), std::string::npos) << readAll(dir + err);
}
