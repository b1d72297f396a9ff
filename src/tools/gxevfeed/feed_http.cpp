// The feed follower's HTTP(S) client on libcurl.
#include "feed_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "gxev_source.h"

namespace {

// Fetches a feed URL over one reused curl handle and turns the outcome into a FeedResponse.
// FeedHttp::get refuses other schemes, sends the previous answer's validators as conditional
// headers and runs the transfer. Meanwhile curl calls onBody and onHeader, which fill the Transfer
// on get's stack, and onProgress, which reads the cancel flag. Afterwards get looks at the size
// limit, then curl's result, then the HTTP status, in that order.
struct Transfer {
    std::string body;
    size_t maxBytes = 0;
    bool tooLarge = false;
    long headerStatus = 0;
    FeedValidators validators;
    std::string date;
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Tested before appending, so body never outgrows maxBytes: with a limit of 1000 and 900 bytes
    // held, a chunk of 100 fits and one of 101 aborts.
    if (t->body.size() + n > t->maxBytes) {
        t->tooLarge = true;
        return 0;  // aborts the transfer
    }
    t->body.append(data, n);
    return n;
}

std::string trim(std::string s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    return s.substr(i);
}

// Headers of every answer pass here, redirects included: each status line
// starts a new answer, so only the last answer's validators are kept.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        t->validators = FeedValidators();
        t->date.clear();
        return n;
    }
    const size_t colon = line.find(':');
    // The blank line that ends the headers has no colon. Ignored lines still return n, because any
    // other count makes curl abort the transfer.
    if (colon == std::string::npos)
        return n;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A header line arrives with its CR LF; without the trim the control character test below
    // would reject every value.
    std::string value = trim(line.substr(colon + 1));
    // A header value goes back into a request header: no control characters.
    if (std::any_of(value.begin(), value.end(),
                    [](unsigned char c) { return c < 0x20 || c == 0x7f; }) ||
        value.size() > 512)
        return n;
    if (name == "etag")
        t->validators.etag = value;
    else if (name == "last-modified")
        t->validators.lastModified = value;
    else if (name == "date")
        t->date = value;
    return n;
}

// A nonzero return makes curl abort, which get then reports like other curl errors. A null flag
// means the transfer cannot be cancelled.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel && *cancel ? 1 : 0;
}

void globalInit()
{
    // curl's global setup has to be complete before a handle is made; call_once makes constructors
    // on other threads wait for it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string feed_url_for_log(const std::string& url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    const size_t hostStart = scheme + 3;
    const size_t hostEnd = url.find_first_of("/?#", hostStart);
    // Searching backwards from the end of the host part ignores an @ in the path or query, and
    // cuts a password that itself contains @ as a whole: user:p@w@host/x is shown as host/x after
    // the scheme.
    const size_t at = url.rfind('@', hostEnd == std::string::npos ? url.size() : hostEnd);
    std::string shown =
        at == std::string::npos || at < hostStart ? url : url.substr(0, hostStart) + url.substr(at + 1);
    gxev_hide_password(shown.data());  // a password= query value
    return shown;
}

bool feed_url_allowed(const std::string& url)
{
    std::string head = url.substr(0, 8);
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

FeedHttp::FeedHttp()
{
    globalInit();
    curl_ = curl_easy_init();
}

FeedHttp::~FeedHttp()
{
    if (curl_)
        curl_easy_cleanup(static_cast<CURL*>(curl_));
}

FeedResponse FeedHttp::get(const std::string& url, const FeedValidators& previous,
                           const FeedRequestLimits& limits)
{
    FeedResponse r;
    const std::string shown = feed_url_for_log(url);
    if (!feed_url_allowed(url)) {
        r.error = shown + ": only http and https URLs are followed";
        return r;
    }
    CURL* c = static_cast<CURL*>(curl_);
    if (!c) {
        r.error = "cannot start libcurl";
        return r;
    }
    // One handle for every poll keeps the connection alive between polls.
    curl_easy_reset(c);
    Transfer t;
    t.maxBytes = limits.maxBytes;
    char curlError[CURL_ERROR_SIZE] = "";
    curl_slist* headers = nullptr;
    if (!previous.etag.empty())
        headers = curl_slist_append(headers, ("If-None-Match: " + previous.etag).c_str());
    if (!previous.lastModified.empty())
        headers = curl_slist_append(headers,
                                    ("If-Modified-Since: " + previous.lastModified).c_str());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // feed_url_allowed sees only the first URL, so this holds redirect targets to the same two
    // schemes.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!limits.caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, limits.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // curl reads 0 as its default connect timeout, and as no limit for the total one below, so
    // both are kept at 1 ms or more; 2.5 s becomes 2500.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max(0.001, limits.connectTimeout) * 1000));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max(0.001, limits.totalTimeout) * 1000));
    // Lets curl refuse an answer whose announced length is too big; onBody counts what actually
    // arrives.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // gzip; the limit counts decoded bytes
    curl_easy_setopt(c, CURLOPT_USERAGENT, "gxevfeed/1");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curlError);
    // curl calls the progress function only when this is 0, so cancelling depends on it.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel_));
    const CURLcode rc = curl_easy_perform(c);
    // The handle uses the list without copying it, so it can be freed only after the transfer.
    curl_slist_free_all(headers);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    if (!t.date.empty()) {
        const time_t d = curl_getdate(t.date.c_str(), nullptr);
        // curl_getdate gives -1 for a date it cannot read, which becomes 0.
        r.serverDate = d > 0 ? static_cast<double>(d) : 0.0;
    }
    // Comes before the general check because an abort by onBody reaches rc as a mere write error.
    if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        r.error = shown + ": answer larger than " + std::to_string(limits.maxBytes) + " bytes";
        return r;
    }
    if (rc != CURLE_OK) {
        r.error = shown + ": " + (curlError[0] ? curlError : curl_easy_strerror(rc));
        return r;
    }
    // The validators are left unfilled here, unlike for 204 and 200, so the caller has to keep
    // those it sent.
    if (r.status == 304) {
        r.kind = FeedResponse::NotModified;
        return r;
    }
    if (r.status == 204) {
        r.kind = FeedResponse::NoContent;
        r.validators = t.validators;
        return r;
    }
    if (r.status != 200) {
        r.error = shown + ": HTTP status " + std::to_string(r.status);
        return r;
    }
    r.kind = FeedResponse::Body;
    r.body = std::move(t.body);
    r.validators = t.validators;
    return r;
}
