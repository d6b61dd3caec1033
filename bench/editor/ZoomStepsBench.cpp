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
// the move arrives (about 48 frames).
//
// A step's figure is its longest frame (the stall the user sees; a frame is
// 8.3 ms at 120 Hz, 16.7 ms at 60 Hz), with each part's share of it, so that
// what a slow step builds shows; the summary gives the worst and the median
// of the steps' longest frames and of their frames together. Each is given
// in wall-clock time and in this thread's processor time, which a loaded
// machine does not inflate by taking the core away.
//
// Before the steps, each window's ticks take in the strips' data (the
// spectrum's pictures, the lanes' measures of the take's traits), which the
// window does once per take whether the strips show or not; the longest of
// those ticks is printed on its own, apart from the zoom.
//
// Three windows are measured one after the other, each from a fresh open:
// the strips closed, the strips open in the Envelope view (as a new project
// shows them) and open in the Harmonics view.
// Run: zoom_steps_bench [steps, default 10] [closed | envelope | harmonics,
// default all three] [width height, default 1100 620]. Under callgrind,
// --toggle-collect='*zoomStep*' counts the steps alone. With
// ZOOM_STEPS_PICTURES=folder set, the parts as painted at the fitted view,
// after the first step and after the last are written there (to look at).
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

/** Wall-clock and this thread's processor time since it was made, ms. */
struct Stopwatch
{
    std::chrono::steady_clock::time_point wall0 = std::chrono::steady_clock::now();
    double cpu0 = benchproject::threadMs();
    double wall() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    }
    double cpu() const { return benchproject::threadMs() - cpu0; }
};

/** What one frame cost, by part (processor time): the roll's eased step with
    what follows it (the strips and the overview told), the window's tick,
    and each component's paint; and the whole frame's wall-clock time. */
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
    std::array<double, parts> cpu {};
    double wall = 0.0;
    double total() const
    {
        double sum = 0.0;
        for (const double v : cpu)
            sum += v;
        return sum;
    }
};

const char* const partNames[] = { "eased step", "window tick", "roll", "overview", "lanes", "spectrum" };

struct Step
{
    std::vector<Frame> frames;
    double wheelWall = 0.0, wheelCpu = 0.0;
    const Frame& worstCpu() const
    {
        return *std::max_element(frames.begin(), frames.end(),
                                 [](const Frame& a, const Frame& b) { return a.total() < b.total(); });
    }
    double worstWall() const
    {
        double most = 0.0;
        for (const auto& f : frames)
            most = std::max(most, f.wall);
        return most;
    }
    double sumWall() const
    {
        double sum = wheelWall;
        for (const auto& f : frames)
            sum += f.wall;
        return sum;
    }
    double sumCpu() const
    {
        double sum = wheelCpu;
        for (const auto& f : frames)
            sum += f.total();
        return sum;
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

/** Paints `c` into `image` (made to its size) and returns this thread's
    processor ms taken; 0 when it is not showing. */
double paintInto(juce::Component& c, juce::Image& image)
{
    if (!c.isVisible() || c.getWidth() <= 0 || c.getHeight() <= 0)
        return 0.0;
    if (image.getWidth() != c.getWidth() || image.getHeight() != c.getHeight())
        image = juce::Image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    const Stopwatch watch;
    {
        juce::Graphics g(image);
        c.paintEntireComponent(g, true);
    }
    return watch.cpu();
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
    const Stopwatch wheelWatch;
    roll.mouseWheelMove(e, wheel);
    step.wheelWall = wheelWatch.wall();
    step.wheelCpu = wheelWatch.cpu();
    for (int f = 0; f < maxFrames && roll.geometry().animating(); ++f)
    {
        Frame frame;
        clock.advance(frameMs);
        const Stopwatch frameWatch;
        {
            const Stopwatch watch;
            roll.timerCallback();
            frame.cpu[Frame::step] = watch.cpu();
        }
        if (f % 2 == 1)
        {
            const Stopwatch watch;
            window.timerCallback();
            frame.cpu[Frame::tick] = watch.cpu();
        }
        paintAll(frame);
        frame.wall = frameWatch.wall();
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
    // The window takes in the strips' data (the spectrum's pictures, the
    // lanes' measures with the take's traits) once per take, on the first
    // ticks that find the track's locks free, whether the strips show or
    // not: timed here on their own, so that the steps below measure the zoom
    // alone.
    double takeIn = 0.0;
    const auto takenIn = [&] {
        const auto* door = window->shownTrackDoor();
        return window->spectrumStripComponent().result == door->currentResult() && door->traits() != nullptr &&
               window->lanesMeasures().take.traits == door->traits();
    };
    for (int i = 0; i < 5000 && !takenIn(); ++i)
    {
        const Stopwatch watch;
        window->timerCallback();
        takeIn = std::max(takeIn, watch.cpu());
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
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
        f.cpu[Frame::roll] = paintInto(roll, images[Frame::roll]);
        f.cpu[Frame::overview] = paintInto(overview, images[Frame::overview]);
        f.cpu[Frame::lanes] = paintInto(lanes, images[Frame::lanes]);
        f.cpu[Frame::spectrum] = paintInto(spectrum, images[Frame::spectrum]);
    };
    // The fitted view's first paint (the window as it opens): not a step.
    Frame opened;
    paintAll(opened);
    const auto savePictures = [&](const char* when) {
        const char* folder = std::getenv("ZOOM_STEPS_PICTURES");
        if (folder == nullptr)
            return;
        const char* const parts[] = { "roll", "overview", "lanes", "spectrum" };
        for (int part = Frame::roll; part < Frame::parts; ++part)
        {
            const auto& image = images[static_cast<size_t>(part)];
            if (!image.isValid())
                continue;
            const auto file = juce::File(folder).getChildFile(juce::String(run.name) + "-" + when + "-" +
                                                               parts[part - Frame::roll] + ".png");
            file.deleteFile();
            juce::FileOutputStream out(file);
            if (!out.openedOk() || !juce::PNGImageFormat().writeImageToStream(image, out))
                std::fprintf(stderr, "zoom_steps_bench: cannot write %s\n", file.getFullPathName().toRawUTF8());
        }
    };
    savePictures("fitted");

    std::printf("\n%s: roll %d x %d, lanes %s, spectrum %s; fitted %.2f px/s; the longest tick taking in the "
                "strips' data %.1f ms cpu, the first paint %.1f ms cpu\n",
                run.title, roll.getWidth(), roll.getHeight(), lanes.isVisible() ? "shown" : "hidden",
                spectrum.isVisible() ? "shown" : "hidden", roll.geometry().view().pxPerSec, takeIn, opened.total());

    std::vector<Step> done;
    for (int s = 0; s < steps; ++s)
    {
        Step step = zoomStep(*window, clock, paintAll);
        if (step.frames.empty())
            return fail("the wheel did not zoom the roll");
        const auto& worst = step.worstCpu();
        std::printf("  step %2d to %6.2f px/s, %2zu frames: longest %6.1f ms wall, %6.1f ms cpu (", s + 1,
                    roll.geometry().view().pxPerSec, step.frames.size(), step.worstWall(), worst.total());
        const char* gap = "";
        for (int part = 0; part < Frame::parts; ++part)
            if (worst.cpu[static_cast<size_t>(part)] >= 0.05)
            {
                std::printf("%s%s %.1f", gap, partNames[part], worst.cpu[static_cast<size_t>(part)]);
                gap = ", ";
            }
        std::printf("); together %7.1f ms wall, %7.1f ms cpu\n", step.sumWall(), step.sumCpu());
        done.push_back(std::move(step));
        if (s == 0 || s == steps - 1)
            savePictures(s == 0 ? "step1" : "last");
    }
    std::vector<double> longestWall, longestCpu, sumWall, sumCpu;
    for (const auto& st : done)
    {
        longestWall.push_back(st.worstWall());
        longestCpu.push_back(st.worstCpu().total());
        sumWall.push_back(st.sumWall());
        sumCpu.push_back(st.sumCpu());
    }
    const auto most = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("  the first %d steps' longest frame: worst %.1f ms wall, %.1f ms cpu; median %.1f ms wall, %.1f ms "
                "cpu\n",
                steps, most(longestWall), most(longestCpu), median(longestWall), median(longestCpu));
    std::printf("  a step's frames together:          worst %.1f ms wall, %.1f ms cpu; median %.1f ms wall, %.1f ms "
                "cpu\n",
                most(sumWall), most(sumCpu), median(sumWall), median(sumCpu));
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

    // Painted into images: no display is wanted (nor one that goes away).
    ::setenv("DISPLAY", "none", 1);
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
    if (!benchhome::openTranscribed(p, file, rate, true, error))
        return fail(error.c_str());
    auto& door = static_cast<TrackDoor&>(p);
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
