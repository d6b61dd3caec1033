// The first ten Ctrl+wheel zoom steps over a transcribed 5-minute take, from
// the fitted view: what each step costs the message thread, frame by frame.
//
// The take is a real sung take of the fixtures folder repeated to 5 minutes,
// opened in a file-mode processor and transcribed with the generated models
// (the build's models folder), its drawing layers included, before anything
// is timed. A window is opened at 1100 x 620 (or the size given), the roll
// fitted, and each step is one wheel notch as X11 gives it (deltaY 50/256,
// Ctrl held) over the middle of the roll, followed by the frames of its
// eased move: every 8 ms of the roll's own clock the roll takes its eased
// step, every second frame the window's 60 Hz tick runs, and each frame the
// roll, the overview and (when open) the lanes and the spectrum strip are
// painted into images of their size, as a repaint of the window would, until
// the move arrives. A step's figure is its longest frame (the stall the user
// sees) and the sum of its frames; each part's share is printed for the
// worst frame so that what a slow step builds shows.
//
// Three windows are measured one after the other, each from a fresh open:
// the strips closed, the strips open in the Envelope view (as a new project
// shows them) and open in the Harmonics view.
// Prints the build type and the processors usable; on a shared machine run it
// beside its other build with farm-bench, or under callgrind.
// Run: zoom_steps_bench [steps, default 10] [closed | envelope | harmonics,
// default all three] [width height, default 1100 620]. Under callgrind,
// --toggle-collect='*zoomSteps*' counts the steps alone.
#include "editor/SorvaneVorizEditor.h"
#include "plugin/SorvaneVorizProcessor.h"

#include "bench/editor/SungTakeHome.h"
#include "bench/project/BenchFigures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double takeSeconds = 300.0;
constexpr uint32_t frameMs = 8;        ///< the roll's easing runs at 120 Hz
constexpr float notch = 50.0f / 256.0f; ///< one wheel notch, as X11 reports it
constexpr int maxFrames = 400;

int fail(const char* what)
{
    std::fprintf(stderr, "zoom_steps_bench: %s\n", what);
    return 1;
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

/** What one frame cost, by part: the roll's eased step with what follows
    it (the strips and the overview told), the window's tick, and each
    component's paint. */
struct Frame
{
    enum Part
    {
        step,
        tick,
        roll,
        overview,
        lanes,
        spectrum,
        parts
    };
    std::array<double, parts> ms {};
    double total() const
    {
        double sum = 0.0;
        for (const double v : ms)
            sum += v;
        return sum;
    }
};

const char* const partNames[] = { "eased step", "window tick", "roll paint", "overview paint", "lanes paint",
                                  "spectrum paint" };

struct Step
{
    std::vector<Frame> frames;
    double wheelMs = 0.0;
    double pxPerSecAfter = 0.0;
    const Frame& worst() const
    {
        return *std::max_element(frames.begin(), frames.end(),
                                 [](const Frame& a, const Frame& b) { return a.total() < b.total(); });
    }
    double sum() const
    {
        double s = wheelMs;
        for (const auto& f : frames)
            s += f.total();
        return s;
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

juce::TextButton* buttonNamed(juce::Component& parent, const juce::String& text)
{
    for (auto* c : parent.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(c); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}

/** Paints `c` into `image` (made to its size) and returns the ms taken; 0
    when it is not showing. */
double paintInto(juce::Component& c, juce::Image& image)
{
    if (!c.isVisible() || c.getWidth() <= 0 || c.getHeight() <= 0)
        return 0.0;
    if (image.getWidth() != c.getWidth() || image.getHeight() != c.getHeight())
        image = juce::Image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    const auto t0 = std::chrono::steady_clock::now();
    {
        juce::Graphics g(image);
        c.paintEntireComponent(g, true);
    }
    return msSince(t0);
}

enum class Strips
{
    closed,
    envelope,
    harmonics
};

struct Run
{
    const char* name;
    const char* title;
    Strips strips;
};

/** One wheel notch with Ctrl over the middle of the roll, and the frames of
    its eased move until it arrives. Not inlined: callgrind's
    --toggle-collect='*zoomStep*' counts the steps alone. */
[[gnu::noinline]] Step zoomStep(SorvaneVorizEditor& window, ManualClock& clock,
                                const std::function<void(Frame&)>& paintAll)
{
    auto& roll = window.noteView();
    Step step;
    const juce::Point<float> middle(static_cast<float>(roll.getWidth()) * 0.5f + 28.0f,
                                    static_cast<float>(roll.getHeight()) * 0.5f);
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), middle,
                             juce::ModifierKeys(juce::ModifierKeys::ctrlModifier),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &roll, &roll,
                             juce::Time::getCurrentTime(), middle, juce::Time(), 0, false);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = notch;
    auto t0 = std::chrono::steady_clock::now();
    roll.mouseWheelMove(e, wheel);
    step.wheelMs = msSince(t0);
    for (int f = 0; f < maxFrames && roll.geometry().animating(); ++f)
    {
        Frame frame;
        clock.advance(frameMs);
        t0 = std::chrono::steady_clock::now();
        roll.timerCallback();
        frame.ms[Frame::step] = msSince(t0);
        if (f % 2 == 1)
        {
            t0 = std::chrono::steady_clock::now();
            window.timerCallback();
            frame.ms[Frame::tick] = msSince(t0);
        }
        paintAll(frame);
        step.frames.push_back(frame);
    }
    return step;
}

int measure(SorvaneVorizProcessor& p, const Run& run, int steps, int width, int height)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
    auto* window = dynamic_cast<SorvaneVorizEditor*>(editor.get());
    if (window == nullptr)
        return fail("not the product's window");
    window->setSize(width, height);
    ManualClock clock;
    auto& roll = window->noteView();
    roll.setClock(clock);
    for (int i = 0; i < 30; ++i)
        window->timerCallback();

    if (run.strips != Strips::closed)
    {
        auto* spectrum = buttonNamed(*window, "Spectrum");
        if (spectrum == nullptr)
            return fail("no Spectrum button");
        spectrum->setToggleState(true, juce::dontSendNotification);
        spectrum->onClick();
        auto values = window->shownTrackDoor()->currentValues();
        values.spectrumView = run.strips == Strips::envelope;
        window->shownTrackDoor()->setValues(values);
        window->spectrumStripComponent().envelopeView = values.spectrumView;
        for (int i = 0; i < 4; ++i)
            window->timerCallback();
    }
    roll.fitAll();
    window->timerCallback();

    std::array<juce::Image, Frame::parts> images;
    auto& overview = window->overviewComponent();
    auto& lanes = window->lanesComponent();
    auto& spectrum = window->spectrumComponent();
    const std::function<void(Frame&)> paintAll = [&](Frame& f) {
        f.ms[Frame::roll] = paintInto(roll, images[Frame::roll]);
        f.ms[Frame::overview] = paintInto(overview, images[Frame::overview]);
        f.ms[Frame::lanes] = paintInto(lanes, images[Frame::lanes]);
        f.ms[Frame::spectrum] = paintInto(spectrum, images[Frame::spectrum]);
    };
    // The fitted view's first paint (the window as it opens): not a step.
    Frame opened;
    paintAll(opened);

    std::printf("\n%s: roll %d x %d, lanes %s, spectrum %s; fitted %.2f px/s, first paint %.1f ms\n", run.title,
                roll.getWidth(), roll.getHeight(), lanes.isVisible() ? "shown" : "hidden",
                spectrum.isVisible() ? "shown" : "hidden", roll.geometry().view().pxPerSec, opened.total());

    std::vector<Step> done;
    for (int s = 0; s < steps; ++s)
    {
        Step step = zoomStep(*window, clock, paintAll);
        if (step.frames.empty())
            return fail("the wheel did not zoom the roll");
        step.pxPerSecAfter = roll.geometry().view().pxPerSec;
        const auto& worst = step.worst();
        std::printf("  step %2d to %7.2f px/s: %3zu frames, longest %8.1f ms, all %8.1f ms; longest frame:",
                    s + 1, step.pxPerSecAfter, step.frames.size(), worst.total(), step.sum());
        for (int part = 0; part < Frame::parts; ++part)
            if (worst.ms[static_cast<size_t>(part)] >= 0.05)
                std::printf(" %s %.1f", partNames[part], worst.ms[static_cast<size_t>(part)]);
        std::printf("\n");
        done.push_back(std::move(step));
    }
    std::vector<double> longest, sums;
    for (const auto& st : done)
    {
        longest.push_back(st.worst().total());
        sums.push_back(st.sum());
    }
    std::printf("  the first %d steps' longest frame: worst %.1f ms, median %.1f ms; a step's frames together: worst "
                "%.1f ms, median %.1f ms\n",
                steps, *std::max_element(longest.begin(), longest.end()), median(longest),
                *std::max_element(sums.begin(), sums.end()), median(sums));
    editor.reset();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::string only = argc > 2 ? argv[2] : "";
    const int width = argc > 4 ? std::max(600, std::atoi(argv[3])) : 1100;
    const int height = argc > 4 ? std::max(400, std::atoi(argv[4])) : 620;

    const auto home = benchhome::useOwnHome();
    const juce::ScopedJuceInitialiser_GUI juce;
    benchhome::useBuiltModels();
    const auto file = home.getChildFile("five-minutes.wav");
    std::string error;
    const double rate = benchhome::writeSungTake(file, takeSeconds, error);
    if (!(rate > 0.0))
        return fail(error.c_str());

    std::printf("the first %d zoom steps (Ctrl+wheel) over a transcribed 5-minute take, window %d x %d, %s\n", steps,
                width, height, benchproject::machineLine().c_str());

    SorvaneVorizProcessor p;
    p.fileMode = true;
    p.prepareToPlay(rate, 512);
    if (!p.loadAudioFile(file))
        return fail("the processor could not open the take");
    auto& door = static_cast<TrackDoor&>(p);
    auto* messages = juce::MessageManager::getInstance();
    while (p.analysis.jobsEnded.load() == 0 || p.analysis.busy.load())
        messages->runDispatchLoopUntil(5);
    messages->runDispatchLoopUntil(50);
    const auto result = p.analysis.result();
    if (result == nullptr || result->notes.empty())
        return fail(("the take was not transcribed: " + door.analysisStatus()).toRawUTF8());
    // The drawing layers (spectrum, harmonics) come a moment after the notes.
    for (int i = 0; i < 4000 && door.leadResult() != nullptr &&
                    (door.leadResult()->spectrum->empty() || door.leadResult()->harmonics->empty());
         ++i)
        messages->runDispatchLoopUntil(5);
    const auto shown = door.leadResult();
    std::printf("  take: %.1f s, %zu notes, %zu pitch-line runs, spectrum %zu columns, harmonics %zu frames\n",
                shown->length, shown->notes.size(), shown->pitchRuns.size(), shown->spectrum->size() / 200,
                shown->harmonics->size() / 32);

    for (const Run& run : { Run { "closed", "strips closed", Strips::closed },
                            Run { "envelope", "strips open, Envelope", Strips::envelope },
                            Run { "harmonics", "strips open, Harmonics", Strips::harmonics } })
        if (only.empty() || only == run.name)
            if (const int rc = measure(p, run, steps, width, height); rc != 0)
                return rc;

    p.releaseResources();
    home.deleteRecursively();
    return 0;
}
