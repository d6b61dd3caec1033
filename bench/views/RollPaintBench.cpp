// The roll's paint over a 3-minute take fitted into 1100 x 620: a paint
// after the view moved (everything drawn again, the waveform outline made
// again; target under 8 ms on one core) and a quiet repaint where nothing
// changed (the cached picture and the playhead; target under 1 ms).
//
// The take is built as the analysis leaves one, with exact values: 360 notes
// of 0.49 s with vibrato (17,640 pitch-line points), the waveform overviews of
// 3 minutes at 44.1 kHz, every tenth note moved in pitch (so the edited line
// and the sung runs are drawn) and a finished render of those edits. Each
// paint goes into one image of the roll's size, as a window's repaint would.
// Prints min / mean / max over the runs, wall-clock and this thread's
// processor time, with the build type. For the one-core figure run it as
// `taskset -c 0 roll_paint_bench`.
// Run: roll_paint_bench [runs, default 200] [picture.png, to look at]
#include "bench/project/BenchFigures.h"
#include "tests/views/RollTake.h"
#include "views/NoteView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <thread>

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    ::setenv("DISPLAY", "none", 1);
    const juce::ScopedJuceInitialiser_GUI juce;

    std::vector<rolltest::SungNote> notes;
    for (int i = 0; i < 360; ++i)
        notes.push_back({ 0.5 * i + 0.005, 0.49, 57.0 + (i * 7) % 12, 70 + (i * 13) % 50, 60.0 });
    const auto take = rolltest::makeTake(notes, 180.0);
    size_t points = 0;
    for (const auto& run : take->pitchRuns)
        points += run.size() / 2;

    std::map<int, NoteEdit> edits;
    for (int i = 0; i < 360; i += 10)
        edits[i].cents = 100.0;
    auto render = std::make_shared<Retuned>();
    render->result = take.get();
    render->resultRef = take;
    render->edits = edits;
    render->sampleRate = 44100.0;
    render->complete = true;

    ManualClock clock;
    NoteView roll;
    roll.setClock(clock);
    roll.setBounds(0, 0, 1100, 620);
    roll.setResult(take);
    roll.setEdits(edits);
    roll.setRender(render);
    roll.fitAll();
    roll.setPlayhead(60.0, true);

    std::printf("the roll over a 3-minute take (%zu notes, %zu pitch-line points) fitted into 1100 x 620, %d runs, %s\n",
                take->notes.size(), points, runs, benchproject::machineLine().c_str());

    juce::Image image(juce::Image::ARGB, 1100, 620, true);
    auto paint = [&] {
        juce::Graphics g(image);
        roll.paintEntireComponent(g, true);
    };
    paint(); // warm up: typefaces, caches

    benchproject::Figures moved, quiet;
    const RollView fitted = roll.geometry().view();
    for (int run = 0; run < runs; ++run)
    {
        // A scroll by a fraction of a pixel: every row, note, line and the
        // waveform are drawn again, as after any view change.
        auto v = fitted;
        v.startSec += (run % 2 == 0 ? 0.001 : 0.002);
        roll.geometry().setView(v);
        moved.time(paint);
        quiet.time(paint);
        // The playhead moves each tick while playing: still a quiet repaint.
        roll.setPlayhead(60.0 + 0.016 * run, true);
    }
    if (argc > 2)
    {
        juce::File file(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]));
        file.deleteFile();
        juce::FileOutputStream out(file);
        if (!out.openedOk() || !juce::PNGImageFormat().writeImageToStream(image, out))
            std::fprintf(stderr, "roll_paint_bench: cannot write %s\n", argv[2]);
    }
    // What the editor's tick pays when the render publishes a snapshot (the
    // level curve made again) and when the edits change (the edited line
    // too), before the next paint.
    benchproject::Figures newRender, newEdits;
    for (int run = 0; run < std::min(runs, 50); ++run)
    {
        auto next = std::make_shared<Retuned>(*render);
        newRender.time([&] { roll.setRender(next); });
        auto changed = edits;
        changed[(run % 36) * 10].cents = 100.0 + run;
        newEdits.time([&] { roll.setEdits(changed); });
    }
    moved.print("paint after a view change (target < 8 ms)");
    quiet.print("quiet repaint, nothing changed (target < 1 ms)");
    newRender.print("a new render snapshot taken in");
    newEdits.print("new edits taken in");

    // A damaged project's pitch line: one run of the whole 3 minutes whose
    // values leap across the rows at every frame, the roll zoomed to 10 s.
    // Drawing the whole run put an edge on every row for each of its 18,000
    // frames (half a minute a paint); what lies out of view is not drawn.
    auto wild = std::make_shared<AnalysisResult>(*rolltest::makeTake(notes, 180.0));
    wild->pitchRuns.clear();
    std::vector<double> run;
    for (int frame = 0; frame < 18000; ++frame)
    {
        run.push_back(frame * 0.01);
        run.push_back(frame % 2 == 0 ? 40.0 : 90.0);
    }
    wild->pitchRuns.push_back(std::move(run));
    NoteView wildRoll;
    wildRoll.setClock(clock);
    wildRoll.setBounds(0, 0, 1100, 620);
    wildRoll.setResult(wild);
    wildRoll.fitAll();
    auto zoomed = wildRoll.geometry().view();
    zoomed.pxPerSec = 1100.0 / 10.0;
    zoomed.startSec = 60.0;
    wildRoll.geometry().setView(zoomed);
    benchproject::Figures leaping;
    for (int r = 0; r < std::min(runs, 20); ++r)
    {
        auto v = zoomed;
        v.startSec += (r % 2 == 0 ? 0.001 : 0.002);
        wildRoll.geometry().setView(v);
        leaping.time([&] {
            juce::Graphics g(image);
            wildRoll.paintEntireComponent(g, true);
        });
    }
    leaping.print("a damaged pitch line leaping rows every frame, 10 s in view");
    return 0;
}
