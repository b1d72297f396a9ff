// A local feed server (tests/gxevfeed/feed_server.py), follower processes,
// feed texts and a look at the database through the event view: for the
// follower's tests and its latency and soak programs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../gxevent/css_test_util.h"
#include "GxEventView.h"
#include "gx_error.h"
#include "gx_time.h"

// Runs programs as child processes, serves feeds from a local server and reads back what reached
// the database. FeedEvent is the common input: geojson, fdsnText and quakeml turn the same events
// into three formats, put() publishes the text under a name, and url() gives the address to fetch
// it from. The server reports its port on standard output, so url() is of use only after start()
// has returned true. viewEvents and databaseFiles then show the result, as events or as raw file
// contents.
extern char** environ;

namespace feedtest {

const std::string kFollower = std::string(VEXKIT_BUILD_DIR) + "/src/tools/gxevfeed/gxevfeed";
const std::string kServerScript =
    std::string(VEXKIT_SOURCE_DIR) + "/tests/gxevfeed/feed_server.py";

// Tries fixed places and does not search PATH. When neither can be executed, *path is left as it
// was.
inline bool findPython(std::string* path)
{
    for (const char* p : {"/usr/bin/python3", "/usr/local/bin/python3"})
        if (::access(p, X_OK) == 0) {
            *path = p;
            return true;
        }
    return false;
}

// A child process with standard output and error in files; stopped (TERM,
// then KILL) when it goes out of scope.
class Process {
public:
    // The first argument must be the program's path, as posix_spawn does not search PATH. A true
    // result means only that the child was created. The call overwrites pid_, so a child still
    // running has to be stopped first.
    bool start(const std::vector<std::string>& args, const std::string& out,
               const std::string& err)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // Errors are appended, so a restarted program keeps its earlier messages, while standard
        // output starts empty each time.
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        // argv needs writable char pointers; the copy supplies them and has to outlive the spawn
        // call.
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, copy[0].c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // After a failed spawn the content of pid_ is unspecified, so it is set back to "no
        // child".
        if (rc != 0)
            pid_ = -1;
        return pid_ > 0;
    }
    // Exit status, or -1 when it did not exit by itself within the time.
    int wait(double seconds)
    {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        while (pid_ > 0) {
            int status = 0;
            // Reaping the child clears pid_, so a later stop() cannot signal a process that has
            // been given the same number. Death by a signal also returns -1.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // The time is checked after waitpid, so even wait(0) notices a child that has already
            // ended.
            if (std::chrono::steady_clock::now() > until)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        // wait() gives -1 both for a timeout and for a child ended by SIGTERM. Only after a
        // timeout is pid_ still positive, and only then is SIGKILL needed. The waitpid that
        // follows may block, since SIGKILL cannot be ignored.
        if (wait(5.0) < 0 && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }
    ~Process() { stop(); }

private:
    pid_t pid_ = -1;
};

// Polls a condition every 20 ms for at most `seconds`.
inline bool waitUntil(double seconds, const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    // The condition is tested before the clock, so it is tried at least once, and once more after
    // the last sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    // The search goes on one character after each match, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The feed server on a directory of its own.
class FeedServer {
public:
    explicit FeedServer(const ScratchDir& dir) : root_(dir.file("feeds"))
    {
        ::mkdir(root_.c_str(), 0755);
    }
    // With a certificate and its key the server speaks HTTPS.
    bool start(const std::string& cert = "", const std::string& key = "")
    {
        std::string python;
        if (!findPython(&python))
            return false;
        // The output files lie beside the feeds directory, not in it, so they do not mix with the
        // served files.
        const std::string out = root_ + "/../server.out";
        std::vector<std::string> args{python, kServerScript, root_};
        if (!cert.empty())
            args.insert(args.end(), {cert, key});
        if (!process_.start(args, out, root_ + "/../server.err"))
            return false;
        https_ = !cert.empty();
        // The server counts as started once its output begins with PORT and a number; the sscanf
        // that tests this also fills port_. If that takes more than 10 seconds, start() returns
        // false.
        return waitUntil(10.0, [&] {
            return std::sscanf(readFile(out).c_str(), "PORT %d", &port_) == 1;
        });
    }
    std::string url(const std::string& name) const
    {
        return (https_ ? "https" : "http") + std::string("://127.0.0.1:") +
               std::to_string(port_) + "/" + name;
    }
    // Replaces a served file at once (a rename), so no request sees half of it.
    void put(const std::string& name, const std::string& body) const
    {
        // The temporary file is in the same directory because a rename is atomic only within one
        // file system.
        const std::string tmp = root_ + "/.tmp";
        writeFile(tmp, body);
        std::rename(tmp.c_str(), (root_ + "/" + name).c_str());
    }
    void mode(const std::string& name, const std::string& mode) const
    {
        // An empty mode removes the .mode file beside the feed; any other text replaces its
        // content.
        if (mode.empty())
            ::unlink((root_ + "/" + name + ".mode").c_str());
        else
            writeFile(root_ + "/" + name + ".mode", mode);
    }
    std::string requests() const { return readFile(root_ + "/requests.log"); }

private:
    std::string root_;
    Process process_;
    int port_ = 0;
    bool https_ = false;
};

struct FeedEvent {
    std::string id;
    double time = 1700000000.0;  // epoch
    double lat = 0, lon = 0, depth = 10, mag = 4.0;
    // In epoch seconds, 100 s after the default origin time. It does not follow when a test
    // changes time.
    double updated = 1700000100.0;
    std::string status = "reviewed";
};

inline std::string num(double v)
{
    char buf[64];
    // Fixed notation keeps large values free of exponents: 1700000000000 becomes
    // "1700000000000.000000".
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

inline std::string geojson(const std::vector<FeedEvent>& events)
{
    // Times are written in milliseconds and coordinates as longitude, latitude, depth. Ids and
    // statuses go in unescaped, so they must not contain quotes or backslashes.
    std::string s = "{\"type\":\"FeatureCollection\",\"metadata\":{\"count\":" +
                    std::to_string(events.size()) + "},\"features\":[";
    for (size_t i = 0; i < events.size(); ++i) {
        const FeedEvent& e = events[i];
        s += (i ? "," : "") + std::string("{\"type\":\"Feature\",\"properties\":{\"mag\":") +
             num(e.mag) + ",\"place\":\"somewhere\",\"time\":" + num(e.time * 1000) +
             ",\"updated\":" + num(e.updated * 1000) + ",\"status\":\"" + e.status +
             "\",\"net\":\"us\",\"magType\":\"mb\",\"type\":\"earthquake\"},"
             "\"geometry\":{\"type\":\"Point\",\"coordinates\":[" +
             num(e.lon) + "," + num(e.lat) + "," + num(e.depth) + "]},\"id\":\"" + e.id + "\"}";
    }
    return s + "]}\n";
}

// FDSN text; status "deleted" gives the event type "not existing".
inline std::string fdsnText(const std::vector<FeedEvent>& events)
{
    // The header line is there even without events. The format has no column for the update time,
    // so a change to updated alone leaves this text the same.
    std::string s = "#EventID|Time|Latitude|Longitude|Depth/km|Author|Catalog|Contributor|"
                    "ContributorID|MagType|Magnitude|MagAuthor|EventLocationName|EventType\n";
    for (const FeedEvent& e : events) {
        char* t = gx_epoch2str(e.time, "%Y-%m-%dT%H:%M:%S.%s");
        s += e.id + "|" + t + "|" + num(e.lat) + "|" + num(e.lon) + "|" + num(e.depth) +
             "|us|us|us|" + e.id + "|mb|" + num(e.mag) + "|us|somewhere|" +
             (e.status == "deleted" ? "not existing" : "earthquake") + "\n";
        // gx_epoch2str returns a string that the caller has to free, here after it has been copied
        // into the row.
        std::free(t);
    }
    return s;
}

inline std::string quakeml(const std::vector<FeedEvent>& events)
{
    std::string s = "<?xml version=\"1.0\"?>\n<q:quakeml xmlns:q=\"http://quakeml.org/xmlns/"
                    "quakeml/1.2\" xmlns=\"http://quakeml.org/xmlns/bed/1.2\">"
                    "<eventParameters publicID=\"smi:test/ep\">\n";
    for (const FeedEvent& e : events) {
        char* t = gx_epoch2str(e.time, "%Y-%m-%dT%H:%M:%S.%sZ");
        char* u = gx_epoch2str(e.updated, "%Y-%m-%dT%H:%M:%S.%sZ");
        const std::string id = "smi:test/" + e.id;
        s += "<event publicID=\"" + id + "\"><preferredOriginID>" + id +
             "/o</preferredOriginID><type>" +
             (e.status == "deleted" ? "not existing" : "earthquake") +
             "</type><creationInfo><creationTime>" + u + "</creationTime></creationInfo>";
        // A deleted event has neither origin nor magnitude, though its preferredOriginID is still
        // written. Depth is in metres here, so 10 km becomes 10000.
        if (e.status != "deleted")
            s += "<origin publicID=\"" + id + "/o\"><time><value>" + t +
                 "</value></time><latitude><value>" + num(e.lat) +
                 "</value></latitude><longitude><value>" + num(e.lon) +
                 "</value></longitude><depth><value>" + num(e.depth * 1000) +
                 "</value></depth></origin><magnitude publicID=\"" + id +
                 "/m\"><mag><value>" + num(e.mag) + "</value></mag><type>mb</type></magnitude>";
        s += "</event>\n";
        std::free(t);
        std::free(u);
    }
    return s + "</eventParameters></q:quakeml>\n";
}

struct ViewEvent {
    long evid;
    double time, lat, lon;
};

// The events the event view shows, by origin time.
inline std::vector<ViewEvent> viewEvents(const std::string& prefix)
{
    std::vector<ViewEvent> out;
    GxEventView view(nullptr);
    // A database that cannot be opened counts as one without events, so a test can poll before the
    // first write. The error is cleared so that it does not linger.
    if (view.configure("dbname", prefix.c_str(), nullptr) != 0) {
        gx_clear_register(0);
        return out;
    }
    PtrList* list = nullptr;
    view.refreshEvents(&list);
    view.sortEvents(list, 2);
    // The numbers are copied out because the view is destroyed on return.
    for (void* p : *list) {
        const auto* e = static_cast<GXEVEvent*>(p);
        out.push_back({e->evid, e->pref_origin->time, e->pref_origin->lat, e->pref_origin->lon});
    }
    return out;
}

// Every table file and the id map, for "nothing was written" checks.
inline std::map<std::string, std::string> databaseFiles(const std::string& prefix)
{
    std::map<std::string, std::string> files;
    // Every table name gets an entry, whether or not its file exists, so two results always have
    // the same keys.
    for (const std::string& t : css_table_names())
        files[t] = readFile(prefix + "." + t);
    files["idmap"] = readFile(prefix + ".idmap");
    return files;
}

}  // namespace feedtest
