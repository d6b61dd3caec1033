// What the display shows of the window after a user's own hands: the status
// line names a dragged note's new pitch as soon as the drag ends (the pointer
// resting on it), read back from the X server's own pixels; every help card
// the pointer brings stays inside the smallest window, its text whole; the
// help sheet the step panel's "?" opens shows every card's texts whole at
// every size of the window; S typed on the display splits the note the
// pointer rests on once the view moved under it, or nothing; the step
// panel's rows stay under the pointer as the take's key line goes.
#include "editor/EditPanelBody.h"
#include "editor/WindowChrome.h"
#include "sheets/ButtonGuide.h"
#include "tests/editor/census/WindowOnTake.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/support/XWindows.h"
#include "tests/support/juce/PointerEvents.h"
#include "tests/support/juce/TestHome.h"
#include "ui/Fonts.h"
#include "ui/ReadoutText.h"
#include "ui/ShortcutText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace onthedisplay
{
namespace
{
using windowontake::OnDisplay;
using windowontake::WindowOnTake;

/** Notes 1.5 s apart (1 s long) from 0.5 s, on whole keys from C4 up. */
std::shared_ptr<AnalysisResult> steps(int count)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = AnalysisResult::nextId();
    r->name = "steps.wav";
    r->length = 1.0 + 1.5 * count;
    for (int i = 0; i < count; ++i)
        r->notes.push_back(
            { .start = 0.5 + 1.5 * i, .length = 1.0, .key = 60 + 2 * i, .velocity = 100, .pitch = 60.0 + 2 * i });
    return r;
}

/** The window's peer on the display and where `area` (window coordinates)
    lies in it. */
unsigned long peerWindow(juce::Component& w, juce::Rectangle<int>& area)
{
    auto* peer = w.getPeer();
    if (peer == nullptr)
        return 0;
    area = peer->getComponent().getLocalArea(&w, area);
    return static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
}

/** The screen's pixels of `area` of the window. */
std::vector<uint32_t> onScreen(juce::Component& w, juce::Rectangle<int> area)
{
    std::vector<uint32_t> pixels;
    if (const auto window = peerWindow(w, area); window != 0)
        xWindowPixels(window, area.getX(), area.getY(), area.getWidth(), area.getHeight(), pixels);
    return pixels;
}

/** `area` of the window painted now, as the screen would show it. */
std::vector<uint32_t> paintedNow(juce::Component& w, juce::Rectangle<int> area)
{
    const auto image = w.createComponentSnapshot(area, true, 1.0f);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            pixels.push_back(image.getPixelAt(x, y).getARGB() & 0xffffff);
    return pixels;
}

std::vector<juce::String> statusTexts(SorvaneVorizEditor& w)
{
    std::vector<juce::String> texts;
    for (const auto& run : statusLineRuns(w.headerArea().statusLine().input()))
        texts.push_back(run.text);
    return texts;
}

/** What of the guide's cards is not shown whole, each as "card: what":
    a key chip or name wider than the card's text column (which shows it
    on one line), or a text that, wrapped into that column, is taller than
    the room between the chip or name and the card's foot (the Part's
    places: from 33 px under a chip's card top, 26 px under a name's, to
    9 px over the card's foot). */
std::vector<juce::String> cutOnCards(const ButtonGuide& guide)
{
    std::vector<juce::String> cut;
    const int n = guide.getColumns();
    const float card = (static_cast<float>(guide.getWidth()) - static_cast<float>(10 * n - 10)) / static_cast<float>(n);
    const float inner = std::max(card - 20.0f, 0.0f);
    const float well = std::min(inner, 104.0f);
    const float column = static_cast<float>(juce::roundToInt(inner - well - std::min(inner - well, 12.0f)));
    const auto& sections = guide.sections();
    for (size_t i = 0; i < sections.size(); ++i)
        for (size_t k = 0; k < sections[i].rows.size(); ++k)
        {
            const auto& row = sections[i].rows[k];
            const auto bounds = guide.cardBounds(i, k);
            const auto label = shortcutText(row.keys.isNotEmpty() ? row.keys : row.name);
            if (bounds.isEmpty() || bounds.getRight() > static_cast<float>(guide.getWidth()) + 0.5f)
            {
                cut.push_back(label + ": the card");
                continue;
            }
            const float labelWidth = row.keys.isNotEmpty() ? monoFont(11.5f).getStringWidthFloat(label) + 12.0f
                                                           : semiboldFont(12.5f).getStringWidthFloat(label);
            if (labelWidth > column)
                cut.push_back(label + ": its name");
            juce::AttributedString text;
            text.setText(shortcutText(row.text));
            text.setFont(sansFont(11.5f));
            text.setWordWrap(juce::AttributedString::byWord);
            juce::TextLayout layout;
            layout.createLayout(text, column);
            const float room = bounds.getBottom() - 9.0f - (bounds.getY() + (row.keys.isNotEmpty() ? 33.0f : 26.0f));
            if (layout.getHeight() > room + 0.5f)
                cut.push_back(label + ": its text (" + juce::String(layout.getNumLines()) + " lines in " +
                              juce::String(room) + " px)");
        }
    return cut;
}

class OnTheDisplay : public TemporaryHomeTest
{};

TEST_F(OnTheDisplay, TheStatusLineNamesADraggedNotesNewPitchWhileThePointerRestsOnIt)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    p.prepareToPlay(44100.0, 512);
    p.setResult(steps(5), nullptr, {});
    OnDisplay d(p);
    ASSERT_TRUE(d.placed) << "the window manager shows the window";
    auto& w = *d.window;
    auto& roll = w.noteView();
    auto* peer = w.getPeer();
    ASSERT_NE(peer, nullptr);
    // (Where the window manager put it, as the X server says.)
    int px = 0, py = 0;
    ASSERT_TRUE(
        xWindowPlace(static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle())),
                     px, py));

    // Note 2 (E4) dragged two rows up by the display's own pointer, which
    // then rests on it.
    const int note = 2;
    const auto box = w.getLocalArea(&roll, roll.noteRect(note).toNearestInt());
    const int rise = juce::roundToInt(2.0f * roll.geometry().view().pxPerSemitone);
    const auto from = peer->getComponent().getLocalPoint(&w, box.getCentre()) + juce::Point<int>(px, py);
    // The pointer first comes to rest on the note (its readout shows).
    ASSERT_TRUE(xPointerTo(from.x, from.y));
    ASSERT_TRUE(takewindow::pumpUntil([&] { return roll.hoveredNote() == note; }));
    d.hands.settle();
    ASSERT_TRUE(xPointerDrag(from.x, from.y, from.x, from.y - rise, 6)) << "the display takes XTest input";
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        const auto& edits = w.edits().edits();
        const auto e = edits.find(note);
        return e != edits.end() && e->second.cents == 200.0;
    })) << "the drag moved the note two semitones up";
    ASSERT_EQ(roll.hoveredNote(), note) << "the pointer rests on the note it dragged";

    // The line as painted now names F#4, sung E4; and the display shows
    // just that, with no further move of the pointer.
    const auto texts = statusTexts(w);
    EXPECT_NE(std::find(texts.begin(), texts.end(), pitchClassName(66)), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "+0 c"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "sung " + pitchClassName(64)), texts.end());
    const auto band = w.headerArea().statusLine().bounds();
    EXPECT_TRUE(takewindow::pumpUntil([&] {
        d.hands.tick();
        return onScreen(w, band) == paintedNow(w, band);
    })) << "the display's status line still reads the pitch before the drag";
}

// The display's pointer rests on an early note of the real take; the view
// then moves under the still pointer (Z to the last note, N to the next note
// to check, the playhead followed); S typed on the display splits what the
// pointer rests on now, and with no note there nothing: never the note it
// rested on before, now elsewhere or off the roll. (S split that note,
// off screen, at the time its column had before the view moved.)
TEST_F(OnTheDisplay, SSplitsWhatThePointerRestsOnNowOnceTheViewMovedUnderIt)
{
    WindowOnTake t;
    if (!takewindow::modelsAndTakeHere(windowontake::kTake))
        GTEST_SKIP() << "no models folder or take";
    ASSERT_TRUE(t.open(false));
    auto& w = *t.w;
    auto& roll = w.noteView();
    auto* peer = w.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto handle = static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
    int px = 0, py = 0;
    ASSERT_TRUE(xWindowPlace(handle, px, py));
    // The window takes the display's keys (once the X server gave its frame
    // the focus: JUCE hands its own focus on as that arrives).
    giveInputFocus(handle);
    ASSERT_TRUE(takewindow::pumpUntil([&] { return xHasInputFocus(handle) && juce::Process::isForegroundProcess(); }));
    t.settle();
    w.grabKeyboardFocus();
    ASSERT_TRUE(takewindow::pumpUntil([&] { return w.hasKeyboardFocus(true); })) << "the window has the keys";

    const auto notes = [&] { return w.edits().shownResult()->notes; };
    const auto still = [&] {
        return takewindow::pumpUntil([&] {
            t.tick();
            return !roll.geometry().animating();
        });
    };
    // The keys typed so far have arrived once the Vibrato brush, typed
    // after them, is the roll's tool (a marker that shows nothing over the
    // roll: a component coming over it would move the pointer off the roll
    // and back, and the roll would find what is under it then).
    const auto keysArrived = [&] {
        if (!xKeyChord({ "m" }) || !takewindow::pumpUntil([&] { return roll.tool() == vibratoBrush; }))
            return false;
        roll.setTool(pointerTool);
        return true;
    };

    struct Row
    {
        const char* what;
        std::function<void()> move;
    };
    const int last = static_cast<int>(notes().size()) - 1;
    ASSERT_GE(last, 4);
    const Row rows[] = {
        { "Z with the last note selected",
          [&] {
              roll.setSelection({ last });
              ASSERT_TRUE(xKeyChord({ "z" }));
          } },
        { "N to the next note to check, the last",
          [&] {
              // (The last note the only one to check, as the roll shows its
              // doubts.)
              std::vector<juce::String> doubts(static_cast<size_t>(last + 1));
              doubts.back() = "unsure";
              roll.setDoubts(doubts);
              roll.setSelection({ last - 1 });
              ASSERT_TRUE(xKeyChord({ "n" }));
          } },
        { "the playhead followed to the last note",
          [&] {
              const auto& n = notes()[static_cast<size_t>(last)];
              t.p.seekTo(w.edits().shownResult()->offset + n.start);
              t.p.togglePlayback();
              t.block();
              t.p.togglePlayback();
              t.block();
          } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(w.hasKeyboardFocus(true)) << "the window keeps the keys";
        // The view on the take's first two notes, the pointer resting on
        // the second (its readout shows).
        roll.setSelection({});
        const auto first = notes();
        const double offset = w.edits().shownResult()->offset;
        roll.setVisibleRange(offset + first[0].start - 0.2, offset + first[1].start + first[1].length + 0.2);
        ASSERT_TRUE(still());
        const auto box = roll.noteRect(1);
        const auto rest = peer->getComponent().getLocalPoint(&roll, box.getCentre().toInt()) + juce::Point<int>(px, py);
        // (From beside it: a pointer already there moves no more.)
        ASSERT_TRUE(xPointerTo(rest.x + 4, rest.y + 1));
        ASSERT_TRUE(xPointerTo(rest.x, rest.y));
        ASSERT_TRUE(takewindow::pumpUntil([&] { return roll.hoveredNote() == 1; }));
        t.settle();

        const auto viewBefore = roll.geometry().view();
        row.move();
        ASSERT_TRUE(keysArrived());
        ASSERT_TRUE(still());
        ASSERT_NE(roll.geometry().view().startSec, viewBefore.startSec) << "the view moved";
        // What the pointer rests on now.
        const auto at = roll.getLocalPoint(&peer->getComponent(), rest - juce::Point<int>(px, py)).toFloat();
        ASSERT_FALSE(roll.noteRect(1).contains(at)) << "note 1 is no longer under the pointer";
        const int under = roll.noteAt(at.x, at.y);
        const auto before = notes();
        ASSERT_TRUE(xKeyChord({ "s" }));
        if (under < 0)
        {
            // (A split, made as the key arrives, would show at once.)
            ASSERT_TRUE(xKeyChord({ "m" }));
            ASSERT_TRUE(takewindow::pumpUntil(
                [&] { return roll.tool() == vibratoBrush || notes().size() != before.size(); }));
            roll.setTool(pointerTool);
            EXPECT_EQ(notes().size(), before.size()) << "nothing under the pointer: no split";
        }
        else
        {
            ASSERT_TRUE(takewindow::pumpUntil([&] {
                t.tick();
                return notes().size() == before.size() + 1;
            })) << "note " << under << " under the pointer is split";
            const double cut = roll.geometry().timeAt(at.x) - offset;
            EXPECT_NEAR(notes()[static_cast<size_t>(under) + 1].start, cut, 0.011);
        }
        EXPECT_NEAR(notes()[1].length, before[1].length, 1e-9) << "note 1, left behind, stays whole";
        // (Back to the take as it was for the next row.)
        if (notes().size() != before.size())
        {
            t.key(juce::KeyPress('z', juce::ModifierKeys::commandModifier, 0));
            ASSERT_TRUE(takewindow::pumpUntil([&] {
                t.tick();
                return notes().size() == before.size();
            }));
        }
    }
}

// "Use ... (the take's key)" clicked, the window's ticks, then a drag begun
// on Correction, each reaching the window through the pointer's own source:
// the rows stay where they are while the pointer works in the panel (the
// drag sets Correction, Vibrato stays), the key's button gone from its
// line; the line goes once the pointer has left the panel. (The line went
// at the first tick and the rows moved up 34 px: the drag set Vibrato.)
TEST_F(OnTheDisplay, TheStepRowsStayUnderAPressedPointerAsTheTakesKeyLineGoes)
{
    WindowOnTake t;
    if (!takewindow::modelsAndTakeHere(windowontake::kTake))
        GTEST_SKIP() << "no models folder or take";
    ASSERT_TRUE(t.open(false));
    auto& w = *t.w;
    w.showEditPanel();
    w.editPanel().setStep(0);
    t.settle();
    auto& body = w.editPanel().body();
    ASSERT_TRUE(body.takeKeyButton.isShowing()) << "the take's key offered";
    auto* peer = w.getPeer();
    ASSERT_NE(peer, nullptr);
    auto& top = peer->getComponent();
    const auto rowPlace = [&](ValueRow& row) { return top.getLocalArea(&row, row.getLocalBounds()); };
    const auto correction = rowPlace(body.correctionRow);
    const double vibrato = body.vibratoRow.value, corrected = body.correctionRow.value;

    // Through the pointer's own source, as the window's display delivers
    // them: the key chosen (a click), then a press on Correction's slider.
    const auto source = juce::MouseInputSource::InputSourceType::mouse;
    const auto down = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    const auto now = [] { return static_cast<juce::int64>(juce::Time::currentTimeMillis()); };
    const auto keyAt = top.getLocalArea(&body.takeKeyButton, body.takeKeyButton.getLocalBounds()).getCentre().toFloat();
    peer->handleMouseEvent(source, keyAt, {}, 0.0f, 0.0f, now());
    peer->handleMouseEvent(source, keyAt, down, 0.0f, 0.0f, now());
    peer->handleMouseEvent(source, keyAt, {}, 0.0f, 0.0f, now());
    const auto press = correction.getCentre().toFloat();
    // (The display's own pointer waits where the drag ends: JUCE moves its
    // source there whenever it looks for the pointer.)
    int px = 0, py = 0;
    ASSERT_TRUE(xWindowPlace(
        static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle())), px, py));
    const auto end = press.translated(40.0f, 0.0f).toInt() + juce::Point<int>(px, py);
    ASSERT_TRUE(xPointerTo(end.x, end.y));
    t.settle();
    peer->handleMouseEvent(source, press, {}, 0.0f, 0.0f, now());
    peer->handleMouseEvent(source, press, down, 0.0f, 0.0f, now());
    for (int k = 0; k < 4; ++k)
        t.tick();
    EXPECT_EQ(rowPlace(body.correctionRow), correction) << "Correction stays under the pressed pointer";
    // The drag goes on and ends.
    for (int k = 1; k <= 5; ++k)
    {
        peer->handleMouseEvent(source, press.translated(8.0f * static_cast<float>(k), 0.0f), down, 0.0f, 0.0f, now());
        t.tick();
        EXPECT_EQ(rowPlace(body.correctionRow), correction) << "step " << k;
    }
    peer->handleMouseEvent(source, press.translated(40.0f, 0.0f), {}, 0.0f, 0.0f, now());
    t.settle();

    EXPECT_EQ(body.vibratoRow.value, vibrato) << "Vibrato untouched";
    EXPECT_NE(body.correctionRow.value, corrected) << "the drag set Correction";
    EXPECT_FALSE(body.takeKeyButton.isVisible()) << "the key taken: its button gone";
    EXPECT_EQ(rowPlace(body.correctionRow), correction) << "the line kept while the pointer is in the panel";
    // The pointer gone from the panel (onto the roll): the rows move up.
    const auto roll = top.getLocalArea(&w.noteView(), w.noteView().getLocalBounds()).getCentre().toFloat();
    peer->handleMouseEvent(source, roll, {}, 0.0f, 0.0f, now());
    t.settle();
    EXPECT_FALSE(body.takeKeyButton.isVisible());
    EXPECT_EQ(rowPlace(body.correctionRow).getY(), correction.getY() - 34);
}

TEST_F(OnTheDisplay, EveryHelpCardStaysInsideTheSmallestWindowWithItsTextWhole)
{
    WindowOnTake t;
    if (!takewindow::modelsAndTakeHere(windowontake::kTake))
        GTEST_SKIP() << "no models folder or take";
    ASSERT_TRUE(t.open(false));
    auto& w = *t.w;
    t.display->frame->setContentComponentSize(960, 480);
    t.settle();
    ASSERT_EQ(w.getLocalBounds(), juce::Rectangle<int>(960, 480));
    ASSERT_TRUE(t.click("Spectrum"));
    auto& strip = w.spectrumStripComponent();
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        t.tick();
        return strip.isShowing() && !strip.helpMarker.isEmpty() && !t.place("lane:Air").isEmpty();
    })) << "the strips open, their \"?\" and names placed";

    auto& card = w.helpCardComponent();
    const auto inside = [&](const juce::String& place) {
        SCOPED_TRACE(place);
        ASSERT_TRUE(t.hover(place));
        ASSERT_TRUE(card.isVisible());
        EXPECT_TRUE(w.getLocalBounds().contains(card.getBounds())) << card.getBounds().toString();
        EXPECT_GE(card.getHeight() - 48.0f, card.layout.getHeight()) << "the whole text";
    };
    // The strip's "?" in each of its views (Tone's help is the longest),
    // then the lanes' names and their "?" (every lane's help at once).
    for (const char* view : { "Tone", "Envelope", "Harmonics" })
    {
        SCOPED_TRACE(view);
        ASSERT_TRUE(t.click(juce::String("strip:") + view));
        ASSERT_TRUE(takewindow::pumpUntil([&] {
            t.tick();
            return !t.place("strip:?").isEmpty();
        }));
        inside("strip:?");
        // (Off the "?" again, within the strip, so the next view's help is
        // asked afresh.)
        ASSERT_TRUE(t.hover("strip:Harmonics"));
        EXPECT_FALSE(card.isVisible());
    }
    for (const char* lane : { "lane:Vibrato", "lane:Air", "lanes:?" })
        inside(lane);
}

TEST_F(OnTheDisplay, TheHelpSheetTheStepsQuestionMarkOpensShowsEveryTextWholeAtEverySize)
{
    WindowOnTake t;
    if (!takewindow::modelsAndTakeHere(windowontake::kTake))
        GTEST_SKIP() << "no models folder or take";
    ASSERT_TRUE(t.open(false));
    auto& w = *t.w;
    auto& sheet = w.shortcutSheet();
    for (const auto& [width, height] : { std::pair { 960, 480 }, std::pair { 1100, 620 }, std::pair { 1600, 900 } })
    {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        t.display->frame->setContentComponentSize(width, height);
        t.settle();
        ASSERT_EQ(w.getLocalBounds(), juce::Rectangle<int>(width, height));
        ASSERT_TRUE(t.click("panel:?")) << "the step panel's \"?\"";
        ASSERT_TRUE(sheet.isShowing());
        ASSERT_EQ(sheet.getTab(), 1) << "the Buttons";
        for (const int tab : { 1, 0 })
        {
            SCOPED_TRACE(tab);
            if (tab != sheet.getTab())
            {
                ASSERT_TRUE(t.click(juce::String("help tab:") + ShortcutSheet::tabLabel(tab)));
            }
            ASSERT_EQ(sheet.getTab(), tab);
            auto& guide = tab == 1 ? sheet.areaGuideComponent() : sheet.stepGuideComponent();
            ASSERT_GT(guide.getWidth(), 0) << "laid out";
            const auto cut = cutOnCards(guide);
            EXPECT_TRUE(cut.empty()) << cut.size() << " cut, the first: " << (cut.empty() ? "" : cut.front());
        }
        t.key(juce::KeyPress(juce::KeyPress::escapeKey));
        ASSERT_FALSE(sheet.isVisible());
    }
}
} // namespace
} // namespace onthedisplay
