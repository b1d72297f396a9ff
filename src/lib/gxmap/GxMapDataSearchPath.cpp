// Where relative map-data names are looked up.
#include <dlfcn.h>
#include <sys/stat.h>

#include <mutex>

#include "GxMapData.h"

namespace {

std::mutex& dirsMutex() {
    static std::mutex m;
    return m;
}

std::vector<std::string>& hostDirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

// Where an observatory keeps its map data; the default layers name files here.
const char* const kDefaultDir = "/opt/quarry/data/maps/gxm";

bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The data beside an installed copy, wherever it was installed: this code sits
// in PREFIX/lib/libvexkit_x11.so (or a program in PREFIX/bin), its data in
// PREFIX/share/vexkit/maps.
std::string installedBeside() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&isRegularFile), &info) || !info.dli_fname)
        return {};
    std::string path(info.dli_fname);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    path.resize(slash);  // PREFIX/lib[/multiarch] or PREFIX/bin
    for (const char* up : {"/..", "/../.."}) {
        const std::string dir = path + up + "/share/vexkit/maps";
        struct stat st;
        if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    }
    return {};
}

}  // namespace

void GxMapData::addSearchDirectory(const char* dir) {
    if (!dir || !*dir) return;
    std::lock_guard<std::mutex> lock(dirsMutex());
    for (const auto& d : hostDirs())
        if (d == dir) return;
    hostDirs().emplace_back(dir);
}

void GxMapData::clearSearchDirectories() {
    std::lock_guard<std::mutex> lock(dirsMutex());
    hostDirs().clear();
}

std::vector<std::string> GxMapData::searchPath() {
    std::vector<std::string> path;
    {
        std::lock_guard<std::mutex> lock(dirsMutex());
        path = hostDirs();
    }
#ifdef VEXKIT_BUILD_DATA_DIR
    path.emplace_back(VEXKIT_BUILD_DATA_DIR "/maps");
#endif
#ifdef VEXKIT_SOURCE_DATA_DIR
    path.emplace_back(VEXKIT_SOURCE_DATA_DIR "/maps");
#endif
#ifdef VEXKIT_INSTALL_DATA_DIR
    path.emplace_back(VEXKIT_INSTALL_DATA_DIR "/maps");
#endif
    static const std::string beside = installedBeside();
    if (!beside.empty()) path.push_back(beside);
    path.emplace_back(kDefaultDir);
    return path;
}

std::string GxMapData::resolvePath(const char* name) {
    if (!name || !*name) return {};
    if (name[0] == '/') {
        if (isRegularFile(name)) return name;
        // A default layer names its file in the default directory; on a machine
        // without that directory the same file may sit in another search directory.
        const std::string path(name);
        const std::string prefix = std::string(kDefaultDir) + "/";
        if (path.compare(0, prefix.size(), prefix) != 0 ||
            path.find('/', prefix.size()) != std::string::npos)
            return {};
        return resolvePath(path.c_str() + prefix.size());
    }
    for (const auto& dir : searchPath()) {
        std::string candidate = dir;
        if (candidate.back() != '/') candidate += '/';
        candidate += name;
        if (isRegularFile(candidate)) return candidate;
    }
    return {};
}
