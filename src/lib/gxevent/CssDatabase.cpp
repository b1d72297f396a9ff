/*
 * Opens a flat-file database by checking its directory and table files, and gives it a number
 * under which it stays registered until it is destroyed. The field readers start from a DbRef
 * alone: they look that number up, find the field in the table's schema, then read and parse the
 * row again through CssDatabase::readRow. The registry is the one state shared between databases,
 * and its mutex guards the map, not the databases in it. Failures while opening come back as text;
 * later ones are registered as messages.
 */
#include "CssDatabase.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/stat.h>

#include "CssEventWriter.h"
#include "gx_error.h"

namespace {

// Open databases by id, so that a DbRef can be read back anywhere.
struct Registry {
    std::mutex mutex;
    std::map<long, CssDatabase*> open;
    long next = 0;
};

Registry& registry()
{
    // Built on first use, so it is ready however early a database is opened.
    static Registry r;
    return r;
}

CssDatabase* lookup(long id)
{
    // The lock ends with the search, so the pointer is good only while the owner keeps the
    // database alive.
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.open.find(id);
    return it == r.open.end() ? nullptr : it->second;
}

int readField(const char* caller, const DbRef& ref, const char* field, CssRow* row,
              std::string* line, int* index)
{
    if (!ref.isValid())
        return gx_register_error(0, "%s: invalid database reference\n", caller);
    if (!field)
        return gx_register_error(0, "%s: no field name\n", caller);
    const CssDatabase* db = lookup(ref.database);
    if (!db)
        return gx_register_error(0, "%s: database %ld is not open\n", caller, ref.database);
    if (ref.table >= db->tableCount())
        return gx_register_error(0, "%s: no table %ld in database %s\n", caller, ref.table,
                                 db->prefix().c_str());
    // The field is looked up before the row is read, so an unknown name costs no file access.
    const CssSchema& schema = db->table(ref.table).schema();
    *index = schema.fieldIndex(field);
    if (*index < 0)
        return gx_register_error(0, "%s: table %s has no field '%s'\n", caller,
                                 schema.table.c_str(), field);
    return db->readRow(ref, line, row);
}

}  // namespace

std::unique_ptr<CssDatabase> CssDatabase::open(const std::string& prefix, std::string* why)
{
    auto fail = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return std::unique_ptr<CssDatabase>();
    };
    if (prefix.empty())
        return fail("empty database name");
    if (prefix.back() == '/')
        return fail("'" + prefix + "' names a directory, not a database");
    const size_t slash = prefix.rfind('/');
    // The slash is kept so that a database in the root works: "/x" gives "/", "data/x" gives
    // "data/", and a plain "x" gives ".".
    const std::string dir = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return fail("cannot open directory " + dir + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return fail(dir + " is not a directory");

    std::unique_ptr<CssDatabase> db(new CssDatabase());
    db->prefix_ = prefix;
    bool any = false;
    for (const std::string& name : css_table_names()) {
        const std::string path = prefix + "." + name;
        if (::stat(path.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode))
                return fail(path + " is not a regular file");
            any = true;
        }
        // Pushed for missing files too: position i here must match css_table_index(), which
        // table(name) and every DbRef rely on.
        db->tables_.push_back(std::make_unique<CssTable>(*css_schema(name), path));
    }
    if (!any)
        return fail("no tables " + prefix + ".event, " + prefix + ".origin, ... found");

    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Numbers only count up, so a reference into a closed database finds nothing rather than a
    // newer database.
    db->id_ = r.next++;
    r.open[db->id_] = db.get();
    return db;
}

CssDatabase::~CssDatabase()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // An open() that failed half way still has id_ -1, which is not in the map, so nothing is
    // erased.
    r.open.erase(id_);
}

CssTable* CssDatabase::table(std::string_view name)
{
    const int i = css_table_index(name);
    return i < 0 ? nullptr : tables_[static_cast<size_t>(i)].get();
}

int CssDatabase::readRow(const DbRef& ref, std::string* line, CssRow* row) const
{
    // The id is compared as well, since a reference into another database could have a table and
    // record that fit here.
    if (ref.database != id_ || ref.table < 0 || ref.table >= tableCount() || ref.record < 0)
        return gx_register_error(0, "CssDatabase::readRow: reference outside database %s\n",
                                 prefix_.c_str());
    const CssTable& t = table(ref.table);
    if (!t.readRow(ref.record, line))
        return gx_register_error(0, "CssDatabase::readRow: cannot read row %ld of %s\n",
                                 ref.record, t.path().c_str());
    std::string why;
    // The file may have been rewritten since the reference was made, so a row that no longer
    // parses is reported as changed.
    if (css_parse_row(t.schema(), *line, row, &why) != 0)
        return gx_register_error(0, "CssDatabase::readRow: row %ld of %s changed: %s\n",
                                 ref.record, t.path().c_str(), why.c_str());
    return 0;
}

bool CssDatabase::replacing() const
{
    struct stat st {};
    // lstat also counts a symlink of that name, even one that points nowhere.
    return ::lstat(css_journal_path(prefix_).c_str(), &st) == 0;
}

uint64_t CssDatabase::bytesRead() const
{
    uint64_t n = 0;
    for (const auto& t : tables_)
        n += t->bytesRead();
    return n;
}

uint64_t CssDatabase::bytesChecked() const
{
    uint64_t n = 0;
    for (const auto& t : tables_)
        n += t->bytesChecked();
    return n;
}

int gx_db_get_double(const DbRef& ref, const char* field, double* value)
{
    CssRow row;
    std::string line;
    int i = -1;
    if (readField("gx_db_get_double", ref, field, &row, &line, &i) != 0)
        return -1;
    // The type is checked before *value is written, so a failed call leaves the caller's value
    // alone.
    if (row.schema()->fields[static_cast<size_t>(i)].type == CssType::Text)
        return gx_register_error(0, "gx_db_get_double: field '%s' of table %s is text\n", field,
                                 row.schema()->table.c_str());
    *value = row.number(i);
    return 0;
}

int gx_db_get_text(const DbRef& ref, const char* field, std::string* text)
{
    CssRow row;
    std::string line;
    int i = -1;
    if (readField("gx_db_get_text", ref, field, &row, &line, &i) != 0)
        return -1;
    *text = std::string(row.text(i));
    return 0;
}

const char* gx_db_table_name(const DbRef& ref)
{
    // Needs no open database, because the table order is the same for all of them.
    if (ref.table < 0 || ref.table >= static_cast<long>(css_table_names().size()))
        return nullptr;
    return css_table_names()[static_cast<size_t>(ref.table)].c_str();
}
