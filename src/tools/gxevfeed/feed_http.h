// One HTTP(S) GET of a feed through libcurl: only http and https (also after
// redirects), certificates always verified, connect and total timeouts, a
// size limit on the decoded body, and conditional requests from the ETag and
// Last-Modified of the previous answer.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

struct FeedRequestLimits {
    double connectTimeout = 10.0;  // seconds
    double totalTimeout = 60.0;    // seconds, for the whole transfer
    size_t maxBytes = 64u << 20;   // decoded body
    std::string caFile;            // certificates to trust instead of the system's
};

// What the last good answer said, for the next conditional request.
struct FeedValidators {
    std::string etag;          // ETag, sent back as If-None-Match
    std::string lastModified;  // Last-Modified, sent back as If-Modified-Since
};

struct FeedResponse {
    enum Kind { Body, NotModified, NoContent, Error } kind = Error;
    long status = 0;     // HTTP status
    std::string body;    // Body only
    std::string error;   // Error only: one line
    double serverDate = 0;  // Date header (epoch), 0 when absent
    FeedValidators validators;  // of this answer (Body only)
};

// The URL with any user:password@ taken out, for messages.
std::string feed_url_for_log(const std::string& url);
// True for an http:// or https:// URL (letter case ignored).
bool feed_url_allowed(const std::string& url);

class FeedHttp {
public:
    FeedHttp();
    ~FeedHttp();
    FeedHttp(const FeedHttp&) = delete;
    FeedHttp& operator=(const FeedHttp&) = delete;

    FeedResponse get(const std::string& url, const FeedValidators& previous,
                     const FeedRequestLimits& limits);
    // A transfer under way stops soon after the flag is set.
    void setCancelFlag(const std::atomic<bool>* flag) { cancel_ = flag; }

private:
    void* curl_;
    const std::atomic<bool>* cancel_ = nullptr;
};
