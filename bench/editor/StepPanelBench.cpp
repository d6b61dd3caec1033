// The step panel on the window's timer: `EditPanel::showSelection` as the
// timer calls it on every tick while the panel is visible, over the notes of
// a 3-minute take (600 notes, every third with edits of its own), and a
// paint of the whole panel.
//
// Cases: a quiet tick with nothing selected (every note is shown: 15 fields
// across 600 notes, nothing differs, nothing repaints); a quiet tick with one
// note selected; a tick during a drag of a row over all notes (the values
// differ on every call, the rows repaint); the panel painted into an image
// at its size in the 1100 x 620 window (300 x 496), Pitch step. Prints
// min / mean / max over the runs, wall-clock and this thread's processor
// time, with the build type. One thread throughout; for the one-core figure
// run it as `taskset -c 0 step_panel_bench`.
// Run: step_panel_bench [runs, default 2000]
#include "editor/EditPanel.h"
#include "editor/EditPanelBody.h"

#include "bench/project/BenchFigures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const juce::ScopedJuceInitialiser_GUI juce;

    std::printf("the step panel over 600 notes, %d runs, %s\n", runs, benchproject::machineLine().c_str());

    constexpr int noteCount = 600;
    std::vector<int> all(noteCount);
    std::map<int, NoteEdit> edits;
    for (int i = 0; i < noteCount; ++i)
    {
        all[static_cast<size_t>(i)] = i;
        if (i % 3 == 0)
        {
            auto& e = edits[i];
            e.correction = 0.5;
            e.level = -1.0 - 0.01 * i;
            e.vibrato = 0.8;
            e.cents = 100.0;
        }
    }

    EditPanel panel;
    panel.setSize(300, 496);
    const juce::String scale = "A minor";

    benchproject::Figures quietAll, quietOne, drag, paint;
    panel.showSelection(all, edits, false, true, scale);
    for (int r = 0; r < runs; ++r)
        quietAll.time([&] { panel.showSelection(all, edits, false, true, scale); });
    const std::vector<int> one { 300 };
    panel.showSelection(one, edits, false, false, scale);
    for (int r = 0; r < runs; ++r)
        quietOne.time([&] { panel.showSelection(one, edits, false, false, scale); });
    for (int r = 0; r < runs; ++r)
    {
        edits[0].level = -6.0 + 0.001 * r; // the dragged value moves on every tick
        drag.time([&] { panel.showSelection(all, edits, false, true, scale); });
    }
    for (int r = 0; r < std::max(runs / 20, 1); ++r)
        paint.time([&] { juce::ignoreUnused(panel.createComponentSnapshot(panel.getLocalBounds())); });

    quietAll.print("quiet tick, all 600 notes");
    quietOne.print("quiet tick, one note selected");
    drag.print("tick during a drag over all notes");
    paint.print("paint of the whole panel (300 x 496)");
    return 0;
}
