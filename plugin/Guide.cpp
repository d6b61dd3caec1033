#include "plugin/Guide.h"

#include "model/AnalysisResult.h"
#include "plugin/FastSine.h"
#include "plugin/RenderSnapshots.h"
#include "plugin/WideLanes.h"
#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr double twoPi = 2.0 * voice::kPi;

// Oscillator spread: the low and high oscillators sit 4 cents either side.
constexpr double lowDetune = 0.997692;
constexpr double highDetune = 1.002313;

constexpr double vibratoHz = 5.3;
constexpr double vibratoSemitones = 0.18;
constexpr double vibratoDelaySec = 0.18;    // the vibrato fades in over the next 0.25 s
constexpr double curveReachSemitones = 1.5; // farther from the key, the curve is not this note's
constexpr double seekMinRemainingSec = 0.05;
constexpr double silentEnvelope = 0.0001;
constexpr double outputGain = 0.095;
constexpr double breathDecaySec = 0.04;
constexpr size_t medianCapacity = 2048;
constexpr double noCurve = -1.0; // a sample where the curve gives no pitch

/** 2^(semitones / 12) for a voice's pitch against its key: within 1e-12
    for the +-2.5 semitones a voice can move (the curve's reach plus the
    offset), by a Taylor series of e^y, y = semitones ln 2 / 12, to degree 8.
    The library's exp2 is a call, around which the voice loop spills its
    state; this is a few multiply-adds. */
inline double semitoneRatio(double semitones)
{
    const double y = semitones * (0.693147180559945309417 / 12.0);
    double e = 1.0 / 40320.0;
    e = e * y + 1.0 / 5040.0;
    e = e * y + 1.0 / 720.0;
    e = e * y + 1.0 / 120.0;
    e = e * y + 1.0 / 24.0;
    e = e * y + 1.0 / 6.0;
    e = e * y + 0.5;
    e = e * y + 1.0;
    return e * y + 1.0;
}

double onePole(double rate, double seconds)
{
    return 1.0 - std::exp(-1.0 / (rate * seconds));
}

double wrapTurn(double phase)
{
    return phase >= 1.0 ? phase - std::floor(phase) : phase;
}

/** One oscillator: fundamental, 0.22 second and 0.07 third harmonic, from
    sin 2x = 2 s c and sin 3x = 3 s - 4 s^3. */
inline double oscillator(double phase)
{
    double s = 0.0, c = 0.0;
    fastSinCosTurns(phase, s, c);
    return s * (1.21 + 0.44 * c - 0.28 * s * s);
}
} // namespace

Guide::Sheet Guide::sheetFor(const AnalysisResult& adopted, const EditedNotes* edited, bool playOriginal) noexcept
{
    Sheet sheet;
    sheet.takeOffset = adopted.offset;
    if (!playOriginal && edited != nullptr)
    {
        sheet.notes = edited->notes.data();
        sheet.noteCount = edited->notes.size();
        if (!edited->pitchHz.empty())
        {
            sheet.curve = edited->pitchHz.data();
            sheet.curveLength = edited->pitchHz.size();
            sheet.curveStart = adopted.offset;
            sheet.curveStep = voice::kFrameSeconds;
        }
        return sheet;
    }
    sheet.notes = adopted.notes.data();
    sheet.noteCount = adopted.notes.size();
    if (!adopted.f0.empty())
    {
        sheet.curve = adopted.f0.data();
        sheet.curveLength = adopted.f0.size();
        sheet.curveStart = adopted.offset + adopted.f0Start;
        sheet.curveStep = adopted.f0Hop;
    }
    return sheet;
}

Guide::Guide()
{
    // A room until prepare sets the guide's own.
    reverb.setParameters({ 0.5f, 0.5f, 0.33f, 0.4f, 1.0f, 0.0f });
    reverb.setSampleRate(rate);
}

void Guide::prepare(double sampleRate, int samplesPerBlock)
{
    jassert(sampleRate > 0.0);
    rate = sampleRate;
    const auto chunk = (size_t)std::max(512, samplesPerBlock);
    leftScratch.assign(chunk, 0.0f);
    rightScratch.assign(chunk, 0.0f);
    curveScratch.assign(chunk, noCurve);

    // The noise band-pass: 1800 Hz, Q 1.2, 0 dB at the peak.
    const double w0 = twoPi * 1800.0 / rate;
    const double alpha = std::sin(w0) / (2.0 * 1.2);
    bpB0 = alpha / (1.0 + alpha);
    bpB2 = -alpha / (1.0 + alpha);
    bpA1 = -2.0 * std::cos(w0) / (1.0 + alpha);
    bpA2 = (1.0 - alpha) / (1.0 + alpha);

    attack = onePole(rate, 0.03);
    release = onePole(rate, 0.08);
    glide = onePole(rate, 0.015);
    lowPass = 1.0 - std::exp(-twoPi * 2600.0 / rate);

    reverb.setSampleRate(rate);
    reverb.setParameters({ 0.55f, 0.45f, 0.18f, 0.8f, 0.6f, 0.0f });
    reset();
}

void Guide::reset() noexcept
{
    voices.fill(GuideVoice {});
    oscillatorPhases.fill(0.0);
    breath.fill(0.0);
    smoothedLeft = smoothedRight = 0.0;
    noiseLeft = noiseRight = BandPass {};
    lastGuideTime = -1.0;
    reverb.reset();
}

bool Guide::run(juce::AudioBuffer<float>& buffer, int outputChannels, double blockStartSec, int n, float lastGain,
                float gain, const Sheet& sheet) noexcept
{
    const int chunkSize = (int)leftScratch.size();
    outputChannels = std::min(outputChannels, buffer.getNumChannels());
    n = std::min(n, buffer.getNumSamples());
    if (sheet.noteCount == 0 || chunkSize == 0 || outputChannels < 1 || n <= 0)
        return false;

    float* const out0 = buffer.getWritePointer(0);
    float* const out1 = outputChannels >= 2 ? buffer.getWritePointer(1) : nullptr;
    for (int c = 0; c < n; c += chunkSize)
    {
        const int m = std::min(chunkSize, n - c);
        const double t0 = blockStartSec + c / rate;
        float* const left = leftScratch.data();
        float* const right = rightScratch.data();
        std::fill_n(left, m, 0.0f);
        std::fill_n(right, m, 0.0f);

        if (std::abs(t0 - lastGuideTime) > 2.0 / rate)
            walkNotes(t0, sheet);
        else if (notesChanged(sheet))
            findNextNote(sheet);
        walkedNotes = sheet.notes;
        walkedCount = sheet.noteCount;
        walkedVersion = sheet.notesVersion;
        renderChunk(left, right, t0, m, sheet);
        lastGuideTime = t0 + m / rate;
        reverb.processStereo(left, right, m);

        for (int i = 0; i < m; ++i)
        {
            const int j = c + i;
            const float g = lastGain + (gain - lastGain) * (float)j / (float)n;
            if (out1 != nullptr)
            {
                out0[j] += g * left[i];
                out1[j] += g * right[i];
            }
            else
            {
                out0[j] += 0.5f * g * (left[i] + right[i]);
            }
        }
    }
    return true;
}

void Guide::walkNotes(double t0, const Sheet& sheet) noexcept
{
    for (auto& v : voices)
        v.releasing = true;
    nextNote = 0;
    for (; nextNote < sheet.noteCount; ++nextNote)
    {
        const voice::Note& note = sheet.notes[nextNote];
        const double start = sheet.takeOffset + note.start;
        if (start >= t0)
            break;
        if (start + note.length - t0 > seekMinRemainingSec)
            startVoice(note, sheet);
    }
}

bool Guide::notesChanged(const Sheet& sheet) const noexcept
{
    return sheet.notes != walkedNotes || sheet.noteCount != walkedCount || sheet.notesVersion != walkedVersion;
}

void Guide::findNextNote(const Sheet& sheet) noexcept
{
    // The last chunk's last sample; notes starting up to it were started
    // (or passed over by a walk), those after it are still to come.
    const double lastSung = lastGuideTime - 1.0 / rate;
    const voice::Note* const end = sheet.notes + sheet.noteCount;
    const voice::Note* const next = std::partition_point(
        sheet.notes, end, [&](const voice::Note& note) { return sheet.takeOffset + note.start <= lastSung; });
    nextNote = (size_t)(next - sheet.notes);
}

void Guide::startVoice(const voice::Note& note, const Sheet& sheet) noexcept
{
    size_t slot = 0;
    const auto inactive = std::find_if(voices.begin(), voices.end(), [](const GuideVoice& v) { return !v.active; });
    if (inactive != voices.end())
    {
        slot = (size_t)(inactive - voices.begin());
    }
    else
    {
        for (size_t k = 1; k < voices.size(); ++k)
            if (voices[k].envelope < voices[slot].envelope)
                slot = k;
    }

    const double start = sheet.takeOffset + note.start;
    GuideVoice& v = voices[slot];
    v = GuideVoice {};
    for (size_t osc = 0; osc < 3; ++osc)
        oscillatorPhases[osc * voiceCount + slot] = 0.0;
    breath[slot] = 1.0;
    v.active = true;
    v.end = start + note.length;
    v.notePitch = v.pitch = (double)note.key;
    keyHz[slot] = voice::midiToHz(v.notePitch);
    v.offset = curveOffset(start, note.length, v.notePitch, sheet);
}

double Guide::curveOffset(double startSec, double lengthSec, double key, const Sheet& sheet) noexcept
{
    if (sheet.curve == nullptr || !(sheet.curveStep > 0.0))
        return 0.0;

    // The note's middle, from a quarter to 85 % of its length, where the
    // singer holds the pitch rather than reaching for it.
    const int64_t first =
        std::max<int64_t>(0, (int64_t)((startSec + 0.25 * lengthSec - sheet.curveStart) / sheet.curveStep));
    const int64_t last = (int64_t)((startSec + 0.85 * lengthSec - sheet.curveStart) / sheet.curveStep);
    if (last < first)
        return 0.0;
    const int64_t stride = std::max<int64_t>(1, (last - first + 1) / (int64_t)medianCapacity);

    size_t count = 0;
    for (int64_t k = first; k <= last && k < (int64_t)sheet.curveLength && count < medianCapacity; k += stride)
    {
        const float hz = sheet.curve[k];
        if (hz > 0.0f)
        {
            const double midi = voice::hzToMidi((double)hz);
            if (std::abs(midi - key) <= curveReachSemitones)
                medianScratch[count++] = midi;
        }
    }
    if (count < 3)
        return 0.0;
    const auto middle = medianScratch.begin() + (std::ptrdiff_t)(count / 2);
    std::nth_element(medianScratch.begin(), middle, medianScratch.begin() + (std::ptrdiff_t)count);
    return std::clamp(*middle - key, -1.0, 1.0);
}

SV_WIDE_LANES void Guide::renderChunk(float* left, float* right, double t0, int m, const Sheet& sheet) noexcept
{
    const double dt = 1.0 / rate;
    const double breathStep = std::exp(-dt / breathDecaySec);
    const double* const curveMidi = sheet.curve != nullptr ? curveScratch.data() : nullptr;
    if (curveMidi != nullptr)
        fillCurve(curveScratch.data(), t0, m, sheet);

    // The chunk goes in runs of up to runLength samples, each in three passes:
    // the voices' envelopes and pitches sample by sample, then the twelve
    // oscillators over the whole run, then the smoothing, breath and output.
    // Each pass carries only its own state from sample to sample, so the
    // long arithmetic of one sample's pitch and waves overlaps the next
    // sample's instead of waiting behind it; each sample's arithmetic and its
    // order are the one-pass loop's, so the samples are the same to the bit.
    // A run ends before a note starts (past its first sample), so a voice's
    // new key and phases are in place before its oscillators run.
    constexpr int runLength = 32;
    alignas(32) double runGain[runLength][voiceCount], runBend[runLength][voiceCount];
    alignas(32) double runKeyHz[runLength][voiceCount]; // sounding times the key, Hz
    double runNoise[runLength], runLeft[runLength], runRight[runLength];

    for (int i0 = 0; i0 < m;)
    {
        int i = i0;
        for (; i < m && i - i0 < runLength; ++i)
        {
            const double t = t0 + i * dt;
            if (i > i0 && nextNote < sheet.noteCount && sheet.takeOffset + sheet.notes[nextNote].start <= t)
                break;
            while (nextNote < sheet.noteCount && sheet.takeOffset + sheet.notes[nextNote].start <= t)
                startVoice(sheet.notes[nextNote++], sheet);

            // Each voice's envelope and pitch; a silent voice gives a gain
            // and a phase step of 0, so its lanes add nothing and stand still.
            const int r = i - i0;
            alignas(32) std::array<double, voiceCount> gain {}, sounding {}, bend {}, depth {};
            double noiseAmount = 0.0;
            for (size_t k = 0; k < voiceCount; ++k)
            {
                GuideVoice& v = voices[k];
                if (!v.active)
                    continue;
                if (!v.releasing && v.end <= t)
                    v.releasing = true;
                if (v.releasing)
                {
                    v.envelope += release * (0.0 - v.envelope);
                    if (v.envelope < silentEnvelope)
                    {
                        v.active = false;
                        continue;
                    }
                }
                else
                {
                    v.envelope += attack * (1.0 - v.envelope);
                }

                if (curveMidi == nullptr)
                {
                    depth[k] = std::clamp((v.age - vibratoDelaySec) * 4.0, 0.0, 1.0);
                    v.vibratoPhase = wrapTurn(v.vibratoPhase + vibratoHz * dt);
                }
                else
                {
                    const double sung = curveMidi[i];
                    const double target =
                        sung > 0.0 && std::abs(sung - v.notePitch) <= curveReachSemitones ? sung - v.offset : v.pitch;
                    v.pitch = v.age == 0.0 ? target : v.pitch + glide * (target - v.pitch);
                    bend[k] = v.pitch - v.notePitch;
                }

                sounding[k] = 1.0;
                gain[k] = v.envelope;
                noiseAmount += v.envelope * (0.05 * breath[k] + 0.012);
                breath[k] = breath[k] > 1e-30 ? breath[k] * breathStep : 0.0; // exp(-age / 40 ms), no denormals
                v.age += dt;
            }
            if (curveMidi == nullptr)
                for (size_t k = 0; k < voiceCount; ++k)
                    bend[k] = vibratoSemitones * depth[k] * fastSinTurns(voices[k].vibratoPhase);
            for (size_t k = 0; k < voiceCount; ++k)
            {
                runGain[r][k] = gain[k];
                runBend[r][k] = bend[k];
                runKeyHz[r][k] = sounding[k] * keyHz[k];
            }
            runNoise[r] = noiseAmount;
        }
        const int n = i - i0;

        // The voices' pitches as phase steps, then the twelve oscillators'
        // phases sample by sample (the only sum carried), then their waves
        // and the voices' mix, each pass elementwise over the run.
        alignas(32) double runStep[runLength][voiceCount];
        for (int r = 0; r < n; ++r)
            for (size_t k = 0; k < voiceCount; ++k)
                runStep[r][k] = runKeyHz[r][k] * semitoneRatio(runBend[r][k]) * dt;
        alignas(32) double runPhase[runLength][laneCount];
        for (int r = 0; r < n; ++r)
        {
            alignas(32) std::array<double, laneCount> laneStep;
            for (size_t k = 0; k < voiceCount; ++k)
            {
                const double step = runStep[r][k];
                laneStep[k] = step * lowDetune;
                laneStep[voiceCount + k] = step;
                laneStep[2 * voiceCount + k] = step * highDetune;
            }
            for (size_t j = 0; j < laneCount; ++j)
            {
                double phase = oscillatorPhases[j] + laneStep[j];
                phase -= (double)(int)phase;
                oscillatorPhases[j] = phase;
                runPhase[r][j] = phase;
            }
        }
        double* const waves = &runPhase[0][0];
        for (int e = 0; e < n * (int)laneCount; ++e)
            waves[e] = oscillator(waves[e]);
        for (int r = 0; r < n; ++r)
        {
            const double* const wave = runPhase[r];
            double leftSum = 0.0, rightSum = 0.0;
            for (size_t k = 0; k < voiceCount; ++k)
            {
                const double low = wave[k], centre = wave[voiceCount + k], high = wave[2 * voiceCount + k];
                leftSum += runGain[r][k] * (centre + 0.35 * low);
                rightSum += runGain[r][k] * (centre + 0.35 * high);
            }
            runLeft[r] = leftSum;
            runRight[r] = rightSum;
        }

        for (int r = 0; r < n; ++r)
        {
            smoothedLeft += lowPass * (runLeft[r] - smoothedLeft);
            left[i0 + r] += (float)((smoothedLeft + bandPass(noiseLeft, nextNoise() * runNoise[r])) * outputGain);
            smoothedRight += lowPass * (runRight[r] - smoothedRight);
            right[i0 + r] += (float)((smoothedRight + bandPass(noiseRight, nextNoise() * runNoise[r])) * outputGain);
        }
        i0 = i;
    }
}

void Guide::fillCurve(double* curveMidi, double t0, int m, const Sheet& sheet) noexcept
{
    // A frame's pitch is turned into MIDI once per frame, not per sample.
    int64_t cachedFrame = -1;
    double midiA = 0.0, midiB = 0.0;
    bool voiced = false;
    for (int i = 0; i < m; ++i)
    {
        const double t = t0 + i / rate;
        const double u = (t - sheet.curveStart) / sheet.curveStep;
        const double kf = std::floor(u);
        curveMidi[i] = noCurve;
        if (!(kf >= 0.0 && kf + 1.0 < (double)sheet.curveLength))
            continue;
        const auto k = (int64_t)kf;
        if (k != cachedFrame)
        {
            cachedFrame = k;
            const float a = sheet.curve[k];
            const float b = sheet.curve[k + 1];
            voiced = a > 0.0f && b > 0.0f;
            if (voiced)
            {
                midiA = voice::hzToMidi((double)a);
                midiB = voice::hzToMidi((double)b);
            }
        }
        if (voiced)
        {
            const double f = u - kf;
            curveMidi[i] = (1.0 - f) * midiA + f * midiB;
        }
    }
}

double Guide::bandPass(BandPass& state, double x) const noexcept
{
    const double y = bpB0 * x + state.s1;
    state.s1 = state.s2 - bpA1 * y;
    state.s2 = bpB2 * x - bpA2 * y;
    return y;
}

double Guide::nextNoise() noexcept
{
    noiseState = noiseState * 1664525u + 1013904223u;
    return (double)(noiseState >> 8) / 8388608.0 - 1.0;
}
