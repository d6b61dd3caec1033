#include "updater/Updater.h"

#include "base/FileReplace.h"
#include "base/Folders.h"
#include "base/Settings.h"
#include "updater/HttpsTransfer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>

namespace
{
constexpr int manifestTimeoutMs = 8000;
constexpr int packageTimeoutMs = 15000;
constexpr int maxRedirects = 3;
constexpr const char* stampName = "update-checked";
constexpr const char* downloadFolderName = "Updates";

juce::String partName()
{
    return juce::String(Updater::packageName) + ".part";
}

juce::String signatureName()
{
    return juce::String(Updater::packageName) + ".sig";
}
} // namespace

struct Updater::Fetched
{
    HttpsResult::Outcome outcome = HttpsResult::Outcome::failed;
    bool refused = false; // an address outside the server
    juce::String detail;

    bool ok() const noexcept { return outcome == HttpsResult::Outcome::ok; }
};

Updater& Updater::instance()
{
    static Updater updater(Config::fromBuild());
    return updater;
}

Updater::Updater(Config configToUse) : juce::Thread("Sorvane Voriz updates"), config(std::move(configToUse)) {}

Updater::~Updater()
{
    // The thread reads this object's members, so it must be gone before they
    // are: cancelling makes every transfer and tool return within about a
    // second, and the wait is not cut short.
    stopWanted = true;
    signalThreadShouldExit();
    wake.signal();
    waitForThreadToExit(-1);
}

// ---------------------------------------------------------------------------
// The message thread's side

bool Updater::checkIfDue()
{
    // Without a pinned key no package could ever be confirmed: offering one
    // would only lead the user into a download that must fail.
    if (!isUsableBase(config.baseUrl) || config.tools.publicKeyPem.trim().isEmpty() ||
        stateCode.load() != nothingToOffer)
        return false;
    if (!settings().file->getBoolValue("checkUpdates", true))
        return false;
    if (!isDue(readStamp(cachesFolder().getChildFile(stampName)), nowSeconds()))
        return false;
    checkWanted = true;
    startWorker();
    wake.signal();
    return true;
}

juce::int64 Updater::readStamp(const juce::File& file)
{
    // A window opens on the host's message thread: read no more than a stamp
    // can hold, whatever lies at that path.
    constexpr juce::int64 longestStamp = 64;
    if (!file.existsAsFile() || file.getSize() > longestStamp)
        return 0;
    std::unique_ptr<juce::FileInputStream> in(file.createInputStream());
    if (in == nullptr || !in->openedOk())
        return 0;
    // The leading integer of the trimmed text, as written ("123abc" reads
    // 123); no digits, or a number past 64 bits, reads 0.
    auto text = in->readString().trim().toStdString();
    if (!text.empty() && text.front() == '+')
        text.erase(0, 1);
    juce::int64 stamp = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), stamp);
    return failure == std::errc() ? stamp : 0;
}

bool Updater::isDue(juce::int64 stampSeconds, juce::int64 nowSeconds) noexcept
{
    return stampSeconds < 1 || nowSeconds < stampSeconds || nowSeconds - stampSeconds > 86399;
}

void Updater::requestDownload()
{
    {
        const std::lock_guard<std::mutex> lock(stateLock);
        if (release.url.isEmpty())
            return;
        error.clear();
    }
    lastFailure = Failure::none;
    progress = 0.0;
    stateCode = downloading;
    sendChangeMessage();
    downloadAsked = true;
    startWorker();
    wake.signal();
}

void Updater::openInstaller()
{
    if (stateCode.load() != handedOver)
        return;
    openAsked = true;
    startWorker();
    wake.signal();
}

void Updater::skipRelease()
{
    if (stateCode.load() == downloading)
        return;
    const auto version = getRelease().version;
    settings().set("skippedUpdate", version);
    stateCode = nothingToOffer;
    sendChangeMessage();
}

void Updater::stop()
{
    ++stopCount;
    stopWanted = true;
    signalThreadShouldExit();
    wake.signal();
    waitForThreadToExit(-1);
    // A download asked for but cut off, or never begun because the thread
    // was told to stop first, leaves the release on offer as it was.
    downloadAsked = false;
    if (stateCode.load() == downloading)
        returnToOffer();
}

Updater::Release Updater::getRelease() const
{
    const std::lock_guard<std::mutex> lock(stateLock);
    return release;
}

juce::String Updater::getError() const
{
    const std::lock_guard<std::mutex> lock(stateLock);
    return error;
}

juce::String Updater::getInstallerPath() const
{
    const std::lock_guard<std::mutex> lock(stateLock);
    return installerPath;
}

juce::String Updater::getCheckReport() const
{
    const std::lock_guard<std::mutex> lock(stateLock);
    return checkReport;
}

// ---------------------------------------------------------------------------
// The thread

void Updater::startWorker()
{
    if (!config.ownThread)
        return;
    const std::lock_guard<std::mutex> lock(startLock);
    if (!isThreadRunning())
    {
        stopWanted = false;
        startThread(juce::Thread::Priority::low);
    }
}

bool Updater::shouldStop() const noexcept
{
    return stopWanted.load() || threadShouldExit();
}

void Updater::run()
{
    while (!shouldStop())
    {
        wake.wait(-1);
        if (shouldStop())
            return;
        try
        {
            serveRequests();
        }
        catch (...)
        {
            // Memory ran out inside a job: the thread keeps serving later
            // requests; the state stays where the job left it.
        }
    }
}

void Updater::serveRequests()
{
    if (shouldStop())
        return;
    // Checks are made only with nothing on offer: a second window opened
    // while the first one's check ran asks again, and must not replace a
    // release the user may already be downloading.
    if (checkWanted.exchange(false) && stateCode.load() == nothingToOffer)
        check();
    if (downloadAsked.exchange(false))
        download();
    if (openAsked.exchange(false) && stateCode.load() == handedOver)
    {
        const juce::File package(getInstallerPath());
        if (package.existsAsFile())
            openVerified(package);
    }
}

juce::File Updater::cachesFolder() const
{
    return config.cachesFolder ? config.cachesFolder() : ::cachesFolder();
}

Settings& Updater::settings() const
{
    return config.settings != nullptr ? *config.settings : Settings::instance();
}

juce::int64 Updater::nowSeconds() const
{
    const auto& clock = config.clock != nullptr ? *config.clock : Clock::system();
    return clock.epochMillis() / 1000;
}

Updater::Fetched Updater::fetch(const juce::String& url, juce::int64 maxBytes, int timeoutMs,
                                const std::function<bool(const char*, size_t)>& sink, int timeLimitMs)
{
    // Redirects are followed here, one hop at a time, so that each target
    // passes the same test as the first address.
    const auto started = std::chrono::steady_clock::now();
    juce::String address = url;
    for (int hop = 0; hop <= maxRedirects; ++hop)
    {
        if (!isUnderBase(address, config.baseUrl))
            return { HttpsResult::Outcome::failed, true, "refused an address outside the update server: " + address };
        if (shouldStop())
            return { HttpsResult::Outcome::cancelled, false, "stopped" };
        int hopLimitMs = 0;
        if (timeLimitMs > 0)
        {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - started)
                                   .count();
            if (spent >= timeLimitMs)
                return { HttpsResult::Outcome::timedOut, false, address + ": not reached within the time limit" };
            hopLimitMs = static_cast<int>(timeLimitMs - spent);
        }

        HttpsRequest request;
        request.url = address;
        request.caFile = config.caFile;
        request.connectTimeoutMs = timeLimitMs > 0 ? std::min(timeoutMs, hopLimitMs) : timeoutMs;
        request.timeLimitMs = hopLimitMs;
        request.maxBytes = maxBytes;
        request.cancel = &stopWanted;
        request.sink = sink;
        const auto result = httpsGet(request);
        if (result.outcome == HttpsResult::Outcome::redirect)
        {
            address = result.location;
            continue;
        }
        if (shouldStop())
            return { HttpsResult::Outcome::cancelled, false, "stopped" };
        return { result.outcome, false,
                 address + ": " +
                     (result.detail.isNotEmpty() ? result.detail : "status " + juce::String(result.status)) };
    }
    return { HttpsResult::Outcome::failed, false, "more than 3 redirects from " + url };
}

void Updater::finishCheck(CheckOutcome outcome, const juce::String& report)
{
    {
        const std::lock_guard<std::mutex> lock(stateLock);
        checkReport = report;
    }
    lastCheck = outcome;
    if (config.log)
        config.log("Update check: " + report);
}

void Updater::check()
{
    juce::MemoryBlock body;
    const auto fetched = fetch(config.baseUrl + manifestPath, config.maxManifestBytes, manifestTimeoutMs,
                               [&body](const char* data, size_t size) {
        body.append(data, size);
        return true;
    }, config.checkTimeLimitMs);
    if (!fetched.ok())
    {
        const bool tooLarge = fetched.outcome == HttpsResult::Outcome::tooLarge;
        const bool tooSlow = fetched.outcome == HttpsResult::Outcome::timedOut;
        const bool refused = fetched.refused || tooLarge || tooSlow;
        finishCheck(refused ? CheckOutcome::refused : CheckOutcome::unreachable,
                    (tooLarge  ? "the manifest is over its size limit: "
                     : tooSlow ? "the manifest is over its time limit (" + juce::String(config.checkTimeLimitMs) +
                                     " ms): "
                               : juce::String()) +
                        fetched.detail);
        return;
    }

    // Nesting is bounded before the parser sees the text: it recurses once
    // per level.
    if (!nestsWithin(static_cast<const char*>(body.getData()), body.getSize(), maxManifestNesting))
    {
        finishCheck(CheckOutcome::refused,
                    "the manifest nests deeper than " + juce::String(maxManifestNesting) + " levels");
        return;
    }

    // A manifest that is not an object (bad JSON, an error page, an array)
    // is a broken server, not news that nothing is new: no stamp, so the
    // next window tries again.
    juce::var manifest;
    const auto parsed = juce::JSON::parse(juce::String::fromUTF8(static_cast<const char*>(body.getData()),
                                                                 static_cast<int>(body.getSize())),
                                          manifest);
    if (parsed.failed() || manifest.getDynamicObject() == nullptr)
    {
        finishCheck(CheckOutcome::notAnObject, "the manifest is not a JSON object");
        return;
    }

    const auto folder = cachesFolder();
    const auto stamp = folder.getChildFile(stampName);
    const auto stampPart = folder.getChildFile(juce::String(stampName) + ".part");
    const auto stampText = juce::String(nowSeconds());
    const bool stamped =
        createFolder(folder) &&
        replaceFile(stamp, stampPart, [&stampText](juce::OutputStream& out) {
            return out.write(stampText.toRawUTF8(), stampText.getNumBytesAsUTF8());
        }).wasOk();

    auto found = readRelease(manifest);
    const auto refusal = refusalOf(found, config.baseUrl, settings().file->getValue("skippedUpdate", ""));
    if (refusal.isNotEmpty())
    {
        finishCheck(CheckOutcome::nothingNew, refusal);
        return;
    }
    const auto version = found.version;
    {
        const std::lock_guard<std::mutex> lock(stateLock);
        release = std::move(found);
    }
    stateCode = releaseKnown;
    sendChangeMessage();
    finishCheck(CheckOutcome::offered, "offering " + version + (stamped ? "" : " (the stamp could not be written)"));
}

juce::String Updater::messageFor(Failure failure, const juce::File& folder) const
{
    switch (failure)
    {
    case Failure::unreachable:
    case Failure::refused: return "Can't reach " + config.webDomain + ". Check the internet connection and try again.";
    case Failure::cannotWrite: return "Could not write the download to " + folder.getFullPathName() + ".";
    case Failure::writeFailed: return "The disk is full, or the download folder cannot be written.";
    case Failure::size: return "The download was cut short. Try again.";
    case Failure::tooLarge:
    case Failure::digest:
        return "The download does not match the release. Try again, or download it from " + config.webDomain + ".";
    case Failure::signature:
    case Failure::assessment:
        return "The installer's signature could not be confirmed, so it was not opened. Download it from " +
               config.webDomain + ".";
    case Failure::none: break;
    }
    return {};
}

void Updater::fail(Failure failure, const juce::String& message)
{
    {
        const std::lock_guard<std::mutex> lock(stateLock);
        error = message;
    }
    lastFailure = failure;
    stateCode = downloadFailed;
    sendChangeMessage();
}

void Updater::returnToOffer()
{
    progress = 0.0;
    stateCode = releaseKnown;
    sendChangeMessage();
}

namespace
{
Updater::Failure failureOf(PackageFault fault)
{
    switch (fault)
    {
    case PackageFault::size: return Updater::Failure::size;
    case PackageFault::digest: return Updater::Failure::digest;
    case PackageFault::signature: return Updater::Failure::signature;
    case PackageFault::assessment: return Updater::Failure::assessment;
    case PackageFault::none: break;
    }
    return Updater::Failure::none;
}

Updater::Failure failureOf(HttpsResult::Outcome outcome, bool refused)
{
    if (refused)
        return Updater::Failure::refused;
    switch (outcome)
    {
    case HttpsResult::Outcome::tooLarge: return Updater::Failure::tooLarge;
    case HttpsResult::Outcome::sinkFailed: return Updater::Failure::writeFailed;
    default: return Updater::Failure::unreachable;
    }
}
} // namespace

void Updater::download()
{
    const auto offer = getRelease();
    const auto folder = cachesFolder().getChildFile(downloadFolderName);
    const auto part = folder.getChildFile(partName());
    const auto signature = folder.getChildFile(signatureName());
    const auto target = folder.getChildFile(packageName);

    // Whatever a download leaves behind is removed before the next (files
    // only; hidden files too).
    if (!createFolder(folder))
        return fail(Failure::cannotWrite, messageFor(Failure::cannotWrite, folder));
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false))
        file.deleteFile();
    {
        const std::lock_guard<std::mutex> lock(stateLock);
        installerPath.clear();
    }

    // Nothing half-written stays: every way out before the last test passed
    // removes the partial package and its signature.
    auto discard = [&] {
        part.deleteFile();
        signature.deleteFile();
    };

    // The package, with its limit: the manifest's size when it gives one (a
    // byte more is already wrong), else the configured ceiling.
    juce::int64 total = 0;
    {
        // Every write, the last buffer and the sync checked (a full disk
        // fails the download here, said as a write that failed).
        const auto limit = offer.size >= 1 ? offer.size : config.maxPackageBytes;
        std::optional<Fetched> fetchedOnce;
        bool refused = false; // a write of the package failed
        const auto kept = writeWholeFile(part, [&](juce::OutputStream& out) {
            fetchedOnce = fetch(offer.url, limit, packageTimeoutMs, [&](const char* data, size_t size) {
                refused = !out.write(data, size);
                if (refused)
                    return false;
                total += static_cast<juce::int64>(size);
                if (offer.size >= 1)
                    progress = std::min(1.0, static_cast<double>(total) / static_cast<double>(offer.size));
                return true;
            });
            return true;
        }, -1); // (an empty answer is the signature check's to refuse)
        if (!fetchedOnce.has_value())
        {
            discard();
            return fail(Failure::cannotWrite, messageFor(Failure::cannotWrite, folder));
        }
        const auto& fetched = *fetchedOnce;
        // (A download that failed on its own left a file that is no package,
        // and says why itself.)
        const bool written = !refused && (kept.wasOk() || !fetched.ok());
        if (fetched.outcome == HttpsResult::Outcome::cancelled || shouldStop())
        {
            discard();
            return returnToOffer();
        }
        if (!fetched.ok() || !written)
        {
            discard();
            const auto failure = written ? failureOf(fetched.outcome, fetched.refused) : Failure::writeFailed;
            return fail(failure, messageFor(failure, folder));
        }
    }

    // Its detached signature, beside it.
    {
        juce::MemoryBlock body;
        const auto fetched = fetch(offer.url + ".sig", config.maxSignatureBytes, packageTimeoutMs,
                                   [&body](const char* data, size_t size) {
            body.append(data, size);
            return true;
        });
        if (fetched.outcome == HttpsResult::Outcome::cancelled || shouldStop())
        {
            discard();
            return returnToOffer();
        }
        if (!fetched.ok())
        {
            discard();
            const auto failure = fetched.outcome == HttpsResult::Outcome::tooLarge
                                     ? Failure::signature
                                     : failureOf(fetched.outcome, fetched.refused);
            return fail(failure, messageFor(failure, folder));
        }
        if (replaceFileWith(signature, body.getData(), body.getSize()).failed())
        {
            discard();
            return fail(Failure::writeFailed, messageFor(Failure::writeFailed, folder));
        }
    }

    auto tools = config.tools;
    tools.process.shouldStop = [this] { return shouldStop(); };
    const auto fault = checkPackage(part, signature, getRelease(), tools);
    if (shouldStop())
    {
        discard();
        return returnToOffer();
    }
    if (fault != PackageFault::none)
    {
        discard();
        return fail(failureOf(fault), messageFor(failureOf(fault), folder));
    }
    if (!part.moveFileTo(target))
    {
        discard();
        return fail(Failure::cannotWrite, messageFor(Failure::cannotWrite, folder));
    }

    {
        const std::lock_guard<std::mutex> lock(stateLock);
        installerPath = target.getFullPathName();
    }
    progress = 1.0;
    stateCode = handedOver;
    sendChangeMessage();
    openVerified(target);
}

void Updater::openVerified(const juce::File& package)
{
    // Tested again right before opening: the file has sat in the user's
    // caches folder since it was verified, and only what passes now opens.
    auto tools = config.tools;
    tools.process.shouldStop = [this] { return shouldStop(); };
    const auto signature = package.getSiblingFile(signatureName());
    const auto fault = checkPackage(package, signature, getRelease(), tools);
    if (shouldStop())
        return;
    if (fault != PackageFault::none)
    {
        package.deleteFile();
        signature.deleteFile();
        {
            const std::lock_guard<std::mutex> lock(stateLock);
            installerPath.clear();
        }
        progress = 0.0;
        const auto failure = failureOf(fault);
        return fail(failure, messageFor(failure, package.getParentDirectory()));
    }
    if (config.opener)
        config.opener(package);
    else
        startDetached({ "xdg-open", package.getFullPathName() });
}
