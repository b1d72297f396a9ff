// Shared set-up of the fuzz targets: a quiet error register, the offscreen
// Qt application widget targets need, scratch files, and splitting one input
// into the several texts a target feeds.
#pragma once

#include <unistd.h>

#include <QApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gx_error.h"

namespace fuzz {

// Fails the run: the fuzzer reports the input that broke an invariant.
inline void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

inline std::string text(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The input cut at each occurrence of `separator`, at most `n` parts (the
// last part keeps the rest).
inline std::vector<std::string> parts(const std::string& input, const std::string& separator, size_t n)
{
    std::vector<std::string> out;
    size_t begin = 0;
    while (out.size() + 1 < n) {
        const size_t at = input.find(separator, begin);
        if (at == std::string::npos)
            break;
        out.push_back(input.substr(begin, at - begin));
        begin = at + separator.size();
    }
    out.push_back(input.substr(begin));
    return out;
}

// Complaints stay off standard error and out of the log between inputs.
inline void quiet()
{
    static const bool once = [] {
        gx_set_complaints_quiet(true);
        return true;
    }();
    (void)once;
    gx_clear_register(0);
    gx_take_complaints();
}

// The Qt application of the widget targets, made once on the offscreen platform.
inline void application()
{
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
    quiet();
}

// A file of this process under /tmp, for readers that take a path.
inline std::string scratch(const std::string& suffix)
{
    return "/tmp/vexkit_fuzz_" + std::to_string(::getpid()) + suffix;
}

// Writes the bytes to the file, or adds them at its end with `append`.
inline bool writeFile(const std::string& path, const std::string& bytes, bool append = false)
{
    FILE* f = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace fuzz
