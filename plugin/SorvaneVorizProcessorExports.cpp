// The processor's exports: what the window's save commands and drags write.
// The renders and the notes are gathered here from the processor's live
// parts (the lead Retuner, the harmony mix snapshot, the tempo log, the
// project's flags) and handed to the plain export functions of
// project/AudioExport.h and project/MidiExport.h, which lay them on the
// timeline and write the files through temporary siblings.
//
// Threads: [[ message_thread ]]. The harmony mix pointer is copied under the
// publish lock (held for the copy only); everything else is the message
// thread's own or atomic.
#include "plugin/SorvaneVorizProcessor.h"

#include "project/AudioExport.h"
#include "base/Settings.h"

#include <cmath>
#include <limits>

namespace
{
// Copies the tempo log's entries one for one and in the same order, so an empty log gives an empty
// list.
std::vector<TempoChange> asChanges(const std::vector<TempoMap::Entry>& entries)
{
    std::vector<TempoChange> out;
    out.reserve(entries.size());
    for (const auto& e : entries)
        out.push_back({ e.time, e.ppq, e.bpm, e.barStart, e.numerator, e.denominator });
    return out;
}
} // namespace

// False only outside file mode, when the Retuner holds a result, the take is not composed and
// takeAudioPresent is clear. With no result there is nothing to miss, so that counts as here.
bool SorvaneVorizProcessor::takeAudioHere() const
{
    return fileMode || takeComposed.load() || retuner.result() == nullptr || takeAudioPresent.load();
}

// Samples over rate: 441000 samples at 44100 Hz give 10.0. Unlike takeAudioHere(), this needs
// takeAudioPresent in file mode too.
double SorvaneVorizProcessor::takeAudioSeconds() const
{
    const auto audio = retuner.audio();
    const double rate = retuner.sampleRate();
    // Written as !(rate > 0.0) so that a NaN rate also ends here instead of reaching the division.
    if (!takeAudioPresent.load() || audio == nullptr || !(rate > 0.0))
        return 0.0;
    return static_cast<double>(audio->size()) / rate;
}

// Compares what the harmony renders last followed with what is set now. If setVoices() moves
// voicesVersion from 4 to 5, this stays false until voicesFollowed is 5 as well.
bool SorvaneVorizProcessor::harmoniesRendered() const
{
    // Without voices, lead edits and scale have no harmony to change, so only the voice list
    // itself must have been followed.
    if (voices.empty() && voicesFollowed == voicesVersion)
        return true;
    return voicesFollowed == voicesVersion && leadEditsFollowed == retuner.editCount()
           && scaleFollowed == scale.load() && harmonies.harmoniesRendered();
}

bool SorvaneVorizProcessor::exportRendered(bool withHarmonies) const
{
    return retuner.rendersCurrentEdits() && (!withHarmonies || harmoniesRendered());
}

juce::Result SorvaneVorizProcessor::renderEditedTake(bool withHarmonies, const juce::File& file)
{
    const auto result = retuner.result();
    if (result == nullptr)
        return juce::Result::fail("the take has no notes yet");
    // Harmonies asked for with no voices set fall through to the lead's own path below.
    const bool mixHarmonies = withHarmonies && !voices.empty();
    if (mixHarmonies ? !harmoniesRendered() : !retuner.rendersCurrentEdits())
        return juce::Result::fail("the edits are still being sung");
    if (!takeAudioHere())
        return juce::Result::fail("this take's audio is not on this computer yet");

    // In file mode the singing starts at zero; otherwise it is placed at the result's offset.
    const double offset = fileMode ? 0.0 : result->offset;
    if (mixHarmonies)
    {
        std::shared_ptr<const HarmonyMix> mix;
        {
            // The copied pointer keeps this mix alive after the lock is released, even if a newer
            // one is published during the mixing and writing.
            const juce::SpinLock::ScopedLockType held(snapshots.publishLock);
            mix = snapshots.harmonyMix;
        }
        double rate = 0.0;
        // A missing mix gives an empty buffer, so it ends in the same failure as a mix without
        // samples.
        const auto buffer = mix != nullptr ? mixedHarmonies(*mix, voices, offset, rate) : juce::AudioBuffer<float>();
        if (buffer.getNumSamples() == 0)
            return juce::Result::fail("no harmony voice is rendered");
        return writeWav(file, buffer, rate);
    }

    const auto audio = retuner.audio();
    if (audio == nullptr || audio->empty() || !(retuner.sampleRate() > 0.0))
        return juce::Result::fail("the take has no audio");
    const auto side = retuner.side();
    const auto render = retuner.rendered();
    SingingSource source;
    // The source holds bare pointers: audio, side and render must stay in scope until
    // writeEditedSinging() returns.
    source.mid = audio.get();
    source.side = side.get();
    source.rate = retuner.sampleRate();
    // A render made from another result is withheld, so another take's singing is not laid over
    // this audio.
    source.render = render != nullptr && madeFrom(*render, result) ? render.get() : nullptr;
    source.takeOffsetSec = offset;
    return writeEditedSinging(file, source);
}

// Returns the full paths of the files that were written. A voice that cannot be rendered or
// written is skipped and the rest go on, so the list may be shorter than voices.
juce::StringArray SorvaneVorizProcessor::writeHarmonies(const juce::File& folder, const juce::String& prefix)
{
    juce::StringArray written;
    if (voices.empty() || !harmoniesRendered() || !folder.createDirectory().wasOk())
        return written;
    std::shared_ptr<const HarmonyMix> mix;
    {
        const juce::SpinLock::ScopedLockType held(snapshots.publishLock);
        mix = snapshots.harmonyMix;
    }
    const auto result = retuner.result();
    for (size_t j = 0; j < voices.size(); ++j)
    {
        // The mix may hold fewer voices than are set: with two in the mix and three set, j = 2 is
        // skipped.
        if (result == nullptr || !harmoniesRendered() || mix == nullptr || j >= mix->voices.size())
            continue;
        double rate = 0.0;
        const auto buffer = harmonyAlone(mix->voices[j], voices[j], fileMode ? 0.0 : result->offset, rate);
        if (buffer.getNumSamples() == 0)
            continue;
        // Picks a name not yet taken, so earlier exports stay. The name uses the voice's place in
        // the list, so a skipped voice does not shift the later ones.
        const auto file =
            folder.getNonexistentChildFile(harmonyFileName(prefix, static_cast<int>(j), voices[j].interval), ".wav",
                                           false);
        if (writeWav(file, buffer, rate).wasOk())
            written.add(file.getFullPathName());
    }
    return written;
}

MidiTempoInputs SorvaneVorizProcessor::tempoReading() const
{
    const auto result = analysis.result();
    return tempoReadingFor(result.get());
}

// Leaves entries and changes empty, which spares copying the log; the rest is read as in
// tempoReading().
MidiTempoInputs SorvaneVorizProcessor::tempoReadingWithoutLog() const
{
    const auto result = analysis.result();
    return tempoReadingFor(result.get(), false);
}

int SorvaneVorizProcessor::tempoLogWrites() const
{
    return tempoMap.writes.load(std::memory_order_acquire);
}

std::uint64_t SorvaneVorizProcessor::tempoLogGeneration() const
{
    return tempoMap.generation.load(std::memory_order_acquire);
}

// The result may be null and is only borrowed: callers hold their shared pointer through the call.
MidiTempoInputs SorvaneVorizProcessor::tempoReadingFor(const AnalysisResult* result, bool withLog) const
{
    MidiTempoInputs tempo;
    tempo.tempoSource = tempoSource.load();
    tempo.fileMode = fileMode;
    if (withLog)
    {
        tempo.entries = asChanges(tempoMap.entries());
        tempo.changes = asChanges(tempoMap.changes());
    }
    tempo.host.known = feed.timelineValid.load();
    tempo.host.bpm = feed.hostTempo.load();
    tempo.host.numerator = feed.meterNumerator.load();
    tempo.host.denominator = feed.meterDenominator.load();
    tempo.host.ppqZeroTime = feed.timelineOrigin.load();
    // Counts as on when the setting was never stored.
    tempo.followSingerTempo = Settings::instance().file->getBoolValue("midiTempoMap", true);
    tempo.beatsPerBar = beatsPerBar.load();
    TrackTempo grid;
    // Taken from tempo instead of loaded again, so the grid and the reading cannot disagree if a
    // value changes in between.
    grid.tempoSource = tempo.tempoSource;
    grid.beatsPerBar = tempo.beatsPerBar;
    grid.fixedTempo = fixedTempo.load();
    grid.fileMode = fileMode;
    grid.host = tempo.host;
    grid.result = result;
    tempo.grid = barGridWithoutLog(grid);
    return tempo;
}

MidiTrackSource SorvaneVorizProcessor::midiSource() const
{
    MidiTrackSource track;
    track.result = analysis.result();
    if (track.result == nullptr)
        return track;
    // Edits belong to the result the Retuner holds. While it holds another one than the analysis,
    // the notes go out without edits.
    if (retuner.result() == track.result)
        track.edits = retuner.edits();
    track.options = { midiSnap.load(), midiBend.load(), midiVelocity.load() };
    track.tempo = tempoReadingFor(track.result.get());
    return track;
}

// Without a result this fails before midiTrack() runs, so mappingOut is left untouched.
juce::Result SorvaneVorizProcessor::writeMidi(const juce::File& file, const TimeMapping* mappingIn,
                                              TimeMapping* mappingOut, const double* notesStart) const
{
    const auto track = midiSource();
    if (track.result == nullptr)
        return juce::Result::fail("the take has no notes yet");
    return writeMidiFile(file, midiFileOf(midiTrack(track, mappingIn, mappingOut, notesStart)));
}

juce::Result SorvaneVorizProcessor::writeAllMidi(const std::vector<const SorvaneVorizProcessor*>& tracks,
                                                 const juce::StringArray& names, const juce::File& file)
{
    // The :: reaches the free function, which this member's name would otherwise hide. A vector of
    // processor pointers does not convert to one of TrackDoor pointers, so a new one is built in
    // the same order, matching names.
    return ::writeAllMidi(std::vector<const TrackDoor*>(tracks.begin(), tracks.end()), names, file);
}
