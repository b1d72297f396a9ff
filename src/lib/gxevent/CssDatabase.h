// A CSS3.0 flat-file database: the path prefix DIR/NAME, whose tables are the
// files DIR/NAME.TABLE, and the field reader that reads a row's field again
// through a DbRef.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CssTable.h"
#include "DbRef.h"

class CssDatabase {
public:
    // Opens the database at `prefix`: the directory must exist and at least one
    // table file must be there (missing tables count as empty and may appear
    // later). Nothing is read yet. Returns null with the reason in *why.
    static std::unique_ptr<CssDatabase> open(const std::string& prefix, std::string* why);
    ~CssDatabase();
    CssDatabase(const CssDatabase&) = delete;
    CssDatabase& operator=(const CssDatabase&) = delete;

    const std::string& prefix() const { return prefix_; }
    // Number that DbRefs into this database carry; never reused in a process.
    long id() const { return id_; }

    // One table per known table name, in css_table_names() order.
    CssTable& table(long index) { return *tables_[static_cast<size_t>(index)]; }
    const CssTable& table(long index) const { return *tables_[static_cast<size_t>(index)]; }
    CssTable* table(std::string_view name);
    long tableCount() const { return static_cast<long>(tables_.size()); }

    DbRef ref(long tableIndex, long record, long field = -1) const
    {
        return DbRef{id_, tableIndex, field, record};
    }

    // Re-reads a row named by a reference into this database. Returns 0, or -1
    // with a message registered.
    int readRow(const DbRef& ref, std::string* line, CssRow* row) const;

    // True while a writer's replace is pending (its journal DIR/NAME.journal
    // exists): the tables may be a mix of the old and the new database.
    bool replacing() const;

    uint64_t bytesRead() const;
    uint64_t bytesChecked() const;

private:
    CssDatabase() = default;
    std::string prefix_;
    long id_ = -1;
    std::vector<std::unique_ptr<CssTable>> tables_;
};

// Field reader: the value of field `field` of the row that `ref` names, from a
// database that is open in this process (use it on the thread that owns the
// database's view). Numbers of long and double fields are given as doubles;
// text fields as their trimmed text ("-" for null). Returns 0, or -1 with a
// message registered (invalid reference, closed database, unknown field, a
// text field asked for as a number, or a row that can no longer be read).
int gx_db_get_double(const DbRef& ref, const char* field, double* value);
int gx_db_get_text(const DbRef& ref, const char* field, std::string* text);
// Name of the table a reference points into, or null.
const char* gx_db_table_name(const DbRef& ref);
