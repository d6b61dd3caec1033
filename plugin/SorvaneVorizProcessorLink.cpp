// The processor's link with the companion device (pairing, the clip list
// polled and laid into the capture on a reader thread, the instance file,
// the command file), its transport requests (the DAW, else the companion,
// else the own transport) and its own output device, opened and closed by
// the housekeeping tick.
#include "plugin/SorvaneVorizProcessor.h"

#include "plugin/DetachedJob.h"
#include "plugin/Instances.h"
#include "plugin/LinkCommands.h"
#include "plugin/LinkPairing.h"
#include "plugin/TransportRequests.h"
#include "base/Settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
/** A clip's audio file: an absolute path naming a file (links followed: the
    clips are the user's own choice). */
bool clipFileExists(const std::string& path)
{
    struct stat st
    {};
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

juce::String seconds2(double s)
{
    return juce::String(s, 2);
}
} // namespace

void SorvaneVorizProcessor::setLinkFolder(LinkFolder folder)
{
    linkFolder = std::move(folder);
    linkFolder.setReport([this](const std::string& line) { log(juce::String::fromUTF8(line.c_str())); });
}

void SorvaneVorizProcessor::followLink()
{
    // Read under the registry's lock: another instance may be leaving on
    // the host's thread, and past its removal from the registry it is gone.
    // `alsoDrawn` adds the numbers the others drew as they opened and have
    // not linked under yet, which a number of this one's drawing avoids.
    const auto others = [this](bool alsoDrawn) {
        std::vector<int> numbers;
        Instances::instance().forEachLive([this, alsoDrawn, &numbers](SorvaneVorizProcessor& p) {
            if (&p == this)
                return;
            numbers.push_back(p.pairingNumber.load());
            if (alsoDrawn)
                numbers.push_back(p.openingNumber.load());
        });
        return numbers;
    };
    const auto announce = [this](int n) {
        linkPoll.linkFileTime = 0;
        log("Sorvane Link: this instance is " + juce::String(n) + " (" +
            juce::String::fromUTF8(linkFolder.filePath(LinkClipPoll::fileName(n)).c_str()) + ")");
    };

    // A pairing number, once: the one the parameter carries unless it
    // carries none or another live instance holds it; then a number of the
    // instance's own drawing, written into the parameter at once so that
    // the host (and the companion, which reads it there) knows it and the
    // project saves it. A fresh instance's parameter already carries the
    // number it drew as it opened (the constructor), so the host never sees
    // the parameter change by itself; a write here happens only over a value
    // the host put there (a 0, a copied track's number).
    //
    // The host may restore a project on its own thread meanwhile: the
    // parameter is read, the number chosen and a drawn one written under the
    // lock a restore writes under, and the parameter read again after the
    // choice, so that a number is never chosen from a value a restore has
    // replaced. (The other instances' numbers are gathered first, outside
    // that lock.)
    if (pairingNumber.load() == 0)
    {
        const auto held = others(false);
        const auto avoided = others(true);
        int n = 0;
        bool drawn = false, ownOpeningNumber = false;
        {
            const std::lock_guard<std::recursive_mutex> writing(LinkPairing::parameterLock());
            for (float carried = linkParameter->get();; carried = linkParameter->get())
            {
                const int candidate = LinkPairing::fromParameter(carried);
                const bool taken = candidate < 1 || std::find(held.begin(), held.end(), candidate) != held.end();
                n = taken ? LinkPairing::draw(avoided) : candidate;
                if (LinkPairing::afterChoiceForTests)
                    LinkPairing::afterChoiceForTests();
                if (linkParameter->get() != carried)
                    continue; // restored while choosing: chosen again from the restored value
                pairingNumber = n;
                drawn = taken;
                ownOpeningNumber = !taken && n == openingNumber.load();
                if (drawn)
                    linkParameter->setValueNotifyingHost(LinkPairing::toParameter(n));
                // What the parameter carries now: a value the host puts
                // there from now on is followed by the next step.
                linkParameterSeen = linkParameter->get();
                break;
            }
        }
        linkFolder.create();
        // A number of the instance's own (drawn here, or as it opened and
        // never replaced by the host) is said; one the host gave is not.
        if (drawn || ownOpeningNumber)
            announce(n);
    }
    else if (const float carried = linkParameter->get(); carried != linkParameterSeen)
    {
        // The host restored, automated or set the parameter: its number is
        // followed when no other instance holds it. The parameter is not
        // moved back: a host whose value was overwritten on every tick
        // would save, restore and show another number than it was given.
        linkParameterSeen = carried;
        const int current = pairingNumber.load();
        const int n = LinkPairing::follow(current, LinkPairing::fromParameter(carried), others(false));
        if (n != current)
        {
            pairingNumber = n;
            announce(n);
        }
    }

    // A new version of the clip list.
    if (linkReading)
        return;
    const double rate = projectRate.load();
    auto list = linkPoll.poll(linkFolder, LinkClipPoll::fileName(pairingNumber.load()), rate, clipFileExists);
    if (!list.has_value())
        return;

    // What it holds.
    linkWarped = list->warped;
    log("Sorvane Link: " + juce::String(static_cast<int>(list->clips.size())) + " clip(s) at " + seconds2(list->tempo) +
        " bpm (" + juce::String(list->warped) + " warped, " + juce::String(list->missing) + " file(s) not found)");
    lastLogLine.clear();
    if (list->clips.empty())
        return;

    // Read on a thread of its own; the result comes back as a report.
    const auto signature = clipListSignature(list->tempo, list->clips);
    linkReading = true;
    const bool launched = launchDetached([this, token = alive, clips = std::move(list->clips), rate, signature] {
        std::shared_ptr<const LinkLaying> laying;
        try
        {
            laying = std::make_shared<const LinkLaying>(readLinkClips(clips, rate));
        }
        catch (...)
        {
            laying = nullptr; // the read-end report
        }
        juce::MessageManager::callAsync([this, token, laying, signature] {
            if (!token->load())
                return;
            if (laying == nullptr)
                linkReading = false;
            else
                layLinkClips(*laying, signature);
        });
    });
    // No thread to be had: no report will come, so the read ends here and
    // the next tick reads this version again.
    if (!launched)
    {
        linkReading = false;
        linkPoll.linkFileTime = 0;
    }
}

void SorvaneVorizProcessor::layLinkClips(const LinkLaying& laying, const juce::String& signature)
{
    linkReading = false;
    if (chunks.chunkLength.load() <= 0)
        return;
    const double rate = projectRate.load();
    if (laying.rate != rate)
    {
        // Read at a rate the project left meanwhile: read again at the new one.
        linkPoll.linkFileTime = 0;
        return;
    }
    layLinkTake(laying, chunks, heard, laid, [this](int slot) { return ensureLiveChunk(slot); });
    const juce::String span = seconds2(static_cast<double>(laying.first) / rate) + ".." +
                              seconds2(static_cast<double>(laid.laidEnd) / rate) + " s laid as heard; ";

    // The clips the project was saved with, and the transcription it
    // restored still in place: the take, its notes and edits stay.
    const auto result = analysis.result();
    if (result != nullptr && result->id != 0 && result->id == restoredSerial && signature == linkSignature &&
        !analysis.busy.load())
    {
        markHeard(std::llround(result->offset * rate), std::llround((result->offset + result->length) * rate), false);
        log("Sorvane Link: " + span + "the same clips as saved, the take kept as it was");
        lastLogLine.clear();
        return;
    }
    pendingLinkSignature = signature;
    log("Sorvane Link: " + span + "transcribing");
    lastLogLine.clear();
    transcribeKept();
}

void SorvaneVorizProcessor::writeInstanceFile()
{
    const auto result = retuner.result();
    int code = scale.load();
    if (code < 0 && result != nullptr && result->keyFound)
        code = result->key.root + (result->key.minor ? 12 : 0);
    juce::String name = trackName.get();
    if (name.isEmpty() && result != nullptr)
        name = juce::String::fromUTF8(result->name.c_str());
    LinkCommands::writeInstance(linkFolder, instanceId, name, code);
}

juce::File linkInstanceFile(const SorvaneVorizProcessor& p)
{
    const auto instances = p.linkFolder.subfolder("instances");
    return juce::File(juce::String::fromUTF8(instances.filePath(p.instanceId.toStdString() + ".json").c_str()));
}

std::vector<trackscale::OtherScale> SorvaneVorizProcessor::otherInstanceScales()
{
    // Other processes write these files; an instance file is one short line.
    constexpr int64_t kMaxInstanceFileBytes = 4096;
    auto instances = linkFolder.subfolder("instances");
    std::vector<trackscale::InstanceFile> files;
    for (const auto& name : instances.files())
    {
        if (!juce::String(name).endsWith(".json"))
            continue;
        trackscale::InstanceFile f { name, std::nullopt, std::nullopt };
        if (const auto entry = instances.status(name); entry.kind == LinkFolder::Kind::file)
        {
            f.modifiedMs = entry.modifiedMs;
            f.text = instances.read(name, kMaxInstanceFileBytes);
        }
        files.push_back(std::move(f));
    }
    return trackscale::otherScales(files, instanceId.toStdString() + ".json", clock().epochMillis(), scale.load());
}

bool linkCommand(SorvaneVorizProcessor& p, int command, double seconds)
{
    if (p.fileMode || p.pairingNumber.load() == 0)
        return false;
    return LinkCommands::write(p.linkFolder, p.pairingNumber.load(), command, seconds, p.clock().epochMillis());
}

bool SorvaneVorizProcessor::requestTransport(int command, double seconds)
{
    InstanceLogFile sink(this, lastLogLine);
    return requestHostTransport(hostPlaybackFor(*this), command, seconds, sink);
}

void SorvaneVorizProcessor::togglePlayback()
{
    TransportView view;
    view.fileMode = fileMode;
    view.noOutput = fileMode && noOutput.isNotEmpty();
    view.dawPlaying = dawPlaying();
    if (const auto result = analysis.result())
    {
        view.hasResult = true;
        view.resultOffset = result->offset;
        view.resultLength = result->length;
    }
    view.takeComposed = takeComposed.load();
    view.araTakeStart = araTakeStart.load();
    view.takeLength = takeLength.load();
    view.shownPosition = playPosition.load();
    view.nowMs = clock().millis();
    view.longestTakeLength = takeLength.load();
    if (fileMode)
    {
        const TrackLock::Scoped held(trackLock);
        for (const auto& track : fileTracks)
            view.longestTakeLength = std::max(view.longestTakeLength, track->takeLength.load());
    }
    ::togglePlayback(
        ownTransport, view, [this](int c, double x) { return requestTransport(c, x); },
        [this](int c, double x) { return linkCommand(*this, c, x); });
}

void SorvaneVorizProcessor::seekTo(double seconds)
{
    seekTransport(
        ownTransport, seconds, fileMode, dawPlaying(), playPosition,
        [this](int c, double x) { return requestTransport(c, x); },
        [this](int c, double x) { return linkCommand(*this, c, x); });
}

DeviceOut::Sources SorvaneVorizProcessor::deviceSources()
{
    return { ownTransport, snapshots, chunks, projectRate, playOriginal, takeComposed, araTakeStart, playPosition };
}

void SorvaneVorizProcessor::followOutputDevice()
{
    InstanceLogFile sink(this, lastLogLine);
    ownDevice.open(Settings::instance().file->getValue("outputDevice", {}), deviceSources(), sink);
}

void SorvaneVorizProcessor::tickOutputDevice()
{
    OwnOutputDevice::Tick tick;
    tick.ownPlaying = ownTransport.playing.load();
    tick.nowMs = clock().millis();
    tick.ownStartMs = ownTransport.startMs.load();
    tick.lastBlockMs = lastBlockMs.load();
    InstanceLogFile sink(this, lastLogLine);
    ownDevice.follow(
        tick, [] { return Settings::instance().file->getValue("outputDevice", {}); }, deviceSources(), sink);
}
