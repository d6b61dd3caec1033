// The step panel on a real sung take: the window opens over a file-mode
// processor whose analysis transcribed the take with the generated models;
// one note is selected, its level typed into the panel's Level row, and the
// render sings that note 6 dB softer while the others stay as sung.
#include "editor/EditPanelBody.h"
#include "editor/SorvaneVorizEditor.h"

#include "plugin/SorvaneVorizProcessor.h"
#include "render/RenderLookup.h"
#include "tests/editor/take/TakeWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace step_panel_take_test
{

namespace
{
const char* const kTake = SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav";

using takewindow::pumpUntil;

/** RMS level in dB of the take plus the render's difference (or the take
    alone) over [from, to) seconds. */
double levelDb(const Retuned& render, double rate, double from, double to, bool rendered)
{
    const auto& take = *render.working;
    const auto a = static_cast<size_t>(std::max(from * rate, 0.0));
    const auto b = std::min(static_cast<size_t>(to * rate), take.size());
    double sum = 0.0;
    size_t hint = 0;
    for (size_t i = a; i < b; ++i)
    {
        float first = 0.0f, second = 0.0f;
        if (rendered)
            renderedSamplesAt(render, static_cast<int64_t>(i), hint, first, second);
        const double s = take[i] + first;
        sum += s * s;
    }
    return 10.0 * std::log10(sum / static_cast<double>(std::max<size_t>(b - a, 1)) + 1e-20);
}

TEST(StepPanelTake, ALevelTypedIntoThePanelMakesTheSelectedNoteSofterInTheRender)
{
    if (!takewindow::modelsAndTakeHere(kTake))
        GTEST_SKIP() << "no models folder or take";
    takewindow::useBuiltModels();

    SorvaneVorizProcessor p;
    p.fileMode = true;
    p.prepareToPlay(44100.0, 512);
    ASSERT_TRUE(p.loadAudioFile(juce::File(kTake)));
    std::unique_ptr<SorvaneVorizEditor> w(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pumpUntil([&] {
        const auto& r = w->edits().shownResult();
        return r != nullptr && r->notes.size() > 4 && p.leadRender() != nullptr && p.retuner.rendersCurrentEdits();
    })) << "transcribed, taken in by the window and rendered";

    // The longest note, selected as the roll would.
    const auto result = w->edits().shownResult();
    const auto& notes = result->notes;
    const auto k = static_cast<int>(
        std::max_element(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.length < b.length; }) -
        notes.begin());
    const auto other = k > 0 ? k - 1 : k + 1;
    w->edits().setSelection({ k });
    w->refreshForSelection();
    auto& panel = w->editPanel();
    // One note selected: the header sums it up (its pitch, cents, length).
    const auto ms = juce::String(std::lround(notes[static_cast<size_t>(k)].length * 1000.0));
    EXPECT_TRUE(panel.headerText().endsWith(ms + " ms")) << panel.headerText();
    panel.setStep(EditPanel::levelStep);

    auto& row = panel.body().levelRow;
    ASSERT_TRUE(row.isVisible());
    EXPECT_EQ(row.valueText(), "as sung");
    row.beginTyping();
    row.textEditor()->setText(juce::String::fromUTF8("\xe2\x88\x92"
                                                     "6"),
                              juce::dontSendNotification);
    row.parseTyped(true);
    EXPECT_EQ(p.leadEdits().at(k).level, -6.0);
    EXPECT_EQ(row.valueText(), juce::String::fromUTF8("\xe2\x88\x92"
                                                      "6.0 dB"));

    ASSERT_TRUE(pumpUntil([&] {
        const auto r = p.leadRender();
        return p.retuner.rendersCurrentEdits() && r != nullptr && r->edits == p.leadEdits();
    }));
    const auto render = p.leadRender();
    const double rate = p.retuner.sampleRate();
    const auto& n = notes[static_cast<size_t>(k)];
    const auto& o = notes[static_cast<size_t>(other)];
    const double mid0 = n.start + 0.25 * n.length, mid1 = n.start + 0.75 * n.length;
    EXPECT_NEAR(levelDb(*render, rate, mid0, mid1, true) - levelDb(*render, rate, mid0, mid1, false), -6.0, 1.0)
        << "the selected note, 6 dB down";
    const double oth0 = o.start + 0.25 * o.length, oth1 = o.start + 0.75 * o.length;
    EXPECT_NEAR(levelDb(*render, rate, oth0, oth1, true) - levelDb(*render, rate, oth0, oth1, false), 0.0, 0.5)
        << "a note not selected, as sung";

    w.reset();
    p.releaseResources();
}
} // namespace

} // namespace step_panel_take_test
