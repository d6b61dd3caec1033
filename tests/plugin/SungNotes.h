#pragma once

// What the rate-following and take-cache tests of the processor share: a
// short sung take, the pitch each of its notes is heard at, and a wait for a
// Retuner's final render.

#include "render/Retuner.h"
#include "tests/render/RenderFixture.h"
#include "tests/support/PitchProbe.h"
#include "tests/support/SyntheticTake.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace sungnotes
{

/** Two sung notes of 0.6 s in 2 s (short: the tests render it several times). */
inline svtest::SynthTake twoNotes(double rate)
{
    svtest::SynthConfig config;
    config.sampleRate = rate;
    config.lengthSeconds = 2.0;
    auto notes = rendertest::melody(2);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        notes[i].start = 0.3 + 0.8 * static_cast<double>(i);
        notes[i].length = 0.6;
    }
    return svtest::makeSyntheticTake(config, notes);
}

/** The probed pitch (MIDI, 0 = unvoiced) per 10 ms frame. */
inline std::vector<double> pitchLine(const std::vector<float>& samples, double rate)
{
    const auto frames = static_cast<size_t>(static_cast<double>(samples.size()) / rate * 100.0);
    auto line = svtest::probePitch(samples, rate, frames);
    for (auto& hz : line)
        hz = hz > 0.0 ? 69.0 + 12.0 * std::log2(hz / 440.0) : 0.0;
    return line;
}

/** The median of a pitch line over the middle 0.4 s of a note. */
inline double notePitch(const std::vector<double>& line, const svtest::SynthNote& note)
{
    const double middle = note.start + note.length / 2.0;
    std::vector<double> voiced;
    for (auto k = static_cast<size_t>((middle - 0.2) * 100.0); k < static_cast<size_t>((middle + 0.2) * 100.0); ++k)
        if (k < line.size() && line[k] > 0.0)
            voiced.push_back(line[k]);
    if (voiced.empty())
        return 0.0;
    std::nth_element(voiced.begin(), voiced.begin() + static_cast<long>(voiced.size() / 2), voiced.end());
    return voiced[voiced.size() / 2];
}

/** Waits (on the render's own notice) for a final, complete render of
    `retuner` that `wanted` accepts, after `start` was done; returns it, or
    null after two minutes. */
inline std::shared_ptr<const Retuned> finalRender(Retuner& retuner, std::function<bool(const Retuned&)> wanted,
                                                  const std::function<void()>& start)
{
    struct Found
    {
        juce::WaitableEvent done;
        std::mutex mutex;
        std::shared_ptr<const Retuned> render;
    };
    auto found = std::make_shared<Found>();
    auto watcher = std::make_shared<Retuner::Watcher>();
    watcher->published = [found, wanted](const std::shared_ptr<const Retuned>& r, bool final) {
        if (!final || r == nullptr || !r->complete || !wanted(*r))
            return;
        {
            const std::lock_guard<std::mutex> lock(found->mutex);
            found->render = r;
        }
        found->done.signal();
    };
    retuner.setWatcher(watcher);
    start();
    const bool rendered = found->done.wait(120000);
    retuner.setWatcher(nullptr);
    const std::lock_guard<std::mutex> lock(found->mutex);
    return rendered ? found->render : nullptr;
}

} // namespace sungnotes
