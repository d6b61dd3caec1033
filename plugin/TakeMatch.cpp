#include "plugin/TakeMatch.h"

#include "plugin/WideLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
constexpr double windowSec = 0.005;
constexpr double leakSec = 0.25;       // time constant of the sums, and the run needed before a verdict
constexpr double badRunSec = 0.15;     // bad blocks needed to set the flag
constexpr double confidentScore = 0.9; // the level ratio and lag follow above this
constexpr double badScore = 0.92;
constexpr double clearScore = 0.97;
constexpr double maxLevelRatio = 8.0;
constexpr int minDecimatedSpan = 64; // decimated samples a verdict needs
constexpr double quietEnergy = 1e-9; // a span this quiet gives no block verdict

/** Sum of a[j] * b[j] over j < count: single-precision products in eight
    partial sums (two vector registers' worth), added up in double. Against
    an all-double sum it differs by a few parts in 1e7 of the block's
    energy, far below any threshold the verdict compares with, at half the
    cost. Inlined into judgeSpan, so that it is built for each of its
    instruction sets. */
__attribute__((always_inline)) inline double dot(const float* a, const float* b, int count) noexcept
{
    float s[8] = {};
    int j = 0;
    for (; j + 8 <= count; j += 8)
        for (int k = 0; k < 8; ++k)
            s[k] += a[j + k] * b[j + k];
    double sum = 0.0;
    for (; j < count; ++j)
        sum += (double)a[j] * b[j];
    for (float partial : s)
        sum += partial;
    return sum;
}

/** The capture's mid channel at timeline samples first .. first + count - 1,
    a chunk's run at a time; silence before sample 0, past the last slot and
    where a chunk was never made. */
void readMid(const CaptureChunks& capture, int64_t first, int count, float* dest) noexcept
{
    const int64_t length = capture.chunkLength.load(std::memory_order_relaxed);
    for (int j = 0; j < count;)
    {
        const int64_t s = first + j;
        int run = count - j;
        const float* chunk = nullptr;
        if (s < 0)
        {
            run = (int)std::min<int64_t>(run, -s);
        }
        else if (s < CaptureChunks::kSlots * length)
        {
            const auto slot = (int)(s / length);
            run = (int)std::min<int64_t>(run, (slot + 1) * length - s);
            if (const float* mid = capture.chunk(0, slot))
                chunk = mid + (s - slot * length);
        }
        if (chunk != nullptr)
            std::copy_n(chunk, run, dest + j);
        else
            std::fill_n(dest + j, run, 0.0f);
        j += run;
    }
}
} // namespace

void TakeMatch::prepare(double sampleRate, int samplesPerBlock)
{
    jassert(sampleRate > 0.0);
    rate = sampleRate;
    window = (int)std::lround(sampleRate * windowSec);
    stride = std::max(1, (int)(sampleRate / 22050.0));
    minSpan = minDecimatedSpan * stride;

    const int blockCapacity = std::max(4096, samplesPerBlock);
    sums.assign((size_t)(2 * window + 1), 0.0);
    lastSpan.assign(sums.size(), 0.0);
    lagEnergies.assign(sums.size(), 0.0);
    lastSpanEnergies.assign(sums.size(), 0.0);
    // A block may join a span that is still short of minSpan.
    inputMono.assign((size_t)(blockCapacity + minSpan), 0.0f);
    reference.assign(inputMono.size() + (size_t)(2 * window + 2), 0.0f);
    decimatedInput.assign(inputMono.size() / (size_t)stride + 1, 0.0f);
    decimatedReference.assign(reference.size() + (size_t)stride, 0.0f);
    takePrefix.assign(decimatedReference.size() + (size_t)stride + 1, 0.0);
    restartRun();
}

void TakeMatch::reset() noexcept
{
    restartRun();
}

void TakeMatch::restartRun() noexcept
{
    std::fill(sums.begin(), sums.end(), 0.0);
    std::fill(lagEnergies.begin(), lagEnergies.end(), 0.0);
    inputEnergy = takeEnergy = 0.0;
    samplesInRun = 0;
    mismatchRun = 0;
    expectedNext = -1;
    spanLength = 0;
}

TakeMatch::Status TakeMatch::getStatus() const noexcept
{
    return { score.load(std::memory_order_relaxed), lagMs.load(std::memory_order_relaxed),
             levelRatio.load(std::memory_order_relaxed), mismatch.load(std::memory_order_relaxed) };
}

juce::String TakeMatch::statusText(const Status& status)
{
    char text[160];
    std::snprintf(text, sizeof(text), ", match %.2f at %+.2f ms, level %+.1f dB%s", status.score, status.lagMs,
                  20.0 * std::log10(std::max(status.levelRatio, 1e-6)),
                  status.mismatch ? " (does not match the take: edits off)" : "");
    return juce::String(text);
}

void TakeMatch::run(const float* const* input, int inputChannels, int n, int64_t timelineSample,
                    const Take& take) noexcept
{
    const int blockCapacity = (int)inputMono.size() - minSpan;
    if (take.composed || take.capture == nullptr || take.capture->chunkLength.load(std::memory_order_relaxed) <= 0 ||
        inputChannels < 1 || take.captureOn || !take.audioPresent || timelineSample < take.heardStart ||
        timelineSample >= take.heardEnd || window <= 0 || n <= 0 || n > blockCapacity)
        return;

    if (timelineSample != expectedNext)
    {
        restartRun();
        spanStart = timelineSample;
    }
    expectedNext = timelineSample + n;
    samplesInRun += n;

    float* const x = inputMono.data() + spanLength;
    const float scale = 1.0f / (float)inputChannels;
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < inputChannels; ++c)
            sum += input[c][i];
        x[i] = sum * scale;
    }
    spanLength += n;

    if (spanLength >= minSpan)
    {
        judgeSpan(*take.capture);
        spanStart += spanLength;
        spanLength = 0;
    }
}

SV_WIDE_LANES void TakeMatch::judgeSpan(const CaptureChunks& capture) noexcept
{
    const int n = spanLength;
    const int L = window;
    const int lags = 2 * L + 1;
    const int64_t t = spanStart;
    const float* const x = inputMono.data();
    float* const r = reference.data();

    double spanInput = 0.0;
    for (int i = 0; i < n; ++i)
        spanInput += (double)x[i] * x[i];

    // r[j] is the take at t - L + j, so r[L + i] lies under x[i] and
    // r[2L - m + i] under x[i] at lag m - L.
    readMid(capture, t - L, 2 * L + n, r);
    double spanTake = 0.0;
    for (int i = 0; i < n; ++i)
        spanTake += (double)r[L + i] * r[L + i];

    // Decimation on the timeline's grid: the first sample of the span whose
    // timeline index is a multiple of the stride.
    const int s = stride;
    const int first = (int)((s - (t % s)) % s);
    int count = 0;
    for (int i = first; i < n; i += s)
        decimatedInput[(size_t)count++] = x[i];

    // The take split into its s phases, so every lag reads a contiguous run:
    // r[o + j s] = phase (o mod s) at index o / s + j.
    const int total = 2 * L + n;
    const int phaseLength = total / s + 1;
    for (int p = 0; p < s; ++p)
    {
        float* const out = decimatedReference.data() + (size_t)p * (size_t)phaseLength;
        int k = 0;
        for (int j = p; j < total; j += s)
            out[k++] = r[j];
    }

    // The take's energy under the input at every lag, over the same
    // decimated samples as the correlation (so the take played unchanged
    // reads as level 1): running sums of squares along each phase.
    for (int p = 0; p < s; ++p)
    {
        const float* const in = decimatedReference.data() + (size_t)p * (size_t)phaseLength;
        double* const out = takePrefix.data() + (size_t)p * (size_t)(phaseLength + 1);
        out[0] = 0.0;
        for (int k = 0; k < phaseLength; ++k)
            out[k + 1] = out[k] + (double)in[k] * in[k];
    }

    const double decay = std::exp(-n / (leakSec * rate));
    for (int m = 0; m < lags; ++m)
    {
        const int o = 2 * L - m + first;
        const float* const take = decimatedReference.data() + (size_t)(o % s) * (size_t)phaseLength + (size_t)(o / s);
        const double c = s * dot(decimatedInput.data(), take, count);
        sums[(size_t)m] = c + decay * sums[(size_t)m];
        lastSpan[(size_t)m] = c;
        const double* const squares = takePrefix.data() + (size_t)(o % s) * (size_t)(phaseLength + 1) + (size_t)(o / s);
        const double e = s * (squares[count] - squares[0]);
        lagEnergies[(size_t)m] = e + decay * lagEnergies[(size_t)m];
        lastSpanEnergies[(size_t)m] = e;
    }

    inputEnergy = spanInput + decay * inputEnergy;
    takeEnergy = spanTake + decay * takeEnergy;
    const double quiet = leakSec * rate * 1e-5;
    const auto badRun = (int64_t)(badRunSec * rate);
    const auto neededRun = (int64_t)(leakSec * rate);

    if (inputEnergy <= quiet || takeEnergy <= quiet)
    {
        // Too quiet to judge, unless the input sounds where the take is silent.
        if (inputEnergy > 100.0 * quiet && takeEnergy < 0.01 * quiet)
        {
            score.store(0.0, std::memory_order_relaxed);
            mismatchRun += n;
            if (mismatchRun >= badRun && samplesInRun >= neededRun)
                mismatch.store(true, std::memory_order_relaxed);
        }
        return;
    }

    // The best lag by the correlation normalised with the take's energy at
    // that lag: the raw sum would favour a lag that reads a louder stretch of
    // the take, and a sung note correlates with itself a pitch period away
    // almost as well as in place, so while a note fades the raw peak sits a
    // period off and the edits would be played out of phase.
    const auto normalised = [this](int m) {
        const double e = lagEnergies[(size_t)m];
        return e > 0.0 ? sums[(size_t)m] / std::sqrt(e) : 0.0;
    };
    int best = L;
    double bestValue = normalised(L);
    for (int m = 0; m < lags; ++m)
        if (const double v = normalised(m); v > bestValue)
        {
            best = m;
            bestValue = v;
        }
    double delta = 0.0;
    if (best > 0 && best < 2 * L)
    {
        const double y0 = normalised(best - 1), y1 = bestValue, y2 = normalised(best + 1);
        const double d = y0 - 2.0 * y1 + y2;
        if (d < 0.0)
            delta = std::clamp(0.5 * (y0 - y2) / d, -0.5, 0.5);
    }

    const double bestEnergy = lagEnergies[(size_t)best];
    const double newScore = bestEnergy > 0.0 ? sums[(size_t)best] / std::sqrt(inputEnergy * bestEnergy) : 0.0;
    const double lag = best - L + delta;
    score.store(newScore, std::memory_order_relaxed);
    lagMs.store(lag * 1000.0 / rate, std::memory_order_relaxed);
    if (newScore > confidentScore)
    {
        levelRatio.store(std::clamp(sums[(size_t)best] / bestEnergy, 0.0, maxLevelRatio), std::memory_order_relaxed);
        lagSamples = lag;
    }

    bool bad = true;
    const double spanBest = lastSpanEnergies[(size_t)best];
    if (spanInput > quietEnergy && spanBest > quietEnergy)
        bad = lastSpan[(size_t)best] / std::sqrt(spanInput * spanBest) < badScore;

    if (newScore < badScore && bad)
        mismatchRun += n;
    else
        mismatchRun = 0;

    if (mismatchRun >= badRun && samplesInRun >= neededRun)
        mismatch.store(true, std::memory_order_relaxed);
    else if (newScore > clearScore)
        mismatch.store(false, std::memory_order_relaxed);
}
