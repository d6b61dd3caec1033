// The span analyses kept between target curve calls: used again exactly when
// a span's bounds and the pitch under it are unchanged, dropped when their
// shape is gone, and never changing a curve.
#include "voicelib/notes/Units.h"
#include "voicelib/retune/TargetCurve.h"

#include "TargetCurveFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace voice::retune;
using namespace targettest;

namespace
{
using voice::kPi;

// Three sung notes with vibrato and a scoop in, gaps between them:
// [20, 180), [200, 380), [400, 580) of 600 frames.
std::vector<double> threeNotes()
{
    std::vector<double> midi = silence(600);
    const int starts[] = { 20, 200, 400 };
    const double pitches[] = { 60.2, 62.7, 64.1 };
    for (int k = 0; k < 3; ++k)
        fill(midi, starts[k], starts[k] + 160, [&](int f) {
            const double t = (f - starts[k]) * 0.01;
            return pitches[k] - 1.5 * std::exp(-t / 0.04) + 0.4 * std::sin(2 * kPi * 5.6 * t) + 0.1 * t;
        });
    return midi;
}

std::vector<NoteShape> threeShapes(double secondShift)
{
    std::vector<NoteShape> shapes { span(15, 185), span(195, 385), span(395, 585) };
    for (auto& s : shapes)
    {
        s.shift = 40.0;
        s.vibrato = 0.5;
        s.speed = 80.0;
    }
    shapes[1].shift = secondShift;
    return shapes;
}

struct Outputs
{
    std::vector<double> curve, keep, formant, level;
    std::vector<unsigned char> edited;

    Outputs() = default;
    Outputs(const std::vector<double>& midi, const std::vector<NoteShape>& shapes, SpanAnalysisCache* cache)
    {
        make(midi, shapes, cache);
    }
    /** The outputs anew, in these same arrays (as a planner that keeps them
        between calls). */
    void make(const std::vector<double>& midi, const std::vector<NoteShape>& shapes, SpanAnalysisCache* cache)
    {
        std::vector<double> hz;
        for (double m : midi)
            hz.push_back(toHz(m));
        targetCurve(hz, shapes, curve, edited, keep, formant, level, cache);
    }
};
} // namespace

TEST(SpanAnalysisCache, ReusedExactlyWhileSpanAndPitchAreUnchanged)
{
    struct Step
    {
        std::string what;
        std::function<void(std::vector<double>& midi, std::vector<NoteShape>& shapes)> change;
        uint64_t analysed, reused;
        size_t held;
    };
    const Step steps[] = {
        { "first call: every span analysed", [](auto&, auto&) {}, 3, 0, 3 },
        { "other settings on the same spans",
          [](auto&, auto& s) { s[1].shift = 130.0, s[2].speed = 0.0, s[0].vibrato = 1.0; }, 0, 3, 3 },
        { "a margin moves one span", [](auto&, auto& s) { s[2].start -= 0.05; }, 1, 2, 3 },
        { "the pitch changes under one span", [](auto& m, auto&) { m[250] += 0.3; }, 1, 2, 3 },
        { "the pitch changes outside every span", [](auto& m, auto&) { m[590] = 65.0; }, 0, 3, 3 },
        { "a frame inside a span turns unvoiced", [](auto& m, auto&) { m[100] = 0.0; }, 1, 2, 3 },
        { "one shape dropped", [](auto&, auto& s) { s.erase(s.begin()); }, 0, 2, 2 },
        { "the dropped shape back", [](auto&, auto& s) { s.insert(s.begin(), span(15, 185)); }, 1, 2, 3 },
        { "the take shortened into the last span", [](auto& m, auto&) { m.resize(500); }, 1, 2, 3 },
        { "no shapes", [](auto&, auto& s) { s.clear(); }, 0, 0, 0 },
        { "shapes again after nothing was held", [](auto&, auto& s) { s = threeShapes(90.0); }, 3, 0, 3 },
    };

    std::vector<double> midi = threeNotes();
    std::vector<NoteShape> shapes = threeShapes(-70.0);
    SpanAnalysisCache cache;
    // Another cache and outputs kept from step to step: the last step's
    // values and work arrays left in them.
    SpanAnalysisCache other;
    Outputs reusedArrays;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.change(midi, shapes);
        const uint64_t analysed = cache.analysed(), reused = cache.reused();
        const Outputs kept(midi, shapes, &cache);
        EXPECT_EQ(cache.analysed() - analysed, step.analysed);
        EXPECT_EQ(cache.reused() - reused, step.reused);
        EXPECT_EQ(cache.size(), step.held);

        // A kept analysis, or arrays of an earlier call, never change a
        // curve: bit for bit as without them.
        const Outputs fresh(midi, shapes, nullptr);
        reusedArrays.make(midi, shapes, &other);
        for (const Outputs* o : { &kept, static_cast<const Outputs*>(&reusedArrays) })
        {
            EXPECT_EQ(o->curve, fresh.curve);
            EXPECT_EQ(o->edited, fresh.edited);
            EXPECT_EQ(o->keep, fresh.keep);
            EXPECT_EQ(o->formant, fresh.formant);
            EXPECT_EQ(o->level, fresh.level);
        }
    }

    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    const uint64_t analysed = cache.analysed();
    const Outputs again(midi, shapes, &cache);
    EXPECT_EQ(cache.analysed() - analysed, 3u) << "a cleared cache analyses every span again";
}
