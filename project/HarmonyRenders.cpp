/*
 * Turns the lead's notes and edits into one edit map per harmony voice and keeps a record with its
 * own retuner for each. update() sizes the records, sends a take or map when its inputs changed,
 * and then stores the mix values; gather() copies those and the renders out for mixing. The record
 * list and the wobble pointers change under the snapshot mutex that update() is given. gather()
 * and harmoniesRendered() take no lock themselves, so a caller on another thread has to hold that
 * mutex.
 */
#include "project/HarmonyRenders.h"

#include "model/EditedPitch.h"
#include "model/ScaleFunctions.h"
#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>

namespace
{
using voice::kFrameSeconds;
// The widest margin a voice reaches into the scoop around a note, with room
// for the sum of fifteen 10 ms steps coming out a hair above 0.15.
constexpr double kMarginLimit = 0.150000001;
constexpr double kLevelPerSemitoneDb = 0.17; // a voice above sounds a little louder
constexpr double kSibilantsCapDb = -6.0;
constexpr double kBreathsCapDb = -12.0;
constexpr int kSmoothReach = 20; // the wobble's moving average: 41 values
constexpr int kSmoothPasses = 3;

float gainOf(double levelDb)
{
    // Levels of -100 dB and below become exactly 0; -6 dB gives about 0.501.
    return levelDb > -100.0 ? static_cast<float>(std::pow(10.0, levelDb / 20.0)) : 0.0f;
}
} // namespace

HarmonyRenders::HarmonyRenders()
{
    // update() caps the count at kMaxVoices, so adding records never reallocates the list.
    harmonyRenders.reserve(kMaxVoices);
}

HarmonyRenders::~HarmonyRenders() = default;

int32_t HarmonyRenders::harmonyKey(int32_t trackScale, const AnalysisResult& result)
{
    if (trackScale >= 0)
        return trackScale;
    // Codes 0 to 11 are major and 12 to 23 minor, with -1 for no key. The double modulo folds
    // negative roots in: root -3 in minor gives 9 + 12 = 21.
    if (result.keyFound)
        return ((result.key.root % 12) + 12) % 12 + (result.key.minor ? 12 : 0);
    return -1;
}

// Works note by note from a copy of the lead's edit, so whatever is not overwritten below carries
// over to the voice. The map is keyed by note index, and a note the voice has no interval for gets
// no entry.
std::map<int, NoteEdit> HarmonyRenders::voiceMap(const AnalysisResult& result, const std::map<int, NoteEdit>& leadEdits,
                                                 const HarmonyVoice& v, int voiceIndex, int32_t key,
                                                 const std::vector<double>& framePitch)
{
    std::vector<double> previousEnds, nextStarts;
    noteNeighbours(result, previousEnds, nextStarts);
    const auto frames = static_cast<int64_t>(framePitch.size());
    const double sign = voiceIndex % 2 == 0 ? 1.0 : -1.0;

    std::map<int, NoteEdit> map;
    for (size_t j = 0; j < result.notes.size(); ++j)
    {
        int interval = 0;
        if (!v.intervalForNote(result, j, interval))
            continue;
        const auto& note = result.notes[j];
        const auto lead = leadEdits.find(static_cast<int>(j));
        NoteEdit e = lead != leadEdits.end() ? lead->second : NoteEdit {};

        // The lead's sung pitch as the lead's own edit places it.
        const EditedPitch led = editedPitch(note, lead != leadEdits.end() ? &lead->second : nullptr);
        const double leadCents = led.cents();
        const auto leadNote = static_cast<int>(std::round(led.pitch()));

        const int h = transposeInScale(leadNote, interval, key);
        // In cents. Even and odd voices lean to opposite sides, and a downward interval flips the
        // side: at character 0.5 a third above gives +3 for voice 0 and -3 for voice 1.
        const double detune = v.character * (v.interval == 0 ? 15.0 : 6.0) * (interval < 0 ? -sign : sign);
        // Measured between whole notes, so a lead at 60.3 counts as 60 and its 0.3 is not taken
        // out of the voice. With h at 64 and a detune of 3 the shift is 403 cents.
        const double shift = static_cast<double>(h - leadNote) * 100.0 + detune;

        e.cents = shift + leadCents;
        e.correction = 0.0;
        // Drawn values count in semitones, so 403 cents raises each by 4.03; NaN entries are left
        // alone.
        for (auto& drawn : e.penLine)
            if (!std::isnan(drawn))
                drawn += static_cast<float>(shift / 100.0);
        e.formant += v.formant;
        e.level += kLevelPerSemitoneDb * std::max(shift / 100.0, 0.0);
        // A cap rather than an offset: a lead at 0 dB becomes -6, one already at -10 stays there.
        e.sibilants = std::min(e.sibilants, kSibilantsCapDb);
        e.breaths = std::min(e.breaths, kBreathsCapDb);

        // Without frame pitches the margins stay as copied from the lead's edit.
        if (frames > 0)
        {
            // Into the voiced scoop before the note, at most 150 ms, never
            // before the previous notes' end.
            double u = 0.0;
            // Steps back a frame at a time while the frame before is voiced. A step that would
            // cross the previous end leaves before it is counted: start 1.00 and previous end
            // 0.975 give a margin of 0.02.
            for (auto g = static_cast<int64_t>(std::floor(note.start / kFrameSeconds));;)
            {
                if (u + kFrameSeconds > kMarginLimit || g < 1 || g - 1 >= frames ||
                    framePitch[static_cast<size_t>(g - 1)] <= 0.0)
                    break;
                --g;
                if (static_cast<double>(g) * kFrameSeconds < previousEnds[j])
                    break;
                u += kFrameSeconds;
            }
            e.marginBefore = u;

            // And into the voiced tail after it, never past the next note.
            double w = 0.0;
            // Rounds up where the scoop rounds down, so the walk starts at or after the note's
            // end. The check for g below 0 protects the index, as this loop has no lower bound of
            // its own.
            auto g = static_cast<int64_t>(std::ceil((note.start + note.length) / kFrameSeconds));
            if (g >= 0)
                for (;;)
                {
                    if (w + kFrameSeconds > kMarginLimit || g >= frames || framePitch[static_cast<size_t>(g)] <= 0.0)
                        break;
                    ++g;
                    if (static_cast<double>(g) * kFrameSeconds > nextStarts[j])
                        break;
                    w += kFrameSeconds;
                }
            e.marginAfter = w;
        }
        map[static_cast<int>(j)] = std::move(e);
    }
    return map;
}

// Makes smoothed noise from a generator seeded by the voice index, so the same arguments give the
// same curve again while voices differ from each other.
std::vector<float> HarmonyRenders::wobbleCurve(double amplitudeSamples, size_t count, int voiceIndex)
{
    std::vector<double> values(count);
    uint32_t x = (static_cast<uint32_t>(voiceIndex + 1) * 0x9E3779B1u) ^ 0x92D68CA2u;
    for (auto& value : values)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Maps the 32-bit value to -1 .. 1, with 2^31 landing on 0.
        value = static_cast<double>(x) / 2147483648.0 - 1.0;
    }

    // Three passes of a centred moving average of up to 41 values (fewer at
    // the ends), by running sums.
    std::vector<double> smoothed(count);
    const auto n = static_cast<int64_t>(count);
    for (int pass = 0; pass < kSmoothPasses; ++pass)
    {
        std::vector<double> prefix(count + 1, 0.0);
        for (size_t k = 0; k < count; ++k)
            prefix[k + 1] = prefix[k] + values[k];
        for (int64_t k = 0; k < n; ++k)
        {
            // The window shrinks at the ends and the divisor with it: the first value averages 21
            // entries, one in the middle 41.
            const int64_t lo = std::max<int64_t>(k - kSmoothReach, 0);
            const int64_t hi = std::min<int64_t>(k + kSmoothReach, n - 1);
            smoothed[static_cast<size_t>(k)] = (prefix[static_cast<size_t>(hi + 1)] - prefix[static_cast<size_t>(lo)]) /
                                               static_cast<double>(hi - lo + 1);
        }
        values.swap(smoothed);
    }

    // Smoothing flattens the noise, so it is scaled back until its largest swing equals the
    // amplitude. The tiny starting value keeps an all-zero curve from dividing by zero.
    double peak = 1e-9;
    for (double value : values)
        peak = std::max(peak, std::abs(value));
    std::vector<float> curve(count);
    for (size_t k = 0; k < count; ++k)
        curve[k] = static_cast<float>(values[k] / peak * amplitudeSamples);
    return curve;
}

void HarmonyRenders::update(const HarmonyStepInputs& in, std::mutex& snapshotMutex)
{
    static const std::vector<HarmonyVoice> noVoices;
    static const std::map<int, NoteEdit> noEdits;
    const auto& voices = in.voices != nullptr ? *in.voices : noVoices;
    const auto& leadEdits = in.leadEdits != nullptr ? *in.leadEdits : noEdits;

    // 1.-4. The records in use.
    const bool haveTake = in.result != nullptr && in.audio != nullptr && !in.audio->empty();
    const int a = haveTake ? std::min(static_cast<int>(voices.size()), kMaxVoices) : 0;
    if (a != harmonyCount.load())
    {
        // Surplus records are emptied, not destroyed. Forgetting the sent result and audio makes a
        // voice that comes back take the setTake path and receive its edits again.
        for (size_t i = static_cast<size_t>(a); i < harmonyRenders.size(); ++i)
        {
            auto& r = *harmonyRenders[i];
            if (!r.edits.empty())
                ++harmonyChanges;
            r.edits.clear();
            r.sentResult.clear();
            r.sentAudio.clear();
        }
        ++harmonyChanges;
    }
    if (static_cast<int>(harmonyRenders.size()) < a)
    {
        const std::lock_guard<std::mutex> lock(snapshotMutex);
        while (static_cast<int>(harmonyRenders.size()) < a)
        {
            auto record = std::make_unique<HarmonyRender>();
            if (in.scaleCache != nullptr)
                record->retuner.setScaleCache(in.scaleCache);
            harmonyRenders.push_back(std::move(record));
        }
    }
    harmonyCount.store(a);
    // Past this point the result and the audio are known to be non-null and the audio non-empty.
    if (a == 0)
        return;

    // 5. The key and the solo state.
    const int32_t key = harmonyKey(in.trackScale, *in.result);
    bool solo = false;
    for (int i = 0; i < a; ++i)
        solo = solo || voices[static_cast<size_t>(i)].solo;
    anySolo.store(solo);

    // Made at most once per update, by the first voice that needs a new map, and shared by the
    // rest.
    std::vector<double> framePitch;
    bool framePitchMade = false;

    for (int i = 0; i < a; ++i)
    {
        auto& r = *harmonyRenders[static_cast<size_t>(i)];
        const auto& v = voices[static_cast<size_t>(i)];

        // 6.1 The take, and 6.2-6.3 the map, when anything it depends on changed.
        const bool sameTake = r.sentResult.is(in.result) && r.sentAudio.is(in.audio);
        const bool sameInputs =
            r.voicesVersion == in.voicesVersion && r.leadRequest == in.leadRequest && r.keyCode == key;
        if (!(sameTake && sameInputs))
        {
            bool resent = false;
            if (!sameTake)
            {
                // The same result id on the same audio needs just the new result object; anything
                // else sends the whole take. This has to be decided before sentAudio is
                // overwritten below.
                if (r.heldResultId != 0 && r.heldResultId == in.result->id && r.sentAudio.is(in.audio))
                    r.retuner.setResult(in.result, {});
                else
                    r.retuner.setTake(in.result, in.audio, {}, in.rate);
                r.heldResultId = in.result->id;
                r.sentResult.set(in.result);
                r.sentAudio.set(in.audio);
                resent = true;
            }

            if (!framePitchMade)
            {
                if (!in.result->f0.empty() && in.result->length > 0.0)
                    framePitch =
                        Retuner::framePitch(*in.result, static_cast<size_t>(in.result->length / kFrameSeconds) + 1);
                framePitchMade = true;
            }
            auto map = voiceMap(*in.result, leadEdits, v, i, key, framePitch);
            // After a take was sent the edits follow even if equal; otherwise an identical map is
            // not sent again.
            const bool unchanged = !resent && map == r.edits;
            r.edits = std::move(map);
            if (!unchanged)
                r.retuner.setEdits(r.edits);
            r.voicesVersion = in.voicesVersion;
            r.leadRequest = in.leadRequest;
            r.keyCode = key;
            ++harmonyChanges;
        }

        // 6.4 Where the lead plays, and its noise phones.
        r.retuner.setPlayPosition(in.playPosition);
        r.retuner.setHostPlaying(in.hostPlaying);
        if (in.noisePhones != nullptr)
            r.retuner.setNoisePhones(in.noisePhones);

        // 6.5 The mix values.
        const float level = gainOf(v.level);
        // Mute wins over solo, and a voice that is both still silences the voices without solo.
        r.gain.store(v.mute || (solo && !v.solo) ? 0.0f : level);
        r.gainIgnoringSolo.store(v.mute ? 0.0f : level);
        r.pan.store(static_cast<float>(v.pan));
        // Only a voice at interval 0 wobbles: character 0.2 gives 7.5 ms, and the 15 ms cap is
        // reached at 0.4.
        r.wobbleMs.store(v.interval != 0 ? 0.0f : static_cast<float>(std::min(37.5 * v.character, 15.0)));

        // 6.6 The delay, and a double's wobble.
        double d = 0.0;
        if (v.interval != 0)
        {
            d = 25.0 * v.character;
        }
        else
        {
            const double w = std::min(37.5 * v.character, 15.0);
            if (w > 0.0 && in.audio != nullptr && !in.audio->empty() && in.rate > 0.0)
            {
                // One curve value per 10 ms: at 48000 Hz the hop is 480 samples, so 480000 samples
                // need 1002 values. The minimum of 1 avoids dividing by zero at very low rates.
                const uint64_t hop = std::max<uint64_t>(static_cast<uint64_t>(in.rate / 100.0), 1);
                const auto count = static_cast<int64_t>(in.audio->size() / hop + 2);
                const double amplitudeKey = w * in.rate;
                if (r.wobble == nullptr || r.wobbleAmplitudeKey != amplitudeKey || r.wobbleLength != count)
                {
                    // Built before the lock is taken, so the mutex is held just for the swap.
                    auto curve = std::make_shared<const std::vector<float>>(
                        wobbleCurve(w / 1000.0 * in.rate, static_cast<size_t>(count), i));
                    const std::lock_guard<std::mutex> lock(snapshotMutex);
                    r.wobble = std::move(curve);
                    r.wobbleAmplitudeKey = amplitudeKey;
                    r.wobbleLength = count;
                }
            }
            d = std::min(75.0 * v.character, 40.0);
        }
        // Later voices are spread further back: with d at 12.5 ms, voice 0 gets 12.5 and voice 2
        // gets 20.
        r.delayMs.store(static_cast<float>((1.0 + 0.3 * i) * d));
    }
}

void HarmonyRenders::gather(MixSources& sources) const
{
    // The list can be longer than the count, since emptied records stay in it.
    const size_t n = std::min(harmonyRenders.size(), static_cast<size_t>(std::max(harmonyCount.load(), 0)));
    sources.count = std::min<size_t>(n, sources.voices.size());
    sources.anySolo = anySolo.load();
    for (size_t i = 0; i < sources.count; ++i)
    {
        const auto& r = *harmonyRenders[i];
        auto& s = sources.voices[i];
        s.render = r.retuner.rendered();
        s.gain = r.gain.load();
        s.gainIgnoringSolo = r.gainIgnoringSolo.load();
        s.pan = r.pan.load();
        s.delayMs = r.delayMs.load();
        s.wobbleMs = r.wobbleMs.load();
        s.wobble = r.wobble;
    }
}

// True when no voice is in use; emptied records beyond the count are not asked.
bool HarmonyRenders::harmoniesRendered() const
{
    const size_t n = std::min(harmonyRenders.size(), static_cast<size_t>(std::max(harmonyCount.load(), 0)));
    for (size_t i = 0; i < n; ++i)
        if (!harmonyRenders[i]->retuner.rendersCurrentEdits())
            return false;
    return true;
}
