/*
 * Turns queued chunks of captured audio into pitches that readers poll without a lock. push()
 * hands a chunk over under queueMutex and wakes the thread, whose loop calls runPass() until that
 * returns false, then sleeps. A pass takes the newest chunk, discards the others, resamples and
 * decodes it, and writes its slots. `blocks` owns the memory and belongs to the thread, while
 * pitchAt() and clearSpan() reach it only through `published`.
 */
#include "analysis/LiveLine.h"

#include "voicelib/ctx/CtxPasses.h"
#include "voicelib/frontend/LogMel.h"
#include "voicelib/frontend/Resample.h"
#include "voicelib/pitch/LineDecode.h"
#include "voicelib/pitch/PitchTrack.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kSlotSeconds = 0.01;
constexpr double kStretchLead = 0.32; // audio a stretched span needs before it, s
constexpr double kEdge = 1e-9;

// `block` must be the one for slot / kBlockSlots and `slot` must not be negative; only the
// remainder is used here.
float* slotAddress(float* block, int64_t slot)
{
    return block + slot % LiveLine::kBlockSlots;
}
} // namespace

LiveLine::LiveLine() : juce::Thread("Sorvane Voriz live line") {}

LiveLine::~LiveLine()
{
    // The exit flag is set before the wake-up so that a sleeping loop sees it at once. The join
    // has to end before the members go, since the thread uses them.
    signalThreadShouldExit();
    wake.signal();
    stopThread(-1);
}

void LiveLine::push(Chunk chunk)
{
    {
        const std::lock_guard<std::mutex> lock(queueMutex);
        while (queue.size() > kQueueLimit)
            queue.pop_front();
        queue.push_back(std::move(chunk));
    }
    if (!isThreadRunning())
        startThread(juce::Thread::Priority::low);
    wake.signal();
}

float LiveLine::pitchAt(int64_t slot) const noexcept
{
    if (slot < 0 || slot >= kSlots)
        return 0.0f;
    float* block = published[static_cast<size_t>(slot / kBlockSlots)].load(std::memory_order_acquire);
    if (block == nullptr)
        return 0.0f;
    return std::atomic_ref<float>(*slotAddress(block, slot)).load(std::memory_order_relaxed);
}

void LiveLine::clearSpan(double offset, double length)
{
    // Clamped while still a double, so a far-off time cannot overflow the cast. An offset of 1.234
    // s and a length of 0.5 s give first 123 and end 174, so slots 123 to 173 are zeroed.
    const auto first = static_cast<int64_t>(std::clamp(std::floor(offset / kSlotSeconds), 0.0, double(kSlots)));
    const auto end = static_cast<int64_t>(std::clamp(std::ceil((offset + length) / kSlotSeconds), 0.0, double(kSlots)));
    for (int64_t s = first; s < end; ++s)
    {
        float* block = published[static_cast<size_t>(s / kBlockSlots)].load(std::memory_order_acquire);
        if (block == nullptr)
        {
            // The loop's ++s completes the jump: from slot 6100 this sets 11999, and the next turn
            // starts at 12000.
            s = (s / kBlockSlots + 1) * kBlockSlots - 1; // the next block
            continue;
        }
        std::atomic_ref<float>(*slotAddress(block, s)).store(0.0f, std::memory_order_relaxed);
    }
    generation.fetch_add(1);
    generation.notify_all();
}

double LiveLine::stretchedFrom(const Chunk& newest, const std::deque<Chunk>& queued)
{
    // With start 100.0, from 113.0 and queued froms of 112.36 and 100.1, the answer is 112.36:
    // 100.1 lies before 100.32 and would lack its lead.
    double from = newest.from;
    for (const auto& other : queued)
        if (other.from < from && other.from >= newest.start + kStretchLead)
            from = other.from;
    return from;
}

void LiveLine::writeSlots(const voice::Line& line, const Chunk& chunk)
{
    for (size_t i = 0; i < line.frames.size(); ++i)
    {
        const auto& frame = line.frames[i];
        const double t = chunk.start + static_cast<double>(i) * line.hop;
        // The tolerance absorbs rounding in `t`: a frame a hair below `from` still counts, and one
        // a hair below `until` is left to the span that begins there.
        if (t < chunk.from - kEdge || t >= chunk.until - kEdge)
            continue;
        // For example, t = 61.237 s rounds to slot 6124, which is index 124 of block 1.
        const auto slot = static_cast<int64_t>(std::llround(t / kSlotSeconds));
        if (slot < 0 || slot >= kSlots)
            continue;
        const float value = frame.f0 > 0.0 && frame.confidence >= 0.45 ? static_cast<float>(frame.f0) : 0.0f;

        const auto b = static_cast<size_t>(slot / kBlockSlots);
        if (blocks[b] == nullptr)
        {
            // Zero is skipped only while the block is missing; in an existing block it is stored,
            // so it overwrites an earlier pitch.
            if (value == 0.0f)
                continue;
            blocks[b] = std::make_unique<float[]>(kBlockSlots); // zero-filled
            // The release store follows the zero fill, so a reader that acquires the pointer sees
            // zeros or pitches, never uninitialised memory.
            published[b].store(blocks[b].get(), std::memory_order_release);
        }
        std::atomic_ref<float>(*slotAddress(blocks[b].get(), slot)).store(value, std::memory_order_relaxed);
    }
}

bool LiveLine::runPass()
{
    Chunk chunk;
    {
        const std::lock_guard<std::mutex> lock(queueMutex);
        if (queue.empty())
            return false;
        chunk = std::move(queue.back());
        queue.pop_back();
        // Must come before the clear, as it reads the spans of the chunks about to be dropped.
        chunk.from = stretchedFrom(chunk, queue);
        queue.clear();
    }
    if (chunk.samples.empty())
        return false;
    // True sends the loop straight back to the queue, so chunks go on being discarded after a
    // failed model load, which is not tried again.
    if (disabled)
        return true;

    if (model == nullptr)
    {
        juce::String error;
        model = Analysis::sharedCtx(error);
        if (model == nullptr)
        {
            disabled = true;
            if (onModelFailed)
                onModelFailed(error);
            else
                juce::Logger::writeToLog("Live line off: " + error);
            return true;
        }
    }

    try
    {
        analyseChunk(chunk);
    }
    catch (const std::exception&)
    {
        // The chunk is dropped; slots it wrote stay, and the next chunk goes on.
    }
    return true;
}

void LiveLine::analyseChunk(const Chunk& chunk)
{
    const std::vector<float> samples16k =
        voice::resample(chunk.samples.data(), chunk.samples.size(), {}, chunk.sampleRate, 16000.0);
    voice::Line line = voice::rmsLine(samples16k);
    const std::vector<float> mel = voice::logMel(samples16k.data(), samples16k.size(), voice::MelConfig {}, {});
    // Asking for as many frames as the RMS line has keeps the model's output in step with the line
    // that decodeLine fills.
    const voice::CtxHeads heads = voice::ctxInChunks(*model, mel, line.frames.size(), {});
    voice::decodeLine(heads.pitch, line, voice::LineDecode { 0.005, 12, 0.28 }, 0.1);
    writeSlots(line, chunk);
    generation.fetch_add(1);
    generation.notify_all();
}

void LiveLine::run()
{
    while (!threadShouldExit())
        if (!runPass())
            wake.wait(500);
}
