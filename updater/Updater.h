#pragma once

// The process-wide update checker.
//
// At most once a day, when a window opens, it fetches a small JSON manifest
// from the update server; when that names a newer release the user has not
// skipped, it keeps the release and tells its listeners. On the user's
// request it downloads the package and its detached signature, checks the
// package's size, SHA-256 digest, signature and archive form, and hands it to
// the system to open. A failed check is silent (its outcome is kept for the
// log and tests); a failed download leaves a message the notice and the card
// show.
//
// Safety: this is the one part of the product that fetches from the network
// and opens what it fetched, so it assumes the network and the server may be
// hostile. Every address must lie under the configured https base (redirects
// are followed here, one by one, under the same rule); the manifest and the
// package have byte limits; the package is written under a temporary name and
// only takes its real name once every test passed, and it is tested again
// just before each time it is opened. With no base address configured (this
// build's default, and every test that does not set one) it makes no request
// at all.
//
// Threads: the message thread calls checkIfDue, requestDownload,
// openInstaller and skipRelease; stop() is [[ any_thread ]] (the destructor
// of the last processor, wherever the host runs it). Network, file and
// process work runs only on the updater's own thread ("Sorvane Voriz
// updates"), which starts on the first request and waits on `wake` between
// jobs. The getters are [[ any_thread ]]: state and progress are atomics
// written after the data they describe; the release, error and installer
// path are copied under stateLock. Change messages arrive on the message
// thread.

#include "base/Clock.h"
#include "updater/Manifest.h"
#include "updater/PackageChecks.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>

class Settings;

class Updater : public juce::Thread, public juce::ChangeBroadcaster
{
public:
    using Release = UpdateRelease;
    using Change = UpdateChange;

    enum State
    {
        nothingToOffer = 0,
        releaseKnown = 1,
        downloading = 2,
        handedOver = 3, // installerPath names the verified package
        downloadFailed = 4
    };

    /** How the last check ended (a check shows the user nothing). */
    enum class CheckOutcome
    {
        none,        // no check has run
        unreachable, // no answer, an error status, a failed or refused transfer
        refused,     // a redirect out of the server, a manifest over its byte, nesting or time limit
        notAnObject, // the manifest is not a JSON object: no stamp written
        nothingNew,  // read, stamp written, no acceptable newer release
        offered
    };

    /** Why the last download or opening failed. */
    enum class Failure
    {
        none,
        unreachable, // package or signature not fetched
        refused,     // a redirect out of the server
        cannotWrite, // the download folder or file cannot be made
        writeFailed,
        tooLarge, // more bytes than the release's size, or than the limit
        size,
        digest,
        signature,
        assessment
    };

    struct Config
    {
        /** The update server: an https address ending in "/". Empty or unusable:
            no check is ever made. */
        juce::String baseUrl;
        /** The maker's web domain, named in the download messages. */
        juce::String webDomain;
        /** A PEM file of trusted authorities for the transfers; empty: the
            system's. Tests only. */
        juce::String caFile;
        /** The package's tools and the pinned public key. */
        PackageTools tools;
        /** Where the stamp and the "Updates" folder go; null: cachesFolder(). */
        std::function<juce::File()> cachesFolder;
        /** The preferences ("checkUpdates", "skippedUpdate"); null: Settings::instance(). */
        Settings* settings = nullptr;
        /** Wall-clock time for the stamp; null: the system clock. */
        const Clock* clock = nullptr;
        /** Hands a verified package to the system; null: xdg-open. */
        std::function<bool(const juce::File&)> opener;
        /** Where a check's outcome is written (a check shows the user
            nothing); null: nowhere. */
        std::function<void(const juce::String&)> log;
        juce::int64 maxManifestBytes = 256 * 1024;
        /** The longest a check may take, redirects included: a server that
            drips its answer a few bytes a second is given up on here (a
            stalled one earlier). */
        int checkTimeLimitMs = 60 * 1000;
        juce::int64 maxSignatureBytes = 64 * 1024;
        /** The package's limit when the manifest gives no size. */
        juce::int64 maxPackageBytes = juce::int64(1) << 30;
        /** False: requests only set their flags and the caller serves them
            with serveRequests() (tests, which then need no waiting). */
        bool ownThread = true;

        /** This build's values (the base address, web domain and public key
            configured at build time), logging through juce::Logger. */
        static Config fromBuild();
    };

    /** [[ any_thread ]] The process's checker, built on first use with
        Config::fromBuild(). */
    static Updater& instance();

    explicit Updater(Config config);
    /** Stops the thread, waiting up to a second for it. */
    ~Updater() override;

    /** [[ message_thread ]] The window's once-a-day check: starts one when
        "checkUpdates" is on, the state is 0, a base address and a public key
        are configured and the stamp is a day old (or unreadable, or in the
        future). Reads at most a few bytes of the stamp and never makes a
        request itself. Returns whether a check was asked for. */
    bool checkIfDue();

    /** The stamp: the leading integer of the trimmed text of `file`, decimal
        seconds since 1970; 0 when the file is missing, holds no number or
        one past 64 bits, or is longer than a stamp can be (a stamp file is
        never read whole when it is not one). */
    static juce::int64 readStamp(const juce::File& file);

    /** A check is due when the stamp is below 1, lies in the future, or is
        more than 86399 s old. */
    static bool isDue(juce::int64 stampSeconds, juce::int64 nowSeconds) noexcept;

    /** [[ message_thread ]] For states 1 and 4: state 2 and a download. Does
        nothing when no release is known. */
    void requestDownload();

    /** [[ message_thread ]] In state 3: tests the package again and, when it
        still passes, hands it to the system again (on the updater's thread). */
    void openInstaller();

    /** [[ message_thread ]] Except while downloading: stores the release's
        version as "skippedUpdate" and returns to state 0. */
    void skipRelease();

    /** [[ any_thread ]] Ends the thread: cancels any transfer or tool and
        waits without limit until the thread has ended. Safe to call more than
        once, and before the thread ever started. */
    void stop();

    /** How many times stop() ran in this process. */
    int stops() const noexcept { return stopCount.load(); }

    int state() const noexcept { return stateCode.load(); }
    /** True once a check was asked for and not yet taken up. */
    bool checkAsked() const noexcept { return checkWanted.load(); }
    double getProgress() const noexcept { return progress.load(); }
    Release getRelease() const;
    juce::String getError() const;
    juce::String getInstallerPath() const;
    CheckOutcome getLastCheck() const noexcept { return lastCheck.load(); }
    Failure getLastFailure() const noexcept { return lastFailure.load(); }
    /** What the last check found, in words (for the log). */
    juce::String getCheckReport() const;

    /** The updater's thread's work for one wake: a check when one was asked,
        then a download or an opening when asked. Tests with ownThread false
        call it on their own thread. */
    void serveRequests();

    /** The package's file name in the "Updates" folder. */
    static constexpr const char* packageName = "Sorvane-update.pkg";

private:
    void run() override;
    void startWorker();
    bool shouldStop() const noexcept;

    juce::File cachesFolder() const;
    Settings& settings() const;
    juce::int64 nowSeconds() const;

    struct Fetched;
    /** timeLimitMs bounds every hop together; 0: no limit. */
    Fetched fetch(const juce::String& url, juce::int64 maxBytes, int timeoutMs,
                  const std::function<bool(const char*, size_t)>& sink, int timeLimitMs = 0);

    void check();
    void finishCheck(CheckOutcome outcome, const juce::String& report);
    void download();
    void openVerified(const juce::File& package);
    void fail(Failure failure, const juce::String& message);
    void returnToOffer();
    juce::String messageFor(Failure failure, const juce::File& folder) const;

    const Config config;

    mutable std::mutex stateLock;
    Release release;            // stateLock
    juce::String error;         // stateLock
    juce::String installerPath; // stateLock
    juce::String checkReport;   // stateLock

    std::atomic<int> stateCode { nothingToOffer };
    std::atomic<double> progress { 0.0 };
    std::atomic<bool> checkWanted { false };
    std::atomic<bool> downloadAsked { false };
    std::atomic<bool> openAsked { false };
    std::atomic<bool> stopWanted { false };
    std::atomic<CheckOutcome> lastCheck { CheckOutcome::none };
    std::atomic<Failure> lastFailure { Failure::none };
    std::atomic<int> stopCount { 0 };
    juce::WaitableEvent wake; // not manual-reset: a signal given while nobody waits is kept
    std::mutex startLock;     // one start of the thread at a time

    JUCE_DECLARE_NON_COPYABLE(Updater)
};
