#pragma once

// One https GET through libcurl, loaded at run time (as JUCE's own web
// streams load it), so the plug-in loads where libcurl is missing and a check
// then reports that it cannot reach the server.
//
// Why not juce::WebInputStream: the updater must refuse what a hostile
// network or server could make it fetch, and JUCE's stream gives no say over
// it. Here every transfer speaks https only (no other protocol, not even
// after a redirect), follows no redirect itself (the caller decides whether
// the target is acceptable and asks again), decodes no compressed body, stops
// at a byte limit whatever the server announces, gives up on a stalled
// connection, and can be cancelled from another thread. The certificate
// authority file is the system's unless one is given (tests trust their own
// certificate that way).
//
// Threads: [[ any_thread ]]; httpsGet blocks its caller until the transfer
// ends. `cancel` may be set from any thread; the transfer then ends within
// about a second (libcurl's progress callback).

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

struct HttpsRequest
{
    juce::String url;
    /** A PEM file of trusted authorities; empty: the system's. */
    juce::String caFile;
    int connectTimeoutMs = 8000;
    /** The whole transfer's limit, connection included; 0: none (a stalled
        connection still ends, but one that drips a few bytes a second does
        not). */
    int timeLimitMs = 0;
    /** Bytes of body accepted; one more ends the transfer as tooLarge. */
    juce::int64 maxBytes = 0;
    /** Set from anywhere to end the transfer. */
    const std::atomic<bool>* cancel = nullptr;
    /** Receives the body of a 2xx answer in pieces; false ends the transfer. */
    std::function<bool(const char* data, size_t size)> sink;
};

struct HttpsResult
{
    enum class Outcome
    {
        ok,          // a 2xx answer, whole body delivered
        redirect,    // a 3xx answer; `location` holds its target
        httpError,   // any other status
        unavailable, // libcurl could not be loaded or refused an option
        failed,      // connection, certificate, time-out or protocol failure
        timedOut,    // the request's time limit ran out
        tooLarge,    // the body passed maxBytes
        cancelled,
        sinkFailed
    };
    Outcome outcome = Outcome::failed;
    long status = 0;
    juce::String location; // absolute
    juce::String detail;   // libcurl's words for a failure
    juce::int64 bytes = 0; // body bytes delivered
};

/** Performs the GET. Only https addresses are fetched. */
HttpsResult httpsGet(const HttpsRequest& request);
