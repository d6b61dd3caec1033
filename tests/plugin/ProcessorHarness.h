#pragma once

// Driving a SorvaneVorizProcessor as a DAW would, in-process and by the
// clock seam: a scripted play head, blocks played from a buffer, the
// housekeeping ticked every 100 ms of played (or standing) time on a manual
// clock, and the instance's log lines since a mark. Nothing sleeps; the
// threads the processor starts (analysis, renders) are waited for through
// their own notices.

#include "plugin/SorvaneVorizProcessor.h"
#include "base/Folders.h"
#include "tests/support/SyntheticTake.h"
#include "tests/support/juce/TestHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace harness
{

/** The DAW's play head: playing or not, at a timeline sample, with its
    tempo, meter and loop (each part can be left out). */
class PlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!hasPosition)
            return {};
        PositionInfo info;
        info.setIsPlaying(playing);
        if (timelineSample >= 0)
        {
            info.setTimeInSamples(timelineSample);
            const double seconds = static_cast<double>(timelineSample) / rate;
            info.setTimeInSeconds(seconds);
            if (musical)
            {
                const double ppq = seconds * bpm / 60.0;
                const double beatsPerBar = numerator * 4.0 / denominator;
                info.setBpm(bpm);
                info.setPpqPosition(ppq);
                info.setTimeSignature(juce::AudioPlayHead::TimeSignature { numerator, denominator });
                info.setPpqPositionOfLastBarStart(std::floor(ppq / beatsPerBar) * beatsPerBar);
                info.setIsLooping(looping);
                if (looping)
                    info.setLoopPoints(juce::AudioPlayHead::LoopPoints { loopStartPpq, loopEndPpq });
            }
        }
        return info;
    }

    bool hasPosition = true;
    bool playing = true;
    bool musical = true;
    int64_t timelineSample = 0;
    double rate = 48000.0;
    double bpm = 120.0;
    int numerator = 4, denominator = 4;
    bool looping = false;
    double loopStartPpq = 0.0, loopEndPpq = 0.0; ///< quarters
};

/** The log lines written since it was made, without their time. */
class LogMark
{
public:
    LogMark() : start(file().getSize()) {}

    std::vector<std::string> lines() const
    {
        juce::MemoryBlock all;
        file().loadFileAsData(all);
        std::vector<std::string> result;
        if (static_cast<juce::int64>(all.getSize()) < start)
            return result;
        juce::StringArray split;
        split.addLines(juce::String::fromUTF8(static_cast<const char*>(all.getData()) + start,
                                              static_cast<int>(all.getSize() - static_cast<size_t>(start))));
        for (const auto& line : split)
            if (line.isNotEmpty())
                result.push_back(line.fromFirstOccurrenceOf(" ", false, false)
                                     .fromFirstOccurrenceOf(" ", false, false)
                                     .toStdString()); // no time, no address
        return result;
    }

    /** Lines containing `text`. */
    std::vector<std::string> with(const std::string& text) const
    {
        std::vector<std::string> found;
        for (auto& line : lines())
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }

private:
    static juce::File file() { return logFolder().getChildFile("ara.log"); }
    juce::int64 start;
};

/** A processor driven by hand: its timer stopped, its clock manual. */
class Driver
{
public:
    Driver(SorvaneVorizProcessor& processor, double sampleRate, int blockSize, int channels = 2)
        : p(processor), rate(sampleRate), block(blockSize)
    {
        p.setClock(clock);
        p.stopHousekeepingTimer();
        head.rate = rate;
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        p.setBusesLayout(layout);
        p.setPlayHead(&head);
        p.prepareToPlay(rate, block);
    }

    ~Driver() { p.setPlayHead(nullptr); }

    /** One tick of the housekeeping, 100 ms after the last. */
    void tick()
    {
        clock.advance(100);
        sinceTick = 0.0;
        p.timerCallback();
    }

    /** The DAW stands for `ms` without sending blocks. */
    void stand(int ms)
    {
        for (int t = 0; t < ms; t += 100)
            tick();
    }

    /** Plays `channels` (one or two vectors of equal length) from timeline
        sample `at` in blocks, the clock following the audio and the
        housekeeping ticking every 100 ms; returns what came out. */
    std::vector<std::vector<float>> play(const std::vector<std::vector<float>>& channels, int64_t at)
    {
        const int count = p.getTotalNumInputChannels();
        const auto length = static_cast<int>(channels.front().size());
        std::vector<std::vector<float>> out(static_cast<size_t>(count), std::vector<float>(channels.front().size()));
        juce::AudioBuffer<float> buffer(count, block);
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += block)
        {
            const int n = std::min(block, length - start);
            buffer.setSize(count, n, false, false, true);
            for (int ch = 0; ch < count; ++ch)
                buffer.copyFrom(ch, 0, channels[std::min<size_t>(static_cast<size_t>(ch), channels.size() - 1)].data() +
                                           start, n);
            head.timelineSample = at + start;
            p.processBlock(buffer, midi);
            for (int ch = 0; ch < count; ++ch)
                std::copy_n(buffer.getReadPointer(ch), n, out[static_cast<size_t>(ch)].data() + start);
            advance(1000.0 * n / rate);
        }
        return out;
    }

    /** Moves the clock by `ms` of played time, ticking every 100 ms. */
    void advance(double ms)
    {
        pendingMs += ms;
        const auto whole = static_cast<uint32_t>(pendingMs);
        pendingMs -= whole;
        for (uint32_t k = 0; k < whole; ++k)
        {
            clock.advance(1);
            if (++sinceTick >= 100.0)
            {
                sinceTick = 0.0;
                p.timerCallback();
            }
        }
    }

    SorvaneVorizProcessor& p;
    ManualClock clock;
    PlayHead head;
    const double rate;
    const int block;

private:
    double pendingMs = 0.0;
    double sinceTick = 0.0;
};

/** A transcriber for the analysis that finds the notes and pitch line of a
    synthetic take (the truth), and keeps what it was given. */
struct TruthTranscriber
{
    struct Seen
    {
        std::mutex mutex;
        int jobs = 0;
        size_t samples = 0;
        double rate = 0.0;
    };

    explicit TruthTranscriber(const svtest::SynthTake& take) : truth(std::make_shared<svtest::SynthTake>(take)) {}

    Analysis::Seams seams() const
    {
        Analysis::Seams s;
        auto t = truth;
        auto seenNow = seen;
        s.transcribe = [t, seenNow](const std::vector<float>& samples, double sampleRate,
                                    const std::function<void(double)>&) {
            {
                const std::lock_guard<std::mutex> lock(seenNow->mutex);
                ++seenNow->jobs;
                seenNow->samples = samples.size();
                seenNow->rate = sampleRate;
            }
            voice::Transcription out;
            for (size_t k = 0; k < t->f0.size(); ++k)
            {
                voice::LineFrame frame;
                frame.time = static_cast<double>(k) * t->frameHop;
                frame.f0 = t->f0[k];
                frame.confidence = t->f0[k] > 0.0 ? 1.0 : 0.0;
                out.line.frames.push_back(frame);
            }
            for (const auto& n : t->notes)
            {
                voice::Note note;
                note.start = n.start;
                note.length = n.length;
                note.pitch = n.midi;
                note.key = static_cast<int32_t>(std::lround(n.midi));
                note.velocity = 90;
                out.notes.push_back(note);
            }
            out.key = voice::Key { 0, false };
            return out;
        };
        s.loadLyricModels = [](juce::String& error) {
            error = "no word models in this test";
            return std::shared_ptr<LyricModels>();
        };
        return s;
    }

    std::shared_ptr<const svtest::SynthTake> truth;
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
};

/** Sets `edits` on `retuner` and waits (on the render's own notice) until
    it published their final, complete render (at most two minutes). */
inline bool renderEdits(Retuner& retuner, std::map<int, NoteEdit> edits)
{
    auto done = std::make_shared<juce::WaitableEvent>();
    auto watcher = std::make_shared<Retuner::Watcher>();
    const auto wanted = edits.size();
    watcher->published = [done, wanted](const std::shared_ptr<const Retuned>& r, bool final) {
        if (final && r != nullptr && r->edits.size() == wanted && r->complete)
            done->signal();
    };
    retuner.setWatcher(watcher);
    retuner.setEdits(std::move(edits));
    const bool rendered = done->wait(120000);
    retuner.setWatcher(nullptr);
    return rendered;
}

/** Runs the message loop until `done` holds (at most ten seconds). */
template <typename Done>
bool pumpUntil(Done&& done)
{
    for (int turn = 0; turn < 2000 && !done(); ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    return done();
}

} // namespace harness
