// A private PostgreSQL server for tests: initdb into a temporary directory,
// a Unix socket in that directory on a free port number, trust
// authentication for the test user only, stopped and removed at the end.
//
// Tests take PgServer::shared() (one server per test program, started on
// first use) through PG_SERVER_OR_SKIP(pg): a test skips when the server
// binaries are missing (or, under root, no unprivileged user can run them)
// and fails when they are there but the server does not start.
// Under root the server runs as the user "postgres" (or "nobody"), because
// initdb refuses to run as root.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <memory>
#include <netinet/in.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <libpq-fe.h>

class PgServer {
public:
    // The server of this test program, or null (see whyNot()).
    static PgServer* shared()
    {
        static std::unique_ptr<PgServer> server = [] {
            auto s = std::unique_ptr<PgServer>(new PgServer());
            if (!s->start())
                s.reset();
            return s;
        }();
        return server.get();
    }
    static std::string& whyNot()
    {
        static std::string why;
        return why;
    }
    // Whether a null shared() means "cannot run here" (skip) rather than a
    // failure to start.
    static bool& cannotRun()
    {
        static bool cannot = false;
        return cannot;
    }

    ~PgServer()
    {
        stop();
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    const std::string& socketDir() const { return dir_; }
    int port() const { return port_; }
    const std::string& user() const { return user_; }

    // A connection URI for database `db` of this server.
    std::string uri(const std::string& db) const
    {
        return "postgresql://" + user_ + "@/" + db + "?host=" + dir_ +
               "&port=" + std::to_string(port_);
    }

    // Creates a new empty database with a name unique in this program and
    // returns its name. Names are made here, never taken from outside.
    std::string createDatabase()
    {
        const std::string name = "gxtest_" + std::to_string(++databases_);
        if (!admin("CREATE DATABASE " + name))
            return "";
        return name;
    }
    bool dropDatabase(const std::string& name)
    {
        return admin("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    }

    // Stops the server (fast shutdown: sessions are ended) and starts it again
    // on the same socket; true when it is up again.
    bool restart()
    {
        return ctl({"stop", "-m", "fast"}) && ctl({"start", "-t", "60"});
    }
    bool stop()
    {
        if (!standbyData_.empty()) {
            ctl({"stop", "-m", "immediate"}, standbyData_);
            standbyData_.clear();
        }
        if (!running_)
            return true;
        running_ = false;
        return ctl({"stop", "-m", "immediate"});
    }
    bool startAgain()
    {
        running_ = ctl({"start", "-t", "60"});
        return running_;
    }

    // A hot standby streaming from this server (a read replica), in its own
    // data directory on another port of the same socket directory; stopped
    // with the server. True when it runs.
    bool startStandby()
    {
        if (!standbyData_.empty())
            return true;
        standbyPort_ = freePort();
        while (standbyPort_ == port_)
            standbyPort_ = freePort();
        const std::string data = dir_ + "/standby";
        if (!run("pg_basebackup", {"-D", data, "-R", "-X", "stream", "-c", "fast", "-d",
                                   "host=" + dir_ + " port=" + std::to_string(port_) +
                                       " user=" + user_}))
            return false;
        {
            std::ofstream conf(data + "/postgresql.conf", std::ios::app);
            conf << "port = " << standbyPort_ << "\nhot_standby = on\n";
        }
        if (!ctl({"start", "-t", "60"}, data))
            return false;
        standbyData_ = data;
        return true;
    }
    std::string standbyUri(const std::string& db) const
    {
        return "postgresql://" + user_ + "@/" + db + "?host=" + dir_ +
               "&port=" + std::to_string(standbyPort_);
    }

private:
    PgServer() = default;

    static std::string binDir()
    {
        if (const char* env = std::getenv("VEXKIT_PG_BINDIR")) {
            const std::string bin = env;
            return ::access((bin + "/initdb").c_str(), X_OK) == 0 &&
                           ::access((bin + "/pg_ctl").c_str(), X_OK) == 0
                       ? bin
                       : "";
        }
        std::string best;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
            const std::string bin = e.path().string() + "/bin";
            if (::access((bin + "/initdb").c_str(), X_OK) == 0 &&
                ::access((bin + "/pg_ctl").c_str(), X_OK) == 0 && bin > best)
                best = bin;
        }
        return best;
    }

    static int freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return 54329;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 54329;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        ::close(fd);
        return port;
    }

    // Runs a server program, as the server user when we are root; its output
    // goes to the log file. True on exit status 0.
    bool run(const std::string& program, const std::vector<std::string>& args) const
    {
        std::vector<std::string> words{bin_ + "/" + program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            const int log = ::open(log_.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
            if (log >= 0) {
                ::dup2(log, 1);
                ::dup2(log, 2);
            }
            if (runAs_ >= 0) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(runAsGid_) != 0 ||
                    ::setuid(static_cast<uid_t>(runAs_)) != 0)
                    ::_exit(126);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    bool ctl(std::vector<std::string> args, const std::string& data = "") const
    {
        const std::string d = data.empty() ? data_ : data;
        std::vector<std::string> all{args[0], "-D", d, "-w", "-l", d + ".log"};
        all.insert(all.end(), args.begin() + 1, args.end());
        return run("pg_ctl", all);
    }

    bool fail(const std::string& why)
    {
        std::string tail;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            tail = line;
        whyNot() = why + (tail.empty() ? "" : " (" + tail + ")");
        return false;
    }

    bool start()
    {
        bin_ = binDir();
        if (bin_.empty()) {
            cannotRun() = true;
            whyNot() = "PostgreSQL server binaries (initdb, pg_ctl) not found under "
                       "/usr/lib/postgresql/*/bin (or VEXKIT_PG_BINDIR): install the Debian "
                       "package postgresql (scripts/install-deps)";
            return false;
        }
        if (::geteuid() == 0) {
            for (const char* name : {"postgres", "nobody"}) {
                if (const passwd* pw = ::getpwnam(name)) {
                    runAs_ = static_cast<long>(pw->pw_uid);
                    runAsGid_ = pw->pw_gid;
                    break;
                }
            }
            if (runAs_ < 0) {
                cannotRun() = true;
                whyNot() = "running as root and no unprivileged user (postgres, nobody) to run "
                           "the PostgreSQL server as";
                return false;
            }
        }
        // Short path: the socket name must fit in sun_path.
        char pattern[] = "/tmp/gxpg-XXXXXX";
        if (!::mkdtemp(pattern))
            return fail(std::string("cannot make a temporary directory: ") + std::strerror(errno));
        dir_ = pattern;
        data_ = dir_ + "/data";
        log_ = dir_ + "/setup.log";
        if (runAs_ >= 0 && ::chown(dir_.c_str(), static_cast<uid_t>(runAs_), runAsGid_) != 0)
            return fail("cannot hand the temporary directory to the server user");
        ::chmod(dir_.c_str(), 0700);
        if (runAs_ >= 0) {
            const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT, 0644);
            if (fd >= 0) {
                if (::fchown(fd, static_cast<uid_t>(runAs_), runAsGid_) != 0) {
                }
                ::close(fd);
            }
        }
        port_ = freePort();
        // The test user becomes the superuser; only it may connect, only by
        // the socket in our own directory.
        if (!run("initdb", {"-D", data_, "-U", user_, "-A", "reject", "--no-sync", "-E", "UTF8",
                            "--locale=C"}))
            return fail("initdb failed");
        {
            std::ofstream hba(data_ + "/pg_hba.conf", std::ios::trunc);
            hba << "local all " << user_ << " trust\n"
                << "local replication " << user_ << " trust\n";
        }
        {
            std::ofstream conf(data_ + "/postgresql.conf", std::ios::app);
            conf << "listen_addresses = ''\n"
                 << "unix_socket_directories = '" << dir_ << "'\n"
                 << "port = " << port_ << "\n"
                 << "fsync = off\nfull_page_writes = off\n"
                 << "max_connections = 60\nshared_buffers = 64MB\n";
        }
        if (!ctl({"start", "-t", "60"}))
            return fail("pg_ctl start failed");
        running_ = true;
        return true;
    }

    bool admin(const std::string& sql) const
    {
        PGconn* c = PQconnectdb(uri("postgres").c_str());
        bool ok = PQstatus(c) == CONNECTION_OK;
        if (ok) {
            PGresult* r = PQexec(c, sql.c_str());
            ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            if (!ok)
                std::fprintf(stderr, "PgServer: %s: %s", sql.c_str(), PQerrorMessage(c));
            PQclear(r);
        } else {
            std::fprintf(stderr, "PgServer: cannot connect: %s", PQerrorMessage(c));
        }
        PQfinish(c);
        return ok;
    }

    std::string bin_, dir_, data_, log_;
    std::string user_ = "gxtest";
    int port_ = 0, standbyPort_ = 0;
    std::string standbyData_;
    long runAs_ = -1;
    gid_t runAsGid_ = 0;
    bool running_ = false;
    int databases_ = 0;
};

// In a test body or SetUp: `var` becomes the shared server, or the test skips
// (the server cannot run here) or fails (it does not start).
#define PG_SERVER_OR_SKIP(var)                           \
    var = PgServer::shared();                            \
    if (!var) {                                          \
        if (PgServer::cannotRun())                       \
            GTEST_SKIP() << PgServer::whyNot();          \
        FAIL() << "PostgreSQL: " << PgServer::whyNot();  \
    }
