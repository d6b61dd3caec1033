#include "render/RenderPlanner.h"

#include "model/AnalysisResult.h"
#include "render/FrameSlice.h"
#include "render/RetunerCore.h"
#include "voicelib/notes/Units.h"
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

std::vector<Retuned::NoiseSpan> RenderPlanner::noiseSpans(const std::vector<uint8_t>& classes,
                                                          const std::vector<voice::Note>& notes)
{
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
        const double limit = c == 1 ? 0.12 : 0.6;

        // Just before a note's onset: that note's.
        for (size_t k : byStart)
            if (notes[k].start >= runEnd - 0.03)
            {
                if (notes[k].start - runEnd < limit)
                    span.note = static_cast<int32_t>(k);
                break;
            }
        // A sibilant right after a note's end: that note's.
        if (span.note < 0 && c == 1)
            for (size_t k = 0; k < notes.size(); ++k)
            {
                const double end = notes[k].start + notes[k].length;
                if (end > runStart - 0.12 && end <= runStart + 0.03)
                    span.note = static_cast<int32_t>(k);
            }
        spans.push_back(span);
    }
    return spans;
}

void RenderPlanner::addNoiseGains(const std::vector<Retuned::NoiseSpan>& spans, const std::map<int, NoteEdit>& edits,
                                  std::vector<double>& levelChange)
{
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
        for (int64_t k = std::max<int64_t>(span.first - 1, 0);
             k <= span.end && k < static_cast<int64_t>(levelChange.size()); ++k)
        {
            const double weight = (k == span.first - 1 || k == span.end)   ? 0.25
                                  : (k == span.first || k == span.end - 1) ? 0.75
                                                                           : 1.0;
            const size_t f = static_cast<size_t>(k);
            levelChange[f] += weight * (classDb + (levelCopy[f] == 0.0 ? noteDb : 0.0));
        }
    }
}

// Long re-timed stretches are cut at the middle of pauses into pieces of 10
// to 40 s, so they render in parallel and the nearest first.
void RenderPlanner::cutAtPauses(Range range, const std::vector<double>& pitch, std::vector<Range>& out)
{
    const int64_t e = range.second;
    int64_t cur = range.first;
    const auto voiced = [&](int64_t k) {
        return k < static_cast<int64_t>(pitch.size()) && pitch[static_cast<size_t>(k)] > 0.0;
    };
    while (e - cur > 3000)
    {
        const int64_t lo = cur + 1000;
        const int64_t hi = std::min(cur + 4000, e - 500);
        if (hi <= lo)
            break;
        int64_t cut = -1;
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
                int64_t g = k;
                while (g < e && !voiced(g))
                    ++g;
                if (g - k > minGap)
                {
                    const int64_t middle = (k + g) / 2;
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
        if (cut < 0)
            break;
        out.emplace_back(cur, cut);
        cur = cut;
    }
    out.emplace_back(cur, e);
}

struct RenderPlanner::Pass
{
    const RenderRequest& request;
    const AnalysisResult& result;
    const std::function<bool()>& stopAsked;
    double rate = 0.0;                            ///< Hz
    double hop = 0.0;                             ///< samples per frame
    std::shared_ptr<std::vector<float>> audio {}; ///< the take as received
    size_t n = 0;                                 ///< frames of the take
    bool stereo = false;                          ///< a side signal as long as the take came with the request
    bool sideChanged = false;                     ///< left_ and right_ were made anew
    std::vector<uint8_t> moved {};                ///< per frame of the take: its source lies half a sample away or more
    std::shared_ptr<std::vector<float>> w {};     ///< the working audio
    std::shared_ptr<std::vector<float>> wl {}, wr {}; ///< the working left and right signals (stereo only)
    size_t frames = 0;                                ///< output frames of the working audio
    const std::vector<double>* pitch = nullptr;       ///< source pitch per output frame
    const std::vector<double>* pitch0 = nullptr;      ///< pitch of the take as sung per frame
    bool levelMade = false;                           ///< the level was measured anew
    bool breathChanged = false;                       ///< the result's breath flags differ from the noise classes'
    std::vector<double> targetHz {}, vibratoKeep {}, formantShift {}, levelChange {};
    std::vector<unsigned char> edited {};

    size_t framesOf(size_t samples) const { return static_cast<size_t>(static_cast<double>(samples) / hop) + 1; }
};

bool RenderPlanner::plan(const RenderRequest& request, Retuned& working, PieceInputs& inputs, std::vector<size_t>& open,
                         RenderCounts& counts, const std::function<bool()>& stopAsked)
{
    Pass p { request, *request.result, stopAsked };
    p.rate = request.sampleRate;
    p.hop = p.rate * voice::kFrameSeconds;
    p.audio = request.audio;
    p.n = p.framesOf(p.audio->size());
    struct Reuse
    {
        RenderPlanner& planner;
        Pass& pass;
        void swap()
        {
            pass.targetHz.swap(planner.keptTargetHz_);
            pass.vibratoKeep.swap(planner.keptVibratoKeep_);
            pass.formantShift.swap(planner.keptFormantShift_);
            pass.levelChange.swap(planner.keptLevelChange_);
            pass.edited.swap(planner.keptEdited_);
        }
        Reuse(RenderPlanner& r, Pass& q) : planner(r), pass(q) { swap(); }
        ~Reuse() { swap(); }
    } reuse { *this, p };

    keepTimeCurves(p);
    makeStereoSignals(p);
    retime(p);
    chooseWorkingSignals(p, working);
    measureLevel(p);
    p.breathChanged = p.result.breathMask != breathSource_;
    makeFormantModel(p);
    if (!makeNoiseClasses(p))
        return false;
    mapNoiseClasses(p);
    if (stopAsked())
        return false;
    working.levelDb = levelShared_;
    shapeTargets(p, working);
    makeSegments(p, changedRanges(p), working, inputs, counts);

    inputs.pieces.resize(inputs.segments.size());
    inputs.failed.assign(inputs.segments.size(), 0);
    for (size_t i = 0; i < inputs.segments.size(); ++i)
    {
        inputs.pieces[i] = inputs.segments[i].piece;
        if (!inputs.pieces[i])
            open.push_back(i);
    }
    return true;
}

// Timing edits: the source times and the pitch as sung depend on the result
// alone, so they are kept while it is the same live object with the same
// nonzero id (and the frame count is unchanged).
void RenderPlanner::keepTimeCurves(Pass& p)
{
    const AnalysisResult& result = p.result;
    if (result.id == 0 || !curvesResult_.is(p.request.result) || curvesResultId_ != result.id)
    {
        curvesResult_.set(p.request.result);
        curvesResultId_ = result.id;
        timesFrames_ = outputPitchFrames_ = noFrames;
    }
    if (timesFrames_ != p.n)
    {
        resultTimes_ = RetunerCore::sourceTimes(result, p.n);
        sungPitch_.clear();
        if (!resultTimes_.empty())
        {
            AnalysisResult asSung = result;
            asSung.sungStarts.clear();
            asSung.sungEnds.clear();
            sungPitch_ = RetunerCore::framePitch(asSung, p.n);
        }
        timesFrames_ = p.n;
    }
}

// Stereo: audio + side and audio - side, made again only for a new side.
void RenderPlanner::makeStereoSignals(Pass& p)
{
    const std::vector<float>& a = *p.audio;
    p.stereo = p.request.side && p.request.side->size() == a.size();
    p.sideChanged = false;
    if (p.stereo && !sideSource_.is(p.request.side))
    {
        const std::vector<float>& side = *p.request.side;
        auto left = std::make_shared<std::vector<float>>(a.size());
        auto right = std::make_shared<std::vector<float>>(a.size());
        for (size_t i = 0; i < a.size(); ++i)
        {
            (*left)[i] = a[i] + side[i];
            (*right)[i] = a[i] - side[i];
        }
        left_ = std::move(left);
        right_ = std::move(right);
        sideSource_.set(p.request.side);
        p.sideChanged = true;
    }
}

// The re-timed signals, kept while the source times, the audio and the side
// signal are the same.
void RenderPlanner::retime(Pass& p)
{
    const std::vector<double>& times = resultTimes_;
    if (times.empty())
        return;
    const std::vector<float>& a = *p.audio;
    const std::vector<double>& pitch0 = sungPitch_;
    // The re-timed signals depend on the side signal too: a new side with
    // the same mid must not keep the old re-timed channels.
    const bool valid = times == sourceTimes_ && warpSource_.is(p.audio) && warped_ &&
                       p.stereo == (warpedLeft_ != nullptr) && !p.sideChanged;
    if (valid)
        return;
    if (!p.stereo)
    {
        warped_ =
            std::make_shared<std::vector<float>>(voice::retune::warpTake(a.data(), a.size(), times, pitch0, p.rate));
        warpedLeft_ = warpedRight_ = nullptr;
    }
    else
    {
        auto both =
            voice::retune::warpSignals(a.data(), { left_->data(), right_->data() }, a.size(), times, pitch0, p.rate);
        warpedLeft_ = std::make_shared<std::vector<float>>(std::move(both[0]));
        warpedRight_ = std::make_shared<std::vector<float>>(std::move(both[1]));
        auto mid = std::make_shared<std::vector<float>>(a.size());
        for (size_t i = 0; i < a.size(); ++i)
            (*mid)[i] = ((*warpedLeft_)[i] + (*warpedRight_)[i]) * 0.5f;
        warped_ = std::move(mid);
    }
    sourceTimes_ = times;
    warpSource_.set(p.audio);
}

// The frames the timing edits move, the working signals (re-timed or as
// received), the snapshot's take fields and the source pitch per output frame.
void RenderPlanner::chooseWorkingSignals(Pass& p, Retuned& working)
{
    const std::vector<double>& times = resultTimes_;
    p.moved.assign(p.n, 0);
    for (size_t k = 0; k < p.n && k < times.size(); ++k)
        p.moved[k] = p.rate * std::abs(times[k] - voice::kFrameSeconds * static_cast<double>(k)) >= 0.5 ? 1 : 0;

    p.w = times.empty() ? p.audio : warped_;
    if (p.stereo)
    {
        p.wl = times.empty() ? left_ : warpedLeft_;
        p.wr = times.empty() ? right_ : warpedRight_;
    }
    working.result = &p.result;
    working.resultRef = p.request.result;
    working.working = p.w;
    working.audio = p.audio;
    working.takeOffset = p.result.offset;
    working.sampleRate = p.rate;
    working.stereo = p.stereo;

    p.frames = p.framesOf(p.w->size());
    if (outputPitchFrames_ != p.frames)
    {
        outputPitch_ = RetunerCore::framePitch(p.result, p.frames);
        outputPitchFrames_ = p.frames;
    }
    p.pitch = &outputPitch_;
    p.pitch0 = times.empty() ? &outputPitch_ : &sungPitch_;
}

// Level of the working audio per output frame: 10 log10(mean square + 1e-12)
// over the samples within half a frame of the frame's time.
void RenderPlanner::measureLevel(Pass& p)
{
    p.levelMade = false;
    if (levelSource_.is(p.w))
        return;
    const size_t frames = p.frames;
    const double hop = p.hop;
    levelDb_.assign(frames, -120.0);
    const std::vector<float>& x = *p.w;
    for (size_t k = 0; k < frames; ++k)
    {
        const auto b =
            static_cast<size_t>(std::max<int64_t>(static_cast<int64_t>(hop * (static_cast<double>(k) - 0.5)), 0));
        const auto e = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(hop * (static_cast<double>(k) + 0.5)),
                                                             static_cast<int64_t>(x.size())));
        if (e <= b)
            continue;
        double sum = 0.0;
        for (size_t i = b; i < e; ++i)
            sum += static_cast<double>(x[i]) * x[i];
        levelDb_[k] = 10.0 * std::log10(sum / static_cast<double>(e - b) + 1e-12);
    }
    levelShared_ = std::make_shared<const std::vector<double>>(levelDb_);
    levelSource_.set(p.w);
    p.levelMade = true;
}

// The formant model, for takes long enough to learn one from.
void RenderPlanner::makeFormantModel(Pass& p)
{
    if (formantSource_.is(p.audio))
        return;
    const std::vector<float>& a = *p.audio;
    formant_ = nullptr;
    if (static_cast<double>(a.size()) / p.rate >= 60.0 && !p.stopAsked())
    {
        auto curve = voice::retune::formantCurve(a.data(), a.size(), *p.pitch0, p.rate, -1.0);
        if (!curve.centroids.empty())
            formant_ = std::make_shared<const voice::retune::FormantCurve>(std::move(curve));
    }
    formantSource_.set(p.audio);
}

// Noise classes of the take as sung, the transcription's breaths in place of
// the measured ones (sibilants keep priority). False when asked to stop.
bool RenderPlanner::makeNoiseClasses(Pass& p)
{
    if (noiseAudioSource_.is(p.audio) && noiseSource_.is(p.request.noisePhones) && !p.breathChanged)
        return true;
    if (p.stopAsked())
        return false;
    const std::vector<float>& a = *p.audio;
    const std::vector<uint8_t>& breaths = p.result.breathMask;
    noiseClasses_ =
        voice::retune::noiseClasses(a.data(), a.size(), *p.pitch0, p.request.noisePhones.get(), p.stopAsked, p.rate);
    if (p.stopAsked())
        return false;
    if (!breaths.empty())
    {
        for (auto& c : noiseClasses_)
            if (c == 2)
                c = 0;
        for (size_t k = 0; k < std::min(breaths.size(), noiseClasses_.size()); ++k)
            if (breaths[k] != 0 && noiseClasses_[k] != 1)
                noiseClasses_[k] = 2;
    }
    breathSource_ = breaths;
    noiseAudioSource_.set(p.audio);
    noiseSource_.set(p.request.noisePhones);
    noiseWarpStale_ = true;
    return true;
}

// The noise classes on the output frames: each frame takes its source frame's.
void RenderPlanner::mapNoiseClasses(Pass& p)
{
    if (!p.levelMade && !noiseWarpStale_)
        return;
    const std::vector<double>& times = resultTimes_;
    if (times.empty())
        noiseClassesWarped_ = noiseClasses_;
    else
    {
        noiseClassesWarped_.assign(p.frames, 0);
        for (size_t k = 0; k < p.frames && k < times.size(); ++k)
        {
            const double j = std::trunc(times[k] / voice::kFrameSeconds);
            if (j >= 0.0 && j < static_cast<double>(noiseClasses_.size()))
                noiseClassesWarped_[k] = noiseClasses_[static_cast<size_t>(j)];
        }
    }
    noiseWarpStale_ = false;
}

// Note shapes and the target curve; noise spans and their gains (the note's
// own level is added only where its curve does not carry it already, and
// every gain fades over a frame); the snapshot's target and change flags.
void RenderPlanner::shapeTargets(Pass& p, Retuned& working)
{
    {
        const auto shapes = RetunerCore::noteShapes(p.result, p.request.edits, &levelDb_);
        voice::retune::targetCurve(*p.pitch, shapes, p.targetHz, p.edited, p.vibratoKeep, p.formantShift, p.levelChange,
                                   &spanAnalyses_);
    }

    working.noise = noiseSpans(noiseClassesWarped_, p.result.notes);
    addNoiseGains(working.noise, p.request.edits, p.levelChange);
    working.targetMidi.assign(p.frames, 0.0f);
    for (size_t k = 0; k < p.frames && k < p.targetHz.size(); ++k)
        if (p.targetHz[k] > 0.0)
            working.targetMidi[k] = static_cast<float>(voice::hzToMidi(p.targetHz[k]));
    working.edited.assign(p.edited.begin(), p.edited.end());
}

// Stretches to render: whatever the edits change, widened by 100 ms and
// merged; long re-timed stretches cut at pauses.
std::vector<Range> RenderPlanner::changedRanges(const Pass& p) const
{
    const size_t frames = p.frames;
    const std::vector<double>& pitch = *p.pitch;
    const std::vector<unsigned char>& edited = p.edited;
    const std::vector<uint8_t>& moved = p.moved;
    std::vector<Range> candidates;
    const auto widen = [&](Range r) {
        candidates.emplace_back(std::max<int64_t>(r.first - 10, 0),
                                std::min<int64_t>(r.second + 10, static_cast<int64_t>(frames)));
    };
    for (const Range& r : runsWhere(std::min(frames, pitch.size()), [&](size_t k) { return pitch[k] > 0.0; }))
        for (int64_t k = r.first; k < r.second; ++k)
            if (static_cast<size_t>(k) < edited.size() && edited[static_cast<size_t>(k)])
            {
                widen(r);
                break;
            }
    for (const Range& r : runsWhere(p.levelChange.size(), [&](size_t k) { return p.levelChange[k] != 0.0; }))
        widen(r);
    for (const Range& r : runsWhere(p.formantShift.size(), [&](size_t k) { return p.formantShift[k] != 0.0; }))
        widen(r);
    for (const Range& r : runsWhere(moved.size(), [&](size_t k) { return moved[k] != 0; }))
        widen(r);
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
        const bool holdsMoved =
            std::any_of(moved.begin() + std::min<int64_t>(r.first, static_cast<int64_t>(moved.size())),
                        moved.begin() + std::min<int64_t>(r.second, static_cast<int64_t>(moved.size())),
                        [](uint8_t m) { return m != 0; });
        if (holdsMoved && r.second - r.first > 3000)
            cutAtPauses(r, pitch, ranges);
        else
            ranges.push_back(r);
    }
    return ranges;
}

// Segments, reusing the pieces of the last render.
void RenderPlanner::makeSegments(Pass& p, const std::vector<Range>& ranges, const Retuned& working, PieceInputs& inputs,
                                 RenderCounts& counts)
{
    if (p.stereo != cacheStereo_)
    {
        pieceCache_.clear();
        cacheStereo_ = p.stereo;
    }
    const bool keysValid = pieceCacheAudio_.is(p.w) && !p.sideChanged;
    pieceCacheAudio_.set(p.w);

    const double hop = p.hop;
    inputs.working = p.w;
    inputs.workingLeft = p.wl;
    inputs.workingRight = p.wr;
    inputs.left = p.stereo ? left_ : nullptr;
    inputs.right = p.stereo ? right_ : nullptr;
    inputs.formant = formant_;
    inputs.hop = hop;
    inputs.sourceHz = *p.pitch;
    inputs.sampleRate = p.rate;
    inputs.audio = p.audio;
    inputs.ranges = ranges;
    inputs.segments.reserve(ranges.size());
    counts.segments = ranges.size();
    for (const Range& r : ranges)
    {
        RenderSegment segment;
        segment.first = r.first;
        segment.end = r.second;
        segment.targetHz = sliceFrames(p.targetHz, r.first, r.second);
        segment.vibratoKeep = sliceFrames(p.vibratoKeep, r.first, r.second);
        segment.formantShift = sliceFrames(p.formantShift, r.first, r.second);
        segment.levelChange = sliceFrames(p.levelChange, r.first, r.second);
        segment.sourceHz = sliceFrames(*p.pitch, r.first, r.second);
        segment.edited = sliceFrames(working.edited, r.first, r.second);
        segment.formant = formant_.get();
        segment.formantRef = formant_;

        // The formant model by identity: a model made anew (from new audio)
        // renders its pieces anew.
        const auto candidate = std::find_if(pieceCache_.begin(), pieceCache_.end(), [&](const RenderSegment& c) {
            return c.first == segment.first && c.end == segment.end && c.formant == segment.formant &&
                   c.targetHz == segment.targetHz && c.vibratoKeep == segment.vibratoKeep &&
                   c.formantShift == segment.formantShift && c.levelChange == segment.levelChange &&
                   c.edited == segment.edited && c.sourceHz == segment.sourceHz;
        });
        if (candidate != pieceCache_.end())
        {
            uint64_t key = candidate->key;
            if (!keysValid)
            {
                key = pieceKey(std::llround(hop * static_cast<double>(r.first)),
                               std::llround(hop * static_cast<double>(r.second)), p.w.get(), p.audio.get(), p.wl.get(),
                               p.wr.get());
                ++counts.keysComputed;
            }
            segment.key = key;
            if (key == candidate->key)
            {
                segment.piece = candidate->piece;
                ++counts.reused;
            }
        }
        inputs.segments.push_back(std::move(segment));
    }
}
