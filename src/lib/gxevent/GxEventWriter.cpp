// Picks the writer implementation for a database name.
#include "GxEventWriter.h"

#include "CssEventWriter.h"

std::unique_ptr<GxEventWriter> GxEventWriter::open(const std::string& name,
                                                   const GxEventWriterOptions& options,
                                                   std::string* why)
{
    if (name.rfind("postgresql://", 0) == 0 || name.rfind("postgres://", 0) == 0) {
        if (why)
            *why = "cannot write " + name + ": this build has no PostgreSQL event database";
        return nullptr;
    }
    return css_open_writer(name, options, why);
}
