// Row sources of the event view: the registry of readable databases, the
// flat-file source and the choice of backend by database name.
#include "gxev_source.h"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "CssDatabase.h"
#include "gxev_pgsource.h"

namespace {

struct Registry {
    // Guards both fields below. Each function takes it only for the map access itself, so a
    // pointer from gxev_find_reader is used after the lock is gone: its reader must stay alive
    // until the caller has finished.
    std::mutex mutex;
    // The readers are borrowed, not owned: erasing an entry deletes nothing.
    std::map<long, GxevRowReader*> open;
    long next = 0;
};

Registry& registry()
{
    // Built on the first call, which the language makes thread-safe, so registering also works
    // while other globals are still being constructed.
    static Registry r;
    return r;
}

// The flat files of a CssDatabase, table by table.
class FileTable : public GxevSourceTable {
public:
    explicit FileTable(CssTable& t) : t_(t) {}
    bool exists() const override { return t_.exists(); }
    CssTableChange check() override { return t_.check(); }
    long readNew(const CssTable::Sink& sink) override { return t_.readNew(sink); }
    long readNew(const CssTable::Handler& handler, GxWorkerPool& pool, int nworkers) override
    {
        return t_.readNew(handler, pool, nworkers);
    }
    void clear() override { t_.clear(); }
    long rowCount() const override { return t_.rowCount(); }
    long malformedRows() const override { return t_.malformedRows(); }
    const std::string& path() const override { return t_.path(); }

private:
    CssTable& t_;
};

class FileSource : public GxevSource {
public:
    explicit FileSource(std::unique_ptr<CssDatabase> db) : db_(std::move(db))
    {
        // One wrapper per table, in the database's order, so a table index means the same in both.
        // Reads go through db_ because the parameter has already been moved from.
        for (long i = 0; i < db_->tableCount(); ++i)
            tables_.emplace_back(db_->table(i));
    }
    long id() const override { return db_->id(); }
    GxevSourceTable& table(long index) override { return tables_[static_cast<size_t>(index)]; }
    uint64_t bytesRead() const override { return db_->bytesRead(); }
    uint64_t bytesChecked() const override { return db_->bytesChecked(); }
    bool replacing() const override { return db_->replacing(); }
    CssDatabase* files() override { return db_.get(); }

private:
    // Declared before tables_ and so destroyed after them: the wrappers hold references to tables
    // reached through this database.
    std::unique_ptr<CssDatabase> db_;
    std::vector<FileTable> tables_;
};

}  // namespace

long gxev_register_reader(GxevRowReader* reader)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const long id = r.next++;
    r.open[id] = reader;
    return id;
}

GxevRowReader* gxev_find_reader(long id)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.open.find(id);
    return it == r.open.end() ? nullptr : it->second;
}

void gxev_unregister_reader(long id)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.open.erase(id);
}

// Fallback for sources that cannot share out the work: the pool and worker count are ignored, and
// the handler, wrapped as a sink, goes to the derived class's own single-threaded readNew. The
// scratch buffer lives in this frame, so it outlasts that call.
long GxevSourceTable::readNew(const CssTable::Handler& handler, GxWorkerPool&, int)
{
    std::vector<unsigned char> scratch;
    return readNew(CssTable::sinkOf(handler, &scratch));
}

long GxevSource::tableCount() const
{
    return static_cast<long>(css_table_names().size());
}

int GxevSource::waitForChange(double seconds)
{
    // Zero, negative and NaN waits return at once. The cap of one day keeps a huge or infinite
    // value from overflowing the conversion to clock ticks.
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, 86400.0)));
    return 0;
}

void css_prepare_row(const CssSchema& schema, CssRow* row, double** numbers,
                     std::string_view** texts)
{
    const size_t n = schema.fields.size();
    // Only the address is kept, so the schema must outlive the row. On a reused row resize leaves
    // old values in place, so the caller must fill every field that will be read.
    row->schema_ = &schema;
    row->numbers_.resize(n);
    row->texts_.resize(n);
    *numbers = row->numbers_.data();
    *texts = row->texts_.data();
}

bool gxev_is_server_name(const char* name)
{
    if (!name)
        return false;
    const std::string_view n(name);
    return n.rfind("postgresql://", 0) == 0 || n.rfind("postgres://", 0) == 0;
}

std::unique_ptr<GxevSource> gxev_open_source(const std::string& name, std::string* why)
{
    if (gxev_is_server_name(name.c_str()))
        return gxev_open_server_source(name, why);
    std::unique_ptr<CssDatabase> db = CssDatabase::open(name, why);
    if (!db)
        return nullptr;
    return std::make_unique<FileSource>(std::move(db));
}
