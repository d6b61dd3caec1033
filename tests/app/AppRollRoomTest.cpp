// The roll in the app's own window on a real (virtual) display, as a user
// meets it: a real sung take opened from the command line, the strips opened
// and closed by the Spectrum button (the census's hands) and the window made
// larger and smaller through the window manager. After each change of the
// roll's room the notes of the time it shows stay inside it, clear of the
// tool pill and of a notice over the roll, and use the height there is; rows
// the user zoomed keep their zoom. Once for a take fitted whole, once for a
// 5-minute take (it opens on its first seconds); each once with an
// output and once with none (its notice stays over the roll, and the header
// does not say it again). Tracks opened together: each fitted at its first
// showing, and a track hidden while the window changed size given the room
// there is when shown again. With no output, no note (a harmony's, a raised
// one at the next start) nor the new step's hint lies under the notice; the
// mix panel lies over the notice and follows its button as the window changes.
#include "app/AppInstance.h"
#include "base/Clock.h"
#include "editor/SorvaneVorizEditor.h"
#include "tests/editor/census/WindowOnTake.h"
#include "tests/editor/take/TakeWindow.h"
#include "tests/plugin/NullAudioDevice.h"
#include "tests/support/WavFile.h"
#include "tests/support/XWindows.h"
#include "tests/support/juce/PointerEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const char* const kShortTake = SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav";
const char* const kOtherTake = SV_SHARED_DIR "/fixtures/takes/vocadito_10.wav";

/** The two real takes one after the other, again and again for five
    minutes, in a file of the test process's own (named by its id): the
    cases run side by side, and one rewriting a shared file while another's
    app read it gave that app a take cut anywhere. */
juce::File longTake()
{
    svtest::WavData first, second;
    if (!svtest::readWav(kOtherTake, first) || !svtest::readWav(kShortTake, second) ||
        first.sampleRate != second.sampleRate || first.samples.empty())
        return {};
    std::vector<float> samples;
    while (static_cast<double>(samples.size()) < 300.0 * first.sampleRate)
    {
        samples.insert(samples.end(), first.samples.begin(), first.samples.end());
        samples.insert(samples.end(), second.samples.begin(), second.samples.end());
    }
    const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("five-minutes-" + juce::String(static_cast<int>(::getpid())) + ".wav");
    return svtest::writeWav(file.getFullPathName().toStdString(), samples, first.sampleRate) ? file : juce::File();
}

/** The app as its executable starts it with `takes` on its command line,
    with a silent output of its own, or (`noOutput`) an output that cannot
    be opened. */
std::unique_ptr<AppInstance> startApp(const juce::StringArray& takes, bool noOutput = false)
{
    AppInstance::Options options;
    options.files = takes;
    NullAudioDevice::Config config;
    if (noOutput)
        config.openError = "Device or resource busy";
    options.deviceTypes = [config](juce::AudioDeviceManager& m) {
        m.addAudioDeviceType(std::make_unique<NullAudioDeviceType>(
            std::vector<NullAudioDeviceType::Device> { { "Null out", config } }));
    };
    return std::make_unique<AppInstance>(std::move(options));
}

/** Every note of the time the roll shows lies inside its note area and
    clear of the pills and (with `ofNotice`) of a notice over its top; with
    `centred`, the notes shown sit around the middle of the rows (not
    crowded at the top over empty rows). */
testing::AssertionResult notesInView(SorvaneVorizEditor& w, bool centred = true, bool ofNotice = true)
{
    auto& roll = w.noteView();
    const auto take = roll.result();
    if (take == nullptr)
        return testing::AssertionFailure() << "no take on the roll";
    std::vector<juce::Rectangle<float>> pills;
    for (auto* c : w.getChildren())
        if (c->isVisible() && (c->getName() == "tool pill" || c->getName() == "Notes pill"))
            pills.push_back(roll.getLocalArea(&w, c->getBounds()).toFloat());
    if (pills.size() != 2)
        return testing::AssertionFailure() << "the pills are not over the roll";
    auto& notice = w.headerArea().notice();
    if (ofNotice && notice.isVisible())
        pills.push_back(roll.getLocalArea(&w, notice.getBounds()).toFloat());
    const float height = static_cast<float>(roll.getHeight());
    float top = height, bottom = 0.0f;
    auto shown = takewindow::shownNotes(roll);
    const size_t ofTake = shown.size();
    // The harmony voices' notes of the time shown, as the roll draws them.
    const auto& g = roll.geometry();
    for (size_t v = 0; v < roll.voiceNotes().size(); ++v)
    {
        const auto& n = roll.voiceNotes()[v];
        const float x0 = g.xOf(n.start + take->offset), x1 = g.xOf(n.end + take->offset);
        if (x1 > RollGeometry::keysWidth && x0 < static_cast<float>(roll.getWidth()))
            shown.emplace_back(take->notes.size() + v,
                               juce::Rectangle<float>(x0, g.rowTop(n.pitch) + 1.0f, std::max(x1 - x0 - 1.0f, 2.0f),
                                                      std::max(g.view().pxPerSemitone - 2.0f, 2.0f)));
    }
    for (size_t k = 0; k < shown.size(); ++k)
    {
        const auto& [i, box] = shown[k];
        const auto what =
            k < ofTake ? "note " + std::to_string(i) : "harmony note " + std::to_string(i - take->notes.size());
        if (box.getY() < RollGeometry::rulerHeight || box.getBottom() > height)
            return testing::AssertionFailure() << what << " at y " << box.getY() << ".." << box.getBottom()
                                               << " in a roll " << height << " px high";
        for (const auto& pill : pills)
            if (box.intersects(pill))
                return testing::AssertionFailure()
                       << what << " at " << box.toString() << " under the pill or notice at " << pill.toString();
        top = std::min(top, box.getY());
        bottom = std::max(bottom, box.getBottom());
    }
    if (shown.empty())
        return testing::AssertionFailure() << "no note in the time shown";
    const float middle = (top + bottom) / 2.0f, area = height - RollGeometry::rulerHeight;
    if (centred &&
        (middle < RollGeometry::rulerHeight + 0.25f * area || middle > RollGeometry::rulerHeight + 0.75f * area))
        return testing::AssertionFailure()
               << "the notes shown span y " << top << ".." << bottom << " of a roll " << height << " px high";
    return testing::AssertionSuccess() << shown.size() << " notes";
}

/** The roll shows the whole of its take's time (as a take up to 12 s long
    is fitted). */
testing::AssertionResult wholeTakeShown(SorvaneVorizEditor& w)
{
    const auto& roll = w.noteView();
    const auto take = roll.result();
    if (take == nullptr || take->notes.empty())
        return testing::AssertionFailure() << "no notes on the roll";
    const double t0 = roll.geometry().view().startSec, t1 = roll.geometry().endSec();
    for (size_t i = 0; i < take->notes.size(); ++i)
    {
        const auto& n = take->notes[i];
        if (n.start + take->offset < t0 || n.start + n.length + take->offset > t1)
            return testing::AssertionFailure() << "note " << i << " at " << n.start << ".." << n.start + n.length
                                               << " s outside the time shown, " << t0 << ".." << t1 << " s";
    }
    return testing::AssertionSuccess();
}

/** The window manager gives the app's window `width` x `height`; the
    window follows. */
testing::AssertionResult resizeApp(AppInstance& app, windowontake::Hands& hands, int width, int height)
{
    auto* peer = app.window().getPeer();
    auto* w = hands.w;
    if (peer == nullptr)
        return testing::AssertionFailure() << "not on the display";
    if (!resizeXWindow(static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle())),
                       width, height))
        return testing::AssertionFailure() << "no display";
    if (!takewindow::pumpUntil([&] { return w->getWidth() == width && w->getHeight() == height; }))
        return testing::AssertionFailure() << "the window is " << w->getWidth() << " x " << w->getHeight();
    hands.settle();
    return testing::AssertionSuccess();
}

/** Two takes opened together (as a file manager hands them over), both
    transcribed, the last shown; the tracks, in their tabs' order. */
/** Adds a harmony voice by the step panel's Harmony tab, its add button and
    the menu item named `item`, by the display's mouse; true once the voice's
    notes are on the roll. */
testing::AssertionResult addHarmony(SorvaneVorizEditor& w, windowontake::Hands& hands, const juce::String& item)
{
    if (!hands.click("tab:Harmony"))
        return testing::AssertionFailure() << "no Harmony tab";
    const auto button = w.editPanel().body().addHarmonyButton.getButtonText();
    juce::String found;
    for (int attempt = 0; attempt < 5 && found.isEmpty(); ++attempt)
    {
        if (!hands.click(button))
            return testing::AssertionFailure() << "no \"" << button << "\"";
        for (int k = 0; k < 20 && found.isEmpty(); ++k)
        {
            for (const auto& [name, r] : hands.places())
                if (name.startsWith("menu:" + item))
                    found = name;
            if (found.isEmpty())
                hands.settle();
        }
    }
    if (found.isEmpty() || !hands.click(found))
        return testing::AssertionFailure() << "no \"" << item << "\" to add";
    if (!takewindow::pumpUntil([&] {
            hands.tick();
            return !w.noteView().voiceNotes().empty();
        }))
        return testing::AssertionFailure() << "the voice's notes on the roll";
    return testing::AssertionSuccess();
}

std::vector<TrackDoor*> bothTranscribed(AppInstance& app, windowontake::Hands& hands)
{
    std::vector<TrackDoor*> tracks;
    const bool done = takewindow::pumpUntil([&] {
        tracks = app.track().tracks();
        if (tracks.size() != 2)
            return false;
        for (auto* t : tracks)
            if (t->currentResult() == nullptr || t->currentResult()->notes.empty())
                return false;
        const auto shown = hands.w->noteView().result();
        return shown != nullptr && !shown->notes.empty();
    });
    hands.settle();
    return done ? tracks : std::vector<TrackDoor*> {};
}

/** A user's click on a track's tab through the display (XTest), and the
    window showing that track once it did. */
testing::AssertionResult xShowTrack(AppInstance& app, windowontake::Hands& hands, const std::vector<TrackDoor*>& tracks,
                                    int index)
{
    auto* w = hands.w;
    auto* track = tracks[static_cast<size_t>(index)];
    const auto name = "track:" + w->trackArea().trackName(track, index);
    const auto place = hands.place(name);
    auto* peer = app.window().getPeer();
    int x = 0, y = 0;
    if (place.isEmpty() || peer == nullptr ||
        !xWindowPlace(static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle())),
                      x, y))
        return testing::AssertionFailure() << "no tab " << name << " on the display";
    const auto at = peer->getComponent().getLocalPoint(w, place.getCentre());
    if (!xClick(x + at.x, y + at.y))
        return testing::AssertionFailure() << "no pointer on the display";
    if (!takewindow::pumpUntil([&] {
            hands.tick();
            const auto shown = w->noteView().result();
            return w->shownTrackDoor() == track && shown != nullptr && shown->name == track->currentResult()->name;
        }))
        return testing::AssertionFailure() << "the tab did not show its track";
    hands.settle();
    return testing::AssertionSuccess();
}

/** The take the app opens, and whether it has an output (without one, the
    window is made its smallest, 960 x 480, as the take is transcribed). */
struct Room
{
    bool longTake, noOutput;
};

class AppRollRoom : public testing::TestWithParam<Room>
{
protected:
    void SetUp() override
    {
        if (!takewindow::modelsAndTakeHere(kShortTake) || !juce::File(kOtherTake).existsAsFile())
            GTEST_SKIP() << "no models folder or takes";
        takewindow::useBuiltModels();
        if (GetParam().longTake)
            ownTake = longTake();
        const auto take = GetParam().longTake ? ownTake : juce::File(kShortTake);
        ASSERT_TRUE(take.existsAsFile());
        app = startApp({ take.getFullPathName() }, GetParam().noOutput);
        w = dynamic_cast<SorvaneVorizEditor*>(app->window().editor());
        ASSERT_NE(w, nullptr);
        hands = windowontake::Hands(*w);
        if (GetParam().noOutput)
        {
            // (Once the window manager has shown it: it is painted then.)
            ASSERT_TRUE(takewindow::pumpUntil([&] { return app->window().hasBeenPainted(); }));
            ASSERT_TRUE(resize(960, 480));
        }
        // The app opens the take after its first paint; the window shows it
        // once transcribed.
        ASSERT_TRUE(takewindow::pumpUntil([&] {
            const auto r = w->noteView().result();
            return r != nullptr && !r->notes.empty() && w->edits().shownResult() == r;
        }));
        hands.settle();
        if (GetParam().noOutput)
        {
            ASSERT_TRUE(w->headerArea().notice().isVisible()) << "the notice that there is no sound";
        }
    }

    /** The window manager gives the window `width` x `height`. */
    testing::AssertionResult resize(int width, int height) { return resizeApp(*app, hands, width, height); }

    /** The Spectrum button clicked: the strips under the roll open or close. */
    testing::AssertionResult spectrum(bool open)
    {
        if (!hands.click("Spectrum"))
            return testing::AssertionFailure() << "no Spectrum button";
        if (!takewindow::pumpUntil([&] {
                hands.tick();
                return w->lanesComponent().isVisible() == open;
            }))
            return testing::AssertionFailure() << "the strips did not " << (open ? "open" : "close");
        hands.settle();
        return testing::AssertionSuccess();
    }

    void TearDown() override
    {
        app.reset();
        if (ownTake != juce::File())
            ownTake.deleteFile();
    }

    std::unique_ptr<AppInstance> app;
    SorvaneVorizEditor* w = nullptr;
    windowontake::Hands hands;
    juce::File ownTake; // the long take's file, gone with the test
};

TEST_P(AppRollRoom, TheNotesShownStayInTheRollBelowThePillAsTheStripsAndTheWindowChange)
{
    auto& roll = w->noteView();
    if (GetParam().longTake)
        EXPECT_NEAR((roll.getWidth() - RollGeometry::keysWidth) / roll.geometry().view().pxPerSec, 12.0, 0.01)
            << "the long take opens on its first 12 s";
    EXPECT_TRUE(notesInView(*w)) << "as opened";

    // What the user does, in order: (the strips opened) or (the window
    // resized). With the strips open at 960 x 480 the roll is 180 px high
    // and a notice covers its top 100: the notes of the 5-minute take's
    // first seconds span 17 rows, which fit under it only in rows under
    // the 6 px a fit gives at least; there they keep clear of the pill
    // only.
    const struct
    {
        bool strips;
        int width, height;
        bool underNoticeFits = true;
    } steps[] = {
        { true, 1100, 620 },  { true, 1600, 900 }, { false, 1600, 900 },  { false, 960, 480 },
        { true, 960, 480, !GetParam().longTake }, { true, 1100, 620 }, { false, 1100, 620 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(testing::Message() << step.width << " x " << step.height << (step.strips ? ", strips" : ""));
        if (step.strips != w->lanesComponent().isVisible())
            ASSERT_TRUE(spectrum(step.strips));
        if (step.width != w->getWidth() || step.height != w->getHeight())
            ASSERT_TRUE(resize(step.width, step.height));
        EXPECT_TRUE(notesInView(*w, true, step.underNoticeFits))
            << "roll " << roll.getWidth() << " x " << roll.getHeight();
        // The notice says it; the header, with room for its text, does not
        // say it a second time.
        EXPECT_FALSE(w->headerArea().statusText().contains("No sound")) << w->headerArea().statusText();
    }

    // Rows the user made taller (a notch of the wheel with Alt over the key
    // strip) keep their height as the window grows; the notes stay in.
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 50.0f / 256.0f;
    roll.mouseWheelMove(pointer::at(roll, 20.0f, static_cast<float>(roll.getHeight()) / 2.0f,
                                    juce::ModifierKeys(juce::ModifierKeys::altModifier)),
                        wheel);
    ASSERT_TRUE(takewindow::pumpUntil([&] { return !roll.geometry().animating(); }));
    const float rows = roll.geometry().view().pxPerSemitone;
    ASSERT_TRUE(resize(1100, 700));
    EXPECT_FLOAT_EQ(roll.geometry().view().pxPerSemitone, rows);
    EXPECT_TRUE(notesInView(*w, false));
}

// Takes opened together (two files on the command line, as a file manager
// hands them over): the window shows the last, and each other track's take
// arrives while it is hidden. Each tab shown for the first time has its take
// fitted, every note of the time shown inside the roll; a track the user has
// seen keeps the view it had.
TEST(AppTracksOpenedTogether, EachTabShowsItsTakeFittedFirstAndKeepsItsViewAfter)
{
    if (!takewindow::modelsAndTakeHere(kShortTake) || !juce::File(kOtherTake).existsAsFile())
        GTEST_SKIP() << "no models folder or takes";
    takewindow::useBuiltModels();
    auto app = startApp({ kOtherTake, kShortTake });
    auto* w = dynamic_cast<SorvaneVorizEditor*>(app->window().editor());
    ASSERT_NE(w, nullptr);
    windowontake::Hands hands(*w);
    std::vector<TrackDoor*> tracks;
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        tracks = app->track().tracks();
        if (tracks.size() != 2)
            return false;
        for (auto* t : tracks)
            if (t->currentResult() == nullptr || t->currentResult()->notes.empty())
                return false;
        return w->noteView().result() != nullptr && !w->noteView().result()->notes.empty();
    })) << "both takes transcribed";
    hands.settle();
    ASSERT_EQ(w->shownTrackDoor(), tracks[1]) << "the last opened is shown";
    EXPECT_TRUE(notesInView(*w)) << "the track shown as its take arrived";
    EXPECT_TRUE(wholeTakeShown(*w));

    const auto show = [&](int index) {
        auto* track = tracks[static_cast<size_t>(index)];
        const auto name = w->trackArea().trackName(track, index);
        if (!hands.click("track:" + name))
            return testing::AssertionFailure() << "no tab " << name;
        if (!takewindow::pumpUntil([&] {
                hands.tick();
                const auto shown = w->noteView().result();
                return w->shownTrackDoor() == track && shown != nullptr && shown->name == track->currentResult()->name;
            }))
            return testing::AssertionFailure() << "the tab did not show its track";
        hands.settle();
        return testing::AssertionSuccess();
    };
    ASSERT_TRUE(show(0));
    EXPECT_TRUE(notesInView(*w)) << "the first track, shown for the first time";
    EXPECT_TRUE(wholeTakeShown(*w)) << "fitted as it would have been had it been shown";

    // The user's own view of each track comes back with it.
    auto& roll = w->noteView();
    roll.setVisibleRange(2.0, 6.0);
    const auto firstView = roll.keptView();
    ASSERT_TRUE(show(1));
    EXPECT_TRUE(notesInView(*w)) << "the last track again";
    const auto lastView = roll.keptView();
    ASSERT_TRUE(show(0));
    EXPECT_EQ(roll.keptView(), firstView);
    ASSERT_TRUE(show(1));
    EXPECT_EQ(roll.keptView(), lastView);
}

// A track hidden while the window changes size: shown again (a click on its
// tab on the display), it gets the room the window has now, as the shown
// track got it: fitted as a fit at that size fits it, every note of the
// time shown in the roll. A view the user zoomed by hand keeps its zoom.
// (It came back in the view of the old size: at 960 x 480 its lowest
// notes lay under the overview or below the roll; at 1600 x 900 its notes
// sat in a band an eighth of the roll high.)
TEST(AppTracksOpenedTogether, ATrackHiddenThroughAResizeGetsTheRoomThereIsWhenShownAgain)
{
    if (!takewindow::modelsAndTakeHere(kShortTake) || !juce::File(kOtherTake).existsAsFile())
        GTEST_SKIP() << "no models folder or takes";
    takewindow::useBuiltModels();
    const struct
    {
        int width, height;
    } sizes[] = { { 960, 480 }, { 1600, 900 } };
    for (const auto& size : sizes)
    {
        SCOPED_TRACE(testing::Message() << "resized to " << size.width << " x " << size.height);
        auto app = startApp({ kOtherTake, kShortTake });
        auto* w = dynamic_cast<SorvaneVorizEditor*>(app->window().editor());
        ASSERT_NE(w, nullptr);
        windowontake::Hands hands(*w);
        const auto tracks = bothTranscribed(*app, hands);
        ASSERT_EQ(tracks.size(), 2u) << "both takes transcribed";
        ASSERT_EQ(w->getWidth(), 1100);
        // The first track seen, then the second shown as the window changes.
        ASSERT_TRUE(xShowTrack(*app, hands, tracks, 0));
        ASSERT_TRUE(xShowTrack(*app, hands, tracks, 1));
        ASSERT_TRUE(resizeApp(*app, hands, size.width, size.height));
        EXPECT_TRUE(notesInView(*w)) << "the track shown as the window changed";

        ASSERT_TRUE(xShowTrack(*app, hands, tracks, 0));
        auto& roll = w->noteView();
        EXPECT_TRUE(notesInView(*w)) << "the first track shown again";
        const auto shown = roll.geometry().view();
        roll.fitAll();
        const auto fitted = roll.geometry().view();
        EXPECT_NEAR(shown.pxPerSemitone, fitted.pxPerSemitone, 0.01) << "its rows use the height there is";
        EXPECT_NEAR(shown.topPitch, fitted.topPitch, 0.01);
        EXPECT_NEAR(shown.pxPerSec, fitted.pxPerSec, 0.01) << "its time uses the width there is";
        EXPECT_NEAR(shown.startSec, fitted.startSec, 0.001);

        // Zoomed by hand, hidden through a resize back: the zoom stays.
        roll.setVisibleRange(2.0, 6.0);
        const double zoom = roll.geometry().view().pxPerSec;
        ASSERT_TRUE(xShowTrack(*app, hands, tracks, 1));
        ASSERT_TRUE(resizeApp(*app, hands, 1100, 620));
        ASSERT_TRUE(xShowTrack(*app, hands, tracks, 0));
        EXPECT_DOUBLE_EQ(roll.geometry().view().pxPerSec, zoom);
        EXPECT_TRUE(notesInView(*w, false));
    }
}

// With no output the notice says so over the roll's top. No note lies under
// it, wherever notes come: the tracks opened together, the shown one as the
// window shrinks, the other shown after it, a new harmony's voice above the
// take's highest notes. The hint of the new Match step, flashed as the
// second track gives a lead, lies clear of it too. (Each lay under it.)
TEST(AppNoticeOverTheRoll, NoNoteAndNotTheNewStepsHintLiesUnderTheNotice)
{
    if (!takewindow::modelsAndTakeHere(kShortTake) || !juce::File(kOtherTake).existsAsFile())
        GTEST_SKIP() << "no models folder or takes";
    takewindow::useBuiltModels();
    auto app = startApp({ kOtherTake, kShortTake }, true);
    auto* w = dynamic_cast<SorvaneVorizEditor*>(app->window().editor());
    ASSERT_NE(w, nullptr);
    windowontake::Hands hands(*w);
    const auto tracks = bothTranscribed(*app, hands);
    ASSERT_EQ(tracks.size(), 2u) << "both takes transcribed";
    auto& roll = w->noteView();
    auto& notice = w->headerArea().notice();
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        return notice.isVisible() && roll.flashText().startsWith("New step: Match");
    })) << "the notice and the new step's hint";
    EXPECT_FALSE(roll.flashArea().intersects(roll.getLocalArea(w, notice.getBounds()).toFloat()))
        << "the hint at " << roll.flashArea().toString() << ", the notice at "
        << roll.getLocalArea(w, notice.getBounds()).toString();
    EXPECT_TRUE(notesInView(*w)) << "the track shown";

    ASSERT_TRUE(resizeApp(*app, hands, 960, 480));
    EXPECT_TRUE(notesInView(*w)) << "the track shown as the window shrank";
    ASSERT_TRUE(xShowTrack(*app, hands, tracks, 0));
    EXPECT_TRUE(notesInView(*w)) << "the other track shown after";

    // A harmony an octave above the take: its voice's notes come into view.
    ASSERT_TRUE(addHarmony(*w, hands, "Octave above"));
    hands.settle();
    EXPECT_TRUE(notesInView(*w, false)) << "with the harmony's notes";
}

// Two kept tracks: the new step's hint flashes as the second gives a lead,
// and Mix is clicked and Escape pressed while it shows. The hint's end came
// by a timer, which may fire before the roll's clock says the hint is over:
// the roll drew it again and nothing took it down, and the repaint where the
// mix panel had been left it cut at "...Tighten this track to \"" for good.
// The roll's clock is held still here, so the timer always fires early; once
// the clock is past the hint's end, the screen shows the roll without it.
TEST(AppNoticeOverTheRoll, TheNewStepsHintGoesOnceItsTimeIsUpAfterTheMixPanel)
{
    if (!takewindow::modelsAndTakeHere(kShortTake) || !juce::File(kOtherTake).existsAsFile())
        GTEST_SKIP() << "no models folder or takes";
    takewindow::useBuiltModels();
    const auto state = juce::File::createTempFile("hint.state");
    const auto startKept = [&](const juce::StringArray& files) {
        AppInstance::Options options;
        options.stateFile = state;
        options.files = files;
        options.deviceTypes = [](juce::AudioDeviceManager& m) {
            m.addAudioDeviceType(std::make_unique<NullAudioDeviceType>(
                std::vector<NullAudioDeviceType::Device> { { "Null out", {} } }));
        };
        return std::make_unique<AppInstance>(std::move(options));
    };
    {
        auto app = startKept({ kShortTake, kOtherTake });
        auto* w = dynamic_cast<SorvaneVorizEditor*>(app->window().editor());
        ASSERT_NE(w, nullptr);
        windowontake::Hands hands(*w);
        ASSERT_EQ(bothTranscribed(*app, hands).size(), 2u) << "both takes transcribed, then kept";
    }

    auto app = startKept({});
    auto* w = dynamic_cast<SorvaneVorizEditor*>(app->window().editor());
    ASSERT_NE(w, nullptr);
    auto& roll = w->noteView();
    ManualClock rollClock; // the hint is over when the test moves it
    roll.setClock(rollClock);
    windowontake::Hands hands(*w);
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        return roll.flashText().startsWith("New step: Match");
    })) << "the new step's hint";
    // A timer of the test's own, started after the hint's end timer and
    // longer: JUCE fires timers in the order of what is left of them, so
    // when it fires the hint's timer has fired (early, by the roll's clock).
    struct After : juce::Timer
    {
        bool fired = false;
        void timerCallback() override
        {
            fired = true;
            stopTimer();
        }
    } after;
    after.startTimer(2500);

    auto* peer = app->window().getPeer();
    ASSERT_NE(peer, nullptr);
    const auto onScreen = [&](juce::Component& c, juce::Point<int> local) {
        int x = 0, y = 0;
        xWindowPlace(static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle())),
                     x, y);
        return peer->getComponent().getLocalPoint(&c, local) + juce::Point<int>(x, y);
    };
    auto& tabs = w->trackArea().tabs();
    ASSERT_TRUE(takewindow::pumpUntil([&] { return tabs.isShowing() && !tabs.mixArea().isEmpty(); }));
    hands.focusWindow();
    const auto mix = onScreen(tabs, tabs.mixArea().getCentre());
    ASSERT_TRUE(xClick(mix.x, mix.y));
    ASSERT_TRUE(takewindow::pumpUntil([&] { return w->trackArea().openCallOutForTests() != nullptr; }))
        << "the mix panel";
    ASSERT_TRUE(xType({}, "Escape"));
    ASSERT_TRUE(takewindow::pumpUntil([&] { return after.fired; }));

    // The hint's time is up: where it lay, the screen shows the window as it
    // paints now (the roll without the hint, and the mix panel where it is).
    const auto hint = roll.flashArea().getSmallestIntegerContainer();
    ASSERT_FALSE(hint.isEmpty());
    rollClock.advance(2200);
    const auto topLeft = onScreen(roll, hint.getPosition());
    std::vector<uint32_t> screen;
    size_t differing = 0;
    const bool drawn = takewindow::pumpUntil([&] {
        const auto now = w->createComponentSnapshot(w->getLocalArea(&roll, hint), true, 1.0f);
        if (!xScreenPixels(topLeft.x, topLeft.y, hint.getWidth(), hint.getHeight(), screen) ||
            screen.size() != static_cast<size_t>(hint.getWidth() * hint.getHeight()))
            return false;
        differing = 0;
        for (int y = 0; y < hint.getHeight(); ++y)
            for (int x = 0; x < hint.getWidth(); ++x)
                if ((now.getPixelAt(x, y).getARGB() & 0xffffff) !=
                    screen[static_cast<size_t>(y * hint.getWidth() + x)])
                    ++differing;
        return differing < screen.size() / 50;
    });
    EXPECT_TRUE(drawn) << differing << " of " << screen.size()
                       << " pixels where the hint was still show it, or part of it";
    app.reset();
    state.deleteFile();
}

// With no output and two tracks, Mix clicked on the display, then the
// window made smaller and larger through the window manager while the panel
// is open: the panel lies over the notice and points at the Mix button where
// the button is now. (The notice, placed again as the window changed, came
// over the panel's left part; the panel stayed where it had opened.)
TEST(AppNoticeOverTheRoll, TheMixPanelLiesOverTheNoticeAndFollowsItsButton)
{
    if (!takewindow::modelsAndTakeHere(kShortTake) || !juce::File(kOtherTake).existsAsFile())
        GTEST_SKIP() << "no models folder or takes";
    takewindow::useBuiltModels();
    auto app = startApp({ kOtherTake, kShortTake }, true);
    auto* w = dynamic_cast<SorvaneVorizEditor*>(app->window().editor());
    ASSERT_NE(w, nullptr);
    windowontake::Hands hands(*w);
    ASSERT_EQ(bothTranscribed(*app, hands).size(), 2u) << "both takes transcribed";
    auto& notice = w->headerArea().notice();
    auto& tabs = w->trackArea().tabs();
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        return notice.isVisible() && tabs.isShowing() && !tabs.mixArea().isEmpty();
    })) << "the notice and the Mix button";
    auto* peer = app->window().getPeer();
    ASSERT_NE(peer, nullptr);
    const auto handle = static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
    hands.focusWindow();
    int x = 0, y = 0;
    ASSERT_TRUE(xWindowPlace(handle, x, y));
    const auto mix = peer->getComponent().getLocalPoint(&tabs, tabs.mixArea().getCentre()) + juce::Point<int>(x, y);
    ASSERT_TRUE(xClick(mix.x, mix.y));
    ASSERT_TRUE(takewindow::pumpUntil([&] { return w->trackArea().openCallOutForTests() != nullptr; }))
        << "the mix panel";
    auto* panel = w->trackArea().openCallOutForTests();
    const auto button = [&] { return w->getLocalArea(&tabs, tabs.mixArea()); };
    // Where the panel lies from its button as it opened.
    const auto from = panel->getPosition() - button().getPosition();

    for (const auto& [width, height] : { std::pair { 1040, 560 }, std::pair { 960, 480 } })
    {
        SCOPED_TRACE(testing::Message() << "resized to " << width << " x " << height);
        ASSERT_TRUE(resizeApp(*app, hands, width, height));
        ASSERT_EQ(w->trackArea().openCallOutForTests(), panel) << "the panel stays open";
        ASSERT_TRUE(notice.isVisible());
        // The notice placed again: the panel drawn after it, over it.
        EXPECT_GT(w->getIndexOfChildComponent(panel), w->getIndexOfChildComponent(&notice));
        EXPECT_EQ(panel->getPosition() - button().getPosition(), from)
            << "the panel points at the Mix button at " << button().toString();
        // (Where the two meet, as a user sees them: the left of the panel's
        // own part of its box, its track names and sliders.)
        ASSERT_EQ(panel->getNumChildComponents(), 1);
        const auto content = w->getLocalArea(panel->getChildComponent(0), panel->getChildComponent(0)->getLocalBounds());
        EXPECT_FALSE(content.getIntersection(notice.getBounds()).isEmpty())
            << "the panel at " << content.toString() << ", the notice at " << notice.getBounds().toString();
    }
}

// On a system without any output device the notice says so at length: at
// 960 x 532 with the strips open it covers the roll's top 108 px of 190.
// The short take's notes, drawn from 53.5 to 65 (their sung pitches), fit
// under it in 6 px rows, though neither with a row to spare nor with the
// 4 px kept under the notice where there is room: the rows are lowered to
// 6 px and no note lies under the notice. (The fit kept its 6.8 px rows, as
// where 6 px rows are not enough, and the highest notes lay under it.)
TEST(AppNoticeOverTheRoll, WithNoOutputDeviceAtAllTheNotesClearItInSixPixelRows)
{
    if (!takewindow::modelsAndTakeHere(kShortTake))
        GTEST_SKIP() << "no models folder or take";
    takewindow::useBuiltModels();
    AppInstance::Options options;
    options.files = { kShortTake };
    options.deviceTypes = [](juce::AudioDeviceManager& m) {
        m.addAudioDeviceType(std::make_unique<NullAudioDeviceType>(std::vector<NullAudioDeviceType::Device> {}));
    };
    auto app = std::make_unique<AppInstance>(std::move(options));
    auto* w = dynamic_cast<SorvaneVorizEditor*>(app->window().editor());
    ASSERT_NE(w, nullptr);
    windowontake::Hands hands(*w);
    ASSERT_TRUE(takewindow::pumpUntil([&] { return app->window().hasBeenPainted(); }));
    ASSERT_TRUE(resizeApp(*app, hands, 960, 532));
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        const auto r = w->noteView().result();
        return r != nullptr && !r->notes.empty() && w->edits().shownResult() == r &&
               w->headerArea().notice().isVisible();
    })) << "the take transcribed, the notice that there is no sound";
    hands.settle();
    ASSERT_TRUE(w->headerArea().notice().text.contains("no output device")) << w->headerArea().notice().text;
    ASSERT_TRUE(hands.click("Spectrum"));
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        return w->lanesComponent().isVisible();
    })) << "the strips open";
    hands.settle();
    const auto& roll = w->noteView();
    // (Pushed under the notice, they cannot sit around the rows' middle.)
    EXPECT_TRUE(notesInView(*w, false)) << "roll " << roll.getWidth() << " x " << roll.getHeight() << ", rows "
                                        << roll.geometry().view().pxPerSemitone << " px";
    EXPECT_GE(roll.geometry().view().pxPerSemitone, RollGeometry::minFitPxPerSemitone);
}

// Notes the user raises lie where they sound, clear of the notice: raised
// in the view the take was fitted in, and at the next start, where the take
// is fitted again. (The view stayed as it was, and the fit at the next start
// took the notes where they were sung: the raised ones went under the
// notice or above the rows.)
TEST(AppNoticeOverTheRoll, NotesRaisedLieClearOfItAndSoAtTheNextStart)
{
    if (!takewindow::modelsAndTakeHere(kShortTake))
        GTEST_SKIP() << "no models folder or take";
    takewindow::useBuiltModels();
    const auto state = juce::File::createTempFile("roll-room.state");
    const auto startKept = [&](const juce::StringArray& files) {
        AppInstance::Options options;
        options.stateFile = state;
        options.files = files;
        NullAudioDevice::Config config;
        config.openError = "Device or resource busy";
        options.deviceTypes = [config](juce::AudioDeviceManager& m) {
            m.addAudioDeviceType(std::make_unique<NullAudioDeviceType>(
                std::vector<NullAudioDeviceType::Device> { { "Null out", config } }));
        };
        return std::make_unique<AppInstance>(std::move(options));
    };
    // The take shown with every note's edit, under the notice.
    const auto shownRaised = [](AppInstance& app, SorvaneVorizEditor& w) {
        const auto r = app.track().currentResult();
        return app.started() && r != nullptr && !r->notes.empty() && app.track().leadResult() == r &&
               w.noteView().result() == r && w.noteView().edits().size() == r->notes.size() &&
               w.noteView().edits().begin()->second.cents == 700.0 && w.headerArea().notice().isVisible();
    };
    {
        auto app = startKept({ kShortTake });
        auto* w = dynamic_cast<SorvaneVorizEditor*>(app->window().editor());
        ASSERT_NE(w, nullptr);
        windowontake::Hands hands(*w);
        ASSERT_TRUE(takewindow::pumpUntil([&] {
            const auto r = app->track().currentResult();
            return app->started() && r != nullptr && !r->notes.empty() && app->track().leadResult() == r &&
                   w->noteView().result() == r && w->headerArea().notice().isVisible();
        }));
        hands.settle();
        ASSERT_TRUE(notesInView(*w)) << "as fitted";
        // Every note raised a fifth, by the window's keys.
        ASSERT_TRUE(w->keyPressed(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0)));
        ASSERT_EQ(w->selection().size(), w->edits().shownResult()->notes.size());
        for (int k = 0; k < 7; ++k)
            ASSERT_TRUE(w->keyPressed(juce::KeyPress(juce::KeyPress::upKey)));
        ASSERT_TRUE(takewindow::pumpUntil([&] {
            hands.tick();
            return shownRaised(*app, *w);
        }));
        hands.settle();
        EXPECT_TRUE(notesInView(*w)) << "raised";
    }
    ASSERT_TRUE(state.existsAsFile()) << "kept as the app closed";

    auto app = startKept({});
    auto* w = dynamic_cast<SorvaneVorizEditor*>(app->window().editor());
    ASSERT_NE(w, nullptr);
    windowontake::Hands hands(*w);
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        return shownRaised(*app, *w);
    })) << "the raised take back, the notice shown";
    hands.settle();
    EXPECT_TRUE(notesInView(*w)) << "at the next start";
    app.reset();
    state.deleteFile();
}

// A tab fitted, left for another and shown again follows the notes as a tab
// never left does: every note raised a fifth by the display's keys (Ctrl+A,
// Up seven times) lies clear of the notice and inside the roll, and so,
// with a harmony a third above, after twelve more. (The view came back as
// one the user had chosen and stayed put: the raised notes and the voice's
// went under the notice and off the top of the roll.)
TEST(AppNoticeOverTheRoll, ATabShownAgainKeepsTheRaisedNotesClearOfIt)
{
    if (!takewindow::modelsAndTakeHere(kShortTake) || !juce::File(kOtherTake).existsAsFile())
        GTEST_SKIP() << "no models folder or takes";
    takewindow::useBuiltModels();
    auto app = startApp({ kOtherTake, kShortTake }, true);
    auto* w = dynamic_cast<SorvaneVorizEditor*>(app->window().editor());
    ASSERT_NE(w, nullptr);
    windowontake::Hands hands(*w);
    const auto tracks = bothTranscribed(*app, hands);
    ASSERT_EQ(tracks.size(), 2u) << "both takes transcribed";
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        return w->headerArea().notice().isVisible();
    })) << "the notice that there is no sound";
    auto& roll = w->noteView();

    /** The shown track left for the other and shown again, by its tabs. */
    const auto leaveAndComeBack = [&] {
        const int shown = w->shownTrackDoor() == tracks[0] ? 0 : 1;
        return xShowTrack(*app, hands, tracks, 1 - shown) && xShowTrack(*app, hands, tracks, shown);
    };
    /** Every note of the shown track selected and raised `steps`
        semitones by the display's keys, one press after the other as a
        hand presses them, the roll showing them raised to `cents`. */
    const auto raiseEveryNote = [&](int steps, double cents) {
        auto* track = w->shownTrackDoor();
        const size_t count = track->currentResult()->notes.size();
        if (!xKeyChord({ "Control_L", "a" }) ||
            !takewindow::pumpUntil([&] { return w->selection().size() == count; }))
            return testing::AssertionFailure() << "every note selected: " << w->selection().size();
        const auto raisedTo = [&](double c) {
            const auto edits = track->leadEdits();
            return edits.size() == count && edits.begin()->second.cents == c && roll.edits().size() == count &&
                   roll.edits().begin()->second.cents == c;
        };
        for (int k = steps - 1; k >= 0; --k)
        {
            if (!xKeyChord({ "Up" }))
                return testing::AssertionFailure() << "no keys on the display";
            if (!takewindow::pumpUntil([&] {
                    hands.tick();
                    return raisedTo(cents - 100.0 * k);
                }))
            {
                const auto edits = track->leadEdits();
                return testing::AssertionFailure()
                       << "the notes raised to " << cents - 100.0 * k << " c: "
                       << (edits.empty() ? 0.0 : edits.begin()->second.cents) << " c, " << edits.size() << " of "
                       << count << " edited";
            }
        }
        hands.settle();
        return testing::AssertionSuccess();
    };

    ASSERT_TRUE(leaveAndComeBack());
    ASSERT_TRUE(notesInView(*w)) << "shown again";
    ASSERT_TRUE(raiseEveryNote(7, 700.0));
    EXPECT_TRUE(notesInView(*w, false)) << "raised a fifth";

    // A third above: its voice's notes come into view.
    ASSERT_TRUE(addHarmony(*w, hands, "3rd above"));
    hands.settle();
    ASSERT_TRUE(leaveAndComeBack());
    ASSERT_TRUE(notesInView(*w, false)) << "with the harmony, shown again";
    const double voiceBefore = roll.voiceNotes().front().pitch;
    ASSERT_TRUE(raiseEveryNote(12, 1900.0));
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        return !roll.voiceNotes().empty() && roll.voiceNotes().front().pitch > voiceBefore + 11.5;
    })) << "the voice's notes raised with the take's";
    hands.settle();
    EXPECT_TRUE(notesInView(*w, false)) << "raised an octave more, with the harmony";
}

INSTANTIATE_TEST_SUITE_P(Takes, AppRollRoom,
                         testing::Values(Room { false, false }, Room { true, false }, Room { false, true },
                                         Room { true, true }),
                         [](const testing::TestParamInfo<Room>& info) {
                             return std::string(info.param.longTake ? "LongTake" : "Take") +
                                    (info.param.noOutput ? "WithoutOutput" : "");
                         });
} // namespace
