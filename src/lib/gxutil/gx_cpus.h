// How many CPUs this process may use: what a pool of workers should be sized
// from. hardware_concurrency() counts the machine's, which is wrong under
// `taskset`, in containers with a CPU quota, and on shared displays.
#pragma once

#include <string>

// The CPUs in this thread's affinity mask, lowered to a cgroup CPU quota where
// one is set (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us / cpu.cfs_period_us);
// at least 1.
int gx_usable_cpus();

// CPUs a quota allows, rounded up: "max 100000" (none) gives 0, "150000
// 100000" gives 2. `period` 0 means the text is cgroup v2's "QUOTA PERIOD";
// else the text is v1's quota alone, over that period. 0 for no quota or an
// unreadable text.
int gx_quota_cpus(const std::string& text, long period = 0);
