/*
 * Turns a project record into one contiguous block by running the same writing code twice. The
 * first pass goes to a writer without a block and yields the exact size; the second fills the
 * block allocated from it. What to do with the take is decided once beforehand and handed to both
 * passes, since a difference between them would make the size wrong. Along the way each part's
 * start is marked, and from those marks the index is put after the last part. A held state of a
 * newer version bypasses all of this and is copied.
 */
#include "project/ProjectStateWriter.h"

#include "project/ByteWriter.h"
#include "project/LargePages.h"
#include "project/StateIndex.h"

#include <algorithm>
#include <cmath>

namespace
{

/** The take's bytes and scale as the state carries them, and whether its
    audio can come back from the state itself. */
/** Where each part of the state starts, for the index after it. */
struct Starts
{
    // Offsets from the state's first byte. A part's number is its position in this list, so parts
    // have to be marked in the order of their numbers, without gaps.
    std::vector<uint32_t> at;
    // To be called just before the part's first byte is written. The part number serves the
    // assertion alone; what is stored is the writer's current size.
    void mark(const ByteWriter& w, int part)
    {
        jassert(static_cast<int>(at.size()) == part);
        juce::ignoreUnused(part);
        at.push_back(static_cast<uint32_t>(w.size()));
    }
};

// The two flags are never both true. `bytes` points into the block that `ownedBytes` shares, which
// keeps the data alive through both writing passes.
struct TakeDecision
{
    bool embeds = false;   // E: the processor's take is embedded
    bool passesOn = false; // L: a take read from a project is passed on
    std::shared_ptr<const juce::MemoryBlock> ownedBytes;
    const void* bytes = nullptr;
    size_t size = 0;
    float scale = 1.0f;
};

// A live take with samples and a rate wins; the one read from a project is considered when there
// is none. Needs a result, because the held take's length is compared with it.
TakeDecision decideTake(const ProjectState& state, EmbeddedTakeCache& cache)
{
    TakeDecision d;
    const TakeAudio& take = state.embedTake;
    d.embeds = take.channel0 != nullptr && !take.channel0->empty() && take.sampleRate > 0.0;
    if (d.embeds)
    {
        const EncodedTake encoded = cache.encode(take);
        if (encoded.flac != nullptr)
        {
            d.ownedBytes = encoded.flac;
            d.bytes = encoded.flac->getData();
            d.size = encoded.flac->getSize();
            d.scale = encoded.scale;
        }
        return d;
    }

    const Embedded* held = state.embedded.get();
    // The order of the tests matters: the pointer and the rate are checked before they are used,
    // so there is no division by zero. The half second is the tolerance between the decoded take
    // and the transcription: 480,000 samples at 48,000 Hz last 10 s and pass for a result of 9.5
    // to 10.5 s. A length that is not a number fails the comparison.
    d.passesOn = held != nullptr && held->flac != nullptr && held->flac->getSize() > 0 && held->sampleRate > 0.0 &&
                 std::abs(static_cast<double>(held->channel0.size()) / held->sampleRate - state.result->length) <= 0.5;
    if (d.passesOn)
    {
        d.ownedBytes = held->flac;
        d.bytes = held->flac->getData();
        d.size = held->flac->getSize();
        d.scale = held->scale;
    }
    return d;
}

void writeTempoChange(ByteWriter& w, const TempoChange& t)
{
    w.writeFloat64(t.time);
    w.writeFloat64(t.ppq);
    w.writeFloat64(t.bpm);
    w.writeFloat64(t.barStart);
    w.writeInt32(t.numerator);
    w.writeInt32(t.denominator);
}

void writeNote(ByteWriter& w, const voice::Note& n)
{
    w.writeFloat64(n.start);
    w.writeFloat64(n.length);
    w.writeInt32(n.key);
    w.writeInt32(n.velocity);
    w.writeFloat64(n.pitch);
}

void writeByteBlock(ByteWriter& w, const uint8_t* data, size_t size)
{
    w.writeInt32(static_cast<int32_t>(size));
    w.writeBytes(data, size);
}

/** Frames 0, 2, 4 ... of the spectrum, whole frames only. */
void writeEvenSpectrumFrames(ByteWriter& w, const std::vector<uint8_t>& spectrum)
{
    const size_t frames = spectrum.size() / projectSpectrumFrameBytes;
    // Rounds up because frame 0 is kept: 5 frames keep 3 (0, 2, 4) and 4 frames keep 2 (0, 2). It
    // has to equal the number of rounds of the loop below, as the byte count goes out ahead of the
    // frames. An incomplete last frame was already dropped by the integer division.
    const size_t kept = (frames + 1) / 2;
    w.writeInt32(static_cast<int32_t>(kept * projectSpectrumFrameBytes));
    for (size_t f = 0; f < frames; f += 2)
        w.writeBytes(spectrum.data() + f * projectSpectrumFrameBytes, projectSpectrumFrameBytes);
}

void writeSyllables(ByteWriter& w, const Syllables& s)
{
    w.writeString(s.language);
    w.writeString(s.text);
    w.writeInt32(static_cast<int32_t>(s.perNote.size()));
    for (size_t i = 0; i < s.perNote.size(); ++i)
    {
        w.writeString(s.perNote[i]);
        // `fromWords` may be shorter than `perNote`; a note without an entry there is written as
        // false, so there is one flag for each text.
        w.writeFlag(i < s.fromWords.size() && s.fromWords[i]);
    }
    w.writeFloat64(s.heardUpTo);
    w.writeFlag(s.final);
}

// The sequence of fields is the record's layout, with nothing in the bytes to name them. Moving,
// adding or dropping one changes the format and needs a new version and a matching reader.
void writeEdit(ByteWriter& w, int index, const NoteEdit& e)
{
    w.writeInt32(index);
    w.writeFloat64(e.cents);
    w.writeFloat64(e.vibrato);
    w.writeFloat64(e.drift);
    w.writeFloat64(e.correction);
    w.writeInt32(e.scale);
    w.writeFloat64(e.formant);
    w.writeFloat64(e.level);
    w.writeFloat64(e.speed);
    w.writeFloat64(e.humanize);
    w.writeFloat64(e.addVibrato);
    w.writeFloat64(e.vibratoRate);
    w.writeInt32(e.penStart);
    w.writeFloatList(e.penLine);
    w.writeFloat64(e.levelEven);
    w.writeFloat64(e.fadeIn);
    w.writeFloat64(e.fadeOut);
    w.writeFloat64(e.sibilants);
    w.writeFloat64(e.breaths);
    w.writeInt32(e.speedStart);
    w.writeFloatList(e.speedLine);
    w.writeFlag(e.hardTune);
}

// After the fixed fields come three lists, each led by its own count: spans as start and end,
// intervals by 64-bit key, and the keys taken out. An empty list is a bare 0.
void writeVoice(ByteWriter& w, const HarmonyVoice& v)
{
    w.writeInt32(v.interval);
    w.writeFloat64(v.level);
    w.writeFloat64(v.character);
    w.writeFlag(v.mute);
    w.writeFlag(v.solo);
    w.writeFloat64(v.pan);
    w.writeFloat64(v.formant);
    w.writeInt32(static_cast<int32_t>(v.spans.size()));
    for (const auto& [start, end] : v.spans)
    {
        w.writeFloat64(start);
        w.writeFloat64(end);
    }
    w.writeInt32(static_cast<int32_t>(v.noteIntervals.size()));
    for (const auto& [key, interval] : v.noteIntervals)
    {
        w.writeInt64(key);
        w.writeInt32(interval);
    }
    w.writeInt32(static_cast<int32_t>(v.takenOut.size()));
    for (int64_t key : v.takenOut)
        w.writeInt64(key);
}

/** The breath flags as their runs: (first, end) frame pairs, end exclusive. */
std::vector<float> breathRuns(const std::vector<uint8_t>& flags)
{
    // Flags 0, 1, 1, 0, 1 give 1, 3, 4, 5: frames 1 to 2, then frame 4. A run that reaches the
    // last flag is closed by the list's size. Frame numbers stay exact as floats up to 16,777,216.
    std::vector<float> runs;
    for (size_t i = 0; i < flags.size();)
    {
        if (flags[i] == 0)
        {
            ++i;
            continue;
        }
        const size_t first = i;
        while (i < flags.size() && flags[i] != 0)
            ++i;
        runs.push_back(static_cast<float>(first));
        runs.push_back(static_cast<float>(i));
    }
    return runs;
}

// Writes the parts that exist only with a transcription; `state.result` must not be null. It runs
// in both passes, so what it writes may depend on its arguments alone.
void writeTranscription(ByteWriter& w, const ProjectState& state, const TakeDecision& take, Starts& starts)
{
    const AnalysisResult& r = *state.result;

    starts.mark(w, stateindex::takeTimes);
    w.writeFloat64(r.offset);
    w.writeFloat64(r.length);
    w.writeFloat64(r.transcribeSeconds);
    w.writeString(r.name);
    w.writeFlag(r.soloVoriz);
    w.writeFlag(r.tempo.found);
    // The tempo's values follow only a set flag, and the key's below likewise, so a reader has to
    // look at the flag to know where the next field starts.
    if (r.tempo.found)
    {
        w.writeFloat64(r.tempo.bpm);
        w.writeInt32(r.tempo.beatsInBar);
        w.writeInt32(r.tempo.beatUnit);
        w.writeFloat64(r.tempo.downbeat);
    }
    w.writeFlag(r.keyFound);
    if (r.keyFound)
    {
        w.writeInt32(r.key.root);
        w.writeFlag(r.key.minor);
    }

    starts.mark(w, stateindex::notes);
    w.writeInt32(static_cast<int32_t>(r.notes.size()));
    for (const auto& note : r.notes)
        writeNote(w, note);
    starts.mark(w, stateindex::pictures);
    w.writeInt32(static_cast<int32_t>(r.pitchRuns.size()));
    for (const auto& run : r.pitchRuns)
        w.writeFloatList(run);
    w.writeFloatList(r.f0);
    w.writeFloat64(r.f0Start);
    w.writeFloat64(r.f0Hop);
    w.writeFloat64(r.overviewRate);

    if (state.takeAudioElsewhere || take.embeds || take.passesOn)
    {
        // One zero count in the place of each picture (two overviews, spectrum, harmonics), so the
        // layout is the same with and without them.
        for (int i = 0; i < 4; ++i)
            w.writeInt32(0);
    }
    else
    {
        w.writeFloatList(*r.overview64);
        w.writeFloatList(*r.overview512);
        writeEvenSpectrumFrames(w, *r.spectrum);
        writeByteBlock(w, r.harmonics->data(), r.harmonics->size());
    }

    starts.mark(w, stateindex::syllables);
    // Syllables are matched by the result's address and phones by its number. Those left from
    // another transcription get a flag 0 instead of being attached to the wrong notes.
    const bool syllablesBelong = state.syllables != nullptr && state.syllables->result == state.result.get();
    w.writeFlag(syllablesBelong);
    if (syllablesBelong)
        writeSyllables(w, *state.syllables);

    starts.mark(w, stateindex::noisePhones);
    const bool phonesBelong = state.phones.resultId == r.id;
    const bool noise = phonesBelong && state.phones.noise != nullptr;
    w.writeFlag(noise);
    if (noise)
    {
        w.writeFloatList(state.phones.noise->sibilant);
        w.writeFloatList(state.phones.noise->noise);
    }

    starts.mark(w, stateindex::edits);
    // Counted ahead because the number precedes the records. The test must be the same as in the
    // loop below: with 5 edits of which 2 are default, 3 is written and 3 records follow, each
    // with its own note index.
    const auto written = std::count_if(state.edits.begin(), state.edits.end(),
                                       [](const auto& entry) { return !entry.second.isDefault(); });
    w.writeInt32(static_cast<int32_t>(written));
    for (const auto& [index, edit] : state.edits)
        if (!edit.isDefault())
            writeEdit(w, index, edit);

    starts.mark(w, stateindex::sungTimes);
    w.writeFloatList(r.sungStarts);
    w.writeFloatList(r.sungEnds);
    starts.mark(w, stateindex::beats);
    w.writeFloatList(r.beats);
    starts.mark(w, stateindex::lineFrames);
    w.writeFloatList(r.segmenterProbs);
    w.writeFloat64(r.line.hop);
    // Of the frames' times only the first is stored, next to the hop; an empty line has no front
    // frame and gets 0.
    w.writeFloat64(r.line.frames.empty() ? 0.0 : r.line.frames.front().time);
    // One buffer serves the three columns in turn. Each is narrowed from double to float, and the
    // member pointer picks the field.
    std::vector<float> column(r.line.frames.size());
    const auto writeColumn = [&](double voice::LineFrame::*field) {
        std::transform(r.line.frames.begin(), r.line.frames.end(), column.begin(),
                       [field](const voice::LineFrame& f) { return static_cast<float>(f.*field); });
        w.writeFloatList(column);
    };
    writeColumn(&voice::LineFrame::f0);
    writeColumn(&voice::LineFrame::confidence);
    writeColumn(&voice::LineFrame::rms);

    // Ten numbers in a fixed order without a count; the last is the result's separation, not a
    // decode setting.
    for (double v : { r.decode.onset, r.decode.inside, r.decode.offset, r.decode.min_note, r.decode.settle,
                      r.decode.min_gap, r.decode.alpha, r.decode.quantile, r.decode.lo, r.separation })
        w.writeFloat64(v);
    w.writeFlag(r.decode.adaptive);

    starts.mark(w, stateindex::breaths);
    // The full frame count goes with the runs because they do not show how many frames follow the
    // last breath: flags 0, 1, 1, 0, 0 give the runs 1, 3 and the count 5.
    w.writeInt32(static_cast<int32_t>(r.breathMask.size()));
    w.writeFloatList(breathRuns(r.breathMask));

    starts.mark(w, stateindex::embeddedTake);
    // The upper limit also keeps the size within the signed 32-bit count. Without a take the part
    // is a single flag 0, with no size or scale after it.
    const bool carriesTake = take.size >= 1 && take.size <= static_cast<size_t>(largestEmbeddedTakeBytes);
    w.writeFlag(carriesTake);
    if (carriesTake)
    {
        w.writeInt32(static_cast<int32_t>(take.size));
        w.writeBytes(take.bytes, take.size);
        w.writeFloat32(take.scale);
    }

    starts.mark(w, stateindex::voices);
    w.writeInt32(static_cast<int32_t>(state.voices.size()));
    for (const auto& voice : state.voices)
        writeVoice(w, voice);

    starts.mark(w, stateindex::intended);
    w.writeFloatList(r.intended);
    starts.mark(w, stateindex::phoneLine);
    const bool line = phonesBelong && state.phones.line != nullptr;
    w.writeFlag(line);
    if (line)
    {
        w.writeFloatList(state.phones.line->times);
        w.writeFloatList(state.phones.line->vowels);
    }

    starts.mark(w, stateindex::identifiers);
    w.writeString(state.linkSignature);
    w.writeFlag(r.notesEdited);
    w.writeInt64(static_cast<int64_t>(state.fileFingerprint));
}

// Runs once to count and once to write, so it must produce the same number of bytes and marks both
// times. Magic and version take the first 8 bytes and belong to no marked part.
void writeState(ByteWriter& w, const ProjectState& state, const TakeDecision& take, Starts& starts)
{
    w.writeBytes("TVST", 4);
    w.writeInt32(ProjectState::currentVersion);
    starts.mark(w, stateindex::values);
    const ProjectValues& v = state.values;
    w.writeFlag(v.captureOn);
    // The flag goes off at a mix of 1 or above, the next one at 0 or below; at 0.5 both are on.
    // The order of the arguments matters: std::min returns its first when the comparison fails, so
    // NaN comes through and is not above 0, whereas with 1.0f first it would count as heard.
    w.writeFlag(std::min((1.0f - v.mix) * 2.0f, 1.0f) > 0.0f); // the track's singing is heard (NaN: no)
    w.writeFlag(std::min(v.mix * 2.0f, 1.0f) > 0.0f);          // the guide voice is heard (NaN: no)
    w.writeByte(0);
    w.writeFlag(v.spectrumShown);
    w.writeInt32(v.stripHeight);
    w.writeFloat32(v.mix);
    w.writeFlag(v.midiSnap);
    w.writeFlag(v.midiBend);
    w.writeFlag(v.midiVelocity);
    w.writeFlag(v.followPlayhead);
    starts.mark(w, stateindex::tempoChanges);
    w.writeInt32(static_cast<int32_t>(state.tempoChanges.size()));
    for (const auto& change : state.tempoChanges)
        writeTempoChange(w, change);
    starts.mark(w, stateindex::settings);
    w.writeInt32(v.tempoSource);
    w.writeFloat64(v.fixedTempo);
    w.writeInt32(v.beatsPerBar);
    w.writeFlag(v.spareViewFlag);
    w.writeFlag(v.spectrumView);
    w.writeInt32(v.scale);
    w.writeInt32(state.pairingNumber);

    starts.mark(w, stateindex::transcriptionFlag);
    // Without a result the state ends at this flag and 4 parts are marked; with one, 15 more
    // follow.
    w.writeFlag(state.result != nullptr);
    if (state.result != nullptr)
        writeTranscription(w, state, take, starts);
}
} // namespace

void writeProjectState(const ProjectState& state, EmbeddedTakeCache& cache, juce::MemoryBlock& out)
{
    if (state.newerState != nullptr)
    {
        if (out.getData() != state.newerState->getData())
            out = *state.newerState;
        return;
    }

    // Decided before the first pass so that both see the same bytes and the take is encoded at
    // most once a save.
    const TakeDecision take = state.result != nullptr ? decideTake(state, cache) : TakeDecision {};
    ByteWriter counter;
    Starts counted;
    writeState(counter, state, take, counted);
    const size_t stateBytes = counter.size();
    // One block of the exact size, the index included; its old contents are
    // not kept.
    const size_t total = stateBytes + stateindex::indexBytes(counted.at.size());
    // Freeing the block first spares copying old bytes that are about to be overwritten. A block
    // already large enough is set to the exact size instead, so nothing stale is left behind the
    // index.
    if (out.getSize() < total)
    {
        out.reset();
        out.setSize(total);
        preferLargePages(out.getData(), total); // a host hands each save a new block
    }
    else
        out.setSize(total);
    // Made only now, since the resizing above can move the block.
    ByteWriter w(out);
    Starts starts;
    writeState(w, state, take, starts);
    auto* bytes = static_cast<uint8_t*>(out.getData());
    // Has to come after the second pass, when the parts' bytes are in place. The room behind them
    // was reserved from the first pass's number of marks, which must equal this one's.
    stateindex::fillIndex(bytes, stateBytes, starts.at, bytes + stateBytes);
}

juce::MemoryBlock writeProjectState(const ProjectState& state, EmbeddedTakeCache& cache)
{
    juce::MemoryBlock out;
    writeProjectState(state, cache, out);
    return out;
}
