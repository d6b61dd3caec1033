/*
 * Plays a take straight to an audio device, following a shared transport instead of the DAW's
 * blocks. Each callback silences the outputs, reads the transport position, renders from the
 * published snapshots if their lock is free, and then moves the transport on by the block's
 * length. render() picks the composed take or the captured audio as its source and resamples it
 * linearly to the device rate, adding the lead differences and harmony voices. The device rate,
 * scratch buffer and look-up hints are set up in audioDeviceAboutToStart, which must run before
 * the first callback.
 */
#include "plugin/DeviceOut.h"

#include "render/RenderLookup.h"

#include <algorithm>
#include <cmath>

DeviceOut::DeviceOut(Sources sources) : in(sources) {}

void DeviceOut::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;
    deviceRate = device->getCurrentSampleRate();
    // Sized here so that the callback never allocates; four times the announced block leaves room
    // for a device that delivers larger ones.
    scratch.assign(static_cast<size_t>(std::max(minScratch, 4 * device->getCurrentBufferSizeSamples())), 0.0f);
    changeHintA = changeHintB = 0;
    pieceHints.fill(0);
    spanHints.fill(0);
}

void DeviceOut::audioDeviceStopped() {}

void DeviceOut::audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                                 int numOutputs, int numSamples,
                                                 const juce::AudioIODeviceCallbackContext& context)
{
    juce::ignoreUnused(inputs, numInputs, context);
    const int n = numSamples;
    // Clearing first means that every early return below, and a block whose lock is taken, comes
    // out as silence.
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            std::fill(outputs[ch], outputs[ch] + n, 0.0f);
    // scratch stands in for a missing output channel, so a block longer than it cannot be
    // rendered.
    if (n <= 0 || !in.transport.playing.load() || static_cast<size_t>(n) > scratch.size())
        return;

    const double pos = in.transport.position.load();
    float* right = numOutputs >= 2 && outputs[1] != nullptr ? outputs[1] : scratch.data();
    float* left = numOutputs >= 1 && outputs[0] != nullptr ? outputs[0] : scratch.data();
    std::fill(right, right + n, 0.0f);

    // The audio thread must not wait for a publisher. If the lock is held the block stays silent,
    // but the transport still advances below, so playback keeps its time.
    if (in.snapshots.publishLock.tryEnter())
    {
        render(pos, left, right, n);
        in.snapshots.publishLock.exit();
    }

    const double next = pos + static_cast<double>(n) / deviceRate;
    // The position read at the start goes in along with the new one; the shown position and the
    // stop test follow only when advance() accepts the move.
    if (in.transport.advance(pos, next))
    {
        in.shownPosition = next;
        // Tested after rendering, so the block that crosses the stop time is played to its end.
        if (next >= in.transport.stopTime.load())
            in.transport.playing = false;
    }
}

void DeviceOut::render(double pos, float* left, float* right, int n) noexcept
{
    // The raw pointers taken below point into the snapshots, so the caller must hold publishLock
    // for the whole call.
    const double projectRate = in.projectRate.load();
    if (!(deviceRate > 0.0) || !(projectRate > 0.0))
        return;

    const bool bypassed = in.bypassed.load();
    const Retuned* lead = nullptr;
    if (!bypassed && in.snapshots.playingRender != nullptr && !in.snapshots.playingRender->pieces.empty() &&
        !in.snapshots.renderHeld.load())
        lead = in.snapshots.playingRender.get();
    const HarmonyMix* mix = bypassed || in.snapshots.renderHeld.load() ? nullptr : in.snapshots.harmonyMix.get();

    // The source: the composed take from memory, or the capture.
    const auto& composed = in.snapshots.composed;
    const bool fromComposed = in.takeComposed.load() && composed.mid != nullptr;
    const double r = fromComposed ? composed.rate : projectRate;
    if (!(r > 0.0))
        return;
    // Position in source samples. A composed take counts from its own start: at 10 s with a start
    // of 8 s and 44.1 kHz, x = 88200. The capture counts from timeline zero.
    double x = fromComposed ? r * (pos - in.araTakeStart.load()) : r * pos;
    // A render counts from its take offset while the capture counts from zero, so m converts
    // between them; for a composed take both start together.
    const int64_t m = !fromComposed && lead != nullptr ? std::llround(lead->takeOffset * projectRate) : 0;
    const double step = r / deviceRate;
    // Source and render share the index v below, so a lead at another rate is left out rather than
    // read at the wrong place.
    if (lead != nullptr && lead->sampleRate != r)
        lead = nullptr;

    const std::vector<float>* composedMid = fromComposed ? composed.mid.get() : nullptr;
    const std::vector<float>* composedSide = fromComposed ? composed.side.get() : nullptr;
    const auto fromVector = [](const std::vector<float>* v, int64_t i) noexcept {
        // Out of range reads as 0, which lets the interpolation run over both ends of the take,
        // and covers a take without a side channel.
        return v != nullptr && i >= 0 && i < static_cast<int64_t>(v->size()) ? (*v)[static_cast<size_t>(i)] : 0.0f;
    };
    const auto sourceAt = [&](int channel, int64_t i) noexcept {
        if (fromComposed)
            return fromVector(channel == 0 ? composedMid : composedSide, i);
        return in.chunks.sampleAt(channel, i);
    };

    // The harmony voices that can play: a render at the source's rate with a gain.
    std::array<const HarmonyMix::Voice*, RenderSnapshots::kMaxHarmonies> voices {};
    std::array<int64_t, RenderSnapshots::kMaxHarmonies> voiceOffsets {};
    size_t voiceCount = 0;
    if (mix != nullptr)
        for (size_t k = 0; k < mix->voices.size() && k < voices.size(); ++k)
        {
            // Usable voices are packed to the front once per block, which spares the sample loop
            // these tests.
            const auto& voice = mix->voices[k];
            if (voice.render == nullptr || !(voice.gain > 0.0f) || voice.render->sampleRate != r)
                continue;
            voices[voiceCount] = &voice;
            voiceOffsets[voiceCount] = fromComposed ? 0 : std::llround(voice.render->takeOffset * projectRate);
            ++voiceCount;
        }
    const bool solo = mix != nullptr && mix->solo;

    for (int i = 0; i < n; ++i, x += step)
    {
        // floor, not a cast, because x is negative before a composed take starts: -0.25 gives v =
        // -1 and f = 0.75, where truncation would give 0 and a negative fraction.
        const double whole = std::floor(x);
        const auto v = static_cast<int64_t>(whole);
        const auto f = static_cast<float>(x - whole);

        float hL = 0.0f, hR = 0.0f;
        for (size_t k = 0; k < voiceCount; ++k)
        {
            // Harmonies are read at the whole sample v, without interpolation, unlike the source
            // and the lead.
            const float s = renderedSampleAt(*voices[k], v - voiceOffsets[k], pieceHints[k], spanHints[k], false);
            hL += s * voices[k]->panLeft;
            hR += s * voices[k]->panRight;
        }
        // Solo skips the source and the lead altogether, so with no playable voice the result is
        // silence.
        if (solo)
        {
            left[i] = hL;
            right[i] = hR;
            continue;
        }

        const float m0 = sourceAt(0, v), m1 = sourceAt(0, v + 1);
        const float s0 = sourceAt(1, v), s1 = sourceAt(1, v + 1);
        const float mid = m0 + (m1 - m0) * f;
        const float side = s0 + (s1 - s0) * f;

        float changeL = 0.0f, changeR = 0.0f;
        if (lead != nullptr)
        {
            float aL = 0.0f, aR = 0.0f, bL = 0.0f, bR = 0.0f;
            // The two neighbours keep separate hints, so each hint follows a single rising
            // sequence of positions instead of jumping between v and v + 1.
            renderedSamplesAt(*lead, v - m, changeHintA, aL, aR);
            renderedSamplesAt(*lead, v + 1 - m, changeHintB, bL, bR);
            changeL = aL + (bL - aL) * f;
            changeR = aR + (bR - aR) * f;
        }
        // Mid and side are decoded to left and right here; the lead's differences are already per
        // channel and are added after that.
        left[i] = mid + side + changeL + hL;
        right[i] = mid - side + changeR + hR;
    }
}
