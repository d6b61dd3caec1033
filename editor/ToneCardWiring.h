#pragma once

// The spectrum strip's Tone view is the tone card over the lanes' measures.
// The two views never include each other: the window joins them here.
//
// Threads: [[ message_thread ]].

#include "analysis/LaneMeasures.h"
#include "views/SpectrumStrip.h"

/** The strip's Tone view draws the tone card over `measures`, and a press on
    the card's buttons acts on them (the comparison, the reference take).
    `measures` outlives the strip. */
void showToneCardIn(SpectrumStrip& strip, LaneMeasures& measures);
