/*
 * Tests a path's parent directory, never the file itself, and words the first failed check.
 */
#include "gx_path.h"

#include <sys/stat.h>
#include <unistd.h>

std::string gx_write_obstacle(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // "a" gives ".", "/a" gives "/", "d/a" gives "d".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return "no directory " + dir;
    if (!S_ISDIR(st.st_mode))
        return dir + " is not a directory";
    // access goes by the real user ID, not the effective one.
    if (::access(dir.c_str(), W_OK) != 0)
        return "the directory " + dir + " is not writable";
    return "";
}
