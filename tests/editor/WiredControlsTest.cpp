// What the window shows and what its controls do, through the window: the
// warning notice and the help card, Edited / Original and Transcribe on a
// track a DAW plays, the empty roll's lines, the overview strip steering the
// roll, the find box's count, and how a new transcription meets the view.
// Each over a real processor (its analysis running the tests' transcriber
// where a take is transcribed), by the window's own clicks, keys and ticks.
#include "editor/SorvaneVorizEditor.h"
#include "editor/StatusTexts.h"
#include "editor/WindowChrome.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/render/RenderFixture.h"
#include "tests/support/SyntheticTake.h"
#include "tests/support/WavFile.h"
#include "tests/support/juce/SyntheticMouse.h"
#include "tests/support/juce/TestHome.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace wired_controls_test
{
namespace
{
using Wired = TemporaryHomeTest;

std::unique_ptr<SorvaneVorizEditor> openWindow(SorvaneVorizProcessor& p)
{
    return std::unique_ptr<SorvaneVorizEditor>(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
}

juce::TextButton& buttonNamed(juce::Component& window, const juce::String& text)
{
    for (auto* c : window.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(c); b != nullptr && b->getButtonText() == text)
            return *b;
    ADD_FAILURE() << "no button " << text;
    static juce::TextButton none;
    return none;
}

/** Some pixel of `area` is at least `brightness` bright (text or a line on
    the dark grounds). */
bool holdsInk(const juce::Image& image, juce::Rectangle<int> area, float brightness)
{
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getBrightness() >= brightness)
                return true;
    return false;
}

/** A take of `count` notes at key 60, one every `every` s from `first`. */
std::shared_ptr<AnalysisResult> notesTake(const char* name, int count, double first, double every, double length)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = AnalysisResult::nextId();
    r->name = name;
    r->length = length;
    for (int i = 0; i < count; ++i)
        r->notes.push_back({ .start = first + i * every, .length = 0.5, .key = 60, .pitch = 60.0 });
    return r;
}

/** The take's pitch line, harmonics and spectrogram layers, as a
    transcription draws them (a steady 220 Hz). */
std::shared_ptr<AnalysisResult> withLayers(std::shared_ptr<AnalysisResult> r)
{
    const auto frames = static_cast<size_t>(r->length / 0.01);
    r->f0.assign(frames, 220.0f);
    r->harmonics = std::make_shared<std::vector<uint8_t>>(frames * 32, uint8_t { 200 });
    r->spectrum = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(r->length / 0.005) * 200, uint8_t { 120 });
    return r;
}

/** Hands the track a transcription as its analysis publishes one, and lets
    the window take it in. */
void publish(SorvaneVorizProcessor& p, SorvaneVorizEditor& w, std::shared_ptr<AnalysisResult> r,
             std::shared_ptr<Syllables> words = nullptr)
{
    const auto* wanted = r.get();
    p.setResult(std::move(r), std::move(words), {});
    ASSERT_TRUE(harness::pumpUntil([&] { return w.shownResultForTests().get() == wanted; }));
    w.timerCallback();
}

juce::MouseEvent pointer(juce::Component& c, juce::Point<float> at, juce::Point<float> down, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at,
                            juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f,
                            0.0f, 0.0f, 0.0f, &c, &c, now, down, now, clicks, at != down);
}

constexpr double kRate = 48000.0;
constexpr int64_t kStart = 96000; // the take begins 2 s into the song

std::vector<float> slice(const std::vector<float>& all, double from, double to)
{
    return { all.begin() + static_cast<std::ptrdiff_t>(from * kRate),
             all.begin() + static_cast<std::ptrdiff_t>(std::min(to * kRate, static_cast<double>(all.size()))) };
}
} // namespace

//==============================================================================
// The warning notice and the help card

TEST_F(Wired, TheTracksWarningShowsOverTheRollAndGoesWithIt)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = false;
    auto w = openWindow(p);
    auto& notice = w->headerArea().notice();
    w->timerCallback();
    EXPECT_FALSE(notice.isVisible());

    struct Case
    {
        const char* what;
        std::function<void()> make;
        WarningKind kind;
    };
    const Case cases[] = {
        { "a bounce went out without the edits", [&] { p.bounceWithoutEdits = true; },
          WarningKind::bounceWithoutEdits },
        { "a project whose take is not here (its bounce flag cleared)",
          [&] {
              p.bounceWithoutEdits = false;
              publish(p, *w, notesTake("take", 3, 0.5, 1.0, 4.0));
              ASSERT_TRUE(harness::pumpUntil([&] { return p.retuner.result() != nullptr; }));
          },
          WarningKind::takeMissing },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.make();
        w->timerCallback();
        ASSERT_TRUE(notice.isVisible());
        const auto texts = warningTexts(c.kind, 0);
        EXPECT_EQ(notice.title, texts.title);
        EXPECT_EQ(notice.text, texts.text);
        const auto roll = w->roll().getBounds();
        // Clear of the pills over the roll while it has notes (they stay in sight).
        const auto pills = w->notesPillButton().isVisible()
                               ? w->toolPicker().getBounds().getUnion(w->notesPillButton().getBounds())
                               : juce::Rectangle<int>();
        EXPECT_EQ(notice.getBounds(),
                  noticeBounds(roll, Notice::textHeight(texts.text, noticeTextWidth(roll, pills)), pills));
        EXPECT_FALSE(notice.getBounds().intersects(pills));

        // Drawn in front of the roll: its side bar, its title and its text.
        const auto image = w->createComponentSnapshot(w->getLocalBounds());
        const auto n = notice.getBounds();
        EXPECT_EQ(image.getPixelAt(n.getX() + 8, n.getCentreY()), juce::Colour(palette::caution));
        EXPECT_TRUE(holdsInk(image, { n.getX() + 24, n.getY() + 10, n.getWidth() - 34, 16 }, 0.8f)) << "the title";
        EXPECT_TRUE(holdsInk(image, { n.getX() + 24, n.getY() + 28, n.getWidth() - 34, n.getHeight() - 38 }, 0.6f))
            << "the text";
    }

    // The track's state mended: the notice goes.
    p.takeAudioPresent = true;
    w->timerCallback();
    EXPECT_FALSE(notice.isVisible());

    // In the app the DAW's warnings never show.
    p.fileMode = true;
    p.takeAudioPresent = false;
    p.bounceWithoutEdits = true;
    w->timerCallback();
    EXPECT_FALSE(notice.isVisible());
}

TEST_F(Wired, TheAppSaysWhyItIsSilentAndWhatOfItsFileIsDamagedOverTheRollAtEveryWidth)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    p.prepareToPlay(48000.0, 512);
    auto w = openWindow(p);
    auto& notice = w->headerArea().notice();

    // The notice is over the roll with its text whole, at the smallest, the
    // first and a large size.
    const auto shown = [&](WarningKind kind, const juce::String& detail) {
        const auto texts = warningTexts(kind, 0, detail);
        for (const auto& [width, height] : { std::pair { 960, 480 }, { 1100, 620 }, { 1600, 900 } })
        {
            SCOPED_TRACE(juce::String(width) + " x " + juce::String(height));
            w->setSize(width, height);
            w->timerCallback();
            ASSERT_TRUE(notice.isVisible());
            EXPECT_EQ(notice.title, texts.title);
            EXPECT_EQ(notice.text, texts.text);
            const auto roll = w->roll().getBounds();
            const auto n = notice.getBounds();
            EXPECT_TRUE(roll.contains(n));
            EXPECT_GE(n.getHeight() - 38.0f, Notice::textHeight(texts.text, n.getWidth() - 34)) << "the text whole";
            const auto image = w->createComponentSnapshot(w->getLocalBounds());
            EXPECT_EQ(image.getPixelAt(n.getX() + 8, n.getCentreY()), juce::Colour(palette::caution));
            EXPECT_TRUE(holdsInk(image, { n.getX() + 24, n.getY() + 10, n.getWidth() - 34, 16 }, 0.8f));
            EXPECT_TRUE(holdsInk(image, { n.getX() + 24, n.getBottom() - 24, n.getWidth() - 34, 14 }, 0.6f))
                << "the text's last line";
        }
    };

    // No output: the notice, and the settings sheet beside the output.
    const auto silent = noOutputText({}, "no sound card");
    p.setNoOutput(silent);
    {
        SCOPED_TRACE("no output");
        shown(WarningKind::noOutput, silent);
    }
    auto& sheet = w->settingsComponent();
    w->toggleSettings();
    ASSERT_TRUE(sheet.isVisible());
    int listening = -1;
    for (size_t i = 0; i < sheet.sections.size(); ++i)
        if (sheet.sections[i].navLabel == "Listening")
            listening = static_cast<int>(i);
    sheet.selectSection(listening);
    const auto beside = sheet.outputProblemArea().toNearestInt();
    ASSERT_FALSE(beside.isEmpty()) << "said beside the output";
    EXPECT_GE(beside.getX(), sheet.outputChip.getRight());
    EXPECT_EQ(sheet.noteFor(listening), silent);
    const auto settings = sheet.createComponentSnapshot(sheet.getLocalBounds());
    EXPECT_EQ(settings.getPixelAt(beside.getX() + 3, beside.getCentreY()), juce::Colour(palette::caution));
    w->closeSettings();

    // An output again: the notice goes, and the sheet says nothing more.
    p.setNoOutput({});
    w->timerCallback();
    EXPECT_FALSE(notice.isVisible());
    EXPECT_TRUE(sheet.outputProblemArea().isEmpty());

    // A WAV file that ends half way through what its header says: opened
    // as far as it goes, and said whole over the roll.
    const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("cut", ".wav");
    ASSERT_TRUE(svtest::writeWav(file.getFullPathName().toStdString(), std::vector<float>(48000, 0.1f), 48000.0,
                                 svtest::WavFormat::pcm16));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize() - 48000)); // half of its 16-bit samples
    ASSERT_TRUE(p.loadAudioFile(file));
    {
        SCOPED_TRACE("a damaged file");
        shown(WarningKind::takeDamaged, "shorter than its header says: it holds 0.5 s of 1.0 s");
    }
    // Its transcription (here none) leaves no notes: the roll says so, in
    // place of a roll that looks empty for no reason. (The roll says it once
    // the job has ended: its result is published before its words are.)
    ASSERT_TRUE(harness::pumpUntil([&] {
        w->timerCallback();
        return w->shownResultForTests() != nullptr && !p.analysis.jobOpen.load();
    }));
    w->timerCallback();
    auto& roll = w->noteView();
    EXPECT_EQ(roll.emptyTitle(), "No notes were heard in this take");
    const auto image = roll.createComponentSnapshot(roll.getLocalBounds());
    const int middle =
        static_cast<int>(RollGeometry::rulerHeight + (roll.getHeight() - RollGeometry::rulerHeight - 22) / 2);
    EXPECT_TRUE(holdsInk(image, { 60, middle - 8, roll.getWidth() - 60, 16 }, 0.55f)) << "the roll's title";
    file.deleteFile();
}

TEST_F(Wired, TheSpectrumStripsQuestionMarkShowsItsHelpCardBesideIt)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    p.spectrumShown = true;
    auto w = openWindow(p);
    publish(p, *w, withLayers(notesTake("take.wav", 4, 0.5, 1.0, 5.0)));
    auto& strip = w->spectrumStripComponent();
    ASSERT_TRUE(strip.isVisible());
    w->createComponentSnapshot(w->getLocalBounds()); // the strip places its "?" as it paints
    ASSERT_FALSE(strip.helpMarker.isEmpty());

    auto& card = w->helpCardComponent();
    EXPECT_FALSE(card.isVisible());
    strip.mouseMove(pointer(strip, strip.helpMarker.getCentre(), strip.helpMarker.getCentre()));
    ASSERT_TRUE(card.isVisible());

    const int left = static_cast<int>(std::floor(strip.helpMarker.getX()));
    const juce::Rectangle<int> asked(left, 0, static_cast<int>(std::ceil(strip.helpMarker.getRight())) - left, 1);
    const int textHeight = static_cast<int>(std::ceil(card.layout.getHeight()));
    EXPECT_GT(card.layout.getNumLines(), 3) << "the title, the gap and the wrapped text";
    EXPECT_EQ(card.getBounds(),
              HelpCard::placeFor(w->getLocalArea(&strip, asked), w->getWidth(), textHeight));
    EXPECT_EQ(card.getWidth(), HelpCard::maxWidth);

    const auto image = w->createComponentSnapshot(w->getLocalBounds());
    const auto c = card.getBounds();
    EXPECT_EQ(image.getPixelAt(c.getX() + 15, c.getY() + 15), juce::Colour(palette::raised)) << "the card";
    EXPECT_TRUE(holdsInk(image, { c.getX() + 24, c.getY() + 24, c.getWidth() - 48, 14 }, 0.8f)) << "its title";

    strip.mouseExit(pointer(strip, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_FALSE(card.isVisible()) << "leaving the ? takes it away";

    // A lane's name explains its lane, beside it.
    auto& lanes = w->lanesComponent();
    ASSERT_TRUE(lanes.isVisible());
    juce::Rectangle<int> name;
    const auto onAir = LaneStrip::laneRows(lanes.getHeight(), 2, 1, 40.0f).getCentre();
    ASSERT_EQ(LaneStrip::helpAt(onAir, lanes.getHeight(), LaneStrip::allLanesOn(), name), 1) << "Air";
    lanes.mouseMove(pointer(lanes, onAir, onAir));
    ASSERT_TRUE(card.isVisible());
    EXPECT_EQ(card.getBounds(), HelpCard::placeFor(w->getLocalArea(&lanes, name), w->getWidth(),
                                                   static_cast<int>(std::ceil(card.layout.getHeight()))));
    EXPECT_LE(card.getBottom() - 12, w->getLocalArea(&lanes, name).getY()) << "above the name, not over it";
    lanes.mouseExit(pointer(lanes, onAir, onAir));
    EXPECT_FALSE(card.isVisible());
}

TEST(HelpCardPlace, KeepsInsideTheWindowAndAboveTheAreaWhenThereIsRoom)
{
    // A text 60 px high in a window 1100 px wide: the card is 354 x 108.
    struct Case
    {
        const char* what;
        juce::Rectangle<int> area;
        juce::Rectangle<int> card;
    };
    const Case cases[] = {
        { "an area in the middle, low in the window: centred above it", { 540, 400, 20, 1 },
          { 550 - 165 - 12, 400 - 60 - 34 - 12, 354, 108 } },
        { "at the window's left edge: at x 0", { 0, 400, 4, 1 }, { 0, 306 - 12, 354, 108 } },
        { "at its right edge: ending at the window's right edge", { 1090, 400, 10, 1 },
          { 1100 - 330 - 12 - 12, 294, 354, 108 } },
        { "too near the header: under the area", { 540, 140, 20, 1 }, { 373, 141 + 10 - 12, 354, 108 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HelpCard::placeFor(c.area, 1100, 60), c.card);
    }
}

//==============================================================================
// Edited / Original, and Transcribe, on a track the DAW plays

class DawTrack : public TemporaryHomeTest
{
protected:
    DawTrack()
        : take(svtest::makeSyntheticTake(config(), rendertest::melody(3))), transcriber(take), p(transcriber.seams()),
          d(p, kRate, 512)
    {
    }

    static svtest::SynthConfig config()
    {
        svtest::SynthConfig c;
        c.sampleRate = kRate;
        return c;
    }

    svtest::SynthTake take;
    harness::TruthTranscriber transcriber;
    SorvaneVorizProcessor p;
    harness::Driver d;
};

TEST_F(DawTrack, OriginalPlaysTheTakeAsSungUntilEdited)
{
    // Captured, transcribed once the DAW stopped, the middle note a semitone
    // up. (One note is all the comparison needs; its render takes a third of
    // the whole take's, which under ThreadSanitizer came near the wait's
    // bound.)
    d.stand(200);
    d.play({ take.samples }, kStart);
    d.stand(1500);
    ASSERT_TRUE(harness::pumpUntil([&] {
        const auto r = p.analysis.result();
        return r != nullptr && p.snapshots.adopted() == r;
    }));
    p.setLeadEdits({ { 1, rendertest::cents(100.0) } });
    ASSERT_TRUE(harness::pumpUntil([&] { return p.retuner.rendersCurrentEdits(); }));
    d.tick();
    auto w = openWindow(p);
    w->timerCallback();
    auto& original = buttonNamed(*w, "Original");
    auto& edited = buttonNamed(*w, "Edited");
    ASSERT_TRUE(original.isEnabled()) << "there are edits to compare";
    ASSERT_TRUE(edited.getToggleState());
    const auto heardEdited = d.play({ take.samples }, kStart)[0];
    ASSERT_NE(heardEdited, take.samples) << "the edits are heard";

    original.triggerClick();
    ASSERT_TRUE(harness::pumpUntil([&] { return p.playsOriginal(); }));
    for (int tick = 0; tick < 3; ++tick)
        w->timerCallback();
    EXPECT_TRUE(p.playsOriginal()) << "the window's ticks keep the track's choice";
    EXPECT_TRUE(original.getToggleState());
    EXPECT_FALSE(edited.getToggleState());
    EXPECT_EQ(d.play({ take.samples }, kStart)[0], take.samples) << "the take as sung";
    EXPECT_EQ(d.play({ take.samples }, kStart)[0], take.samples) << "and again, until Edited";

    edited.triggerClick();
    ASSERT_TRUE(harness::pumpUntil([&] { return !p.playsOriginal(); }));
    w->timerCallback();
    EXPECT_TRUE(edited.getToggleState());
    const auto again = d.play({ take.samples }, kStart)[0];
    float largest = 0.0f;
    for (size_t i = 0; i < again.size(); ++i)
        largest = std::max(largest, std::abs(again[i] - heardEdited[i]));
    EXPECT_LT(largest, 2e-4f) << "the edits again (the match's sub-sample lag wanders a little)";
}

TEST_F(DawTrack, TranscribeOffersWhatWasKeptOnceThereIsEnoughOfIt)
{
    p.captureOn = true;
    auto w = openWindow(p);
    auto& transcribe = buttonNamed(*w, "Transcribe");
    d.stand(200);

    // The DAW plays on; 0.4 s kept is not enough.
    d.play({ slice(take.samples, 0.0, 0.4) }, kStart);
    w->timerCallback();
    EXPECT_FALSE(transcribe.isVisible());

    d.play({ slice(take.samples, 0.4, 1.0) }, kStart + static_cast<int64_t>(0.4 * kRate));
    w->timerCallback();
    ASSERT_TRUE(transcribe.isVisible()) << "a second kept, no transcription running";
    EXPECT_FALSE(transcribe.getBounds().isEmpty()) << "laid out in the bottom row";

    transcribe.triggerClick();
    ASSERT_TRUE(harness::pumpUntil([&] { return p.analysis.result() != nullptr; }));
    {
        const std::lock_guard<std::mutex> lock(transcriber.seen->mutex);
        EXPECT_EQ(transcriber.seen->jobs, 1);
        EXPECT_EQ(transcriber.seen->samples, static_cast<size_t>(kRate)) << "what was kept so far";
    }
    EXPECT_EQ(p.analysis.result()->name, "playback");
}

//==============================================================================
// The empty roll's lines

TEST_F(Wired, TheEmptyRollSaysWhatToDoInTheAppAndInADaw)
{
    struct Case
    {
        const char* what;
        bool fileMode;
        juce::String title, line; ///< an empty title: the one the track's state picks
    };
    const HostFacts host = HostFacts::current(); // no known DAW: the bounce hint under the title
    const Case cases[] = {
        { "the app", true, "Drop an audio file here, or open one", "wav, aiff, flac, mp3, m4a" },
        { "a DAW, its live pitch line empty", false, {}, bounceHint(host) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SorvaneVorizProcessor p(filemodetest::noModels());
        p.fileMode = c.fileMode;
        auto w = openWindow(p);
        w->timerSteps().host = host;
        w->timerCallback();
        auto& roll = w->noteView();
        EXPECT_EQ(roll.emptyTitle(), c.title.isNotEmpty() ? c.title : w->timerSteps().placeholder().title);
        EXPECT_TRUE(roll.emptyTitle().isNotEmpty());
        EXPECT_EQ(roll.emptyLine(), c.line);
        EXPECT_EQ(p.liveCaptureLine() != nullptr, !c.fileMode);

        // Drawn: the title centred above the line, in the middle of the roll.
        const auto image = w->createComponentSnapshot(w->getLocalBounds());
        const auto r = roll.getBounds();
        const int middle = r.getX() + 56 + (r.getWidth() - 56) / 2;
        const int titleY = r.getY() + 26 + (r.getHeight() - 26 - 22) / 2;
        const int lineY = r.getY() + 50 + (r.getHeight() - 50) / 2;
        EXPECT_TRUE(holdsInk(image, { middle - 120, titleY - 6, 240, 10 }, 0.55f)) << "the title";
        EXPECT_TRUE(holdsInk(image, { middle - 80, lineY - 4, 160, 9 }, 0.3f)) << "the line under it";
    }
}

//==============================================================================
// The overview strip steers the roll

TEST_F(Wired, TheOverviewStripShowsTheRollsViewAndMovesIt)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    auto w = openWindow(p);
    publish(p, *w, notesTake("take.wav", 25, 5.0, 2.0, 60.0)); // notes from 5 s to 53.5 s
    auto& strip = w->overviewComponent();
    auto& roll = w->noteView();
    ASSERT_TRUE(strip.isVisible());
    const auto& view = [&]() -> const RollView& { return roll.geometry().view(); };
    const double shown = (roll.getWidth() - 56) / view().pxPerSec;
    ASSERT_NEAR(shown, 12.0, 1e-9) << "a long take opens on its first 12 s";

    // The frame stands where the roll looks.
    const float W = static_cast<float>(strip.getWidth());
    const auto xOf = [&](double t) { return 58.0f + static_cast<float>(t / 60.0) * (W - 60.0f); };
    auto& overview = dynamic_cast<Overview&>(strip);
    EXPECT_NEAR(overview.frame().getStart(), xOf(view().startSec), 1e-3);
    EXPECT_NEAR(overview.frame().getLength(), xOf(view().startSec + shown) - xOf(view().startSec), 1e-3);
    auto image = w->createComponentSnapshot(strip.getBounds());
    const int frameMiddle = static_cast<int>(overview.frame().getStart() + overview.frame().getLength() / 2.0f);
    EXPECT_NE(image.getPixelAt(frameMiddle, 10), image.getPixelAt(static_cast<int>(xOf(45.0)), 10))
        << "the frame is drawn";

    // A click beside the frame centres the view there, its length kept.
    const juce::Point<float> at40(xOf(40.0), 9.0f);
    strip.mouseDown(pointer(strip, at40, at40));
    strip.mouseUp(pointer(strip, at40, at40));
    EXPECT_NEAR(view().startSec, 40.0 - 6.0, 0.05);
    EXPECT_NEAR((roll.getWidth() - 56) / view().pxPerSec, 12.0, 1e-6);
    EXPECT_NEAR(overview.frame().getStart(), xOf(34.0), 1.0) << "the frame follows";

    // Dragging the frame slides the view.
    const juce::Point<float> grab(xOf(40.0), 9.0f), to(xOf(30.0), 9.0f);
    strip.mouseDown(pointer(strip, grab, grab));
    strip.mouseDrag(pointer(strip, to, grab));
    strip.mouseUp(pointer(strip, to, grab));
    EXPECT_NEAR(view().startSec, 24.0, 0.05);

    // The wheel zooms the roll (eased: its target moves).
    const double before = roll.geometry().targetView().pxPerSec;
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.2f;
    strip.mouseWheelMove(pointer(strip, to, to), wheel);
    EXPECT_NEAR(roll.geometry().targetView().pxPerSec, before * std::exp(1.5 * 0.2), before * 1e-3);

    // A double-click shows every note.
    strip.mouseDoubleClick(pointer(strip, to, to, 2));
    EXPECT_LE(view().startSec, 5.0);
    EXPECT_GE(view().startSec + (roll.getWidth() - 56) / view().pxPerSec, 53.5);
}

//==============================================================================
// The find box's count

TEST_F(Wired, TheFindBoxCountsTheMatchesAndShowsTheCurrentOne)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    auto w = openWindow(p);
    auto sung = notesTake("take.wav", 3, 0.5, 0.8, 3.0);
    auto words = std::make_shared<Syllables>();
    words->language = "en";
    words->text = "hello world old";
    words->perNote = { "hello", "world", "old" };
    words->fromWords = { true, true, true };
    publish(p, *w, sung, words);
    ASSERT_EQ(w->takeWords().size(), 3u);

    auto& box = w->findArea().box();
    box.keyPressed(juce::KeyPress('l', 0, 'l'));
    ASSERT_TRUE(harness::pumpUntil([&] { return w->findArea().matches().size() == 3; }));
    EXPECT_EQ(findCountText(w->headerInput()), "1/3");

    box.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(harness::pumpUntil([&] { return w->findArea().current() == 1; }));
    EXPECT_EQ(findCountText(w->headerInput()), "2/3");

    box.keyPressed(juce::KeyPress('d', 0, 'd')); // "ld": world and old, the current one kept
    ASSERT_TRUE(harness::pumpUntil([&] { return w->findArea().matches().size() == 2; }));
    EXPECT_EQ(findCountText(w->headerInput()), "1/2");

    box.keyPressed(juce::KeyPress('x', 0, 'x'));
    ASSERT_TRUE(harness::pumpUntil([&] { return w->findArea().matches().empty(); }));
    EXPECT_EQ(findCountText(w->headerInput()), "0");
}

//==============================================================================
// A new transcription and the roll's view

TEST_F(Wired, OnlyAnotherTakeRefitsTheViewAndTheNotesChipFollowsTheNotes)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    auto w = openWindow(p);
    auto& roll = w->noteView();
    auto& chip = w->headerArea().notesChip();
    EXPECT_FALSE(chip.isEnabled()) << "no notes to drag";
    EXPECT_EQ(buttonNamed(w->editPanel(), "Reset all").getButtonText(), "Reset all");

    publish(p, *w, notesTake("take.wav", 6, 1.0, 1.0, 8.0));
    EXPECT_TRUE(chip.isEnabled());
    EXPECT_LE(roll.geometry().view().startSec, 1.0) << "fitted";

    // The user looks elsewhere; the same take transcribed again keeps it.
    roll.setView(3.0, 150.0, 70.0);
    publish(p, *w, notesTake("take.wav", 5, 1.2, 1.0, 8.0));
    EXPECT_EQ(roll.geometry().view().startSec, 3.0);
    EXPECT_EQ(roll.geometry().view().pxPerSec, 150.0);

    // Another take is fitted.
    publish(p, *w, notesTake("other.wav", 6, 2.0, 1.0, 9.0));
    EXPECT_LT(roll.geometry().view().startSec, 2.0);
    EXPECT_NE(roll.geometry().view().pxPerSec, 150.0);

    // A take without notes leaves nothing to drag.
    publish(p, *w, notesTake("silence.wav", 0, 0.0, 1.0, 3.0));
    EXPECT_FALSE(chip.isEnabled());
}

TEST(FirstSeconds, ALongTakeOpensOnItsFirstTwelveSeconds)
{
    RollView now;
    now.topPitch = 80.0;
    now.pxPerSemitone = 12.0f;
    auto take = *notesTake("take.wav", 11, 3.0, 2.0, 30.0); // notes from 3 s to 23.5 s
    take.offset = 1.0;
    const auto v = firstSecondsView(take, 1256.0f, 526.0f, now);
    ASSERT_TRUE(v.has_value());
    EXPECT_DOUBLE_EQ(v->pxPerSec, 100.0);
    EXPECT_DOUBLE_EQ(v->startSec, 3.5) << "0.5 s before the first note, on the timeline";
    EXPECT_DOUBLE_EQ(v->topPitch, 80.0) << "rows kept: MIDI 24 stays above the foot";

    EXPECT_FALSE(firstSecondsView(*notesTake("take.wav", 6, 0.0, 2.0, 12.0), 1256.0f, 526.0f, now).has_value())
        << "notes spanning 10.5 s show whole";
    auto early = *notesTake("take.wav", 11, 0.2, 2.0, 30.0);
    EXPECT_DOUBLE_EQ(firstSecondsView(early, 1256.0f, 526.0f, now)->startSec, -0.3);
    early.offset = -2.0;
    EXPECT_DOUBLE_EQ(firstSecondsView(early, 1256.0f, 526.0f, now)->startSec, -1.0) << "never before -1 s";
    now.pxPerSemitone = 5.0f; // 100 rows: MIDI 24 at the foot needs a top of 124
    EXPECT_DOUBLE_EQ(firstSecondsView(take, 1256.0f, 526.0f, now)->topPitch, 109.0);
}

} // namespace wired_controls_test
