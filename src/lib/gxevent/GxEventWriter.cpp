// Picks the writer implementation for a database name.
#include "GxEventWriter.h"

#include "CssEventWriter.h"
#include "gxev_pgwriter.h"
#include "gxev_source.h"

std::unique_ptr<GxEventWriter> GxEventWriter::open(const std::string& name,
                                                   const GxEventWriterOptions& options,
                                                   std::string* why)
{
    if (gxev_is_server_name(name.c_str()))
        return gxev_open_server_writer(name, options, why);
    return css_open_writer(name, options, why);
}
