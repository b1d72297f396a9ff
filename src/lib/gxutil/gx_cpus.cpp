/*
 * Works out the CPUs this process may use from two limits and returns the smaller. The affinity
 * mask comes from the scheduler; the quota comes from the cgroup files, version 2 first and
 * version 1 when that yields none. A quota of 0 stands for none, so a missing or unreadable file
 * falls through to the next source.
 */
#include "gx_cpus.h"

#include <cerrno>
#include <cmath>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <thread>

#include "gx_number.h"

namespace {

std::string readFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

int affinityCpus()
{
    // The mask may be larger than the default cpu_set_t on big machines.
    for (int ncpus = CPU_SETSIZE; ncpus <= (1 << 16); ncpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(ncpus);
        if (!set)
            break;
        const size_t size = CPU_ALLOC_SIZE(ncpus);
        CPU_ZERO_S(size, set);
        const int got = sched_getaffinity(0, size, set);
        const int n = got == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (got == 0)
            return n;
        // EINVAL means the set is smaller than the kernel's mask, so the next round tries four
        // times as many CPUs: 1024, then 4096 and so on. Another error ends the search.
        if (errno != EINVAL)
            break;
    }
    return static_cast<int>(std::thread::hardware_concurrency());
}

// The process's cgroup directory for a controller: v2 has one line "0::/path".
std::string cgroupDir(const std::string& controller)
{
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        const size_t a = line.find(':'), b = line.find(':', a + 1);
        if (a == std::string::npos || b == std::string::npos)
            continue;
        const std::string names = line.substr(a + 1, b - a - 1);
        const std::string path = line.substr(b + 1);
        // The added commas make only whole names match: "cpu" is found in "cpu,cpuacct" but not in
        // "cpuset".
        if (controller.empty() ? names.empty()
                               : ("," + names + ",").find("," + controller + ",") !=
                                     std::string::npos)
            return path;
    }
    return "";
}

int quotaCpus()
{
    const std::string v2 = cgroupDir("");
    if (!v2.empty()) {
        const int n = gx_quota_cpus(readFirstLine("/sys/fs/cgroup" + v2 + "/cpu.max"));
        if (n > 0)
            return n;
    }
    const std::string v1 = cgroupDir("cpu");
    for (const std::string& root : {std::string("/sys/fs/cgroup/cpu"),
                                    std::string("/sys/fs/cgroup/cpu,cpuacct")}) {
        const std::string dir = root + (v1 == "/" ? "" : v1);
        long p = 0;
        if (!gx_read_long(readFirstLine(dir + "/cpu.cfs_period_us"), &p) || p <= 0)
            continue;
        const int n = gx_quota_cpus(readFirstLine(dir + "/cpu.cfs_quota_us"), p);
        if (n > 0)
            return n;
    }
    return 0;
}

}  // namespace

int gx_quota_cpus(const std::string& text, long period)
{
    std::istringstream in(text);
    std::string quota, periodText;
    if (!(in >> quota) || quota == "max")
        return 0;
    if (period == 0 && !(in >> periodText && gx_read_long(periodText, &period)))
        return 0;
    double q = 0;
    if (!gx_read_double(quota, &q) || !(q > 0) || period <= 0)
        return 0;  // -1 (v1's "no quota") and junk
    // Rounding up turns a quota of half a CPU, 50000 over 100000, into 1; a result of 0 would read
    // as no quota.
    return static_cast<int>(std::ceil(q / static_cast<double>(period)));
}

int gx_usable_cpus()
{
    int n = affinityCpus();
    const int quota = quotaCpus();
    if (quota > 0 && quota < n)
        n = quota;
    // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1.
    return n > 0 ? n : 1;
}
