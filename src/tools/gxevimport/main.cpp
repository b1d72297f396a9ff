// gxevimport: public earthquake catalogues (GeoJSON feeds, QuakeML 1.2, CSV)
// into a CSS3.0 flat-file database, at once or as a real-time feed.
#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <climits>
#include <map>
#include <set>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <thread>

#include "GxWorkerPool.h"
#include "catalogue.h"
#include "css_out.h"
#include "event_sort.h"
#include "extras.h"
#include "gx_time.h"
#include "gxev_fileio.h"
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
    "  -f, --format FORMAT     geojson, quakeml, csv or fdsntext (the FDSN event\n"
    "                          service's format=text; default: from the file name)\n"
    "  --replace               write the tables of an existing database anew\n"
    "  --append                append to the database; ids continue after the largest\n"
    "  --follow                append one event every --interval ms, oldest first\n"
    "  --interval MS           pause between events with --follow (default 1000)\n"
    "  --count N               with --follow: stop after N events\n"
    "  --lock-timeout S        wait at most S seconds for another writer (default 30)\n"
    "  --lddate TIME           load date of the rows (default: now)\n"
    "  --stations FILE         stations for the site table: StationXML, FDSN station\n"
    "                          text or CSV (net,sta,lat,lon,elev_m,ondate,name)\n"
    "  --moment-tensors FILE   moment tensors (CSV) attached by event id\n"
    "  --arrivals-min-mag M    computed P arrivals at the stations for events >= M\n"
    "  --detections-min-mag M  detection rows for the arrivals of events >= M\n"
    "  --max-field MIB         longest single value or line read, in MiB (default 16);\n"
    "                          what a reader holds at once stays within it\n"
    "  --strict                refuse the whole input for one record that cannot be\n"
    "                          used (an origin without time or place, an event\n"
    "                          without a usable origin, a reference to a record not\n"
    "                          in the file); by default that record is left out with\n"
    "                          a note and the exit status is 3\n"
    "  -q, --quiet             no summary\n"
    "Each event's region, evaluation mode and status, full public id (when evname\n"
    "is shorter) and the magnitude the file prefers are kept as its comment (table\n"
    "remark, numbered by the evid).\n"
    "Passwords: prefer ~/.pgpass (PGPASSFILE), PGSERVICE or PGPASSWORD to a password\n"
    "in the URI; one given there is hidden from the arguments once read.\n"
    "Exit status: 0 imported, 1 failed (nothing written unless said), 2 usage error,\n"
    "3 imported with events left out.\n";

// What the command line asked for. NAN in a time or magnitude means the option was not given, and
// a count of -1 means no limit. The detection threshold starts at 1e9, which no magnitude reaches,
// so no detection rows are asked for by default.
struct Options {
    std::string output, format, stations, momentTensors;
    std::vector<std::string> sources;
    bool replace = false, append = false, follow = false, quiet = false, init = false;
    long interval = 1000, count = -1;
    double lockTimeout = 30.0;
    double lddate = NAN, arrivalsMinMag = NAN, detectionsMinMag = 1e9;
    // Not in the usage: events per batch and the sort's run size (small in
    // tests), and the former whole-catalogue path (the benchmark's reference).
    long batchEvents = 2000;
    double runBytes = 16.0 * 1024 * 1024;
    bool wholeCatalogue = false;
};

// Prints the message with the whole usage text and returns 2, so that parseArgs can hand the
// status straight on to main.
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
        // Takes the next argument whatever it looks like, even one that starts with a dash, and
        // moves `i` past it so that the loop does not read it again as an option or a source.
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
            // Following is a kind of appending. Setting both here lets the check for --replace
            // with --append further down refuse --follow with --replace as well.
            o->follow = o->append = true;
        } else if (a == "-q" || a == "--quiet") {
            o->quiet = true;
        } else if (a == "--interval" || a == "--count") {
            // Comparing with floor refuses fractions and also NaN, which equals nothing. The limit
            // of 1e15 keeps the value among the whole numbers a double holds exactly, so the cast
            // to long loses nothing.
            if (!value(&v) || !decimal_number(v, &d) || d < 0 || d != std::floor(d) || d > 1e15)
                return usageError(a + " needs a whole number >= 0");
            (a == "--interval" ? o->interval : o->count) = static_cast<long>(d);
        } else if (a == "--batch-events" || a == "--sort-run-bytes") {
            if (!value(&v) || !decimal_number(v, &d) || d < 1 || d != std::floor(d) || d > 1e15)
                return usageError(a + " needs a whole number >= 1");
            if (a == "--batch-events")
                o->batchEvents = static_cast<long>(d);
            else
                o->runBytes = d;
        } else if (a == "--max-field") {
            if (!value(&v) || !decimal_number(v, &d) || d < 1 || d != std::floor(d) || d > 4096)
                return usageError("--max-field needs a whole number of MiB from 1 to 4096");
            // From MiB to bytes: 16 becomes 16 << 20 = 16777216. This limit and the strict setting
            // are not kept in Options but set for the whole program at once, before any input is
            // opened.
            set_max_field_bytes(static_cast<size_t>(d) << 20);
        } else if (a == "--strict") {
            set_strict_records(true);
        } else if (a == "--whole-catalogue") {
            o->wholeCatalogue = true;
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
            // A lone "-" or an empty argument is not treated as an option and falls through to the
            // sources.
            return usageError("unknown option " + a);
        } else {
            o->sources.push_back(a);
        }
    }
    if (o->output.empty())
        return usageError("no output database (-o PREFIX)");
    if (o->init && !gxev_is_server_name(o->output.c_str()))
        return usageError("--init needs a postgresql:// database");
    // Stations alone are enough, for filling only the site table, and --init alone just makes the
    // tables.
    if (o->sources.empty() && o->stations.empty() && !o->init)
        return usageError("no source file");
    if (o->replace && o->append)
        return usageError("--replace and --append exclude each other");
    if (o->follow && o->sources.empty())
        return usageError("--follow needs a source file");
    return 0;
}

// A given format wins over the file name and is not checked here. The endings are matched with
// case, so "A.XML" is not recognised; the empty result then becomes the hint to use --format in
// readSourceOnce.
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
    if (ends(".fdsn") || ends(".fdsntext"))
        return "fdsntext";
    return "";
}

bool readSourceOnce(const std::string& path, const std::string& format, const EventSink& sink,
                    std::string* error);

// Memory can run out below the field limit when it is raised: say which input.
bool readSource(const std::string& path, const std::string& format, const EventSink& sink,
                std::string* error)
{
    // The sink runs inside this call too, so running out of memory while events are being checked
    // or stored is reported here as well. Events already handed to the sink stay with it.
    try {
        return readSourceOnce(path, format, sink, error);
    } catch (const std::bad_alloc&) {
        *error = path + ": out of memory while reading it (a lower --max-field bounds what is "
                        "held at once)";
        return false;
    }
}

bool readSourceOnce(const std::string& path, const std::string& format, const EventSink& sink,
                    std::string* error)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = path + ": cannot open: " + f.errorString().toStdString();
        return false;
    }
    // Streamed from the file: the events go to the sink one at a time.
    auto done = [&](bool ok) {
        // A reader may take a failed read for the end of the file and return true with only part
        // of the events. The device's error state is therefore looked at after a success; when the
        // reader itself failed, its own message is kept.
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
    if (format == "fdsntext")
        return done(read_fdsn_text(f, path, sink, error));
    *error = path + ": unknown format" + (format.empty() ? " (use --format)" : " '" + format + "'");
    return false;
}

bool databaseExists(const std::string& prefix)
{
    if (gxev_is_server_name(prefix.c_str())) {
        std::string ignored;
        return gxev_server_has_rows(prefix, &ignored) == 1;
    }
    // For flat files a single table file is enough to count as a database, so leftovers of a
    // partly removed one are not overwritten without --replace.
    for (const std::string& t : css_table_names()) {
        struct stat st {};
        if (::stat((prefix + "." + t).c_str(), &st) == 0)
            return true;
    }
    return false;
}

// What --stations, --moment-tensors and --arrivals-min-mag add to the events.
struct Extras {
    std::vector<ImpStation> stations;
    std::string tensorFile;
    std::vector<ImpTensorRow> tensorRows;
    std::map<std::string, std::vector<ImpMoment>> tensors;  // by source id
    // Complete only when all sources have been read, since a later event with the same id moves
    // the entry. Until then apply can be used only with `anyOfId`.
    std::map<std::string, long> lastSeq;  // seq of the last event read with that id
    double arrivalsMinMag = NAN;

    // Must run before the first event is read, because seen records only ids that have an entry in
    // `tensors`. A source id may have several rows; their tensors are kept in file order.
    bool load(const Options& o, std::string* error)
    {
        arrivalsMinMag = o.arrivalsMinMag;
        if (!o.stations.empty() && !read_stations(o.stations, &stations, error))
            return false;
        tensorFile = o.momentTensors;
        if (!tensorFile.empty() && !read_moment_tensors(tensorFile, &tensorRows, error))
            return false;
        for (const ImpTensorRow& r : tensorRows)
            tensors[r.id].push_back(r.moment);
        return true;
    }
    // Tensors go to the last event read with their id.
    void seen(const ImpEvent& e, long seq)
    {
        // Overwrites on purpose: if an id is read as seq 3 and again as seq 7, the entry ends as 7
        // and only that event gets the tensors in the output.
        if (tensors.count(e.id))
            lastSeq[e.id] = seq;
    }
    // Every tensor row names an event read.
    bool allNamed(std::string* error) const
    {
        for (const ImpTensorRow& r : tensorRows) {
            if (!lastSeq.count(r.id)) {
                *error = tensorFile + ":" + std::to_string(r.line) + ": no event with id " + r.id;
                return false;
            }
        }
        return true;
    }
    // A quick test that spares the caller a copy of the event. It may say yes where apply then
    // adds no arrivals, for example when no station is in reach, but it says no only when apply
    // would add nothing.
    bool changes(const ImpEvent& e) const
    {
        const ImpMagnitude* m = e.preferredMagnitude();
        return tensors.count(e.id) ||
               (std::isfinite(arrivalsMinMag) && m && m->value >= arrivalsMinMag);
    }
    // `anyOfId`: as the event with this id that gets its tensors, for checks.
    void apply(ImpEvent* e, long seq, bool anyOfId) const
    {
        const auto t = tensors.find(e->id);
        // With `anyOfId` the lookup in `lastSeq` is skipped, as the final holder is not known
        // while reading. Without it, at() relies on allNamed having passed: then each id in
        // `tensors` has an entry, and at() cannot throw.
        if (t != tensors.end() && (anyOfId || lastSeq.at(e->id) == seq))
            e->moments.insert(e->moments.end(), t->second.begin(), t->second.end());
        if (std::isfinite(arrivalsMinMag))
            add_computed_arrivals(e, stations, arrivalsMinMag);
    }
};

// Events read but not yet checked: checked a chunk at a time on the worker
// pool (making and checking the rows costs more than reading them), then
// handed to the sort in the order read.
class Checker {
public:
    // Keeps references to the extras and row options, not copies, so both must outlive the
    // checker, and changes to them show in the next flush.
    Checker(const Extras& extras, const RowOptions& rowOpt, EventSorter* sorter)
        : extras_(extras), rowOpt_(rowOpt), sorter_(sorter)
    {
    }

    // The 1024th pending event sets off a flush, so an error returned here may belong to any event
    // of the chunk, not just the one being added. The caller must flush once more for the
    // remainder.
    bool add(ImpEvent&& e, long seq, std::string* error)
    {
        events_.push_back(std::move(e));
        seqs_.push_back(seq);
        return events_.size() < kChunk || flush(error);
    }
    // Checks what is pending; the first bad event in reading order fails.
    bool flush(std::string* error)
    {
        const size_t n = events_.size();
        std::vector<std::string> errors(n);
        // One char per event, not vector<bool>: that packs several flags into one byte, and
        // workers setting neighbouring flags would then race.
        std::vector<char> ok(n, 0);
        GxWorkerPool::shared().run([&](int worker, int workers) {
            TableRows rows;
            // Each worker takes every `workers`-th event starting at its own number: with 4
            // workers, worker 1 does events 1, 5, 9 and so on. No index is shared, so the result
            // arrays need no lock.
            for (size_t i = static_cast<size_t>(worker); i < n; i += static_cast<size_t>(workers)) {
                // The rows are made only to see whether they can be, then dropped. Fresh ids for
                // each event keep the result independent of which worker has it; the real ids are
                // given out in time order by Output.
                NextIds ids;
                rows.clear();
                if (!extras_.changes(events_[i])) {
                    ok[i] = event_rows(events_[i], rowOpt_, &ids, &rows, &errors[i]);
                    continue;
                }
                // The additions go to a copy, because the sorter must get the event as read. They
                // are applied again after the sort, when it is known which event of an id is the
                // last, and this keeps them out of the spilled runs.
                ImpEvent as = events_[i];  // with its tensors and computed arrivals
                extras_.apply(&as, seqs_[i], true);
                ok[i] = event_rows(as, rowOpt_, &ids, &rows, &errors[i]);
            }
        });
        // Going through the results in reading order makes the reported error the same for any
        // number of workers. Events ahead of the bad one have by then gone to the sorter.
        for (size_t i = 0; i < n; ++i) {
            if (!ok[i]) {
                *error = errors[i];
                return false;
            }
            if (!sorter_->add(events_[i], seqs_[i], error))
                return false;
        }
        events_.clear();
        seqs_.clear();
        return true;
    }

private:
    static constexpr size_t kChunk = 1024;
    const Extras& extras_;
    const RowOptions& rowOpt_;
    EventSorter* sorter_;
    std::vector<ImpEvent> events_;
    std::vector<long> seqs_;
};

// Writes events in batches of `batchEvents`: appended, each batch a call of
// its own, or streamed into one replace. Counts what went out.
class Output {
public:
    // `total` is the number of events read and is used only in the message about a partly finished
    // append. `shown` should be the name without a password, since it is printed in errors.
    Output(GxEventWriter* writer, bool append, long batchEvents, long total, std::string shown)
        : writer_(writer), append_(append), batchEvents_(batchEvents), total_(total),
          shown_(std::move(shown))
    {
    }

    // Call once, before add. The site rows are only put into the current batch here; they go out
    // with the first flush, together with the first events unless the caller flushes in between.
    bool start(const std::vector<ImpStation>& stations, double lddate, std::string* error)
    {
        if (!append_) {
            replacement_ = writer_->beginReplace(error);
            if (!replacement_)
                return false;
        }
        site_rows(stations, lddate, &batch_.rows);
        return true;
    }
    bool add(const ImpEvent& e, const RowOptions& options, std::string* error)
    {
        if (!event_rows(e, options, &ids_, &batch_.rows, error))
            return false;
        // A full batch is written at once, so a failure returned here can concern the writing of
        // earlier events in the batch and not only the rows of this one.
        return ++inBatch_ < batchEvents_ || flush(error);
    }
    // Writes what is gathered; appends leave the lock free afterwards.
    bool flush(std::string* error)
    {
        if (batch_.rows.empty())
            return true;
        GxEventIds first;
        std::string why;
        const int rc = append_ ? writer_->append(batch_, &first, &why)
                               : replacement_->add(batch_, &why);
        // The two modes leave different things behind: batches appended earlier stay, so the
        // message tells how far it got, while a replace that fails leaves the old tables in place.
        if (rc != 0) {
            *error = why + "; " + (append_ ? appendedBefore() : shown_ + " is left as it was");
            return false;
        }
        for (const auto& [table, list] : batch_.rows)
            rows_[table] += list.size();
        // A batch with site rows alone has no events and so no evids to note. Otherwise the writer
        // tells the first evid it gave out: 101 for a batch of 3 events makes the last one 101 + 3
        // - 1 = 103.
        if (append_ && inBatch_ > 0) {
            if (events_ == 0)
                firstEvid_ = first.evid;
            lastEvid_ = first.evid + inBatch_ - 1;
            // A replace does not come here, so its ids run on from batch to batch. Starting them
            // again there would give two events the same evid.
            ids_ = NextIds();  // each append counts from 1
        }
        events_ += inBatch_;
        inBatch_ = 0;
        batch_.rows.clear();
        return true;
    }
    // Writes the last, partly filled batch; an append is then done, whereas a replace still has to
    // be committed. When anything failed before, main does not call this, and so nothing is
    // committed.
    bool finish(std::string* error)
    {
        if (!flush(error))
            return false;
        return append_ || replacement_->commit(error) == 0;
    }

    long events() const { return events_; }
    const std::map<std::string, size_t>& rows() const { return rows_; }

private:
    // Tells the user which events are in the database after a failed append, so that they can be
    // found by evid. The batch that failed is not counted, as `events_` grows only after a
    // successful write.
    std::string appendedBefore() const
    {
        if (events_ == 0)
            return "no event was appended";
        return std::to_string(events_) + " of the " + std::to_string(total_) +
               " events were appended before and stay in " + shown_ +
               " (the first evid " + std::to_string(firstEvid_) + ", the last " +
               std::to_string(lastEvid_) + "); the events after them were not written";
    }

    GxEventWriter* writer_;
    bool append_;
    long batchEvents_, total_;
    std::string shown_;
    std::unique_ptr<GxEventReplacement> replacement_;
    GxEventBatch batch_;
    NextIds ids_;
    // `inBatch_` counts events since the last flush and `events_` those written; the evids are
    // meaningful only for appends, once `events_` is above 0.
    long inBatch_ = 0, events_ = 0, firstEvid_ = 0, lastEvid_ = 0;
    std::map<std::string, size_t> rows_;
};

// Where the sort may put its temporary files: beside a flat-file database,
// else TMPDIR.
std::string sortDirectory(const std::string& output)
{
    if (!gxev_is_server_name(output.c_str()))
        return gxev::dir_of(output);
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as not set.
    return tmp && *tmp ? tmp : "/tmp";
}

// The stations an append would not write again: those whose site row, load
// date aside, is in the flat-file table already. A station whose values
// changed is written, and the view takes the newer row.
std::vector<ImpStation> newStations(const std::string& prefix, const std::vector<ImpStation>& stations)
{
    // For a server the whole list is returned, as there is no site file to compare with.
    if (gxev_is_server_name(prefix.c_str()) || stations.empty())
        return stations;
    QFile f(QString::fromStdString(prefix + ".site"));
    // No readable site table means nothing to compare with, so all stations count as new.
    if (!f.open(QIODevice::ReadOnly))
        return stations;
    auto withoutLddate = [](std::string line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        // A row ends in a load date 17 characters wide. It is cut from both the stored and the new
        // row, as it differs from one import to the next and would make every station look new.
        constexpr size_t kLddate = 17;
        return line.size() > kLddate ? line.substr(0, line.size() - kLddate) : line;
    };
    std::set<std::string> present;
    while (!f.atEnd())
        present.insert(withoutLddate(f.readLine().toStdString()));
    std::vector<ImpStation> out;
    for (const ImpStation& s : stations) {
        TableRows rows;
        // The load date given here does not matter, since it is cut off before comparing. The rest
        // must be formatted just as the writer does it, because whole lines are compared as text.
        site_rows({s}, 0.0, &rows);
        std::string line, why;
        // A station whose row cannot be formatted is kept, so that it is not silently taken for
        // one already present.
        if (!rows["site"][0].format(&line, &why) || !present.count(withoutLddate(line)))
            out.push_back(s);
    }
    return out;
}

int failed(const std::string& error)
{
    std::fprintf(stderr, "gxevimport: %s\n", error.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Declared before everything else so that it is destroyed last, after the checker and the
    // other objects below.
    const GxSharedPoolStop stopPool;  // no worker left running at exit
    GxWorkerPool::setSharedThreads(GxWorkerPool::threadsSetting(getenv("VEXKIT_THREADS")));
    Options opt;
    if (const int r = parseArgs(argc, argv, &opt))
        return r;
    // The options were copied into strings by parseArgs, so changing the arguments in place does
    // not touch them. It has to come after parsing, or the connection would get the altered text.
    gxev_hide_passwords(argc, argv);  // read; out of `ps` from here on
    std::string error;
    Extras extras;
    if (!extras.load(opt, &error))
        return failed(error);
    RowOptions rowOpt;
    rowOpt.detectionsMinMag = opt.detectionsMinMag;
    rowOpt.remarks = true;
    const bool fixedLddate = std::isfinite(opt.lddate);
    // One load date for all rows of the import, taken once at the start. Only --follow without
    // --lddate renews it, event by event.
    rowOpt.lddate = fixedLddate ? opt.lddate : gx_now();

    // Every event is checked as it will be written while it is read, so a
    // bad event stops the import before anything is written; the events
    // then come back in origin-time order, so that ids follow time.
    EventSorter sorter(sortDirectory(opt.output), static_cast<size_t>(opt.runBytes));
    std::vector<ImpEvent> whole;  // --whole-catalogue
    long seq = 0, skipped = 0;
    Checker checker(extras, rowOpt, &sorter);
    // Called by the readers for each event. `seen` and the sorter must be given the same seq, as
    // apply later compares the two; both branches then advance it by one, also across sources.
    const EventSink sink{[&](ImpEvent&& e, std::string* err) {
                             extras.seen(e, seq);
                             if (!opt.wholeCatalogue)
                                 return checker.add(std::move(e), seq++, err);
                             whole.push_back(std::move(e));
                             ++seq;
                             return true;
                         },
                         [](const std::string& note) {
                             std::fprintf(stderr, "gxevimport: %s\n", note.c_str());
                         },
                         [&](const std::string&) { ++skipped; }};
    for (const std::string& s : opt.sources) {
        // A bad event read before a failure elsewhere in the file comes first.
        std::string readError;
        const bool read = readSource(s, formatOf(s, opt.format), sink, &readError);
        // Flushed after every source, so a bad event is reported before the next file is opened
        // and the last, partly filled chunk is not left out of the sort.
        if (!checker.flush(&error))
            return failed(error);
        if (!read)
            return failed(readError);
    }
    // Possible only now, as a tensor row may name an event of any of the sources. It must also
    // come before the output pass, whose apply calls count on it.
    if (!extras.allNamed(&error))
        return failed(error);
    const long total = seq;
    // The events in time order to `each`, from the sort or the whole catalogue.
    auto inOrder = [&](const EventSorter::Each& each) {
        if (!opt.wholeCatalogue)
            return sorter.drain(each, &error);
        std::vector<long> order(whole.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<long>(i);
        // Sorts indexes, not the events, which are costly to move. The index of an event is also
        // its seq on this path, so it can be passed on as such, and the stable sort keeps equal
        // times in reading order.
        std::stable_sort(order.begin(), order.end(), [&](long a, long b) {
            return sort_time(whole[static_cast<size_t>(a)]) <
                   sort_time(whole[static_cast<size_t>(b)]);
        });
        // The events are moved out, so this can run only once, like the sorter's drain. Stopping
        // early is not an error here: the caller tells the reasons apart by its own flag.
        for (long i : order)
            if (!each(std::move(whole[static_cast<size_t>(i)]), i))
                break;
        return true;
    };

    // Names as shown: a URI without its password.
    const std::string shown = gxev_display_name(opt.output);
    // Reached only when all the input has been read and checked, so a bad source file leaves the
    // server without new tables.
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
    if (!writer)
        return failed(error);

    // A real-time feed: the stations first, then one event at a time; else
    // batches (one for the whole catalogue on the reference path).
    const long perBatch = opt.follow ? 1 : opt.wholeCatalogue ? LONG_MAX : opt.batchEvents;
    Output out(writer.get(), opt.append, perBatch, total, shown);
    const std::vector<ImpStation> stations =
        opt.append ? newStations(opt.output, extras.stations) : extras.stations;
    // When following, the stations are written before the first event; otherwise their rows would
    // wait in the batch and go out along with it.
    if (!out.start(stations, rowOpt.lddate, &error) || (opt.follow && !out.flush(&error)))
        return failed(error);
    // Checked when read; the whole-catalogue path checks as it did.
    rowOpt.checked = !opt.wholeCatalogue;
    // The callback returns false both when --count is reached and when a write fails. Only the
    // second clears `ok`, so a feed that stopped at its count still ends as a success.
    bool ok = true;
    const bool drained = inOrder([&](ImpEvent&& e, long at) {
        if (opt.follow) {
            // Looked at before each event, so --count 0 writes none.
            if (opt.count >= 0 && out.events() >= opt.count)
                return false;
            // The pause comes before an event, not after it, so there is none ahead of the first
            // and none after the last.
            if (out.events() > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(opt.interval));
            if (!fixedLddate)
                rowOpt.lddate = gx_now();
        }
        // `false`: this time the tensors go only to the last event read with the id, by the seq it
        // had when read and not by its place in time order.
        if (extras.changes(e))
            extras.apply(&e, at, false);
        ok = out.add(e, rowOpt, &error);
        return ok;
    });
    // The order matters: after a failed drain or a failed event, finish is not called, so a
    // replace is not committed with part of the events.
    if (!drained || !ok || !out.finish(&error))
        return failed(error);
    if (!opt.quiet && opt.follow) {
        std::printf("gxevimport: appended %ld events to %s\n", out.events(), shown.c_str());
    } else if (!opt.quiet) {
        std::printf("gxevimport: %s %ld events to %s (", opt.append ? "appended" : "wrote",
                    out.events(), shown.c_str());
        bool first = true;
        for (const auto& [table, count] : out.rows()) {
            std::printf("%s%s %zu", first ? "" : ", ", table.c_str(), count);
            first = false;
        }
        std::printf(" rows)\n");
    }
    // Printed even with --quiet, and status 3 tells scripts that the import went through but is
    // not complete.
    if (skipped > 0) {
        std::fprintf(stderr, "gxevimport: %ld event%s left out (the notes above say why)\n",
                     skipped, skipped == 1 ? "" : "s");
        return 3;
    }
    return 0;
}
