/*
 * Turns a list of clips into one mid and side signal on the timeline and writes it into the
 * capture's chunks. readLinkClips() decodes the files, brings them to one rate and sums the clips
 * into a LinkLaying; layLinkTake() then clears what the previous laying wrote, copies the new one
 * in and updates the heard map. The LinkLaidSpan carries the written range from one laying to the
 * next, so the caller must pass the same one again. The signature functions condense the list and
 * its file stamps into a text and a hash for comparison.
 */
#include "plugin/LinkTake.h"

#include "base/OutsideFile.h"
#include "project/TakeFile.h"
#include "voicelib/frontend/Resample.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace
{

/** One decoded file at the laying's rate; empty mid = nothing decoded. */
struct DecodedFile
{
    // Average of all channels. The laying bounds both vectors by the length of mid, so side must
    // be empty or just as long.
    std::vector<float> mid;
    std::vector<float> side; ///< empty for a one-channel file
};

DecodedFile decode(juce::AudioFormatManager& formats, const std::string& path, double rate)
{
    DecodedFile out;
    const juce::File file(juce::String::fromUTF8(path.c_str()));
    // (A pipe in the file's place would block the reader's open.)
    if (!isRegularFile(file))
        return out;
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return out;
    const double r = reader->sampleRate;
    const int c = static_cast<int>(reader->numChannels);
    // Written as a negation so that a NaN rate is turned away too.
    if (!(r > 0.0) || c < 1)
        return out;
    // (No more than the file holds: a header may claim hours a file of a
    // few bytes has no room for, which would be laid as silence.)
    const auto n = static_cast<int64_t>(
        std::min<double>(static_cast<double>(framesAtMost(*reader, file.getSize())), r * LinkClipLimits::maxSeconds));
    if (n <= 0)
        return out;

    out.mid.assign(static_cast<size_t>(n), 0.0f);
    if (c >= 2)
        out.side.assign(static_cast<size_t>(n), 0.0f);
    // Read in blocks (the same samples as one read of the whole file, without
    // holding every channel of a long file at once). Non-finite samples are
    // taken as 0, as the capture takes them.
    constexpr int kBlock = 65536;
    juce::AudioBuffer<float> block(c, kBlock);
    const float share = 1.0f / static_cast<float>(c);
    for (int64_t at = 0; at < n; at += kBlock)
    {
        const int len = static_cast<int>(std::min<int64_t>(kBlock, n - at));
        // Anything the read leaves unfilled then counts as silence instead of repeating the
        // previous block.
        block.clear();
        reader->read(&block, 0, len, at, true, true);
        for (int i = 0; i < len; ++i)
        {
            float sum = 0.0f;
            for (int ch = 0; ch < c; ++ch)
                sum += block.getSample(ch, i) * share;
            out.mid[static_cast<size_t>(at + i)] = std::isfinite(sum) ? sum : 0.0f;
            if (c >= 2)
            {
                // Half the difference of the first two channels, whatever the channel count: 0.8
                // and 0.4 give a side of 0.2 and, in a stereo file, a mid of 0.6.
                const float d = (block.getSample(0, i) - block.getSample(1, i)) * 0.5f;
                out.side[static_cast<size_t>(at + i)] = std::isfinite(d) ? d : 0.0f;
            }
        }
    }
    // At equal rates the samples stay exactly as decoded.
    if (r != rate)
    {
        out.mid = voice::resampleHq(out.mid.data(), out.mid.size(), r, rate);
        if (!out.side.empty())
            out.side = voice::resampleHq(out.side.data(), out.side.size(), r, rate);
    }
    return out;
}

/** Calls fn(slot, from, to) for each run of [first, end) that lies in one
    chunk, in timeline samples. */
template <typename Fn>
void forEachRun(int64_t first, int64_t end, int64_t chunkLength, Fn&& fn)
{
    // With chunks of 100, the range 250 to 420 gives (2, 250, 300), (3, 300, 400) and (4, 400,
    // 420). Samples before 0 are skipped, and an empty range makes no call.
    for (int64_t s = std::max<int64_t>(first, 0); s < end;)
    {
        const auto slot = static_cast<int>(s / chunkLength);
        const int64_t runEnd = std::min<int64_t>(end, (static_cast<int64_t>(slot) + 1) * chunkLength);
        fn(slot, s, runEnd);
        s = runEnd;
    }
}

} // namespace

LinkFileStamp linkFileStamp(const std::string& path)
{
    // Follows links, so the stamp is that of the file the path leads to. On failure a default
    // stamp is returned, not an error.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return { static_cast<int64_t>(st.st_size),
             static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<int64_t>(st.st_mtim.tv_nsec) / 1000000 };
}

juce::String clipListSignatureText(double tempo, const std::vector<LinkClip>& clips,
                               const std::function<LinkFileStamp(const std::string&)>& stamp)
{
    // Six decimals fix the precision: at tempo 120, a clip of "a.wav" with 10 bytes, time 5000,
    // start 0, end 2 and marker 0.5 gives "120.000000|a.wav|10|5000|0.000000|2.000000|0.500000".
    // The order of the clips counts.
    juce::String text(tempo, 6);
    for (const auto& clip : clips)
    {
        const auto s = stamp(clip.path);
        text << "|" << juce::String::fromUTF8(clip.path.c_str()) << "|" << juce::String(s.size) << "|"
             << juce::String(s.modifiedMs) << "|" << juce::String(clip.start, 6) << "|" << juce::String(clip.end, 6)
             << "|" << juce::String(clip.marker, 6);
    }
    return text;
}

juce::String clipListSignature(double tempo, const std::vector<LinkClip>& clips,
                           const std::function<LinkFileStamp(const std::string&)>& stamp)
{
    return juce::SHA256(clipListSignatureText(tempo, clips, stamp).toUTF8()).toHexString();
}

LinkLaying readLinkClips(const std::vector<LinkClip>& clips, double rate)
{
    LinkLaying out;
    out.rate = rate;
    // With no clips or no usable rate, mid and side stay null.
    if (clips.empty() || !(rate > 0.0))
        return out;

    double a = clips.front().start, b = clips.front().end;
    for (const auto& clip : clips)
    {
        a = std::min(a, clip.start);
        b = std::max(b, clip.end);
    }
    // The laying starts at the earliest clip, not at 0: clips from 1 s to 3 s at 48,000 give first
    // 48,000 and count 96,000. The maximum cuts the end, and a list wholly beyond it gives a count
    // of 0.
    const int64_t first = std::llround(a * rate);
    const int64_t count = std::max<int64_t>(0, std::llround(std::min(b, LinkClipLimits::maxSeconds) * rate - static_cast<double>(first)));
    out.first = first;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::map<std::string, DecodedFile> files;
    bool anySide = false;
    // A path used by several clips is decoded once. A failed decode is stored as well, as an empty
    // file, so the lookup below finds an entry for each clip.
    for (const auto& clip : clips)
        if (files.find(clip.path) == files.end())
        {
            auto decoded = decode(formats, clip.path, rate);
            anySide = anySide || !decoded.side.empty();
            files.emplace(clip.path, std::move(decoded));
        }

    auto mid = std::make_shared<std::vector<float>>(static_cast<size_t>(count), 0.0f);
    std::shared_ptr<std::vector<float>> side;
    if (anySide)
        side = std::make_shared<std::vector<float>>(static_cast<size_t>(count), 0.0f);

    for (const auto& clip : clips)
    {
        const auto& file = files.at(clip.path);
        // k is the clip's length, i its place in the laying and j its place in the file. At rate
        // 1000 with first 1000, a clip from 2 s to 5 s with marker 0.5 has k 3000, i 1000 and j
        // 500; a file of 3000 samples then ends it after 2500 steps.
        const int64_t k = std::llround((clip.end - clip.start) * rate);
        const int64_t i = std::llround(clip.start * rate) - first;
        const int64_t j = std::llround(clip.marker * rate);
        const auto length = static_cast<int64_t>(file.mid.size());
        // Steps s of the clip with 0 <= i + s < count and 0 <= j + s < length.
        const int64_t from = std::max<int64_t>({ 0, -i, -j });
        const int64_t to = std::min<int64_t>({ k, count - i, length - j });
        // Overlapping clips add up without any limiting. If the file is too short, from reaches to
        // and nothing is added.
        for (int64_t s = from; s < to; ++s)
        {
            (*mid)[static_cast<size_t>(i + s)] += file.mid[static_cast<size_t>(j + s)];
            if (side != nullptr && !file.side.empty())
                (*side)[static_cast<size_t>(i + s)] += file.side[static_cast<size_t>(j + s)];
        }
    }
    // These are timeline positions, not offsets from first, and span the whole clip even where its
    // file ran out.
    for (const auto& clip : clips)
        out.heard.emplace_back(std::llround(clip.start * rate), std::llround(clip.end * rate));
    out.mid = std::move(mid);
    out.side = std::move(side);
    return out;
}

void layLinkTake(const LinkLaying& laying, CaptureChunks& chunks, HeardMap& heard, LinkLaidSpan& laid,
                 const std::function<bool(int)>& makeChunk)
{
    const int64_t length = chunks.chunkLength.load();
    if (length <= 0)
        return;
    const int64_t capacity = chunks.capacity();

    // What the previous laying wrote goes first: clips removed or moved in
    // the DAW must not stay in the take.
    if (laid.laidFirst >= 0)
        forEachRun(laid.laidFirst, std::min(laid.laidEnd, capacity), length, [&](int slot, int64_t a, int64_t b) {
            // Runs come in timeline samples, chunks are indexed from their own start: in slot 2 of
            // length 100, sample 250 is at offset 50.
            const int64_t base = static_cast<int64_t>(slot) * length;
            for (int ch = 0; ch < CaptureChunks::kChannels; ++ch)
                if (float* p = chunks.chunk(ch, slot))
                    std::fill(p + (a - base), p + (b - base), 0.0f);
        });

    const int64_t first = laying.first;
    const int64_t end = first + laying.count();
    const float* mid = laying.count() > 0 ? laying.mid->data() : nullptr;
    const float* side = laying.side != nullptr && laying.count() > 0 ? laying.side->data() : nullptr;
    forEachRun(first, std::min(end, capacity), length, [&](int slot, int64_t a, int64_t b) {
        // Leaves this run only; the runs in other chunks are still laid.
        if (chunks.chunk(0, slot) == nullptr && !makeChunk(slot))
            return;
        float* m = chunks.chunk(0, slot);
        if (m == nullptr)
            return;
        const int64_t base = static_cast<int64_t>(slot) * length;
        // Copied, not added, so gaps between clips overwrite what was there with silence. If first
        // is -50, the run starts at a = 0 and reads from mid + 50.
        std::copy(mid + (a - first), mid + (b - first), m + (a - base));
        if (float* s = chunks.chunk(1, slot))
        {
            // Without a side signal the channel is zeroed, or older side samples would remain
            // beside the new mid.
            if (side != nullptr)
                std::copy(side + (a - first), side + (b - first), s + (a - base));
            else
                std::fill(s + (a - base), s + (b - base), 0.0f);
        }
    });

    // Kept without the cut at capacity, which is why the clearing above applies that limit itself.
    laid.laidFirst = first;
    laid.laidEnd = end;
    heard.heardStart.store(std::max<int64_t>(first, 0));
    heard.heardEnd.store(end);
    heard.markHeard(0, 0, true, laying.rate);
    for (const auto& [a, b] : laying.heard)
        heard.markHeard(a, b, false, laying.rate);
}
