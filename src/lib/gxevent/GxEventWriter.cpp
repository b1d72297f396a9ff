// Picks the writer implementation for a database name.
#include "GxEventWriter.h"

#include "CssEventWriter.h"
#include "gxev_pgwriter.h"
#include "gxev_source.h"

std::unique_ptr<GxEventWriter> GxEventWriter::open(const std::string& name,
                                                   const GxEventWriterOptions& options,
                                                   std::string* why)
{
    // Names that the server test does not claim go to css_open_writer.
    if (gxev_is_server_name(name.c_str()))
        return gxev_open_server_writer(name, options, why);
    return css_open_writer(name, options, why);
}

namespace {

// Holds the batches for a writer that cannot stream a replace.
class HeldReplacement final : public GxEventReplacement {
public:
    // Keeps a plain pointer and does not own the writer, which must outlive this object.
    explicit HeldReplacement(GxEventWriter* writer) : writer_(writer) {}
    int add(const GxEventBatch& batch, std::string*) override
    {
        // Rows are copied and appended per table in the order of the calls. They are not checked
        // here, so a bad row shows up at commit().
        for (const auto& [table, rows] : batch.rows)
            held_.rows[table].insert(held_.rows[table].end(), rows.begin(), rows.end());
        return 0;
    }
    int commit(std::string* why) override { return writer_->replace(held_, why); }

private:
    GxEventWriter* writer_;
    GxEventBatch held_;
};

}  // namespace

std::unique_ptr<GxEventReplacement> GxEventWriter::beginReplace(std::string*)
{
    // Touches no database: the work is left to replace() at commit.
    return std::make_unique<HeldReplacement>(this);
}

// Refuses before writing a row, in line with the default runsStatements(). A writer that returns
// true there has to override this.
int GxEventWriter::appendWith(const GxEventBatch&, const GxEventAlso&, GxEventIds*,
                              std::string* why)
{
    *why = name() + ": statements in an append's transaction need a server database";
    return -1;
}
