// Test main for the viewer tests. GUI tests need a real X server: with no
// DISPLAY set, a private Xvfb is started on a free display for the run (and
// stopped after it); the xcb platform is then used. Without Xvfb the tests
// run offscreen and the GUI tests skip with a message.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ViewerOptions.h"
#include "GxWorkerPool.h"
#include "viewer_test_support.h"

namespace {

pid_t xvfb = -1;
std::string xSkipReason = "no X server";

// Starts Xvfb, which picks a free display and writes its number to a pipe
// once it accepts clients. The display name, or "" on failure.
std::string startXvfb()
{
    if (!viewer_test::onPath("Xvfb")) {
        xSkipReason = "Xvfb is not installed (apt-get install xvfb): GUI tests need an X server";
        return "";
    }
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    xvfb = fork();
    if (xvfb == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the tests
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&p, 1, 15000) > 0) {
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
        xSkipReason = "Xvfb did not start";
        return "";
    }
    return ":" + number.substr(0, number.find('\n'));
}

void stopXvfb()
{
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        xvfb = -1;
    }
}

}  // namespace

namespace viewer_test {

bool gHaveX = false;

const std::string& noXReason()
{
    return xSkipReason;
}

}  // namespace viewer_test

int main(int argc, char** argv)
{
    const GxSharedPoolStop stopPool;  // no worker left running at exit
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || strcmp(argv[i], "--gtest_list_tests") == 0;
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    if (!listing && display.empty())
        display = startXvfb();
    if (!listing && !display.empty()) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The tests need neither OpenGL nor a session bus; both leave
        // allocations behind that the leak checker would report.
        setenv("QT_XCB_GL_INTEGRATION", "none", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        viewer_test::gHaveX = true;
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ensureRuntimeDir();
    ::testing::InitGoogleTest(&argc, argv);
    int rc;
    {
        QApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    stopXvfb();
    return rc;
}
