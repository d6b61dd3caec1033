// segment: a take (or a time range of it) rendered through the segment
// renderer with a constant pitch offset, formant shift and level change, for
// listening and for comparing against other shifters. The source pitch comes
// from the STAND-IN estimator of tests/support/PitchProbe.h (time-domain,
// not a trained model). Samples outside the range are copied unchanged.

#include "tools/voicetool/Commands.h"
#include "voicelib/notes/Units.h"

#include "tests/support/PitchProbe.h"
#include "tests/support/WavFile.h"
#include "voicelib/retune/SegmentRender.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace voicetool
{

int runSegment(const Args& given)
{
    // A copy, because each option is taken out of the list; what remains must be just the take's
    // path.
    Args args = given;
    const std::string shift = takeOption(args, "--shift", "");
    const double formant = std::stod(takeOption(args, "--formant", "0"));
    const double level = std::stod(takeOption(args, "--level", "0"));
    const double fromSec = std::stod(takeOption(args, "--from", "0"));
    const double toSec = std::stod(takeOption(args, "--to", "-1"));
    std::string out = takeOption(args, "--out", "");
    if (args.size() != 1 || shift.empty())
        return usageError("segment");
    // Parsed only after the check for an empty --shift, as std::stod throws on empty text.
    const double semitones = std::stod(shift);
    // The finite checks matter: a NaN shift would pass the comparison with 24.
    if (!std::isfinite(semitones) || std::abs(semitones) > 24.0 || !std::isfinite(level) || !std::isfinite(formant))
    {
        std::fprintf(stderr, "voicetool segment: --shift must lie within +-24 semitones\n");
        return 2;
    }
    // "a/b.wav" becomes "a/b-segment.wav"; a name without a dot is kept whole.
    if (out.empty())
        out = args[0].substr(0, args[0].rfind('.')) + "-segment.wav";

    svtest::WavData take;
    if (!readTake("segment", args[0], take))
        return 1;
    const double rate = take.sampleRate;
    const size_t total = take.samples.size();
    // Clamped into the take: a negative --from starts at sample 0, one past the end gives an empty
    // range.
    const auto first =
        static_cast<size_t>(std::clamp(std::llround(fromSec * rate), 0LL, static_cast<long long>(total)));
    // A negative --to, the default, means the end of the take. Otherwise the lower bound is first,
    // so count cannot wrap below zero when --to lies before --from.
    const size_t end = toSec < 0.0
                           ? total
                           : static_cast<size_t>(std::clamp(std::llround(toSec * rate), static_cast<long long>(first),
                                                            static_cast<long long>(total)));
    const size_t count = end - first;

    std::fprintf(stderr, "voicetool segment: source pitch from the STAND-IN estimator, not a trained model\n");
    // One frame more than the whole steps that fit: a 1.005 s take has floor(100.5) + 1 = 101
    // frames of 10 ms.
    const size_t takeFrames =
        static_cast<size_t>(std::floor(static_cast<double>(total) / (rate * voice::kFrameSeconds))) + 1;
    const auto takeHz = svtest::probePitch(take.samples, rate, takeFrames);

    // The segment's own 10 ms grid starts at its first sample.
    const size_t frames =
        static_cast<size_t>(std::floor(static_cast<double>(count) / (rate * voice::kFrameSeconds))) + 1;
    std::vector<double> sourceHz(frames, 0.0), targetHz(frames, 0.0), formantSt(frames, formant),
        levelDb(frames, level);
    std::vector<unsigned char> mask(frames, 0);
    // Equal-tempered ratio: 12 semitones give 2.0, -12 give 0.5.
    const double ratio = std::pow(2.0, semitones / 12.0);
    for (size_t i = 0; i < frames; ++i)
    {
        // Nearest take frame to segment frame i. A range starting at 1.234 s maps frame 0 to
        // round(123.4) = 123, so the pitch is read at most half a frame away.
        const auto k = static_cast<size_t>(
            std::llround(static_cast<double>(first) / rate / voice::kFrameSeconds + static_cast<double>(i)));
        // Rounding can run past the last take frame: a 1.009 s take has 101, and from 0.006 s the
        // segment's frame 100 maps to round(100.6) = 101. Such a frame counts as unpitched.
        sourceHz[i] = k < takeFrames ? takeHz[k] : 0.0;
        targetHz[i] = sourceHz[i] * ratio;
        // Unpitched frames, whose source and target are both 0, are marked only when a formant
        // shift is asked for; a level change alone leaves them at 0.
        mask[i] = (sourceHz[i] > 0.0 || formant != 0.0) ? 1 : 0;
    }

    const auto started = std::chrono::steady_clock::now();
    // A formant or level of 0 is passed as a null curve instead of a curve of zeros. The clock
    // covers this call alone, without the pitch estimate or the file access.
    const auto rendered = voice::retune::renderSegment(take.samples.data() + first, count, rate, sourceHz, targetHz,
                                                       mask, nullptr, formant != 0.0 ? &formantSt : nullptr,
                                                       level != 0.0 ? &levelDb : nullptr, nullptr, nullptr, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::vector<float> result = take.samples;
    // Written over a copy of the take from first on. std::copy does not check the room left, so
    // this relies on rendered being no longer than count.
    std::copy(rendered.begin(), rendered.end(), result.begin() + static_cast<std::ptrdiff_t>(first));
    if (!svtest::writeWav(out, result, rate))
    {
        std::fprintf(stderr, "voicetool segment: cannot write %s\n", out.c_str());
        return 1;
    }
    std::fprintf(stderr, "voicetool segment: %.2f s rendered in %.2f s (one thread) -> %s\n",
                 static_cast<double>(count) / rate, seconds, out.c_str());
    return 0;
}

} // namespace voicetool
