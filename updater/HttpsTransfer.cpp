/*
 * Runs one blocking GET on a fresh easy handle, through libcurl functions resolved at run time
 * into a process-wide table. httpsGet checks the address, builds a Transfer that both callbacks
 * reach through their user pointer, sets the options and performs. The write callback counts and
 * filters the body before the sink gets it; the progress callback polls the cancel flag.
 * Afterwards the flags left in the Transfer are read before libcurl's own code, which reports a
 * refused write only as a general write error.
 */
#include "updater/HttpsTransfer.h"

#include "updater/Manifest.h"

#include <curl/curl.h>

#include <mutex>

namespace
{
/** The few libcurl functions we call, looked up once in the system's
    libcurl. Null members mean it could not be loaded. */
struct Curl
{
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;

    // easyCleanup doubles as the loaded flag: load() looks it up last and clears it on failure, so
    // non-null means that every pointer is set and the global initialisation succeeded.
    bool loaded() const noexcept { return easyCleanup != nullptr; }

    static const Curl& get()
    {
        static Curl curl;
        static std::once_flag once;
        // Concurrent first callers wait here until load() has ended. A failed load is not tried
        // again in this process.
        std::call_once(once, [] { curl.load(); });
        return curl;
    }

private:
    // Has to stay open as long as the pointers above are used; the static object in get() holds
    // it.
    juce::DynamicLibrary library;

    template <typename F>
    bool find(F& function, const char* name)
    {
        function = reinterpret_cast<F>(library.getFunction(name));
        return function != nullptr;
    }

    void load()
    {
        // The versioned name comes first because the bare one is usually present only with
        // development files installed.
        if (!library.open("libcurl.so.4") && !library.open("libcurl.so"))
            return;
        if (!find(globalInit, "curl_global_init") || !find(easyInit, "curl_easy_init") ||
            !find(easySetopt, "curl_easy_setopt") || !find(easyPerform, "curl_easy_perform") ||
            !find(easyGetinfo, "curl_easy_getinfo") || !find(easyStrerror, "curl_easy_strerror") ||
            !find(easyCleanup, "curl_easy_cleanup"))
        {
            easyCleanup = nullptr;
            return;
        }
        // Has to succeed before any easy handle is made; running it inside call_once keeps two
        // threads from initialising at the same time.
        if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            easyCleanup = nullptr;
    }
};

struct Transfer
{
    const Curl& curl;
    const HttpsRequest& request;
    CURL* handle = nullptr;
    juce::int64 received = 0; // every body byte, delivered or not
    juce::int64 delivered = 0;
    bool tooLarge = false;
    bool sinkFailed = false;

    // libcurl ends the transfer when the returned number differs from the bytes offered, so
    // returning 0 stops it and a flag records the reason.
    static size_t write(char* data, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<Transfer*>(user);
        const size_t bytes = size * count;
        self.received += static_cast<juce::int64>(bytes);
        // The piece that crosses the limit is refused whole: with maxBytes 100 and 60 bytes
        // received, a piece of 50 makes 110 and the sink keeps only the first 60. Exactly 100
        // passes. With maxBytes 0 the first body byte ends the transfer.
        if (self.received > self.request.maxBytes)
        {
            self.tooLarge = true;
            return 0;
        }
        long status = 0;
        self.curl.easyGetinfo(self.handle, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299)
            return bytes; // the body of a redirect or an error page: dropped
        // Without a sink the body is discarded but still counted as delivered.
        if (self.request.sink && !self.request.sink(data, bytes))
        {
            self.sinkFailed = true;
            return 0;
        }
        self.delivered += static_cast<juce::int64>(bytes);
        return bytes;
    }

    // A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which httpsGet turns
    // into cancelled.
    static int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        const auto& self = *static_cast<Transfer*>(user);
        return self.request.cancel != nullptr && self.request.cancel->load() ? 1 : 0;
    }
};
} // namespace

HttpsResult httpsGet(const HttpsRequest& request)
{
    HttpsResult result;
    if (!request.url.startsWith("https://"))
    {
        result.outcome = HttpsResult::Outcome::failed;
        result.detail = "not an https address";
        return result;
    }
    const auto& curl = Curl::get();
    if (!curl.loaded())
    {
        result.outcome = HttpsResult::Outcome::unavailable;
        result.detail = "libcurl could not be loaded";
        return result;
    }

    // libcurl is given this object's address, so it has to stay in place while the handle lives.
    // Declared before the owning pointer, it is destroyed after the cleanup.
    Transfer transfer { curl, request };
    transfer.handle = curl.easyInit();
    if (transfer.handle == nullptr)
    {
        result.outcome = HttpsResult::Outcome::unavailable;
        result.detail = "curl_easy_init failed";
        return result;
    }
    const std::unique_ptr<CURL, void (*)(CURL*)> handle(transfer.handle, curl.easyCleanup);
    CURL* const h = handle.get();

    const auto url = request.url.toStdString();
    const auto caFile = request.caFile.toStdString();
    // (Appended, not `std::string(...) + ...`: g++ 12 warns of a copy out of
    // bounds for that form, wrongly.)
    std::string userAgent = "Sorvane Voriz/";
    userAgent += runningVersion;
    // libcurl reads 0 as its own default connect time-out, so zero and negative values become 1
    // ms. The type is long because the variadic setopt converts nothing.
    const long connectMs = std::max(1, request.connectTimeoutMs);

    // Each option is one of the refusals named above; a libcurl that cannot
    // set one of them is not used at all.
    bool set = curl.easySetopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
               curl.easySetopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
               curl.easySetopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
               curl.easySetopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
               curl.easySetopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
               curl.easySetopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
               curl.easySetopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl.easySetopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs) == CURLE_OK
               // A server that stops sending: under 1 byte a second for 30 s ends it.
               && curl.easySetopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
               curl.easySetopt(h, CURLOPT_LOW_SPEED_TIME, 30L) == CURLE_OK &&
               curl.easySetopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes)) == CURLE_OK &&
               curl.easySetopt(h, CURLOPT_USERAGENT, userAgent.c_str()) == CURLE_OK &&
               curl.easySetopt(h, CURLOPT_WRITEFUNCTION, &Transfer::write) == CURLE_OK &&
               curl.easySetopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
               curl.easySetopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::progress) == CURLE_OK &&
               curl.easySetopt(h, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK &&
               curl.easySetopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    if (set && request.timeLimitMs > 0)
        set = curl.easySetopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLimitMs)) == CURLE_OK;
    // Clearing the directory of authorities leaves the given file as the only source of trust;
    // otherwise a default directory could still vouch for a server.
    if (set && !caFile.empty())
        set = curl.easySetopt(h, CURLOPT_CAINFO, caFile.c_str()) == CURLE_OK &&
              curl.easySetopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr)) == CURLE_OK;
    if (!set)
    {
        result.outcome = HttpsResult::Outcome::unavailable;
        result.detail = "libcurl refused a required option";
        return result;
    }

    const CURLcode code = curl.easyPerform(h);
    curl.easyGetinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    result.bytes = transfer.delivered;

    // Covers both ways of passing the limit: our own count in write(), and libcurl's refusal of an
    // announced length before the body is read.
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        result.outcome = HttpsResult::Outcome::tooLarge;
    else if (transfer.sinkFailed)
        result.outcome = HttpsResult::Outcome::sinkFailed;
    else if (code == CURLE_ABORTED_BY_CALLBACK)
        result.outcome = HttpsResult::Outcome::cancelled;
    else if (code == CURLE_OPERATION_TIMEDOUT && request.timeLimitMs > 0)
    {
        // Connect time-outs and stalls carry the same code, so with a time limit set they are
        // reported here too; without one they fall through to failed.
        result.outcome = HttpsResult::Outcome::timedOut;
        result.detail = curl.easyStrerror(code);
    }
    else if (code != CURLE_OK)
    {
        result.outcome = HttpsResult::Outcome::failed;
        result.detail = curl.easyStrerror(code);
    }
    else if (result.status >= 200 && result.status <= 299)
        result.outcome = HttpsResult::Outcome::ok;
    else if (result.status >= 300 && result.status <= 399)
    {
        result.outcome = HttpsResult::Outcome::redirect;
        char* location = nullptr;
        // With following switched off, libcurl gives the address it would have gone to next. The
        // text belongs to the handle, so it is copied before the handle is freed.
        if (curl.easyGetinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
            result.location = juce::String::fromUTF8(location);
    }
    else
        result.outcome = HttpsResult::Outcome::httpError;
    return result;
}
