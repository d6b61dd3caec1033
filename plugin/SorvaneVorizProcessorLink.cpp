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
    const auto others = [this] {
        std::vector<int> numbers;
        Instances::instance().forEachLive([this, &numbers](SorvaneVorizProcessor& p) {
            if (&p != this)
                numbers.push_back(p.pairingNumber.load());
        });
        return numbers;
    };
    const auto announce = [this](int n) {
        linkPoll.linkFileTime = 0;
        log("Sorvane Link: this instance is " + juce::String(n) + " (" +
            juce::String::fromUTF8(linkFolder.filePath(LinkClipPoll::fileName(n)).c_str()) + ")");
    };

    // A pairing number, once: the one the parameter carries unless another
    // live instance holds it. The parameter itself holds only what the host
    // knows: the value it set or restored, or a number this instance told it.
    // A number of the instance's own drawing stays out of the parameter (and
    // so out of the project state) until it can be told, so that a state
    // saved meanwhile gives back, when restored, the value the host read
    // when it saved it.
    //
    // The host is told of a drawn number only from its own UI thread, that
    // is while the window is open (below). Until a window gives JUCE's
    // plug-in side the host's run loop, this step runs on a message thread
    // of the plug-in's own, and a change told from there reaches a JUCE host
    // (pluginval, Waveform, our own host) as a report it hands back to the
    // plug-in's parameter later, on a timer: over a value the host set in
    // between. The host then shows its value while the plug-in holds, and
    // saves, its old number.
    //
    // The host may restore a project on its own thread meanwhile: the
    // parameter is read and the number chosen under the lock a restore
    // writes under, and read again after the choice, so that a number is
    // never chosen from a value a restore has replaced. (The other
    // instances' numbers are gathered first, outside that lock.)
    if (pairingNumber.load() == 0)
    {
        const auto numbers = others();
        int n = 0;
        bool drawn = false;
        {
            const std::lock_guard<std::recursive_mutex> writing(LinkPairing::parameterLock());
            for (float carried = linkParameter->get();; carried = linkParameter->get())
            {
                n = LinkPairing::choose(LinkPairing::fromParameter(carried), numbers, LinkPairing::processRandom());
                if (LinkPairing::afterChoiceForTests)
                    LinkPairing::afterChoiceForTests();
                if (linkParameter->get() != carried)
                    continue; // restored while choosing: chosen again from the restored value
                pairingNumber = n;
                drawn = n != LinkPairing::fromParameter(carried);
                linkDrawUntold = drawn;
                // What the host put there: a value it puts there from now on
                // is followed by the next step.
                linkParameterSeen = carried;
                break;
            }
        }
        linkFolder.create();
        if (drawn)
            announce(n);
    }
    else if (const float carried = linkParameter->get(); carried != linkParameterSeen)
    {
        // The host restored, automated or set the parameter: its number is
        // followed when no other instance holds it. The parameter is not
        // moved back: a host whose value was overwritten on every tick
        // would save, restore and show another number than it was given.
        linkParameterSeen = carried;
        linkDrawUntold = false; // the host's value stands; the drawn number stays untold
        const int current = pairingNumber.load();
        const int n = LinkPairing::follow(current, LinkPairing::fromParameter(carried), others());
        if (n != current)
        {
            pairingNumber = n;
            announce(n);
        }
    }

    // The drawn number into the parameter and told to the host, from its UI
    // thread (the window's), while the parameter still holds the value the
    // number was drawn over.
    if (linkDrawUntold && getActiveEditor() != nullptr)
    {
        linkDrawUntold = false;
        const std::lock_guard<std::recursive_mutex> writing(LinkPairing::parameterLock());
        if (linkParameter->get() == linkParameterSeen)
        {
            linkParameter->setValueNotifyingHost(LinkPairing::toParameter(pairingNumber.load()));
            linkParameterSeen = linkParameter->get();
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
