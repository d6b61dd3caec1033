/*
 * Builds a test take by adding notes, consonant bursts, breaths and a noise floor into one float
 * buffer, then lists the true f0 of each frame beside it. Both the note renderer and the f0 list
 * take their pitch from synthNoteHz, which is what keeps the list true to the sound. A single
 * noise generator, seeded from the config, runs through the consonants, the breaths and the floor
 * in that order, so adding or moving a draw changes the noise that comes after it.
 */
#include "tests/support/SyntheticTake.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace svtest
{
namespace
{

constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct Formant
{
    double hz;
    double bandwidthHz;
};

std::array<Formant, 3> formantsOf(Vowel v)
{
    switch (v)
    {
    case Vowel::a: return { { { 730, 90 }, { 1090, 110 }, { 2440, 160 } } };
    case Vowel::e: return { { { 530, 60 }, { 1840, 100 }, { 2480, 160 } } };
    case Vowel::i: return { { { 270, 60 }, { 2290, 100 }, { 3010, 160 } } };
    case Vowel::o: return { { { 570, 70 }, { 840, 80 }, { 2410, 160 } } };
    case Vowel::u: return { { { 300, 60 }, { 870, 80 }, { 2240, 160 } } };
    }
    // Reached only by a value outside the enum, which then sounds as an a.
    return formantsOf(Vowel::a);
}

// Magnitude of a cascade of two-pole resonators at f, 1 at 0 Hz.
double formantGain(const std::array<Formant, 3>& formants, double f)
{
    double g = 1.0;
    for (const auto& fm : formants)
    {
        const double f2 = fm.hz * fm.hz;
        // Each factor is 1 at f = 0 and hz / bandwidthHz at its own centre: 730 / 90, about 8.1,
        // for the first formant of a.
        g *= f2 / std::sqrt((f2 - f * f) * (f2 - f * f) + (fm.bandwidthHz * f) * (fm.bandwidthHz * f));
    }
    return g;
}

// xorshift64*: small, fast and the same on every platform.
class Noise
{
public:
    // The + 1 keeps seed 0 from giving state 0, which the shifts and xors in next() could not
    // leave.
    explicit Noise(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}

    /** Uniform in [-1, 1): RMS 1 / sqrt(3). */
    double next()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        const uint64_t r = state_ * 0x2545F4914F6CDD1Dull;
        // The top 53 bits are an integer below 2^53, which a double holds exactly; dividing by
        // 2^52 gives [0, 2) and the subtraction moves it to [-1, 1).
        return static_cast<double>(r >> 11) / 4503599627370496.0 - 1.0; // 2^52
    }

private:
    uint64_t state_;
};

double raisedCosine(double x) // 0 at x <= 0, 1 at x >= 1
{
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * x);
}

// Taking the smaller of the two ramps lets them overlap in a short note, which then peaks below 1
// instead of jumping. A ramp of 0 seconds counts as fully open. With the default times a 0.5 s
// note is at full level from 0.02 s to 0.47 s.
double noteEnvelope(const SynthNote& note, const SynthConfig& config, double local)
{
    const double a = config.attackSeconds > 0.0 ? raisedCosine(local / config.attackSeconds) : 1.0;
    const double r = config.releaseSeconds > 0.0 ? raisedCosine((note.length - local) / config.releaseSeconds) : 1.0;
    return std::min(a, r);
}

void renderNote(const SynthNote& note, const SynthConfig& config, std::vector<float>& out)
{
    const double rate = config.sampleRate;
    const auto formants = formantsOf(note.vowel);
    const auto first = static_cast<size_t>(std::max(0.0, std::ceil(note.start * rate)));
    const auto end = std::min(out.size(), static_cast<size_t>(std::ceil((note.start + note.length) * rate)));
    // Staying below 0.45 of the rate keeps the harmonics under the Nyquist limit, so none folds
    // back as a false pitch.
    const double topHz = std::min(config.maxHarmonicHz, 0.45 * rate);

    std::vector<double> amps;
    // The phase is summed sample by sample, so a changing pitch bends the wave without a jump,
    // which sin(2 pi hz t) with a moving hz would not do.
    double phase = 0.0;
    for (size_t n = first; n < end; ++n)
    {
        const double t = static_cast<double>(n) / rate;
        const double hz = synthNoteHz(note, t);
        // The pitch hardly moves in 32 samples (0.7 ms at 44.1 kHz), so the costly gains are
        // refreshed only that often, while the phase still follows each sample.
        if ((n - first) % 32 == 0)
        {
            // Glottal source falling 6 dB an octave after lip radiation,
            // shaped by the vowel; scaled so the sound's RMS is `level`.
            const auto count = static_cast<size_t>(std::max(1.0, std::floor(topHz / hz)));
            amps.resize(count);
            double power = 0.0;
            for (size_t h = 1; h <= count; ++h)
            {
                amps[h - 1] = formantGain(formants, hz * static_cast<double>(h)) / static_cast<double>(h);
                // A sine of amplitude A has a mean square of A * A / 2, and harmonics add in
                // power. At least one harmonic is kept, even above topHz, so the sum has a term to
                // divide by.
                power += amps[h - 1] * amps[h - 1] / 2.0;
            }
            const double scale = note.level / std::sqrt(power);
            for (auto& a : amps)
                a *= scale;
        }
        // Harmonics come from sin((h + 1)p) = 2 cos(p) sin(hp) - sin((h - 1)p), started from
        // sin(0) = 0 and sin(p), so a sample needs one sine and one cosine however many harmonics
        // it has.
        const double c = std::cos(phase);
        double previous = 0.0;
        double current = std::sin(phase);
        double sum = 0.0;
        for (size_t h = 0; h < amps.size(); ++h)
        {
            sum += amps[h] * current;
            const double next = 2.0 * c * current - previous;
            previous = current;
            current = next;
        }
        out[n] += static_cast<float>(sum * noteEnvelope(note, config, t - note.start));
        phase += kTwoPi * hz / rate;
        if (phase >= kTwoPi)
            phase -= kTwoPi;
    }
}

void renderConsonant(const SynthNote& note, const SynthConfig& config, Noise& noise, std::vector<float>& out)
{
    const double rate = config.sampleRate;
    const double from = note.start - config.consonantSeconds;
    const auto first = static_cast<size_t>(std::max(0.0, std::ceil(from * rate)));
    const auto end = std::min(out.size(), static_cast<size_t>(std::max(0.0, std::ceil(note.start * rate))));
    // A first difference of uniform noise: RMS sqrt(2 / 3), tilted upwards like a fricative.
    const double scale = config.consonantLevel / std::sqrt(2.0 / 3.0);
    // This draw gives the first difference a real predecessor; it is taken even when the burst
    // falls outside the buffer.
    double last = noise.next();
    for (size_t n = first; n < end; ++n)
    {
        const double x = noise.next();
        const double local = (static_cast<double>(n) / rate - from) / config.consonantSeconds;
        // Half a sine: 0 at both ends of the burst and 1 in its middle, so it neither clicks in
        // nor runs into the note at full level.
        const double env = std::sin(std::numbers::pi * std::clamp(local, 0.0, 1.0));
        out[n] += static_cast<float>((x - last) * scale * env);
        last = x;
    }
}

void renderBreath(const SynthBreath& breath, const SynthConfig& config, Noise& noise, std::vector<float>& out)
{
    const double rate = config.sampleRate;
    const auto first = static_cast<size_t>(std::max(0.0, std::ceil(breath.start * rate)));
    const auto end = std::min(out.size(), static_cast<size_t>(std::ceil((breath.start + breath.length) * rate)));
    // Leaves before any noise is drawn, and before end - first could wrap round as an unsigned
    // number.
    if (end <= first)
        return;

    // Band-pass (about 500 Hz to 3 kHz) noise, measured and scaled to the level.
    const double w0 = kTwoPi * 1200.0 / rate;
    const double alpha = std::sin(w0) / (2.0 * 0.6);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0;
    const double a1 = -2.0 * std::cos(w0) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<double> band(end - first);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, power = 0;
    for (auto& v : band)
    {
        const double x = noise.next();
        // The band-pass has no b1 term, so x1 is kept only to become x2 one sample later.
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        v = y;
        power += y * y;
    }
    // The filter's output level is not known beforehand, so the whole breath is filtered first and
    // scaled in a second pass. The 1e-30 guards the division when the measured power is 0.
    const double scale = breath.level / std::sqrt(std::max(power / static_cast<double>(band.size()), 1e-30));
    for (size_t i = 0; i < band.size(); ++i)
    {
        const double local = static_cast<double>(i) / static_cast<double>(band.size());
        const double env = 0.5 - 0.5 * std::cos(kTwoPi * local);
        out[first + i] += static_cast<float>(band[i] * scale * env);
    }
}

} // namespace

// Scoop, drift and vibrato are summed in cents and applied once in the exponent. With none of them
// MIDI 57 gives 440 * 2^(-12 / 12) = 220 Hz. The time is not checked against the note's end;
// callers pick times inside the note.
double synthNoteHz(const SynthNote& note, double t)
{
    const double local = t - note.start;
    double cents = 0.0;
    // The whole scoop applies at the note's start and nothing of it is left after scoopSeconds.
    if (note.scoopCents != 0.0 && note.scoopSeconds > 0.0)
        cents += note.scoopCents * (1.0 - raisedCosine(local / note.scoopSeconds));
    if (note.length > 0.0)
        cents += note.driftCents * std::clamp(local / note.length, 0.0, 1.0);
    if (note.vibratoRateHz > 0.0)
    {
        const double fade = note.vibratoDelaySeconds > 0.0 ? raisedCosine(local / note.vibratoDelaySeconds) : 1.0;
        cents += note.vibratoCents * fade * std::sin(kTwoPi * note.vibratoRateHz * local);
    }
    return 440.0 * std::pow(2.0, (note.midi - 69.0) / 12.0 + cents / 1200.0);
}

SynthTake makeSyntheticTake(const SynthConfig& config, std::vector<SynthNote> notes)
{
    // Sorting comes before rendering because the consonants draw from the shared noise in this
    // order; notes with different starts thus give the same samples however the caller lists them.
    std::sort(notes.begin(), notes.end(), [](const SynthNote& a, const SynthNote& b) { return a.start < b.start; });

    double seconds = config.lengthSeconds;
    if (seconds <= 0.0)
    {
        double last = 0.0;
        for (const auto& n : notes)
            last = std::max(last, n.start + n.length);
        for (const auto& b : config.breaths)
            last = std::max(last, b.start + b.length);
        seconds = last + config.tailSeconds;
    }

    SynthTake take;
    take.sampleRate = config.sampleRate;
    take.samples.assign(static_cast<size_t>(std::llround(seconds * config.sampleRate)), 0.0f);

    Noise noise(config.seed);
    for (const auto& note : notes)
    {
        renderNote(note, config, take.samples);
        if (note.consonantBefore)
            renderConsonant(note, config, noise, take.samples);
    }
    for (const auto& breath : config.breaths)
        renderBreath(breath, config, noise, take.samples);
    if (config.noiseFloorDb > -200.0)
    {
        // The generator's RMS is 1 / sqrt(3), so sqrt(3) brings it to the wanted level: -70 dB is
        // an RMS of about 0.000316.
        const double scale = std::pow(10.0, config.noiseFloorDb / 20.0) * std::sqrt(3.0);
        for (auto& s : take.samples)
            s += static_cast<float>(noise.next() * scale);
    }

    // The extra frame is the one at time 0: a take of 1 s has 101 frames.
    const auto frames = static_cast<size_t>(std::floor(seconds / take.frameHop)) + 1;
    take.f0.assign(frames, 0.0);
    for (size_t k = 0; k < frames; ++k)
    {
        const double t = static_cast<double>(k) * take.frameHop;
        // The end is exclusive, so a frame right at a note's end is unvoiced unless another note
        // covers it. Where notes overlap, the one later in the list sets the frame.
        for (const auto& note : notes)
            if (t >= note.start && t < note.start + note.length)
                take.f0[k] = synthNoteHz(note, t);
    }
    take.notes = std::move(notes);
    return take;
}

SynthTake scaleRunTake(double seconds, double vibratoCents, double noiseFloorDb)
{
    SynthConfig config;
    config.lengthSeconds = seconds;
    config.noiseFloorDb = noiseFloorDb;
    std::vector<SynthNote> notes;
    // A note is added only if it ends before the take does: 2 s holds three, ending at 0.7, 1.3
    // and 1.9 s.
    for (int i = 0; 0.2 + i * 0.6 + 0.5 < seconds; ++i)
    {
        SynthNote n;
        n.start = 0.2 + i * 0.6;
        n.length = 0.5;
        // 5 and 17 share no factor, so the pitches run through all 17 semitones from 52 to 68
        // before repeating: 52, 57, 62, 67, 55 and so on.
        n.midi = 52 + (i * 5) % 17;
        n.vowel = static_cast<Vowel>(i % 5);
        n.vibratoRateHz = 5.5;
        n.vibratoCents = vibratoCents;
        n.consonantBefore = i % 2 == 0;
        notes.push_back(n);
    }
    return makeSyntheticTake(config, notes);
}

std::vector<float> makeTone(double hz, double amplitude, double sampleRate, size_t count)
{
    std::vector<float> out(count);
    for (size_t n = 0; n < count; ++n)
        out[n] = static_cast<float>(amplitude * std::sin(kTwoPi * hz * static_cast<double>(n) / sampleRate));
    return out;
}

} // namespace svtest
