/*
 * Renders one requested note of a take into a short sound and passes it to the audio thread. A
 * request and the take wait under requestMutex; run collects them, render works on them without
 * the lock, and publish puts the sound in the ring before latestSound points to it. markLatest is
 * the reader's half of that exchange: it marks first and checks afterwards, while publish reads
 * the marks before it reuses a slot. The pitch track of the whole take is kept between requests,
 * so further notes of the same take skip that work.
 */
#include "render/Audition.h"

#include "render/RetunerCore.h"
#include "voicelib/notes/Units.h"
#include "voicelib/retune/SegmentRender.h"
#include "voicelib/retune/TargetCurve.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
/** Nearest integer, halves away from zero. */
int64_t nearest(double x)
{
    return (int64_t)std::llround(x);
}

/** The harmonic amplitudes at toneHz around sample h of the sound: a Hann
    window of 4096 points (8192 above 60 kHz), one unnormalised real FFT, the
    largest magnitude within two bins of each harmonic, scaled by 2 / (sum of
    the window) so that a sine of amplitude a reads a. */
std::vector<float> harmonicAmplitudes(const std::vector<float>& samples, double sampleRate, double toneHz, int64_t h)
{
    // Doubling the size at high rates keeps the bins equally fine: 48000 / 4096 and 96000 / 8192
    // are both about 11.7 Hz.
    const int order = sampleRate <= 60000.0 ? 12 : 13;
    const int n = 1 << order;
    // JUCE transforms in place and needs room for 2n floats, although only the first n are input.
    std::vector<float> buffer((size_t)(2 * n), 0.0f);
    double windowSum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * i / (n - 1));
        windowSum += w;
        const int64_t at = h + i - n / 2;
        if (at >= 0 && at < (int64_t)samples.size())
            buffer[(size_t)i] = (float)(samples[(size_t)at] * w);
    }
    juce::dsp::FFT fft(order);
    fft.performFrequencyOnlyForwardTransform(buffer.data(), true);

    std::vector<float> harmonics;
    const double binHz = sampleRate / n;
    // For 200 Hz at 48 kHz the limit is 9000 Hz, giving 45 harmonics. The division needs toneHz
    // above 0, which render checks.
    const int count = std::min(64, (int)(std::min(0.45 * sampleRate, 9000.0) / toneHz));
    for (int k = 1; k <= count; ++k)
    {
        // At 48 kHz a 220 Hz tone falls at 18.8 bins, so bins 17 to 21 are searched.
        const int64_t b = nearest(toneHz * k / binHz);
        float g = 0.0f;
        for (int64_t bin = b - 2; bin <= b + 2; ++bin)
            if (bin >= 1 && bin < n / 2)
                g = std::max(g, buffer[(size_t)bin]);
        harmonics.push_back((float)(2.0 * g / windowSum));
    }
    return harmonics;
}
} // namespace

Audition::Audition(const juce::String& threadName) : juce::Thread(threadName) {}

Audition::~Audition()
{
    // The exit flag is set before the wake, so the woken thread finds it at its loop test.
    signalThreadShouldExit();
    wake.signal();
    stopThread(-1);
}

void Audition::setTake(std::shared_ptr<const AnalysisResult>&& result,
                       std::shared_ptr<const std::vector<float>>&& audio, double sampleRate)
{
    auditionActive = false;
    takeResult = std::move(result);
    takeAudio = std::move(audio);
    takeSampleRate = sampleRate;

    const std::lock_guard<std::mutex> lock(requestMutex);
    threadResult = takeResult;
    threadAudio = takeAudio;
    threadSampleRate = takeSampleRate;
}

Audition::Sound* Audition::markLatest(std::atomic<Sound*>& mark) noexcept
{
    // The limit on tries keeps the audio thread from looping while new sounds keep arriving.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        Sound* const sound = latestSound.load();
        // The default sequentially consistent order is needed: with a weaker one, the check could
        // pass before publish can see the mark.
        mark.store(sound);
        if (latestSound.load() == sound)
            return sound;
    }
    // Clearing the mark avoids reserving a slot for a sound that is not returned.
    mark.store(nullptr);
    return nullptr;
}

void Audition::run()
{
    while (!threadShouldExit())
    {
        std::unique_ptr<Request> request;
        std::shared_ptr<const AnalysisResult> result;
        std::shared_ptr<const std::vector<float>> audio;
        double sampleRate = 0.0;
        {
            // The copied shared pointers keep this take alive through the render even if setTake
            // replaces it meanwhile.
            const std::lock_guard<std::mutex> lock(requestMutex);
            request = std::move(pending);
            result = threadResult;
            audio = threadAudio;
            sampleRate = threadSampleRate;
        }

        if (request == nullptr)
        {
            // A signal sent between the check and this wait is remembered by the event, so the
            // request is picked up at once.
            wake.wait(200);
            continue;
        }

        // The take may have changed since the request was made, so its note index is tested
        // against the result just read.
        if (result == nullptr || audio == nullptr || audio->empty() || !(sampleRate > 0.0) || request->note < 0 ||
            (size_t)request->note >= result->notes.size())
            continue;

        try
        {
            if (auto sound = render(*request, result, *audio, sampleRate))
                publish(std::move(sound));
        }
        catch (...)
        {
            // The request is abandoned; the previous sound stays the latest.
        }
    }
}

std::unique_ptr<Audition::Sound> Audition::render(const Request& request,
                                                  const std::shared_ptr<const AnalysisResult>& take,
                                                  const std::vector<float>& audio, double sampleRate)
{
    const AnalysisResult& result = *take;
    const auto frames = (size_t)std::floor((double)audio.size() / (sampleRate * voice::kFrameSeconds));

    // The whole take's source pitch, kept while the take's result lives.
    const bool cached = pitchSourceAddress == &result && !pitchSource.expired() && pitchCache.size() == frames + 1;
    // The expiry test rules out a new result at a freed one's address; the size test notices audio
    // of another length.
    if (!cached)
    {
        pitchCache = RetunerCore::framePitch(result, frames + 1);
        pitchSource = take;
        pitchSourceAddress = &result;
    }
    const std::vector<double>& pitch = pitchCache;

    const voice::Note& note = result.notes[(size_t)request.note];
    const double start = note.start;
    const double length = note.length;
    // An exclusive end, limited to the size of the pitch track so that its slice stays in range.
    const auto last =
        (int64_t)std::min((double)(frames + 1), std::ceil((start + length + 0.05) / voice::kFrameSeconds));
    const auto first = (int64_t)std::max(0.0, std::floor((start - 0.05) / voice::kFrameSeconds));
    // Taken from the rounded frame, not from the note's start, so that sample 0 of the segment
    // matches frame 0 of the slices.
    const int64_t s = nearest(sampleRate * (double)first * voice::kFrameSeconds);
    const int64_t e = std::min(nearest(sampleRate * (double)last * voice::kFrameSeconds), (int64_t)audio.size());
    if (s >= e || first >= last)
        return nullptr;

    auto sound = std::make_unique<Sound>();
    sound->sampleRate = sampleRate;
    sound->requestId = request.requestId;

    // Only the requested note carries an edit here; edits of its neighbours are not applied.
    const std::map<int, NoteEdit> edits { { request.note, request.edit } };
    const auto shapes = RetunerCore::noteShapes(result, edits, nullptr);

    if (shapes.empty())
    {
        // Nothing heard changes: the take's own samples.
        sound->samples.assign(audio.begin() + s, audio.begin() + e);
    }
    else
    {
        std::vector<double> curve, keep, formant, level;
        std::vector<unsigned char> edited;
        voice::retune::targetCurve(pitch, shapes, curve, edited, keep, formant, level);

        const auto slice = [first, last](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            return V(v.begin() + first, v.begin() + last);
        };
        const auto pitchSlice = slice(pitch);
        const auto curveSlice = slice(curve);
        const auto editedSlice = slice(edited);
        const auto formantSlice = slice(formant);
        const auto levelSlice = slice(level);
        sound->samples =
            voice::retune::renderSegment(audio.data() + s, (size_t)(e - s), sampleRate, pitchSlice, curveSlice,
                                         editedSlice, nullptr, &formantSlice, &levelSlice, nullptr, nullptr, nullptr);
    }

    // 5 ms linear fades at both ends.
    const auto size = sound->samples.size();
    // At 48 kHz this is 240 samples. In a sound shorter than two fades the ramps overlap and their
    // gains multiply.
    const auto fade = (size_t)(sampleRate * 0.005);
    for (size_t j = 0; j < fade && j < size; ++j)
    {
        const float g = (float)((double)j / (double)fade);
        sound->samples[j] *= g;
        sound->samples[size - 1 - j] *= g;
    }

    // A held tone continues from inside the note: past its attack for notes
    // longer than 120 ms, at the middle of shorter ones.
    const double noteSamples = sampleRate * length;
    // The first term skips the lead-in before the note. A 0.5 s note at 48 kHz has 24000 samples,
    // above the 5760 limit, so the hold lies 14400 samples after its start.
    sound->holdPosition = sampleRate * (start - (double)first * voice::kFrameSeconds) +
                          (noteSamples > sampleRate * 0.12 ? 0.6 : 0.5) * noteSamples;

    // The held tone's pitch: the upper median of the note's target.
    std::vector<double> curve2, keep2;
    std::vector<unsigned char> edited2;
    voice::retune::targetCurveOnly(pitch, shapes, curve2, edited2, keep2);
    std::vector<double> voiced;
    const auto endFrame = (int64_t)std::floor((start + length) / voice::kFrameSeconds);
    // Rounding inwards leaves out the margins around the note, and frames without a target pitch
    // are skipped.
    for (auto j = (int64_t)std::ceil(start / voice::kFrameSeconds); j < endFrame && j < (int64_t)curve2.size(); ++j)
        if (j >= 0 && curve2[(size_t)j] > 0.0)
            voiced.push_back(curve2[(size_t)j]);
    if (!voiced.empty())
    {
        std::sort(voiced.begin(), voiced.end());
        // With four values this takes the third: 100, 200, 210, 220 gives 210, so a stray low
        // frame has little effect.
        sound->toneHz = voiced[voiced.size() / 2];
    }

    // Without a pitched frame toneHz stays 0 and harmonics stays empty.
    if (sound->toneHz > 0.0)
        sound->harmonics = harmonicAmplitudes(sound->samples, sampleRate, sound->toneHz, nearest(sound->holdPosition));
    return sound;
}

void Audition::publish(std::unique_ptr<Sound> sound)
{
    // The next slot whose sound the audio thread has not marked; the eighth
    // advance is taken unchecked (two marks leave six free slots).
    int32_t index = sounds.index;
    for (int advance = 1; advance <= 8; ++advance)
    {
        index = (index + 1) % (int32_t)sounds.slots.size();
        const Sound* held = sounds.slots[(size_t)index].get();
        if (advance == 8 || held == nullptr || (held != playingSound.load() && held != fadingSound.load()))
            break;
    }
    sounds.index = index;

    Sound* const published = sound.get();
    // This assignment frees the slot's former sound, so it must follow the check of the marks.
    sounds.slots[(size_t)index] = std::move(sound);
    latestSound.store(published);
    soundReady.signal();
}
