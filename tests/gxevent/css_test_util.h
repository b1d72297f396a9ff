// Scratch databases for the event database tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "css30_schema.h"

// A fresh directory under the temporary directory, removed with its files.
class ScratchDir {
public:
    ScratchDir()
    {
        const char* tmp = std::getenv("TMPDIR");
        // An unset and an empty TMPDIR both fall back to /tmp.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gxevent-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        // mkdtemp replaces the six X characters in place, so it needs a writable, NUL-terminated
        // buffer rather than the string itself.
        buf.push_back('\0');
        if (!mkdtemp(buf.data()))
            std::abort();
        path_ = buf.data();
    }
    ~ScratchDir()
    {
        // With an error code remove_all reports trouble there instead of throwing a filesystem
        // error out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would hold the same path, and the first of the two destroyed would delete the
    // directory under the other.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Gives the bytes unchanged. A file that cannot be opened yields an empty string, the same as an
// empty file.
inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Keeps the rows already there, so a test can add rows to a table made by copyDemo.
inline void appendFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

// Copies the fixture database "demo" to DIR/NAME.* and returns the prefix.
inline std::string copyDemo(const ScratchDir& dir, const std::string& name = "demo")
{
    for (const std::string& table : css_table_names()) {
        const std::string from = std::string(VEXKIT_TEST_DATA_DIR) + "/css/demo." + table;
        struct stat st {};
        // Tables without a fixture file are skipped and do not appear in the copy.
        if (::stat(from.c_str(), &st) == 0)
            writeFile(dir.file(name + "." + table), readFile(from));
    }
    // The prefix carries no table name: the origin table of the result is this path plus
    // ".origin".
    return dir.file(name);
}

// Ends the row with a newline, so results can be joined into a table. A value the layout refuses
// aborts the test program.
inline std::string formatRow(const CssRecord& r)
{
    std::string line, why;
    if (!r.format(&line, &why))
        std::abort();
    return line + "\n";
}

// The numeric ids go in as doubles, which hold whole numbers exactly up to 2^53. prefor should
// match the orid of an originRow where the test joins the two.
inline std::string eventRow(long evid, long prefor)
{
    CssRecord r("event");
    r.set("evid", static_cast<double>(evid)).set("prefor", static_cast<double>(prefor));
    return formatRow(r);
}

// The evid ties the origin to an eventRow; time is in epoch seconds.
inline std::string originRow(long orid, long evid, double time, double lat, double lon,
                             double depth = 10.0)
{
    CssRecord r("origin");
    r.set("orid", static_cast<double>(orid)).set("evid", static_cast<double>(evid));
    r.set("time", time).set("lat", lat).set("lon", lon).set("depth", depth);
    return formatRow(r);
}

// The orid ties the magnitude to an originRow.
inline std::string netmagRow(long magid, long orid, const char* magtype, double magnitude)
{
    CssRecord r("netmag");
    r.set("magid", static_cast<double>(magid)).set("orid", static_cast<double>(orid));
    r.set("magtype", magtype).set("magnitude", magnitude);
    return formatRow(r);
}
