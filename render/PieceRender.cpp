/*
 * Turns one segment into a piece of difference samples and moves it into its slot. renderPiece
 * sets the thread's span, cuts out the segment's samples and pitch, gets the scale factors from
 * the shared cache or computes them, renders one or two channels and subtracts the received take.
 * Two mutexes serve this and are never held together: the cache's for lookup and insertion, the
 * snapshot's for the slot and the failed mark. Calls may overlap as long as each has its own
 * segment index.
 */
#include "render/PieceRender.h"

#include "voicelib/notes/Units.h"
#include "voicelib/retune/PitchScale.h"
#include "voicelib/retune/SegmentRender.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
using Factors = std::shared_ptr<const std::vector<double>>;

// Restores the thread's render span on every way out.
struct SpanGuard
{
    // The old span is copied when the guard is constructed, so the guard has to be declared before
    // the span is changed.
    double start = RenderSpan::start;
    double end = RenderSpan::end;
    ~SpanGuard()
    {
        RenderSpan::start = start;
        RenderSpan::end = end;
    }
};

bool ready(const std::shared_future<Factors>& f)
{
    return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The hash covers the samples only, so pitch and mask are compared in full. The cheap integer
// tests come first and spare most vector comparisons.
bool sameKey(const ScaleCache::Entry& e, int64_t first, int64_t end, uint64_t hash, const std::vector<double>& pitch,
             const std::vector<unsigned char>& mask)
{
    return e.firstFrame == first && e.endFrame == end && e.inputHash == hash && e.maskSlice == mask &&
           e.pitchSlice == pitch;
}

} // namespace

bool needsTwoChannels(const std::vector<float>& wl, const std::vector<float>& wr, int64_t s, int64_t e,
                      double sampleRate)
{
    // A quarter second is 11025 samples at 44100 Hz; the floor of 1 keeps the loop below moving at
    // very low rates.
    const int64_t block = std::max<int64_t>(static_cast<int64_t>(sampleRate * 0.25), 1);
    for (int64_t b = s; b < e; b += block)
    {
        const int64_t stop = std::min(b + block, e);
        double side = 0.0, mid = 0.0;
        for (int64_t i = b; i < stop; ++i)
        {
            const double l = wl[static_cast<size_t>(i)], r = wr[static_cast<size_t>(i)];
            side += (l - r) * 0.5 * (l - r) * 0.5;
            mid += (l + r) * 0.5 * (l + r) * 0.5;
        }
        // Left 1.0 and right 0.9 give side 0.0025 and mid 0.9025, a ratio of about 0.0028, so both
        // channels are needed. The last limit asks for a mean mid power above 1e-9 per full block,
        // which a short last block has to meet as well.
        if (mid > 0.0 && side / mid > 0.001 && mid > static_cast<double>(block) * 1e-9)
            return true;
    }
    return false;
}

void renderPiece(PieceInputs& in, size_t i, ScaleCache& cache, const voice::retune::ParallelFor* executor)
{
    PieceInputs* const inputs = &in;
    SpanGuard span;
    // Plain variables, not a structured binding: the lambdas below capture
    // them, which clang (the fuzz build) does not allow for bindings.
    const int64_t first = inputs->ranges[i].first;
    const int64_t end = inputs->ranges[i].second;
    RenderSpan::start = static_cast<double>(first) * voice::kFrameSeconds;
    RenderSpan::end = static_cast<double>(end) * voice::kFrameSeconds;

    // Stopped, or nothing to render: finished without a piece.
    const auto body = [&] {
        // Returning here still counts the piece as done below, so whoever counts pieces is not
        // left short when a render stops.
        if (inputs->stop.load() || (inputs->exiting != nullptr && inputs->exiting->load()))
            return;

        const std::vector<float>& w = *inputs->working;
        const std::vector<float>& a = *inputs->audio;
        const int64_t s = std::llround(inputs->hop * static_cast<double>(first));
        // Rounding the last frame may land past the end of the audio, so the end is held to the
        // working signal's length.
        const int64_t e =
            std::min<int64_t>(std::llround(inputs->hop * static_cast<double>(end)), static_cast<int64_t>(w.size()));
        if (s >= e)
            return;
        RenderSegment& segment = inputs->segments[i];
        const int64_t frames = static_cast<int64_t>(inputs->sourceHz.size());
        const std::vector<double> pitchSlice(inputs->sourceHz.begin() + std::clamp<int64_t>(first, 0, frames),
                                             inputs->sourceHz.begin() + std::clamp<int64_t>(end, 0, frames));
        const std::vector<unsigned char>& mask = segment.edited;

        auto piece = std::make_shared<Retuned::Piece>();
        piece->start = s;
        const bool stereoInputs = inputs->workingLeft && inputs->workingRight;
        const bool twoChannels =
            stereoInputs && needsTwoChannels(*inputs->workingLeft, *inputs->workingRight, s, e, inputs->sampleRate);

        const uint64_t hash = pieceKey(s, e, &w, &a, stereoInputs ? inputs->workingLeft.get() : nullptr,
                                       stereoInputs ? inputs->workingRight.get() : nullptr);
        segment.key = hash;

        // Scale factors: from the cache, or computed (and stored unless
        // another thread is computing the same ones right now).
        const auto compute = [&] {
            return std::make_shared<const std::vector<double>>(
                voice::retune::prepareSegment(w.data() + s, static_cast<size_t>(e - s), pitchSlice, mask, executor,
                                              inputs->sampleRate));
        };
        Factors factors;
        // Held from the lookup until the new entry is inserted, so two threads cannot both miss
        // and store the same key. Each computing branch unlocks before its long work.
        std::unique_lock<std::mutex> lock(cache.mutex);
        auto found = std::find_if(cache.entries.begin(), cache.entries.end(), [&](const ScaleCache::Entry& en) {
            return sameKey(en, first, end, hash, pitchSlice, mask);
        });
        if (found != cache.entries.end() && ready(found->result))
        {
            try
            {
                // get() returns at once because the result is ready, but it rethrows a stored
                // failure. Erasing that entry and resetting found leads to the last branch, which
                // stores a fresh one.
                factors = found->result.get();
                ++cache.hits;
            }
            catch (...)
            {
                cache.entries.erase(found); // a failed computation is tried again
                found = cache.entries.end();
            }
        }
        if (!factors && found != cache.entries.end())
        {
            // The entry exists but is still being computed, so this copy is used here and not
            // stored.
            ++cache.computed;
            lock.unlock();
            factors = compute();
        }
        else if (!factors)
        {
            std::promise<Factors> promise;
            ScaleCache::Entry entry;
            entry.firstFrame = first;
            entry.endFrame = end;
            entry.inputHash = hash;
            entry.pitchSlice = pitchSlice;
            entry.maskSlice = mask;
            entry.result = promise.get_future().share();
            // Inserted before the computation starts, so other threads can see that it is under
            // way. This may invalidate found, which is not used again.
            cache.entries.push_back(std::move(entry));
            // Entry 1001 triggers the drop and 801 remain. The new entry is last and survives;
            // dropping an unfinished one does no harm, as its promise lives with the computing
            // thread.
            if (cache.entries.size() > 1000)
                cache.entries.erase(cache.entries.begin(), cache.entries.begin() + 200);
            ++cache.computed;
            lock.unlock();
            try
            {
                factors = compute();
                promise.set_value(factors);
            }
            catch (...)
            {
                // The failure is published first, so that ready() holds for this entry and the
                // erase finds it. An entry with the same key still being computed elsewhere is
                // spared. The rethrow ends in the outer handler, which marks the segment failed.
                promise.set_exception(std::current_exception());
                std::lock_guard<std::mutex> relock(cache.mutex);
                std::erase_if(cache.entries, [&](const ScaleCache::Entry& en) {
                    return sameKey(en, first, end, hash, pitchSlice, mask) && ready(en.result);
                });
                throw;
            }
        }
        // Only a cache hit arrives here with the lock held; rendering must not keep other threads
        // from the cache.
        if (lock.owns_lock())
            lock.unlock();

        const auto renderChannel = [&](const std::vector<float>& x) {
            return voice::retune::renderSegment(x.data() + s, static_cast<size_t>(e - s), inputs->sampleRate,
                                                pitchSlice, segment.targetHz, mask, nullptr, &segment.formantShift,
                                                &segment.levelChange, factors.get(), inputs->formant.get(), executor);
        };
        // The difference is made in the rendered buffer itself, which then
        // becomes the piece: one buffer a piece, not a second one beside it.
        const auto differenceOf = [&](std::vector<float> out, const std::vector<float>& from) {
            for (size_t k = 0; k < out.size(); ++k)
                out[k] -= from[static_cast<size_t>(s) + k];
            return out;
        };
        if (!twoChannels)
            piece->samples = differenceOf(renderChannel(w), a);
        else
        {
            piece->samples = differenceOf(renderChannel(*inputs->workingLeft), *inputs->left);
            piece->other = differenceOf(renderChannel(*inputs->workingRight), *inputs->right);
        }
        // A single bad sample becomes zero difference, so the take plays as received there and the
        // rest of the piece is kept.
        for (float& v : piece->samples)
            if (!std::isfinite(v))
                v = 0.0f;
        for (float& v : piece->other)
            if (!std::isfinite(v))
                v = 0.0f;

        // Declared outside the guarded block so that a replaced piece is freed after the snapshot
        // mutex is released.
        std::shared_ptr<Retuned::Piece> old;
        {
            std::lock_guard<std::mutex> guard(inputs->snapshotMutex);
            old = std::move(inputs->pieces[i]);
            inputs->pieces[i] = std::move(piece);
        }
    };

    try
    {
        body();
    }
    catch (...)
    {
        // The piece stays missing and the take plays as sung there; the
        // snapshot lists the range as failed so the render never reads as
        // complete.
        std::lock_guard<std::mutex> guard(inputs->snapshotMutex);
        inputs->failed[i] = 1;
    }
    // Counted only once the slot or the failed mark is written, and before the callback, which can
    // therefore rely on both.
    inputs->done.fetch_add(1);
    if (inputs->pieceFinished)
        inputs->pieceFinished();
}
