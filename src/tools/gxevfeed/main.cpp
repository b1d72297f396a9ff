// gxevfeed: follows an earthquake feed over HTTP(S) (USGS GeoJSON summary
// feeds, FDSN event web services in QuakeML or text) and keeps a CSS3.0
// event database current (flat files or PostgreSQL): new events, revisions
// and deletions are appended, never rewritten.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "GxWorkerPool.h"
#include "catalogue.h"
#include "feed_apply.h"
#include "feed_http.h"
#include "feed_idstore.h"
#include "feed_parse.h"
#include "gx_time.h"
#include "gxev_source.h"

namespace {

// Printed on stdout for --help and on stderr after the message of a usage error. The defaults it
// names repeat the initial values in Options (67108864 is 64 << 20), so change both together.
const char* kUsage =
    "usage: gxevfeed URL -o DB [options]\n"
    "  -o, --output DB       database: a prefix DIR/NAME (DIR must exist) or a\n"
    "                        postgresql:// URI (its schema made by gxevimport --init);\n"
    "                        '-' takes it from the environment variable GXEVFEED_OUTPUT\n"
    "  --poll S              seconds between polls (default 60)\n"
    "  --once                poll once and exit (for cron): 0 on success, 1 on error\n"
    "  --format F            auto, geojson, quakeml or text (default auto)\n"
    "  --timeout S           seconds for one request (default 60)\n"
    "  --retries N           retries of a failed poll, waits doubling (default 3)\n"
    "  --max-bytes N         largest answer accepted (default 67108864)\n"
    "  --ca-file FILE        trust the certificates in FILE (PEM) instead of the system's\n"
    "  -q, --quiet           report errors only\n"
    "URL '-' takes the URL from the environment variable GXEVFEED_URL, so that\n"
    "credentials in it stay out of the arguments others can read; a URL given as\n"
    "an argument has its password hidden from them once read. The same holds for a\n"
    "database URI; prefer ~/.pgpass (PGPASSFILE), a service file or PGPASSWORD.\n"
    "One follower per database: a second one exits.\n";

// The initial values are the defaults: parseArgs writes only the fields whose option is given.
struct Options {
    std::string url, output, caFile;
    double poll = 60.0, timeout = 60.0;
    long retries = 3;
    size_t maxBytes = 64u << 20;
    FeedFormat format = FeedFormat::Auto;
    bool once = false, quiet = false;
};

// Set by the signal handler and read by the poll loop, by pause and, through setCancelFlag, by the
// HTTP client. It is never cleared, so a stop is final.
std::atomic<bool> stopping{false};

// Only stores the flag. Printing or freeing memory here could deadlock or corrupt state, because
// the signal may arrive in the middle of such a call.
void onSignal(int)
{
    stopping = true;
}

// Returns exit code 2, which sets a wrong command line apart from the 1 of a failed run. Callers
// return it straight on.
int usageError(const std::string& what)
{
    std::fprintf(stderr, "gxevfeed: %s\n%s", what.c_str(), kUsage);
    return 2;
}

// Returns 0 to go on, else the exit code for main. Options and the URL may come in any order, and
// a repeated option takes its last value, while a second URL is refused. Everything is copied into
// *o, so argv may be overwritten afterwards.
int parseArgs(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        double d = 0;
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--once") {
            o->once = true;
        } else if (a == "-q" || a == "--quiet") {
            o->quiet = true;
        } else if ((a == "-o" || a == "--output" || a == "--format" || a == "--poll" ||
                    a == "--timeout" || a == "--retries" || a == "--max-bytes" ||
                    a == "--ca-file") &&
                   !hasValue) {
            // Must stay ahead of the branches below: they read argv[++i] without checking that it
            // exists. The value itself may begin with a dash, which is what lets "-o -" through.
            return usageError(a + " needs a value");
        } else if (a == "-o" || a == "--output") {
            o->output = argv[++i];
        } else if (a == "--ca-file") {
            o->caFile = argv[++i];
        } else if (a == "--format") {
            if (!feed_format_from_name(argv[++i], &o->format))
                return usageError("--format takes auto, geojson, quakeml or text");
        } else if (a == "--poll" || a == "--timeout") {
            // The lower bound also refuses 0, with which the poll loop would run without a pause.
            if (!decimal_number(argv[++i], &d) || d < 0.05 || d > 86400.0)
                return usageError(a + " needs seconds from 0.05 to 86400");
            (a == "--poll" ? o->poll : o->timeout) = d;
        } else if (a == "--retries") {
            // The floor comparison refuses fractions such as 2.5, so the cast below loses nothing.
            if (!decimal_number(argv[++i], &d) || d < 0 || d > 100 || d != std::floor(d))
                return usageError("--retries needs a whole number from 0 to 100");
            o->retries = static_cast<long>(d);
        } else if (a == "--max-bytes") {
            if (!decimal_number(argv[++i], &d) || d < 1024 || d > 4e9 || d != std::floor(d))
                return usageError("--max-bytes needs a whole number from 1024 to 4000000000");
            // The upper bound of 4000000000 fits even a 32-bit size_t, which ends at 4294967295.
            o->maxBytes = static_cast<size_t>(d);
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return usageError("unknown option " + a);
        } else if (o->url.empty()) {
            o->url = a;
        } else {
            return usageError("more than one URL");
        }
    }
    // "-": the URL is in the environment, where a parent puts one with
    // credentials rather than in arguments anyone can read.
    if (o->url == "-") {
        const char* url = std::getenv("GXEVFEED_URL");
        o->url = url ? url : "";
        // Comes after the copy, since the pointer from getenv may not outlive the variable.
        // Processes started later do not inherit the URL.
        unsetenv("GXEVFEED_URL");
        if (o->url.empty())
            return usageError("URL '-' takes the feed URL from GXEVFEED_URL, which is not set");
    }
    if (o->url.empty())
        return usageError("no feed URL");
    // Tested after the "-" substitution, so a URL from the environment passes the same check as
    // one from the arguments. The message shows the log form, not the URL as given.
    if (!feed_url_allowed(o->url))
        return usageError(feed_url_for_log(o->url) + ": only http:// and https:// URLs are followed");
    // "-o -": the database is in the environment (a server URI with a
    // password, from a parent that keeps it out of arguments).
    if (o->output == "-") {
        const char* db = std::getenv("GXEVFEED_OUTPUT");
        o->output = db ? db : "";
        unsetenv("GXEVFEED_OUTPUT");
        if (o->output.empty())
            return usageError("-o - takes the database from GXEVFEED_OUTPUT, which is not set");
    }
    if (o->output.empty())
        return usageError("no output database (-o PREFIX)");
    return 0;
}

std::string utcText(double epoch, const char* format)
{
    // gx_epoch2str hands over a C string that is freed here. A null result becomes empty text, and
    // free accepts null.
    char* s = gx_epoch2str(epoch, format);
    std::string out = s ? s : "";
    std::free(s);
    return out;
}

// Does not look at --quiet: callers test it for progress lines and leave it out for errors.
void status(const std::string& line)
{
    std::fprintf(stderr, "gxevfeed: %s %s\n", utcText(gx_now(), "%G %T").c_str(), line.c_str());
    std::fflush(stderr);
}

// Sleeps, waking early when told to stop.
void pause(double seconds)
{
    // A fixed end time is kept and the rest worked out anew on each turn, so a sleep cut short by
    // a signal neither ends the pause early nor lengthens it.
    const double until = gx_now() + seconds;
    while (!stopping) {
        const double left = until - gx_now();
        if (left <= 0)
            return;
        // Sleeps at most 0.1 s at a time, which bounds how long a stop goes unnoticed. A step of
        // 0.1 gives tv_sec 0 and about 100000000 in tv_nsec.
        const double step = std::min(left, 0.1);
        timespec ts{static_cast<time_t>(step), static_cast<long>((step - std::floor(step)) * 1e9)};
        nanosleep(&ts, nullptr);
    }
}

// Decides which URLs get an updatedafter parameter after the first good poll. Others are requested
// unchanged each time.
bool isFdsnQuery(const std::string& url)
{
    return url.find("/fdsnws/event/") != std::string::npos;
}

// An FDSN query asks only for what changed since the last good poll (with a
// margin for clocks); the id map drops what was seen already.
std::string withUpdatedAfter(const std::string& url, double since)
{
    const std::string value = "updatedafter=" + utcText(since, "%Y-%m-%dT%H:%M:%S");
    const size_t query = url.find('?');
    if (query == std::string::npos)
        return url + "?" + value;
    std::string out = url.substr(0, query + 1);
    size_t pos = query + 1;
    bool replaced = false;
    // Walks the parameters one by one: "?format=text&updatedafter=OLD&limit=9" keeps its order and
    // gets the new time in place of OLD. The <= lets an empty last parameter through, and the test
    // below drops it.
    while (pos <= url.size()) {
        size_t amp = url.find('&', pos);
        if (amp == std::string::npos)
            amp = url.size();
        std::string param = url.substr(pos, amp - pos);
        if (param.rfind("updatedafter=", 0) == 0) {
            param = value;
            replaced = true;
        }
        // Empty parameters vanish, so "a=1&&b=2" comes out as "a=1&b=2". The first one kept
        // follows the '?' directly, without an '&'.
        if (!param.empty())
            out += (out.back() == '?' ? "" : "&") + param;
        pos = amp + 1;
    }
    if (!replaced)
        out += (out.back() == '?' ? "" : "&") + value;
    return out;
}

// Gives a line such as "poll: 2 new, 1 revised, 0 deleted, 40 unchanged; 3 in the last hour". The
// parts about missing ids and refusals appear only when their counts are not zero.
std::string summary(const PollCounts& c, const FeedBatch& batch, long lastHour)
{
    std::string s = "poll: " + std::to_string(c.added) + " new, " + std::to_string(c.revised) +
                    " revised, " + std::to_string(c.deleted) + " deleted, " +
                    std::to_string(c.unchanged) + " unchanged";
    if (batch.withoutId)
        s += ", " + std::to_string(batch.withoutId) + " without id left out";
    if (c.refused)
        s += ", " + std::to_string(c.refused) + " refused (" + c.firstRefusal + ")";
    return s + "; " + std::to_string(lastHour) + " in the last hour";
}

}  // namespace

// Reads the options, opens the database writer and the id store, then polls until stopped. Each
// turn of the outer loop is one poll, and the inner loop holds its attempts.
int main(int argc, char** argv)
{
    // Declared first so that it is destroyed last, after the writer, the store and the HTTP
    // client.
    const GxSharedPoolStop stopPool;  // no worker left running at exit
    GxWorkerPool::setSharedThreads(GxWorkerPool::threadsSetting(getenv("VEXKIT_THREADS")));
    Options opt;
    if (const int r = parseArgs(argc, argv, &opt))
        return r;
    gxev_hide_passwords(argc, argv);  // read; out of `ps` from here on
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    // SA_RESTART lets interrupted system calls resume where the system supports it. Stopping
    // therefore relies on the flag being looked at, not on a call failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    std::string error;
    GxEventWriterOptions writerOptions;
    const std::unique_ptr<GxEventWriter> writer =
        GxEventWriter::open(opt.output, writerOptions, &error);
    std::unique_ptr<FeedIdStore> store;
    // The store is opened only once the writer exists, so error still holds the writer's message
    // when that was the step that failed.
    if (!writer || !(store = feed_open_id_store(opt.output, &error))) {
        std::fprintf(stderr, "gxevfeed: %s\n", error.c_str());
        return 1;
    }
    FeedIdStore& ids = *store;
    const std::string shown = feed_url_for_log(opt.url);
    if (!opt.quiet)
        status("following " + shown + " into " + gxev_display_name(opt.output) + " (" +
               std::to_string(ids.size()) + " events known)");

    FeedRequestLimits limits;
    limits.totalTimeout = opt.timeout;
    // A short --timeout also shortens connecting: 5 gives 5 s for both, while 60 gives 10 s to
    // connect.
    limits.connectTimeout = std::min(opt.timeout, 10.0);
    limits.maxBytes = opt.maxBytes;
    limits.caFile = opt.caFile;
    FeedHttp http;
    http.setCancelFlag(&stopping);
    FeedValidators validators;
    // The URL the validators were received for. They are sent back for exactly this URL only,
    // since "not modified" about another query would say nothing about this one.
    std::string validatorsUrl;
    double lastGood = 0;  // server time (else ours) when the last good poll started
    bool failed = false;
    while (!stopping) {
        const double started = gx_now();
        // The first poll uses the URL as given, because lastGood is still 0. Later, a last good
        // poll at 10:00:00 asks for changes since 09:58:00.
        const std::string url = isFdsnQuery(opt.url) && lastGood > 0
                                    ? withUpdatedAfter(opt.url, lastGood - 120.0)
                                    : opt.url;
        // Holds until an attempt succeeds, so a poll cut off by a stop also counts as failed.
        failed = true;
        // The first try is not a retry: --retries 3 allows four attempts.
        for (long attempt = 0; attempt <= opt.retries && !stopping; ++attempt) {
            const FeedResponse r =
                http.get(url, url == validatorsUrl ? validators : FeedValidators(), limits);
            std::string why;
            if (r.kind == FeedResponse::NotModified) {
                if (!opt.quiet)
                    status("poll: not modified; " + std::to_string(ids.inLastHour(gx_now())) +
                           " in the last hour");
                // lastGood stays as it was, so the next FDSN URL is the same again and the
                // validators still fit it.
                failed = false;
            } else if (r.kind == FeedResponse::Body || r.kind == FeedResponse::NoContent) {
                // New for each attempt, so nothing from a failed one is counted twice. For an
                // answer without content the batch stays empty and is still applied, which makes
                // the poll a good one.
                FeedBatch batch;
                PollCounts counts;
                if (r.kind == FeedResponse::Body &&
                    !parse_feed(r.body, opt.format, shown, &batch, &why)) {
                    // Nothing of a broken answer is written.
                } else if (!feed_apply(batch, writer.get(), &ids, &counts, &why)) {
                    why = "database: " + why;
                } else {
                    // Kept only after the database took the batch. Stored earlier, they could turn
                    // the retry after a failed write into "not modified", and the events would be
                    // missed.
                    validators = r.validators;
                    validatorsUrl = url;
                    // Takes the earlier of the two clocks, so that a difference makes the next
                    // query overlap rather than leave a gap: started at 1000 with a server date of
                    // 990 gives 990.
                    lastGood = r.serverDate > 0 ? std::min(r.serverDate, started) : started;
                    failed = false;
                    if (!opt.quiet)
                        status(summary(counts, batch, ids.inLastHour(gx_now())));
                }
            } else {
                why = r.error;
            }
            if (!failed)
                break;
            // Doubles from one second, or from the poll interval if that is shorter: 1, 2 and 4 s
            // for three retries, or 0.5, 1 and 2 s with --poll 0.5.
            const double wait = std::min(opt.poll, 1.0) * std::pow(2.0, double(attempt));
            if (attempt < opt.retries) {
                char when[32];
                std::snprintf(when, sizeof when, "%g", wait);
                status("error: " + why + "; retry " + std::to_string(attempt + 1) + " of " +
                       std::to_string(opt.retries) + " in " + when + " s");
                pause(wait);
            } else {
                status("error: " + why + (opt.once ? "" : "; next poll as usual"));
            }
        }
        if (opt.once)
            break;
        // The interval runs from start to start: a poll that took 12 of 60 s is followed by 48 s
        // of waiting. One that outlasted the interval is followed at once.
        pause(std::max(0.0, opt.poll - (gx_now() - started)));
    }
    // Only --once reports a failed poll in the exit code. A follower ended by a signal returns 0
    // whatever its last poll did.
    return failed && opt.once ? 1 : 0;
}
