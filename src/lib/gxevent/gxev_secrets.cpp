// Passwords out of a process's arguments: the programs take database and
// feed URIs on the command line, and anyone on the machine can read those in
// `ps` and /proc/PID/cmdline for as long as the program runs.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gxev_source.h"

// Decodes percent escapes, so that %70assword is recognised as password. A percent sign without
// two hex digits after it is copied as it stands.
std::string gxev_uri_query_key(const std::string& key)
{
    std::string out;
    for (size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '%' && i + 2 < key.size() &&
            std::isxdigit(static_cast<unsigned char>(key[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(key[i + 2]))) {
            out += static_cast<char>(std::strtol(key.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += key[i];
        }
    }
    return out;
}

// Overwrites in place and keeps the length, so the argument's memory is changed itself. Text
// without :// is left alone.
void gxev_hide_password(char* text)
{
    const std::string uri(text);
    const size_t scheme = uri.find("://");
    if (scheme == std::string::npos)
        return;
    const size_t start = scheme + 3;
    size_t authEnd = uri.find_first_of("/?#", start);
    if (authEnd == std::string::npos)
        authEnd = uri.size();
    // Takes the last @ before the path, so a password that contains one is covered whole:
    // ann:a@b@host becomes ann:xxx@host.
    const size_t at = uri.rfind('@', authEnd);
    if (at != std::string::npos && at >= start) {
        const size_t colon = uri.find(':', start);
        if (colon != std::string::npos && colon < at)
            std::memset(text + colon + 1, 'x', at - colon - 1);
    }
    const size_t query = uri.find('?', authEnd);
    // Walks the parameters between ampersands and masks the value of each one whose decoded key is
    // password.
    for (size_t p = query == std::string::npos ? uri.size() : query + 1; p < uri.size();) {
        size_t amp = uri.find('&', p);
        if (amp == std::string::npos)
            amp = uri.size();
        const size_t eq = uri.find('=', p);
        if (eq != std::string::npos && eq < amp && gxev_uri_query_key(uri.substr(p, eq - p)) == "password")
            std::memset(text + eq + 1, 'x', amp - eq - 1);
        p = amp + 1;
    }
}

// Copy the URIs before calling this, since argv no longer holds the passwords afterwards. The
// program name at index 0 is skipped.
void gxev_hide_passwords(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i])
            gxev_hide_password(argv[i]);
}
