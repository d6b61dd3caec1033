#include "render/RetunerCore.h"

#include "model/AnalysisResult.h"
#include "render/EarlyPiece.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

RetunerCore::RetunerCore() : scaleCache_(std::make_shared<ScaleCache>()) {}

RetunerCore::~RetunerCore() = default;

void RetunerCore::beginRender()
{
    busy_ = true;
    progress_ = 0.0;
    counts_ = {};
}

bool RetunerCore::plan(const Request& request, Retuned& working, PieceInputs& inputs, std::vector<size_t>& open)
{
    inputs.exiting = &exiting_;
    if (!planner_.plan(request, working, inputs, open, counts_,
                       [this] { return exiting_.load() || threadAskedToExit(); }))
        return false;
    std::lock_guard<std::mutex> lock(inputs.snapshotMutex);
    publish(working, &inputs, false);
    return true;
}

void RetunerCore::renderPiece(PieceInputs* inputs, size_t piece)
{
    ::renderPiece(*inputs, piece, *scaleCache_, &sharer_);
}

void RetunerCore::publish(const Retuned& working, const PieceInputs* inputs, bool final)
{
    auto snapshot = std::make_shared<Retuned>();
    snapshot->result = working.result;
    snapshot->resultRef = working.resultRef;
    snapshot->edits = working.edits;
    snapshot->working = working.working;
    snapshot->audio = working.audio;
    snapshot->takeOffset = working.takeOffset;
    snapshot->sampleRate = working.sampleRate;
    snapshot->stereo = working.stereo;
    snapshot->targetMidi = working.targetMidi;
    snapshot->edited = working.edited;
    snapshot->noise = working.noise;
    snapshot->levelDb = working.levelDb;

    std::vector<std::pair<int64_t, int64_t>> noted;
    if (inputs != nullptr)
        for (size_t i = 0; i < inputs->segments.size(); ++i)
        {
            const auto& piece = inputs->pieces[i];
            const auto range = frameSamples(inputs->segments[i].first, inputs->segments[i].end, inputs->hop);
            if (piece)
            {
                snapshot->pieces.push_back(piece);
                noted.emplace_back(piece->start, piece->start + static_cast<int64_t>(piece->samples.size()));
            }
            else if (i < inputs->failed.size() && inputs->failed[i])
                snapshot->failed.push_back(range);
            else if (!final)
            {
                // Still to render: its early piece, when it has one, plays
                // in its place (and in place of what played there before).
                snapshot->pending.push_back(range);
                if (i < inputs->early.size() && inputs->early[i].piece)
                {
                    const auto& early = inputs->early[i].piece;
                    snapshot->pieces.push_back(early);
                    noted.emplace_back(early->start, early->start + static_cast<int64_t>(early->samples.size()));
                }
            }
        }

    // While the new render is not ready, the previous one keeps playing where
    // no new piece covers it - but only on the same take: the previous
    // snapshot must come from the same live result and the same audio object,
    // or its pieces would be added to samples they were not made from.
    const auto& last = lastPublished_;
    if (!final && last && last->result == working.result && working.result != nullptr && !last->resultRef.expired() &&
        last->audio == working.audio)
    {
        std::sort(noted.begin(), noted.end());
        std::vector<int64_t> reach(noted.size()); // running maximum of ends
        int64_t top = std::numeric_limits<int64_t>::min();
        for (size_t k = 0; k < noted.size(); ++k)
            reach[k] = top = std::max(top, noted[k].second);
        for (const auto& piece : last->pieces)
        {
            const int64_t s = piece->start;
            const int64_t e = s + static_cast<int64_t>(piece->samples.size());
            // Noted ranges whose begin is below e: the largest end among them.
            const auto below = std::lower_bound(noted.begin(), noted.end(),
                                                std::pair<int64_t, int64_t>(e, std::numeric_limits<int64_t>::min()));
            const size_t count = static_cast<size_t>(below - noted.begin());
            if (count == 0 || reach[count - 1] <= s)
                snapshot->pieces.push_back(piece);
        }
    }

    std::stable_sort(snapshot->pieces.begin(), snapshot->pieces.end(),
                     [](const auto& a, const auto& b) { return a->start < b->start; });
    std::vector<std::shared_ptr<Retuned::Piece>> kept;
    for (auto& piece : snapshot->pieces)
        if (kept.empty() || piece->start >= kept.back()->start + static_cast<int64_t>(kept.back()->samples.size()))
            kept.push_back(std::move(piece));
    snapshot->pieces = std::move(kept);
    snapshot->complete = final && snapshot->failed.empty() && snapshot->pending.empty();

    noteHeard(*snapshot, working, inputs);
    rendered_.store(snapshot);
    lastPublished_ = std::move(snapshot);
}

void RetunerCore::noteHeard(const Retuned& snapshot, const Retuned& working, const PieceInputs* inputs)
{
    // What each piece of the snapshot was made from: a piece of this render
    // is its segment's curves; an early piece and a piece kept from the last
    // snapshot bring their keys along (the kept ones only while the frames
    // are of the same working audio).
    std::unordered_map<const Retuned::Piece*, const HeardPiece*> known;
    if (heardWorking_.is(working.working))
        for (const auto& h : heard_)
            known.emplace(h.piece.get(), &h);
    std::unordered_map<const Retuned::Piece*, size_t> segmentOf;
    if (inputs != nullptr)
        for (size_t i = 0; i < inputs->segments.size(); ++i)
        {
            if (inputs->pieces[i])
                segmentOf.emplace(inputs->pieces[i].get(), i);
            if (i < inputs->early.size() && inputs->early[i].piece)
                known.emplace(inputs->early[i].piece.get(), &inputs->early[i]);
        }

    std::vector<HeardPiece> heard;
    heard.reserve(snapshot.pieces.size());
    for (const auto& piece : snapshot.pieces)
    {
        HeardPiece h;
        h.piece = piece;
        if (const auto k = known.find(piece.get()); k != known.end())
        {
            h.first = k->second->first;
            h.keys = k->second->keys;
        }
        else if (const auto s = segmentOf.find(piece.get()); s != segmentOf.end())
        {
            const RenderSegment& segment = inputs->segments[s->second];
            h.first = segment.first;
            h.keys.resize(static_cast<size_t>(std::max<int64_t>(segment.end - segment.first, 0)));
            for (size_t k = 0; k < h.keys.size(); ++k)
                h.keys[k] = curveKey(segment, k);
        }
        heard.push_back(std::move(h));
    }
    heard_ = std::move(heard);
    heardWorking_.set(working.working);
}

bool RetunerCore::renderEarly(const Retuned& working, PieceInputs& inputs, const std::vector<size_t>& open,
                              const std::function<bool()>& stopAsked)
{
    // Only over the sound of the same take, the same working audio, that the
    // last snapshot plays: its keys say what the user hears now.
    const auto last = lastPublished_;
    if (!earlyPieces_.load() || open.empty() || last == nullptr || working.result == nullptr ||
        last->result != working.result || last->audio != working.audio || !heardWorking_.is(working.working) ||
        heard_.size() != last->pieces.size())
        return false;

    const size_t frames = inputs.sourceHz.size();
    std::vector<uint64_t> heardKeys(frames, 0);
    for (const auto& h : heard_)
        for (size_t k = 0; k < h.keys.size(); ++k)
            if (const auto f = static_cast<size_t>(h.first) + k; f < frames)
                heardKeys[f] = h.keys[k];

    // The nearest segments first, at most 3 s of neighbourhoods in all.
    constexpr int64_t mostFrames = 300;
    const double play = playPosition();
    std::vector<size_t> order(open);
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        return frameDistance(inputs.ranges[x].first, inputs.ranges[x].second, play) <
               frameDistance(inputs.ranges[y].first, inputs.ranges[y].second, play);
    });
    std::vector<std::pair<size_t, std::pair<int64_t, int64_t>>> chosen;
    int64_t total = 0;
    for (const size_t i : order)
    {
        const auto range = earlyRange(inputs.segments[i], heardKeys, inputs.sourceHz);
        const int64_t length = range.second - range.first;
        if (length <= 0 || total + length > mostFrames)
            continue;
        total += length;
        chosen.emplace_back(i, range);
    }
    if (chosen.empty())
        return false;

    struct EarlySpan
    {
        bool was = RenderSpan::early;
        EarlySpan() { RenderSpan::early = true; }
        ~EarlySpan() { RenderSpan::early = was; }
    };
    bool any = false;
    for (const auto& [i, range] : chosen)
    {
        if (stopAsked())
            break;
        try
        {
            const EarlySpan span;
            HeardPiece early = renderEarlyPiece(inputs, i, range, *last, heardKeys, *scaleCache_, &sharer_);
            if (early.piece == nullptr)
                continue;
            const std::lock_guard<std::mutex> lock(inputs.snapshotMutex);
            if (inputs.early.size() < inputs.segments.size())
                inputs.early.resize(inputs.segments.size());
            inputs.early[i] = std::move(early);
            any = true;
        }
        catch (...)
        {
            // The segment's own piece comes all the same; only its early
            // stand-in is missing.
        }
    }
    if (!any)
        return false;
    const std::lock_guard<std::mutex> lock(inputs.snapshotMutex);
    publish(working, &inputs, false);
    return true;
}

void RetunerCore::finishRender(const Retuned& working, PieceInputs& inputs)
{
    std::vector<RenderSegment> cache;
    size_t failed = 0, rendered = 0;
    {
        std::lock_guard<std::mutex> lock(inputs.snapshotMutex);
        for (size_t i = 0; i < inputs.segments.size(); ++i)
        {
            RenderSegment& segment = inputs.segments[i];
            if (inputs.failed[i])
                ++failed;
            if (!inputs.pieces[i])
                continue;
            if (segment.piece != inputs.pieces[i])
                ++rendered;
            segment.piece = inputs.pieces[i];
            cache.push_back(segment);
        }
    }
    planner_.keepPieces(std::move(cache));
    counts_.rendered = rendered;
    counts_.failed = failed;

    const bool stopped = inputs.stop.load();
    std::lock_guard<std::mutex> lock(inputs.snapshotMutex);
    publish(working, &inputs, !stopped);
    // A render with a failed piece is not complete: its progress stays short
    // of 1 by the failed share, and its snapshot lists the failed ranges.
    if (!stopped)
    {
        const double open = static_cast<double>(inputs.segments.size() - counts_.reused);
        progress_ = failed == 0 || open <= 0.0 ? 1.0 : 1.0 - static_cast<double>(failed) / open;
    }
}

void RetunerCore::renderRequest(const Request& request)
{
    beginRender();
    Retuned working;
    working.edits = request.edits;
    if (!request.result || !request.audio || !(request.sampleRate > 0.0))
    {
        auto snapshot = std::make_shared<const Retuned>(working);
        rendered_.store(snapshot);
        lastPublished_ = snapshot;
        heard_.clear();
        busy_ = false;
        return;
    }

    PieceInputs inputs;
    std::vector<size_t> open;
    if (!plan(request, working, inputs, open))
    {
        counts_.abandoned = true;
        busy_ = false;
        return;
    }

    // One piece at a time, the most urgent untaken one first.
    std::vector<uint8_t> taken(open.size(), 0);
    while (inputs.done.load() < static_cast<int64_t>(open.size()))
    {
        if (threadAskedToExit())
            inputs.stop = true;
        size_t best = open.size();
        double bestDistance = std::numeric_limits<double>::infinity();
        const double play = playPosition_.load();
        for (size_t k = 0; k < open.size(); ++k)
        {
            if (taken[k])
                continue;
            const double d = frameDistance(inputs.ranges[open[k]].first, inputs.ranges[open[k]].second, play);
            if (d < bestDistance)
                best = k, bestDistance = d;
        }
        if (best == open.size()) // no finite distance left: take them in order
            best = static_cast<size_t>(std::find(taken.begin(), taken.end(), 0) - taken.begin());
        taken[best] = 1;
        renderPiece(&inputs, open[best]);
        progress_ = static_cast<double>(inputs.done.load()) / static_cast<double>(open.size());
    }
    if (open.empty())
        progress_ = 1.0;
    finishRender(working, inputs);
    busy_ = false;
}
