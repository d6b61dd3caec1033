/*
 * Builds the bytes of a project state as a given format version laid it out, so a reader can be
 * tested on old layouts. writeStateOfVersion writes the header and the project-wide values, then
 * hands over to writeTranscription if there is a result, which in turn calls writeEdit and
 * writeVoice for its records. All of them append to one TestBytes, and nothing in the stream names
 * a field, so the order of the calls is the format. Each version test adds or removes an item at
 * its fixed place, and moving one shifts all that follows.
 */
#include "VersionedStateWriter.h"

#include <bit>
#include <cstring>

void TestBytes::i32(int32_t v)
{
    // The lowest byte goes first, whatever the byte order of the machine: 300 becomes 2C 01 00 00.
    // The cast to unsigned makes negative numbers go out as their two's complement bits, so -1 is
    // four bytes of FF.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

void TestBytes::i64(int64_t v)
{
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}

void TestBytes::f32(float v)
{
    // The bit pattern is written, not a converted number, so the value comes back exactly.
    i32(std::bit_cast<int32_t>(v));
}

void TestBytes::f64(double v)
{
    i64(std::bit_cast<int64_t>(v));
}

void TestBytes::text(const std::string& utf8)
{
    raw(utf8.data(), utf8.size());
    // A text has no length in front; this zero byte is what ends it.
    u8(0);
}

// Writes no size. Where the length varies, the caller has to write it first.
void TestBytes::raw(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
}

namespace
{
// The tests follow the order in which the fields joined the record, so a newer version only adds
// to the end of an older record. The two lines, penLine and speedLine, go out as a count and
// 32-bit floats, while the single values keep 64 bits.
void writeEdit(TestBytes& b, int32_t v, int index, const NoteEdit& e)
{
    b.i32(index);
    b.f64(e.cents);
    b.f64(e.vibrato);
    b.f64(e.drift);
    if (v >= 12)
        b.f64(e.correction);
    if (v >= 14)
    {
        b.i32(e.scale);
        b.f64(e.formant);
        b.f64(e.level);
    }
    if (v >= 16)
    {
        b.f64(e.speed);
        b.f64(e.humanize);
        b.f64(e.addVibrato);
        b.f64(e.vibratoRate);
    }
    if (v >= 17)
    {
        b.i32(e.penStart);
        b.floats(e.penLine);
    }
    if (v >= 19)
    {
        b.f64(e.levelEven);
        b.f64(e.fadeIn);
        b.f64(e.fadeOut);
    }
    if (v >= 20)
    {
        b.f64(e.sibilants);
        b.f64(e.breaths);
    }
    if (v >= 22)
    {
        b.i32(e.speedStart);
        b.floats(e.speedLine);
    }
    if (v >= 25)
        b.u8(e.hardTune ? 1 : 0);
}

void writeVoice(TestBytes& b, int32_t v, const HarmonyVoice& voice)
{
    b.i32(voice.interval);
    b.f64(voice.level);
    b.f64(voice.character);
    b.u8(voice.mute ? 1 : 0);
    // These sit in the middle of the record, ahead of the spans, so a voice of version 29 goes
    // straight from mute to the span count.
    if (v >= 30)
    {
        b.u8(voice.solo ? 1 : 0);
        b.f64(voice.pan);
    }
    if (v >= 31)
        b.f64(voice.formant);
    b.i32(static_cast<int32_t>(voice.spans.size()));
    for (const auto& [start, end] : voice.spans)
    {
        b.f64(start);
        b.f64(end);
    }
    b.i32(static_cast<int32_t>(voice.noteIntervals.size()));
    for (const auto& [key, interval] : voice.noteIntervals)
    {
        b.i64(key);
        b.i32(interval);
    }
    b.i32(static_cast<int32_t>(voice.takenOut.size()));
    for (int64_t key : voice.takenOut)
        b.i64(key);
}

// Needs a state whose result is set; the caller checks this. Optional parts, such as tempo, key
// and syllables, start with a byte of 0 or 1, and their fields follow only after a 1.
void writeTranscription(TestBytes& b, int32_t v, const ProjectState& s)
{
    const AnalysisResult& r = *s.result;
    b.f64(r.offset);
    b.f64(r.length);
    b.f64(r.transcribeSeconds);
    b.text(r.name);
    if (v >= 3)
        b.u8(r.soloVoriz ? 1 : 0);
    b.u8(r.tempo.found ? 1 : 0);
    if (r.tempo.found)
    {
        b.f64(r.tempo.bpm);
        b.i32(r.tempo.beatsInBar);
        b.i32(r.tempo.beatUnit);
        b.f64(r.tempo.downbeat);
    }
    b.u8(r.keyFound ? 1 : 0);
    if (r.keyFound)
    {
        b.i32(r.key.root);
        b.u8(r.key.minor ? 1 : 0);
    }
    b.i32(static_cast<int32_t>(r.notes.size()));
    for (const auto& n : r.notes)
    {
        b.f64(n.start);
        b.f64(n.length);
        b.i32(n.key);
        b.i32(n.velocity);
        b.f64(n.pitch);
    }
    b.i32(static_cast<int32_t>(r.pitchRuns.size()));
    for (const auto& run : r.pitchRuns)
        b.floats(run);
    b.floats(r.f0);
    b.f64(r.f0Start);
    b.f64(r.f0Hop);
    b.f64(r.overviewRate);
    b.floats(*r.overview64);
    b.floats(*r.overview512);
    if (v >= 5)
    {
        std::vector<uint8_t> spectrum;
        // Copies whole frames of 200 bytes and leaves out an incomplete one at the end. With 1000
        // bytes, versions 5 and 6 take all five frames, while version 7 and later take frames 0, 2
        // and 4, which makes 600 bytes.
        for (size_t f = 0; (f + 1) * 200 <= r.spectrum->size(); f += (v >= 7 ? 2 : 1))
            spectrum.insert(spectrum.end(), r.spectrum->begin() + static_cast<long>(f * 200),
                            r.spectrum->begin() + static_cast<long>((f + 1) * 200));
        // The count is in bytes, not in frames.
        b.i32(static_cast<int32_t>(spectrum.size()));
        b.raw(spectrum.data(), spectrum.size());
    }
    if (v >= 8)
    {
        b.i32(static_cast<int32_t>(r.harmonics->size()));
        b.raw(r.harmonics->data(), r.harmonics->size());
    }

    b.u8(s.syllables != nullptr ? 1 : 0);
    if (s.syllables != nullptr)
    {
        b.text(s.syllables->language.toStdString());
        b.text(s.syllables->text.toStdString());
        b.i32(static_cast<int32_t>(s.syllables->perNote.size()));
        for (size_t i = 0; i < s.syllables->perNote.size(); ++i)
        {
            b.text(s.syllables->perNote[i].toStdString());
            // fromWords may be shorter than perNote; notes beyond its end are written as 0.
            b.u8(i < s.syllables->fromWords.size() && s.syllables->fromWords[i] ? 1 : 0);
        }
        b.f64(s.syllables->heardUpTo);
        b.u8(s.syllables->final ? 1 : 0);
    }
    if (v >= 24)
    {
        b.u8(s.phones.noise != nullptr ? 1 : 0);
        if (s.phones.noise != nullptr)
        {
            b.floats(s.phones.noise->sibilant);
            b.floats(s.phones.noise->noise);
        }
    }
    if (v >= 11)
    {
        b.i32(static_cast<int32_t>(s.edits.size()));
        for (const auto& [index, edit] : s.edits)
            writeEdit(b, v, index, edit);
    }
    // Up to version 26 these values sit inside the transcription, so a state without one loses
    // them. From 27 on writeStateOfVersion writes them ahead of it.
    if (v >= 13 && v <= 26)
    {
        b.u8(s.values.spareViewFlag ? 1 : 0);
        b.u8(s.values.spectrumView ? 1 : 0);
    }
    if (v >= 14 && v <= 26)
        b.i32(s.values.scale);
    if (v >= 15)
    {
        b.floats(r.sungStarts);
        b.floats(r.sungEnds);
    }
    if (v >= 18)
        b.floats(r.beats);
    if (v >= 21)
    {
        b.floats(r.segmenterProbs);
        b.f64(r.line.hop);
        // Only the first frame's time is stored; with the hop it places the others. An empty line
        // writes 0.
        b.f64(r.line.frames.empty() ? 0.0 : r.line.frames.front().time);
        // The frames are split into three lists of equal length, one for each quantity.
        std::vector<double> f0, confidence, rms;
        for (const auto& f : r.line.frames)
        {
            f0.push_back(f.f0);
            confidence.push_back(f.confidence);
            rms.push_back(f.rms);
        }
        b.floats(f0);
        b.floats(confidence);
        b.floats(rms);
        for (double d : { r.decode.onset, r.decode.inside, r.decode.offset, r.decode.min_note, r.decode.settle,
                          r.decode.min_gap, r.decode.alpha, r.decode.quantile, r.decode.lo, r.separation })
            b.f64(d);
        b.u8(r.decode.adaptive ? 1 : 0);
    }
    if (v >= 26)
    {
        b.i32(static_cast<int32_t>(r.breathMask.size()));
        std::vector<float> runs;
        // The mask is stored as its size and a list of runs, each a start and an end one past the
        // last set entry. A mask of 0 1 1 0 1 gives size 5 and the runs 1, 3, 4, 5. Looking at the
        // entry before keeps a run from being added again at its second entry.
        for (size_t i = 0; i < r.breathMask.size(); ++i)
            if (r.breathMask[i] != 0 && (i == 0 || r.breathMask[i - 1] == 0))
            {
                size_t end = i;
                while (end < r.breathMask.size() && r.breathMask[end] != 0)
                    ++end;
                runs.push_back(static_cast<float>(i));
                runs.push_back(static_cast<float>(end));
            }
        b.floats(runs);
    }
    if (v >= 28)
    {
        const bool take = s.embedded != nullptr;
        b.u8(take ? 1 : 0);
        if (take)
        {
            b.i32(static_cast<int32_t>(s.embedded->flac->getSize()));
            b.raw(s.embedded->flac->getData(), s.embedded->flac->getSize());
            if (v >= 35)
                b.f32(s.embedded->scale);
        }
    }
    if (v >= 29)
    {
        b.i32(static_cast<int32_t>(s.voices.size()));
        for (const auto& voice : s.voices)
            writeVoice(b, v, voice);
    }
    if (v >= 33)
        b.floats(r.intended);
    if (v >= 34)
    {
        b.u8(s.phones.line != nullptr ? 1 : 0);
        if (s.phones.line != nullptr)
        {
            b.floats(s.phones.line->times);
            b.floats(s.phones.line->vowels);
        }
    }
    if (v >= 36)
        b.text(s.linkSignature.toStdString());
    if (v >= 37)
        b.u8(r.notesEdited ? 1 : 0);
    if (v >= 38)
        b.i64(static_cast<int64_t>(s.fileFingerprint));
}
} // namespace

std::vector<uint8_t> writeStateOfVersion(int32_t v, const ProjectState& s)
{
    TestBytes b;
    b.raw("TVST", 4);
    b.i32(v);
    // From version 41 on the state is these eight bytes alone, the mark and the version number.
    if (v >= 41)
        return b.bytes;
    const ProjectValues& pv = s.values;
    b.u8(pv.captureOn ? 1 : 0);
    // Two switches derived from the mix: 0 gives 1 and 0, 1 gives 0 and 1, and 0.3 gives 1 and 1.
    // They stay in place from version 9 on, where the exact mix is written as well.
    b.u8(pv.mix < 1.0f ? 1 : 0);
    b.u8(pv.mix > 0.0f ? 1 : 0);
    // A constant byte that holds its place in the layout; without it all later items would move up
    // by one.
    b.u8(0);
    if (v >= 4)
        b.u8(pv.spectrumShown ? 1 : 0);
    if (v >= 7)
        b.i32(pv.stripHeight);
    if (v >= 9)
    {
        b.f32(pv.mix);
        b.u8(pv.midiSnap ? 1 : 0);
        b.u8(pv.midiBend ? 1 : 0);
        b.u8(pv.midiVelocity ? 1 : 0);
    }
    if (v >= 10)
        b.u8(pv.followPlayhead ? 1 : 0);
    if (v >= 2)
    {
        b.i32(static_cast<int32_t>(s.tempoChanges.size()));
        for (const auto& t : s.tempoChanges)
        {
            b.f64(t.time);
            b.f64(t.ppq);
            b.f64(t.bpm);
            b.f64(t.barStart);
            b.i32(t.numerator);
            b.i32(t.denominator);
        }
    }
    if (v >= 23)
    {
        b.i32(pv.tempoSource);
        b.f64(pv.fixedTempo);
        b.i32(pv.beatsPerBar);
    }
    if (v >= 27)
    {
        b.u8(pv.spareViewFlag ? 1 : 0);
        b.u8(pv.spectrumView ? 1 : 0);
        b.i32(pv.scale);
    }
    if (v >= 40)
        b.i32(s.pairingNumber);
    b.u8(s.result != nullptr ? 1 : 0);
    if (s.result != nullptr)
        writeTranscription(b, v, s);
    return b.bytes;
}
