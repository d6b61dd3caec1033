#pragma once

// Playing ARA playback regions straight from their audio sources, for the
// blocks an ARA host renders on its message thread before the take has been
// composed (an offline bounce that starts at once): the block then carries
// the regions' audio rather than silence.
//
// Each region that overlaps the block, is not stretched (playback and
// modification durations within 1 ms) and whose source the host lets us
// read is read with 17 and 18 samples of margin and resampled from the
// source's rate to the project rate by a 32-tap windowed sinc: weight
// c sinc(c pi d) x Blackman window over +-16 samples, with c = min(project
// rate / source rate, 1) the cut-off relative to the output's Nyquist
// frequency (so a downsampling low-passes), and the weights normalised to
// sum 1 only when c = 1 (upsampling or equal rates). Output samples within
// 15 samples of the read's edges are left out.
//
// Threads: [[ message_thread ]] only: the readers come from the processor's
// reader cache, which the message thread owns. Allocates a scratch buffer
// per region per block.

#include "platform/ara/ARAAudioSourceReader.h"
#include "platform/ara/ARAModelObjects.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** The weight of a tap at distance d (source samples) for cut-off c:
    c sinc(c pi d) (0.42 + 0.5 cos(pi d / 16) + 0.08 cos(2 pi d / 16)), 0 at
    |d| >= 16. */
double passThroughTap(double c, double d) noexcept;

/** Adds the regions' audio to the block at `timeInSamples` (project rate
    `rate`): channel 0 from the source's first channel, channel 1 (with more
    than one input channel) from its second or only one. Clears channel 0
    (and 1) first unless the buffer is marked clear. */
void playRegionsFromSources(juce::AudioBuffer<float>& buffer, int inputChannels, int64_t timeInSamples, double rate,
                            const std::vector<ARAPlaybackRegion*>& regions,
                            const std::function<std::shared_ptr<ARAAudioSourceReader>(ARAAudioSource*)>& readerFor);
