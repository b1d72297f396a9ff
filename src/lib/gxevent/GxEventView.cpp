// The event view's object: its option table (dbname), construction and the
// figures it gives about what it read. Loading, linking and what it hands
// out live in GxEventViewLoad.cpp, GxEventViewLink.cpp and
// GxEventViewRefresh.cpp.
#include "GxEventView_p.h"

#include <cstdlib>
#include <cstring>

#include "ParamTree.h"
#include "gx_error.h"

using namespace gxev_view;

namespace {

// clientData is the view itself, stored in custom_ by the constructor. The result of
// openDatabase() is passed on, so a failed open makes the configure option fail too.
int parseDbname(Gx_ConfigureSpec*, Gx_ClientData clientData, char* value, char*, int)
{
    return static_cast<GxEventView*>(clientData)->openDatabase(value);
}

// Gives out a heap copy, never the record's own string; a null dbname prints as an empty string.
char* printDbname(Gx_ConfigureSpec*, Gx_ClientData clientData, char*, int)
{
    const char* name = static_cast<GxEventView*>(clientData)->dbname();
    return strdup(name ? name : "");
}

}  // namespace

GxEventView::GxEventView(ParamTree* params) : state_(std::make_unique<State>())
{
    // The state keeps a pointer to window_, not a copy, so refilter() sees the current bounds. It
    // has to be set before openDatabase() below can read and link rows.
    state_->window = &window_;
    custom_ = Gx_CustomOption{parseDbname, printDbname, this};
    specs_[0] = Gx_ConfigureSpec{"custom", "dbname", nullptr, 0,
                                 GX_CONFIGURE_NULL_OK | GX_CONFIGURE_NO_DEFAULT, &custom_};
    specs_[1] = Gx_ConfigureSpec{"end", nullptr, nullptr, 0, 0, nullptr};
    if (setConfigureSpecs(specs_, &record_, "GxEventView") != 0) {
        gx_clear_register(1);
        throw "GxEventView::GxEventView: setConfigureSpecs() error";
    }
    // A null tree, one that is not a map, or a dbname that is not text leaves the view empty
    // without an error.
    if (params && params->kind() == PARAM_MAP && params->kind("dbname") == PARAM_TEXT) {
        if (openDatabase(params->find("dbname")->text().c_str()) != 0) {
            gx_clear_register(1);
            throw "GxEventView::GxEventView: cannot open the database named by dbname";
        }
    }
}

GxEventView::~GxEventView()
{
    closeDatabase();
}


uint64_t GxEventView::bytesRead() const
{
    // The base is added to the open source's own count: 1000 in the base and 250 from the source
    // give 1250. Without a source the base alone remains.
    return bytesBase_ + (db_ ? db_->bytesRead() : 0);
}

uint64_t GxEventView::bytesChecked() const
{
    return checkedBase_ + (db_ ? db_->bytesChecked() : 0);
}

long GxEventView::malformedRows() const
{
    long n = malformedBase_;
    if (db_)
        for (long i = 0; i < db_->tableCount(); ++i)
            n += db_->table(i).malformedRows();
    return n;
}

std::vector<GXEV_Table> GxEventView::tables() const
{
    std::vector<GXEV_Table> out;
    if (!db_)
        return out;
    // Names are paired with tables by index, so css_table_names() must keep the source's table
    // order.
    for (long i = 0; i < db_->tableCount(); ++i) {
        const GxevSourceTable& t = db_->table(i);
        out.push_back(GXEV_Table{css_table_names()[static_cast<size_t>(i)], db_->ref(i, -1),
                                 t.rowCount(), t.path(), t.exists()});
    }
    return out;
}

std::string GxEventView::originIndexState() const
{
    // The constructor makes state_ before anything else, so only the index needs a null test.
    return state_->index ? state_->index->how() : std::string();
}

std::string GxEventView::originIndexPath() const
{
    return state_->index ? state_->index->path() : std::string();
}

long GxEventView::originRowsUnread() const
{
    // The count is kept in the state, not the source, so it can be asked for without an open
    // database.
    return static_cast<long>(state_->originRowsUnread);
}

long GxEventView::eventRowsUnread() const
{
    return static_cast<long>(state_->linkedRowsUnread);
}
