#pragma once

// The callback of the instance's own output device: while the DAW stands and
// the own transport plays, the take is played from the capture (or the
// composed take) with the lead render's changes and the harmony voices, at
// the own transport's position, through an output device the instance opens
// itself (OwnOutputDevice).
//
// Each device block reads the source at the project (or composed) rate and
// steps through it at source rate / device rate per output sample with
// linear interpolation, so a 44.1 kHz project plays in tune on a 48 kHz
// device. The render's changes are interpolated the same way; a render at
// another rate than the source is not played (it waits for the rate
// following). The harmony voices are added at the nearest source sample.
//
// The snapshots are read under the snapshot lock, tried once per block: a
// block during which a publisher holds it is silent but advances. The
// position advances by compare-and-swap from where the block started, so a
// seek made during the block wins. A block larger than the scratch (sized in
// audioDeviceAboutToStart) is silent and does not advance.
//
// Threads: audioDeviceIOCallbackWithContext on the device's audio thread (no
// locks beyond the one try, no allocation: the scratch is sized before the
// first block, look-ups keep their own hints); audioDeviceAboutToStart and
// audioDeviceStopped where the device manager calls them (never during a
// block). The object is deleted only after it was removed from the manager.

#include "plugin/OwnTransport.h"
#include "plugin/RenderSnapshots.h"
#include "project/CaptureChunks.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <vector>

class DeviceOut : public juce::AudioIODeviceCallback
{
public:
    /** What a block plays, owned by the processor. */
    struct Sources
    {
        OwnTransport& transport;
        RenderSnapshots& snapshots;
        const CaptureChunks& chunks;
        const std::atomic<double>& projectRate;  ///< Hz
        const std::atomic<bool>& bypassed;       ///< "Original": no render changes, no harmonies
        const std::atomic<bool>& takeComposed;   ///< play the composed take, not the capture
        const std::atomic<double>& araTakeStart; ///< s: the composed take's start on the timeline
        std::atomic<double>& shownPosition;      ///< s: the play position the rest of the system shows
    };

    explicit DeviceOut(Sources sources);

    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                          int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    static constexpr int minScratch = 8192; ///< samples

    /** Hz: the device's rate; 48000 until the device starts. */
    double deviceRate = 48000.0;
    /** Takes the right channel of a one-channel device; its size bounds the
        block size served. */
    std::vector<float> scratch;

protected:
    /** Renders n samples at pos into left and right; the caller holds the
        snapshot lock. Virtual so that a test can seek from inside a block. */
    virtual void render(double pos, float* left, float* right, int n) noexcept;

private:
    Sources in;
    size_t changeHintA = 0, changeHintB = 0;
    std::array<size_t, RenderSnapshots::kMaxHarmonies> pieceHints {}, spanHints {};
};
