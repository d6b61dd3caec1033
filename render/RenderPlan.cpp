// The render plan: one request turned into the working snapshot and the list
// of segments to render, before any piece is rendered.
//
// Order: source times of the timing edits; stereo signals; the take's pitch
// as sung and the re-timed signals; the level of the working audio; the
// formant model (takes of 60 s and more); the noise classes with the
// transcription's breaths in place of the measured ones, mapped onto the
// output frames; note shapes and the target curve; noise spans with their
// notes and gains; the stretches the edits change, widened by 100 ms and
// merged; long re-timed stretches cut at pauses; segments, each reusing the
// last render's piece when its curves, its formant model and its samples are
// unchanged. Every step keeps its result until its inputs change, so an edit
// of one note re-renders that note's segment and nothing else.
//
// All frames are 10 ms output frames at the take's own rate (hop = rate *
// 0.01 samples).

#include "render/RenderRecords.h"
#include "voicelib/notes/Units.h"

#include "analysis/AnalysisResult.h"
#include "voicelib/retune/FrameMapping.h"
#include "voicelib/retune/NoiseClasses.h"
#include "voicelib/retune/NoteShape.h"
#include "voicelib/retune/TargetCurve.h"
#include "voicelib/retune/TimingWarp.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
using Range = std::pair<int64_t, int64_t>;

// Copies v[first, end) with both ends clamped to the vector: 90 to 120 of 100 values gives 10, and
// a start past the end gives none. A slice can therefore be shorter than the range asked for.
template <typename T>
std::vector<T> slice(const std::vector<T>& v, int64_t first, int64_t end)
{
    const auto a = static_cast<size_t>(std::clamp<int64_t>(first, 0, static_cast<int64_t>(v.size())));
    const auto b =
        static_cast<size_t>(std::clamp<int64_t>(end, static_cast<int64_t>(a), static_cast<int64_t>(v.size())));
    return std::vector<T>(v.begin() + static_cast<std::ptrdiff_t>(a), v.begin() + static_cast<std::ptrdiff_t>(b));
}

// Maximal runs [first, end) of frames for which `in` holds.
template <typename Pred>
std::vector<Range> runsWhere(size_t n, Pred in)
{
    std::vector<Range> runs;
    size_t i = 0;
    while (i < n)
    {
        if (!in(i))
        {
            ++i;
            continue;
        }
        const size_t b = i;
        while (i < n && in(i))
            ++i;
        runs.emplace_back(static_cast<int64_t>(b), static_cast<int64_t>(i));
    }
    return runs;
}

} // namespace

// Turns each run of one nonzero class into a span and looks for the note it belongs to. Two
// classes side by side give two spans. A note that follows is tried first; a run of class 1 may
// then fall back on a note that has just ended.
std::vector<Retuned::NoiseSpan> RetunerCore::noiseSpans(const std::vector<uint8_t>& classes,
                                                        const std::vector<voice::Note>& notes)
{
    // Sorts indexes instead of notes, because span.note must stay an index into the caller's list:
    // the edits are looked up by it.
    std::vector<size_t> byStart(notes.size());
    std::iota(byStart.begin(), byStart.end(), 0);
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](size_t a, size_t b) { return notes[a].start < notes[b].start; });

    std::vector<Retuned::NoiseSpan> spans;
    size_t i = 0;
    while (i < classes.size())
    {
        const uint8_t c = classes[i];
        if (c == 0)
        {
            ++i;
            continue;
        }
        const size_t b = i;
        while (i < classes.size() && classes[i] == c)
            ++i;
        Retuned::NoiseSpan span { static_cast<int64_t>(b), static_cast<int64_t>(i), c, -1 };
        const double runStart = static_cast<double>(span.first) * voice::kFrameSeconds;
        const double runEnd = static_cast<double>(span.end) * voice::kFrameSeconds;
        // A run ending at 2.0 s with the next onset at 2.5 s gets that note if it is a breath (0.5
        // < 0.6), but not if it is a sibilant (0.5 >= 0.12).
        const double limit = c == 1 ? 0.12 : 0.6;

        // Just before a note's onset: that note's.
        for (size_t k : byStart)
            if (notes[k].start >= runEnd - 0.03)
            {
                if (notes[k].start - runEnd < limit)
                    span.note = static_cast<int32_t>(k);
                // Only the first onset from 30 ms before the run's end onwards counts; later ones
                // are no nearer, so the search ends even when the limit was missed.
                break;
            }
        // A sibilant right after a note's end: that note's.
        if (span.note < 0 && c == 1)
            for (size_t k = 0; k < notes.size(); ++k)
            {
                const double end = notes[k].start + notes[k].length;
                // The note's end may lie up to 120 ms before the run's start or 30 ms after it.
                // There is no break, so the last matching note in list order wins.
                if (end > runStart - 0.12 && end <= runStart + 0.03)
                    span.note = static_cast<int32_t>(k);
            }
        spans.push_back(span);
    }
    return spans;
}

// Adds the sibilant or breath gain of each span's note to the level curve, in dB. Spans without a
// note, or whose note has no edit, leave the curve as it is.
void RetunerCore::addNoiseGains(const std::vector<Retuned::NoiseSpan>& spans, const std::map<int, NoteEdit>& edits,
                                std::vector<double>& levelChange)
{
    // Whether the curve already carries the note's level must be judged on the values from before
    // this loop: spans overlap at their faded edges, and a neighbour's gain would otherwise look
    // like a note level.
    const std::vector<double> levelCopy = levelChange;
    for (const auto& span : spans)
    {
        if (span.note < 0)
            continue;
        const auto edit = edits.find(span.note);
        if (edit == edits.end())
            continue;
        const NoteEdit e = clampNoteEdit(edit->second);
        const double classDb = span.kind == 1 ? e.sibilants : e.breaths;
        const double noteDb = e.level;
        if (classDb == 0.0 && noteDb == 0.0)
            continue;
        // Runs one frame past the span on each side for the fade, held within the curve.
        for (int64_t k = std::max<int64_t>(span.first - 1, 0);
             k <= span.end && k < static_cast<int64_t>(levelChange.size()); ++k)
        {
            // For span [10, 20), frames 9 and 20 get a quarter, 10 and 19 three quarters, 11 to 18
            // the full gain. Where two spans touch, the weights at the border add up to 1, so
            // equal gains pass through without a dip.
            const double weight = (k == span.first - 1 || k == span.end)   ? 0.25
                                  : (k == span.first || k == span.end - 1) ? 0.75
                                                                           : 1.0;
            const size_t f = static_cast<size_t>(k);
            // With a class gain of -6 dB and a note level of -2 dB, a full-weight frame gets -8
            // where the curve was 0, and -6 more where it was not.
            levelChange[f] += weight * (classDb + (levelCopy[f] == 0.0 ? noteDb : 0.0));
        }
    }
}

namespace
{
// Compares the models by value, so one learned anew with the same contents does not force pieces
// to be rendered again.
bool sameCurve(const voice::retune::FormantCurve& a, const voice::retune::FormantCurve& b)
{
    return a.bandHz == b.bandHz && a.centroids == b.centroids && a.slopes == b.slopes && a.lowNote == b.lowNote &&
           a.highNote == b.highNote && a.strength == b.strength && a.minShift == b.minShift;
}

} // namespace

// Long re-timed stretches are cut at the middle of pauses into pieces of 10
// to 40 s, so they render in parallel and the nearest first.
void RetunerCore::cutAtPauses(Range range, const std::vector<double>& pitch, std::vector<Range>& out)
{
    const int64_t e = range.second;
    int64_t cur = range.first;
    // Frames past the end of the pitch curve count as unvoiced.
    const auto voiced = [&](int64_t k) {
        return k < static_cast<int64_t>(pitch.size()) && pitch[static_cast<size_t>(k)] > 0.0;
    };
    // Counted in 10 ms frames: a rest of 30 s or less stays whole. Otherwise the cut is sought
    // from 10 s after the current start up to 40 s, but no later than 5 s before the end.
    while (e - cur > 3000)
    {
        const int64_t lo = cur + 1000;
        const int64_t hi = std::min(cur + 4000, e - 500);
        if (hi <= lo)
            break;
        int64_t cut = -1;
        // Pauses of at least 20 frames are tried first, and those of at least 6 only if there was
        // none, so a long pause wins over a short one nearer the 20 s mark.
        for (int64_t minGap : { 19, 5 })
        {
            int64_t best = -1;
            int64_t k = lo;
            while (k < hi)
            {
                if (voiced(k))
                {
                    ++k;
                    continue;
                }
                // The pause is followed past hi up to the range's end, so its middle is that of
                // the whole remaining gap and not of the part inside the search window.
                int64_t g = k;
                while (g < e && !voiced(g))
                    ++g;
                if (g - k > minGap)
                {
                    const int64_t middle = (k + g) / 2;
                    // From a start of 0 the aim is frame 2000: of pauses 1900 to 1960 and 2600 to
                    // 2700, the middles are 1930 and 2650, and 1930 is taken.
                    if (best < 0 || std::abs(middle - (cur + 2000)) < std::abs(best - (cur + 2000)))
                        best = middle;
                }
                k = g;
            }
            if (best >= 0)
            {
                cut = best;
                break;
            }
        }
        // Without a usable pause the rest stays one long stretch; a cut through voiced frames is
        // never made.
        if (cut < 0)
            break;
        out.emplace_back(cur, cut);
        cur = cut;
    }
    // The rest is added in every case, so the stretches cover the range without gap or overlap.
    out.emplace_back(cur, e);
}

// Fills the working snapshot and the piece inputs, and puts into `open` the index of each segment
// that has no piece to reuse. Returns false, with nothing published, when the thread is asked to
// exit on the way. The cached members are tied to the objects they were made from, so each source
// mark must be set together with its result.
bool RetunerCore::plan(const Request& request, Retuned& working, PieceInputs& inputs, std::vector<size_t>& open)
{
    const AnalysisResult& result = *request.result;
    const double rate = request.sampleRate;
    const double hop = rate * voice::kFrameSeconds;
    const std::shared_ptr<std::vector<float>>& audio = request.audio;
    const std::vector<float>& a = *audio;
    // One more than the whole hops that fit: 44100 samples at a hop of 441 give 101 frames.
    const auto framesOf = [&](size_t samples) { return static_cast<size_t>(static_cast<double>(samples) / hop) + 1; };
    const size_t n = framesOf(a.size());

    // Timing edits and stereo signals. The source times and the pitch curves
    // depend on the result alone, so they are kept while it is the same live
    // object with the same nonzero id (and the frame counts are unchanged).
    if (result.id == 0 || !curvesResult_.is(request.result) || curvesResultId_ != result.id)
    {
        curvesResult_.set(request.result);
        curvesResultId_ = result.id;
        // Resetting the frame counts is what forces both curves below to be made again. An id of 0
        // gets here on every call, so such a result never reuses them.
        timesFrames_ = outputPitchFrames_ = noFrames;
    }
    if (timesFrames_ != n)
    {
        resultTimes_ = voice::retune::sourceTimes(result, n);
        sungPitch_.clear();
        if (!resultTimes_.empty())
        {
            // The copy without sung times gives the pitch on the frames of the unwarped take, as
            // the warp, the formant model and the noise classes need it beside the raw samples.
            AnalysisResult asSung = result;
            asSung.sungStarts.clear();
            asSung.sungEnds.clear();
            sungPitch_ = voice::retune::framePitch(asSung, n);
        }
        timesFrames_ = n;
    }
    const std::vector<double>& times = resultTimes_;
    // A side signal of another length is ignored and the take is handled as mono.
    const bool stereo = request.side && request.side->size() == a.size();
    bool sideChanged = false;
    if (stereo && !sideSource_.is(request.side))
    {
        const std::vector<float>& side = *request.side;
        auto left = std::make_shared<std::vector<float>>(a.size());
        auto right = std::make_shared<std::vector<float>>(a.size());
        for (size_t i = 0; i < a.size(); ++i)
        {
            (*left)[i] = a[i] + side[i];
            (*right)[i] = a[i] - side[i];
        }
        left_ = std::move(left);
        right_ = std::move(right);
        sideSource_.set(request.side);
        sideChanged = true;
    }

    if (!times.empty())
    {
        const std::vector<double>& pitch0 = sungPitch_;
        // The re-timed signals depend on the side signal too: a new side with
        // the same mid must not keep the old re-timed channels.
        const bool valid = times == sourceTimes_ && warpSource_.is(audio) && warped_ &&
                           stereo == (warpedLeft_ != nullptr) && !sideChanged;
        if (!valid)
        {
            if (!stereo)
            {
                warped_ = std::make_shared<std::vector<float>>(
                    voice::retune::warpTake(a.data(), a.size(), times, pitch0, rate));
                // A null warpedLeft_ also marks the kept warp as mono; the validity test above
                // compares it with `stereo`.
                warpedLeft_ = warpedRight_ = nullptr;
            }
            else
            {
                auto both = voice::retune::warpSignals(a.data(), { left_->data(), right_->data() }, a.size(), times,
                                                       pitch0, rate);
                warpedLeft_ = std::make_shared<std::vector<float>>(std::move(both[0]));
                warpedRight_ = std::make_shared<std::vector<float>>(std::move(both[1]));
                auto mid = std::make_shared<std::vector<float>>(a.size());
                // The mid is rebuilt as the mean of the warped channels, so that mid and channels
                // stay sample for sample consistent.
                for (size_t i = 0; i < a.size(); ++i)
                    (*mid)[i] = ((*warpedLeft_)[i] + (*warpedRight_)[i]) * 0.5f;
                warped_ = std::move(mid);
            }
            sourceTimes_ = times;
            warpSource_.set(audio);
        }
    }

    // A frame counts as moved when its source time is off by half a sample or more, which leaves
    // out rounding noise. Frames without a source time stay unmoved.
    std::vector<uint8_t> moved(n, 0);
    for (size_t k = 0; k < n && k < times.size(); ++k)
        moved[k] = rate * std::abs(times[k] - voice::kFrameSeconds * static_cast<double>(k)) >= 0.5 ? 1 : 0;

    // Without timing edits this is the take's own buffer, not a copy. The caches below recognise
    // their source by this pointer, so an unchanged signal must keep its object.
    const std::shared_ptr<std::vector<float>> w = times.empty() ? audio : warped_;
    std::shared_ptr<std::vector<float>> wl, wr;
    if (stereo)
    {
        wl = times.empty() ? left_ : warpedLeft_;
        wr = times.empty() ? right_ : warpedRight_;
    }
    working.result = &result;
    working.resultRef = request.result;
    working.working = w;
    working.audio = audio;
    working.takeOffset = result.offset;
    working.sampleRate = rate;
    working.stereo = stereo;

    const size_t frames = framesOf(w->size());
    if (outputPitchFrames_ != frames)
    {
        outputPitch_ = voice::retune::framePitch(result, frames);
        outputPitchFrames_ = frames;
    }
    const std::vector<double>& pitch = outputPitch_;
    // Two time axes from here on: `pitch` goes with the output frames of w, `pitch0` with the
    // frames of the raw take. They are the same only when no timing edit exists.
    const std::vector<double>& pitch0 = times.empty() ? pitch : sungPitch_;

    // Level of the working audio.
    bool levelMade = false;
    if (!levelSource_.is(w))
    {
        levelDb_.assign(frames, -120.0);
        const std::vector<float>& x = *w;
        for (size_t k = 0; k < frames; ++k)
        {
            // The window is one hop wide and centred on the frame: at a hop of 441, frame 10
            // covers samples 4189 to 4629. Frame 0 has only its right half.
            const auto b =
                static_cast<size_t>(std::max<int64_t>(static_cast<int64_t>(hop * (static_cast<double>(k) - 0.5)), 0));
            const auto e =
                static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(hop * (static_cast<double>(k) + 0.5)),
                                                      static_cast<int64_t>(x.size())));
            if (e <= b)
                continue;
            double sum = 0.0;
            for (size_t i = b; i < e; ++i)
                sum += static_cast<double>(x[i]) * x[i];
            // The added 1e-12 keeps the logarithm finite and puts digital silence at -120 dB, the
            // value that frames without samples hold as well.
            levelDb_[k] = 10.0 * std::log10(sum / static_cast<double>(e - b) + 1e-12);
        }
        // Snapshots get a copy of their own, since levelDb_ is overwritten in place when the audio
        // changes.
        levelShared_ = std::make_shared<const std::vector<double>>(levelDb_);
        levelSource_.set(w);
        levelMade = true;
    }

    const std::vector<uint8_t>& breaths = result.breathMask;
    const bool breathChanged = breaths != breathSource_;

    // The formant model, for takes long enough to learn one from.
    if (!formantSource_.is(audio))
    {
        formant_ = nullptr;
        if (static_cast<double>(a.size()) / rate >= 60.0 && !threadAskedToExit())
        {
            auto curve = voice::retune::formantCurve(a.data(), a.size(), pitch0, rate, -1.0);
            // A curve without centroids is no model; formant_ then stays null, as for short takes.
            if (!curve.centroids.empty())
                formant_ = std::make_shared<const voice::retune::FormantCurve>(std::move(curve));
        }
        formantSource_.set(audio);
    }

    // Noise classes of the take as sung, the transcription's breaths in place
    // of the measured ones (sibilants keep priority).
    if (!noiseAudioSource_.is(audio) || !noiseSource_.is(request.noisePhones) || breathChanged)
    {
        if (threadAskedToExit())
            return false;
        noiseClasses_ = voice::retune::noiseClasses(
            a.data(), a.size(), pitch0, request.noisePhones.get(),
            [this] { return exiting_.load() || threadAskedToExit(); }, rate);
        // After an exit request the classes may be incomplete. Leaving before the source marks are
        // set makes the next plan measure them again.
        if (exiting_.load() || threadAskedToExit())
            return false;
        if (!breaths.empty())
        {
            // Measured breaths (2) are cleared only when a mask exists, then set from the mask
            // wherever no sibilant (1) stands. With an empty mask the measured breaths remain.
            for (auto& c : noiseClasses_)
                if (c == 2)
                    c = 0;
            for (size_t k = 0; k < std::min(breaths.size(), noiseClasses_.size()); ++k)
                if (breaths[k] != 0 && noiseClasses_[k] != 1)
                    noiseClasses_[k] = 2;
        }
        breathSource_ = breaths;
        noiseAudioSource_.set(audio);
        noiseSource_.set(request.noisePhones);
        noiseWarpStale_ = true;
    }
    // The mapping depends on the timing as well as on the classes, so a new working signal
    // triggers it even if the classes were kept.
    if (levelMade || noiseWarpStale_)
    {
        if (times.empty())
            noiseClassesWarped_ = noiseClasses_;
        else
        {
            noiseClassesWarped_.assign(frames, 0);
            for (size_t k = 0; k < frames && k < times.size(); ++k)
            {
                // Each output frame takes the class of the source frame it falls in: source time
                // 1.237 s reads frame 123.
                const double j = std::trunc(times[k] / voice::kFrameSeconds);
                if (j >= 0.0 && j < static_cast<double>(noiseClasses_.size()))
                    noiseClassesWarped_[k] = noiseClasses_[static_cast<size_t>(j)];
            }
        }
        noiseWarpStale_ = false;
    }
    if (threadAskedToExit())
        return false;
    working.levelDb = levelShared_;

    // Note shapes and the target curve.
    std::vector<double> targetHz, vibratoKeep, formantShift, levelChange;
    std::vector<unsigned char> edited;
    {
        const auto shapes = voice::retune::noteShapes(result, request.edits, &levelDb_);
        voice::retune::targetCurve(pitch, shapes, targetHz, edited, vibratoKeep, formantShift, levelChange,
                                   &spanAnalyses_);
    }

    // Noise spans and their gains; the note's own level is added only where
    // its curve does not carry it already, and every gain fades over a frame.
    working.noise = noiseSpans(noiseClassesWarped_, result.notes);
    // Has to run before the stretches are collected: they are read off levelChange, and this is
    // how an unpitched breath with a gain gets rendered at all.
    addNoiseGains(working.noise, request.edits, levelChange);
    // 0 stands for a frame without a target pitch.
    working.targetMidi.assign(frames, 0.0f);
    for (size_t k = 0; k < frames && k < targetHz.size(); ++k)
        if (targetHz[k] > 0.0)
            working.targetMidi[k] = static_cast<float>(voice::hzToMidi(targetHz[k]));
    working.edited.assign(edited.begin(), edited.end());

    // Stretches to render: whatever the edits change, widened by 100 ms.
    std::vector<Range> candidates;
    // Frames 5 to 50 become 0 to 60: ten more on each side, held within the signal.
    const auto widen = [&](Range r) {
        candidates.emplace_back(std::max<int64_t>(r.first - 10, 0),
                                std::min<int64_t>(r.second + 10, static_cast<int64_t>(frames)));
    };
    for (const Range& r : runsWhere(std::min(frames, pitch.size()), [&](size_t k) { return pitch[k] > 0.0; }))
        for (int64_t k = r.first; k < r.second; ++k)
            if (static_cast<size_t>(k) < edited.size() && edited[static_cast<size_t>(k)])
            {
                // One edited frame brings in the whole voiced run, so no stretch begins or ends
                // inside a sung run because of a pitch edit.
                widen(r);
                break;
            }
    for (const Range& r : runsWhere(levelChange.size(), [&](size_t k) { return levelChange[k] != 0.0; }))
        widen(r);
    for (const Range& r : runsWhere(formantShift.size(), [&](size_t k) { return formantShift[k] != 0.0; }))
        widen(r);
    for (const Range& r : runsWhere(moved.size(), [&](size_t k) { return moved[k] != 0; }))
        widen(r);
    // The merge looks only at the last stretch, so it needs them in order of their starts.
    // Touching ones join too: 0 to 60 and 60 to 90 become 0 to 90.
    std::sort(candidates.begin(), candidates.end());
    std::vector<Range> merged;
    for (const Range& r : candidates)
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);

    std::vector<Range> ranges;
    for (const Range& r : merged)
    {
        // `moved` is sized by the take's frames and the ranges by the working signal's, hence the
        // clamping of both iterators.
        const bool holdsMoved =
            std::any_of(moved.begin() + std::min<int64_t>(r.first, static_cast<int64_t>(moved.size())),
                        moved.begin() + std::min<int64_t>(r.second, static_cast<int64_t>(moved.size())),
                        [](uint8_t m) { return m != 0; });
        if (holdsMoved && r.second - r.first > 3000)
            cutAtPauses(r, pitch, ranges);
        else
            ranges.push_back(r);
    }

    // Segments, reusing the pieces of the last render.
    if (stereo != cacheStereo_)
    {
        // The search below compares curves but not channels, so pieces made for the other channel
        // layout must not stay in the cache.
        pieceCache_.clear();
        cacheStereo_ = stereo;
    }
    // Must be read before the next line replaces the source. When true, the samples are the same
    // objects as last time and the stored keys still hold.
    const bool keysValid = pieceCacheAudio_.is(w) && !sideChanged;
    pieceCacheAudio_.set(w);

    inputs.working = w;
    inputs.workingLeft = wl;
    inputs.workingRight = wr;
    inputs.left = stereo ? left_ : nullptr;
    inputs.right = stereo ? right_ : nullptr;
    inputs.formant = formant_;
    inputs.owner = this;
    inputs.hop = hop;
    inputs.sourceHz = pitch;
    inputs.sampleRate = rate;
    inputs.audio = audio;
    inputs.ranges = ranges;
    inputs.segments.reserve(ranges.size());
    counts_.segments = ranges.size();
    for (const Range& r : ranges)
    {
        Segment segment;
        segment.first = r.first;
        segment.end = r.second;
        segment.targetHz = slice(targetHz, r.first, r.second);
        segment.vibratoKeep = slice(vibratoKeep, r.first, r.second);
        segment.formantShift = slice(formantShift, r.first, r.second);
        segment.levelChange = slice(levelChange, r.first, r.second);
        segment.sourceHz = slice(pitch, r.first, r.second);
        segment.edited = slice(working.edited, r.first, r.second);
        segment.formant = formant_.get();
        segment.formantRef = formant_;

        // The pointer test settles the usual case, including two nulls; only different objects are
        // compared by value.
        const auto sameFormant = [&](const Segment& c) {
            if (c.formant == segment.formant)
                return true;
            return c.formantRef && segment.formantRef && sameCurve(*c.formantRef, *segment.formantRef);
        };
        // One differing value in the range or in any curve rules a piece out, so an edit reopens
        // just the segments whose curves it touches.
        const auto candidate = std::find_if(pieceCache_.begin(), pieceCache_.end(), [&](const Segment& c) {
            return c.first == segment.first && c.end == segment.end && sameFormant(c) &&
                   c.targetHz == segment.targetHz && c.vibratoKeep == segment.vibratoKeep &&
                   c.formantShift == segment.formantShift && c.levelChange == segment.levelChange &&
                   c.edited == segment.edited && c.sourceHz == segment.sourceHz;
        });
        if (candidate != pieceCache_.end())
        {
            uint64_t key = candidate->key;
            if (!keysValid)
            {
                // The samples may have changed under equal curves, so the key is made anew from
                // this sample range: at a hop of 441, frames 100 to 200 are samples 44100 to
                // 88200. If it differs, the piece is not taken over.
                key = pieceKey(std::llround(hop * static_cast<double>(r.first)),
                               std::llround(hop * static_cast<double>(r.second)), w.get(), audio.get(), wl.get(),
                               wr.get());
                ++counts_.keysComputed;
            }
            segment.key = key;
            if (key == candidate->key)
            {
                segment.piece = candidate->piece;
                ++counts_.reused;
            }
        }
        inputs.segments.push_back(std::move(segment));
    }
    inputs.pieces.resize(inputs.segments.size());
    inputs.failed.assign(inputs.segments.size(), 0);
    for (size_t i = 0; i < inputs.segments.size(); ++i)
    {
        inputs.pieces[i] = inputs.segments[i].piece;
        // These indexes are the work left for rendering; reused segments already have their piece
        // in the same slot.
        if (!inputs.pieces[i])
            open.push_back(i);
    }
    {
        // This publish comes before any open segment is rendered, when inputs.pieces holds the
        // reused pieces and nulls for the rest.
        std::lock_guard<std::mutex> lock(inputs.snapshotMutex);
        publish(working, &inputs, false);
    }
    return true;
}
