// gxevimport: public earthquake catalogues (GeoJSON feeds, QuakeML 1.2, CSV)
// into a CSS3.0 flat-file database, at once or as a real-time feed.
#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <thread>

#include "catalogue.h"
#include "css_out.h"
#include "extras.h"
#include "gx_time.h"
#include "gxev_pg.h"
#include "gxev_pgwriter.h"
#include "gxev_source.h"

namespace {

const char* kUsage =
    "usage: gxevimport [options] -o PREFIX SOURCE...\n"
    "       gxevimport --init -o postgresql://... [SOURCE...]\n"
    "  -o, --output PREFIX     database prefix DIR/NAME (tables DIR/NAME.event, ...)\n"
    "                          or a PostgreSQL URI postgresql://[user@]host[:port]/db\n"
    "  --init                  make the event tables in the PostgreSQL database\n"
    "  -f, --format FORMAT     geojson, quakeml or csv (default: from the file name)\n"
    "  --replace               write the tables of an existing database anew\n"
    "  --append                append to the database; ids continue after the largest\n"
    "  --follow                append one event every --interval ms, oldest first\n"
    "  --interval MS           pause between events with --follow (default 1000)\n"
    "  --count N               with --follow: stop after N events\n"
    "  --lock-timeout S        wait at most S seconds for another writer (default 30)\n"
    "  --lddate TIME           load date of the rows (default: now)\n"
    "  --stations FILE         station list (CSV) for the site table\n"
    "  --moment-tensors FILE   moment tensors (CSV) attached by event id\n"
    "  --arrivals-min-mag M    computed P arrivals at the stations for events >= M\n"
    "  --detections-min-mag M  detection rows for the arrivals of events >= M\n"
    "  -q, --quiet             no summary\n";

struct Options {
    std::string output, format, stations, momentTensors;
    std::vector<std::string> sources;
    bool replace = false, append = false, follow = false, quiet = false, init = false;
    long interval = 1000, count = -1;
    double lockTimeout = 30.0;
    double lddate = NAN, arrivalsMinMag = NAN, detectionsMinMag = 1e9;
};

int usageError(const std::string& what)
{
    std::fprintf(stderr, "gxevimport: %s\n%s", what.c_str(), kUsage);
    return 2;
}

// Returns 0, or the exit status for a usage error.
int parseArgs(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char** v) {
            if (i + 1 >= argc)
                return false;
            *v = argv[++i];
            return true;
        };
        const char* v = nullptr;
        double d = 0;
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "-o" || a == "--output") {
            if (!value(&v))
                return usageError(a + " needs a value");
            o->output = v;
        } else if (a == "-f" || a == "--format") {
            if (!value(&v))
                return usageError(a + " needs a value");
            o->format = v;
        } else if (a == "--init") {
            o->init = true;
        } else if (a == "--replace") {
            o->replace = true;
        } else if (a == "--append") {
            o->append = true;
        } else if (a == "--follow") {
            o->follow = o->append = true;
        } else if (a == "-q" || a == "--quiet") {
            o->quiet = true;
        } else if (a == "--interval" || a == "--count") {
            if (!value(&v) || !decimal_number(v, &d) || d < 0 || d != std::floor(d) || d > 1e15)
                return usageError(a + " needs a whole number >= 0");
            (a == "--interval" ? o->interval : o->count) = static_cast<long>(d);
        } else if (a == "--lock-timeout") {
            if (!value(&v) || !decimal_number(v, &d) || d < 0 || d > 1e6)
                return usageError("--lock-timeout needs a number of seconds >= 0");
            o->lockTimeout = d;
        } else if (a == "--lddate") {
            if (!value(&v) || !parse_time_text(v, &o->lddate))
                return usageError("--lddate needs a time");
        } else if (a == "--stations" || a == "--moment-tensors") {
            if (!value(&v))
                return usageError(a + " needs a file");
            (a == "--stations" ? o->stations : o->momentTensors) = v;
        } else if (a == "--arrivals-min-mag" || a == "--detections-min-mag") {
            if (!value(&v) || !decimal_number(v, &d))
                return usageError(a + " needs a number");
            (a == "--arrivals-min-mag" ? o->arrivalsMinMag : o->detectionsMinMag) = d;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return usageError("unknown option " + a);
        } else {
            o->sources.push_back(a);
        }
    }
    if (o->output.empty())
        return usageError("no output database (-o PREFIX)");
    if (o->init && !gxev_is_server_name(o->output.c_str()))
        return usageError("--init needs a postgresql:// database");
    if (o->sources.empty() && o->stations.empty() && !o->init)
        return usageError("no source file");
    if (o->replace && o->append)
        return usageError("--replace and --append exclude each other");
    if (o->follow && o->sources.empty())
        return usageError("--follow needs a source file");
    return 0;
}

std::string formatOf(const std::string& path, const std::string& given)
{
    if (!given.empty())
        return given;
    auto ends = [&](const char* s) {
        const size_t n = std::strlen(s);
        return path.size() >= n && path.compare(path.size() - n, n, s) == 0;
    };
    if (ends(".geojson") || ends(".json"))
        return "geojson";
    if (ends(".xml") || ends(".quakeml") || ends(".qml"))
        return "quakeml";
    if (ends(".csv"))
        return "csv";
    return "";
}

bool readSource(const std::string& path, const std::string& format, Catalogue* c,
                std::string* error)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = path + ": cannot open: " + f.errorString().toStdString();
        return false;
    }
    // Streamed from the file, so a catalogue's size is bounded by its events
    // only (a QByteArray would hold less than 2 GiB of it).
    const EventSink sink{[c](ImpEvent&& e, std::string*) {
                             c->events.push_back(std::move(e));
                             return true;
                         },
                         [c](const std::string& note) { c->notes.push_back(note); }};
    auto done = [&](bool ok) {
        if (ok && f.error() != QFileDevice::NoError) {
            *error = path + ": cannot read: " + f.errorString().toStdString();
            return false;
        }
        return ok;
    };
    if (format == "geojson")
        return done(read_geojson(f, path, sink, error));
    if (format == "quakeml")
        return done(read_quakeml(f, path, sink, error));
    if (format == "csv")
        return done(read_csv(f, path, sink, error));
    *error = path + ": unknown format" + (format.empty() ? " (use --format)" : " '" + format + "'");
    return false;
}

bool databaseExists(const std::string& prefix)
{
    if (gxev_is_server_name(prefix.c_str())) {
        std::string ignored;
        return gxev_server_has_rows(prefix, &ignored) == 1;
    }
    for (const std::string& t : css_table_names()) {
        struct stat st {};
        if (::stat((prefix + "." + t).c_str(), &st) == 0)
            return true;
    }
    return false;
}

double originTime(const ImpEvent& e)
{
    const ImpOrigin* o = e.preferredOrigin();
    return o ? o->time : 0.0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (const int r = parseArgs(argc, argv, &opt))
        return r;
    std::string error;
    Catalogue catalogue;
    for (const std::string& s : opt.sources) {
        if (!readSource(s, formatOf(s, opt.format), &catalogue, &error)) {
            std::fprintf(stderr, "gxevimport: %s\n", error.c_str());
            return 1;
        }
    }
    for (const std::string& note : catalogue.notes)
        std::fprintf(stderr, "gxevimport: %s\n", note.c_str());
    std::vector<ImpStation> stations;
    if (!opt.stations.empty() && !read_stations(opt.stations, &stations, &error)) {
        std::fprintf(stderr, "gxevimport: %s\n", error.c_str());
        return 1;
    }
    if (!opt.momentTensors.empty() &&
        !attach_moment_tensors(opt.momentTensors, &catalogue, &error)) {
        std::fprintf(stderr, "gxevimport: %s\n", error.c_str());
        return 1;
    }
    if (std::isfinite(opt.arrivalsMinMag))
        add_computed_arrivals(&catalogue, stations, opt.arrivalsMinMag);
    std::stable_sort(catalogue.events.begin(), catalogue.events.end(),
                     [](const ImpEvent& a, const ImpEvent& b) {
                         return originTime(a) < originTime(b);
                     });

    // Names as shown: a URI without its password.
    const std::string shown = gxev_display_name(opt.output);
    if (opt.init) {
        std::unique_ptr<gxpg::Connection> c = gxpg::Connection::open(opt.output, &error);
        if (!c || !gxpg::init_schema(*c, &error)) {
            std::fprintf(stderr, "gxevimport: %s: %s\n", shown.c_str(), error.c_str());
            return 1;
        }
        if (!opt.quiet)
            std::printf("gxevimport: event tables ready in %s\n", shown.c_str());
        if (opt.sources.empty() && opt.stations.empty())
            return 0;
    }
    if (!opt.append && !opt.replace && databaseExists(opt.output)) {
        std::fprintf(stderr,
                     "gxevimport: %s: a database exists there; use --replace or --append\n",
                     shown.c_str());
        return 1;
    }
    GxEventWriterOptions writerOpt;
    writerOpt.lockTimeoutSeconds = opt.lockTimeout;
    if (!opt.quiet)
        writerOpt.waiting = [](const std::string& m) {
            std::fprintf(stderr, "gxevimport: %s\n", m.c_str());
        };
    const std::unique_ptr<GxEventWriter> writer =
        GxEventWriter::open(opt.output, writerOpt, &error);
    if (!writer) {
        std::fprintf(stderr, "gxevimport: %s\n", error.c_str());
        return 1;
    }
    RowOptions rowOpt;
    rowOpt.detectionsMinMag = opt.detectionsMinMag;
    const bool fixedLddate = std::isfinite(opt.lddate);
    rowOpt.lddate = fixedLddate ? opt.lddate : gx_now();

    GxEventBatch batch;
    if (!stations.empty())
        site_rows(stations, rowOpt.lddate, &batch.rows);
    if (opt.follow) {
        // A real-time feed: the stations first, then one event at a time.
        if (!batch.rows.empty() && writer->append(batch, nullptr, &error) != 0) {
            std::fprintf(stderr, "gxevimport: %s\n", error.c_str());
            return 1;
        }
        long written = 0;
        for (const ImpEvent& e : catalogue.events) {
            if (opt.count >= 0 && written >= opt.count)
                break;
            if (written > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(opt.interval));
            if (!fixedLddate)
                rowOpt.lddate = gx_now();
            GxEventBatch one;
            NextIds ids;
            if (!event_rows(e, rowOpt, &ids, &one.rows, &error) ||
                writer->append(one, nullptr, &error) != 0) {
                std::fprintf(stderr, "gxevimport: %s\n", error.c_str());
                return 1;
            }
            ++written;
        }
        if (!opt.quiet)
            std::printf("gxevimport: appended %ld events to %s\n", written, shown.c_str());
        return 0;
    }
    NextIds ids;
    for (const ImpEvent& e : catalogue.events) {
        if (!event_rows(e, rowOpt, &ids, &batch.rows, &error)) {
            std::fprintf(stderr, "gxevimport: %s\n", error.c_str());
            return 1;
        }
    }
    const int written = opt.append ? writer->append(batch, nullptr, &error)
                                   : writer->replace(batch, &error);
    if (written != 0) {
        std::fprintf(stderr, "gxevimport: %s\n", error.c_str());
        return 1;
    }
    const TableRows& rows = batch.rows;
    if (!opt.quiet) {
        std::printf("gxevimport: %s %zu events to %s (", opt.append ? "appended" : "wrote",
                    catalogue.events.size(), shown.c_str());
        bool first = true;
        for (const auto& [table, list] : rows) {
            std::printf("%s%s %zu", first ? "" : ", ", table.c_str(), list.size());
            first = false;
        }
        std::printf(" rows)\n");
    }
    return 0;
}
