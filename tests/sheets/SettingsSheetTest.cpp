/*
 * Checks the settings sheet without a window or a processor: it is built on a settings file in a
 * temporary folder and on a fake project that records the calls it gets. The tests click controls
 * at fixed points and compare three things: the text in the file as a fresh store reads it, the
 * calls the project logged, and what the controls then show. Values flow from store and project
 * into the controls on refresh, and back out on a click. Positions in the clicks and expected
 * rectangles are tied to the sheet's layout, so a layout change needs them updated.
 */
#include "base/Settings.h"
#include "sheets/SettingsSheet.h"
#include "tests/support/juce/SyntheticMouse.h"
#include "tests/support/juce/TestHome.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// A menu entry reduced to what the tests compare. The defaulted equality covers id, text and tick
// together, so a single EXPECT_EQ checks the whole entry.
struct MenuItem
{
    int id;
    juce::String text;
    bool ticked;
    bool operator==(const MenuItem&) const = default;
};

// Flattens a menu in order and drops separators, so an index into the result counts real entries
// only.
std::vector<MenuItem> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (!it.getItem().isSeparator)
            items.push_back({ it.getItem().itemID, it.getItem().text, it.getItem().isTicked });
    return items;
}

/** What the fake project callbacks were told, and what they answer. */
struct Project
{
    // The index of the choice "Bars from": a click on "Fixed" sets 2, the only value tested here
    // that enables the tempo number.
    int tempoSource = 0;
    double tempo = 120.0;
    int beats = 0;
    bool follow = true;
    // How many takes have been learnt; 0 means there is no profile to forget.
    int takes = 0;
    juce::String tempoText;
    // Setters, hasProfile and gridChanged are logged in call order. The other getters are not, so
    // reading the project for display leaves few traces here.
    std::vector<std::string> calls;
    // The last values sent, in the order snap, bend, velocity; empty until the first call.
    std::vector<bool> midi;

    // The lambdas capture this, so the Project has to stay in place and outlive any sheet built
    // from them.
    SettingsSheet::Callbacks callbacks()
    {
        SettingsSheet::Callbacks c;
        c.getTempoSource = [this] { return tempoSource; };
        c.setTempoSource = [this](int s) { tempoSource = s, calls.push_back("setTempoSource"); };
        c.getTempo = [this] { return tempo; };
        c.setTempo = [this](double t) { tempo = t, calls.push_back("setTempo"); };
        c.getBeatsPerBar = [this] { return beats; };
        c.setBeatsPerBar = [this](int b) { beats = b, calls.push_back("setBeatsPerBar"); };
        c.readTempoText = [this] { return tempoText; };
        c.forgetProfile = [this] { takes = 0, calls.push_back("forgetProfile"); };
        // The comma operator logs the call and then returns the count. Because even a refresh asks
        // this, tests clear the log before the click they examine.
        c.hasProfile = [this] { return calls.push_back("hasProfile"), takes; };
        c.setProjectMidi = [this](bool s, bool b, bool v) { midi = { s, b, v }, calls.push_back("setProjectMidi"); };
        c.getFollow = [this] { return follow; };
        c.setFollow = [this](bool on) { follow = on, calls.push_back("setFollow"); };
        c.gridChanged = [this] { calls.push_back("gridChanged"); };
        return c;
    }
};

class SettingsSheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name, so the folder still has to be created.
        folder = juce::File::createTempFile("settings");
        ASSERT_TRUE(folder.createDirectory());
        store = std::make_unique<Settings>(settingsFile());
        makeSheet();
    }

    void TearDown() override
    {
        // The sheet goes first because it holds a plain pointer to the store. The folder is
        // removed last, when neither is left to use it.
        sheet.reset();
        store.reset();
        folder.deleteRecursively();
    }

    // Only names the path. The file does not exist until something is written, which the test of
    // the defaults relies on.
    juce::File settingsFile() const { return folder.getChildFile("Sorvane Voriz.xml"); }

    // Can be called again within a test to get a new sheet with another device provider; store and
    // project keep their state.
    void makeSheet(std::function<juce::StringArray()> devices = {})
    {
        SettingsSheet::Services services;
        services.settings = store.get();
        services.outputDevices = std::move(devices);
        // Records the address and reports success, so no mail program is started by a test.
        services.openAddress = [this](const juce::String& a) { return opened.add(a), true; };
        services.supportAddress = "help@sorvane.example";
        sheet = std::make_unique<SettingsSheet>(project.callbacks(), std::move(services));
        sheet->setSize(1100, 620);
        // Loads the stored and project values into the controls. It also asks hasProfile, so the
        // call log is not empty when a test starts.
        sheet->refresh();
    }

    /** The value the file on disk holds (a fresh store reads it). */
    juce::String onDisk(const juce::String& key) const
    {
        // Reading through a second store proves that the value reached the disk and not just the
        // memory of the first. "(absent)" tells a key never written from one holding an empty
        // text.
        Settings fresh(settingsFile());
        return fresh.file->getValue(key, "(absent)");
    }

    juce::File folder;
    std::unique_ptr<Settings> store;
    Project project;
    juce::StringArray opened;
    // Declared last, so that even without TearDown it would be destroyed before the store and
    // project it refers to.
    std::unique_ptr<SettingsSheet> sheet;
};
} // namespace

// Clicks each control once from its default, so the expected text is the opposite of the default,
// or the next step: the level goes from 0.0 to 1.0 with one press of the up arrow.
TEST_F(SettingsSheetTest, EveryStoreRowWritesItsKeyToTheFile)
{
    struct Case
    {
        const char* row;
        juce::Component& control;
        // In the control's own coordinates. On a choice, x picks the segment: 150 falls on the
        // second option in both rows that use it.
        juce::Point<float> at; ///< where the user clicks
        const char* key;
        const char* written; ///< the file's text for the value
        bool gridChanged;
    };
    auto& s = *sheet;
    const Case cases[] = {
        { "Find the words", s.wordsSwitch, { 20, 11 }, "words", "0", false },
        { "Singer's tempo", s.midiTempoMapSwitch, { 20, 11 }, "midiTempoMap", "0", false },
        { "Spectrum", s.newSpectrumSwitch, { 20, 11 }, "newSpectrum", "1", false },
        { "Follow", s.newFollowSwitch, { 20, 11 }, "newFollow", "0", false },
        { "Scale: Take's key", s.scaleChoice, { 150, 11 }, "newScaleFromKey", "1", false },
        { "Hold into a tone", s.auditionHoldSwitch, { 20, 11 }, "auditionHold", "0", false },
        { "Level: up arrow", s.levelNumber, { 102, 5 }, "auditionDb", "1.0", false },
        { "Tone and Ring", s.allLanesSwitch, { 20, 11 }, "allLanes", "1", true },
        { "Learn my usual", s.learnProfileSwitch, { 20, 11 }, "learnProfile", "0", false },
        { "Sing edits on: Half", s.coresChoice, { 150, 11 }, "renderAllCores", "0", false },
        { "Take in project", s.embedTakeSwitch, { 20, 11 }, "embedTake", "0", false },
        { "Updates", s.checkUpdatesSwitch, { 20, 11 }, "checkUpdates", "0", false },
    };
    // Only the selected section's rows are visible, so each section is shown in turn and the cases
    // are matched to it by visibility.
    for (int i = 0; i < static_cast<int>(s.sections.size()); ++i)
    {
        s.selectSection(i);
        for (const auto& c : cases)
        {
            if (!c.control.isVisible())
                continue;
            SCOPED_TRACE(c.row);
            // Drops calls from the refresh and from earlier cases, so the comparison below sees
            // this click alone.
            project.calls.clear();
            svtest::click(c.control, c.at);
            EXPECT_EQ(onDisk(c.key), c.written);
            // With gridChanged true the log must hold that one call and nothing else. With false
            // it may hold other calls, just not exactly that one.
            EXPECT_EQ(project.calls == std::vector<std::string> { "gridChanged" }, c.gridChanged);
            EXPECT_TRUE(s.failureText.isEmpty());
        }
    }
    // Every case was visible in one section (a row moved or lost fails here).
    for (const auto& c : cases)
        EXPECT_NE(onDisk(c.key), "(absent)") << c.row;
}

TEST_F(SettingsSheetTest, AFreshStoreShowsEachKeysDefault)
{
    // No file yet: each control shows its key's documented default, as
    // written out here (not as the sheet's own reader has it).
    auto& s = *sheet;
    // Turns a switch into text, so switches, chips and choices fit in one table and compare the
    // same way.
    const auto on = [](const settingsui::Switch& w) { return juce::String(w.on ? "true" : "false"); };
    const struct
    {
        const char* key;
        juce::String shown;
        const char* expected;
    } rows[] = {
        { "words", on(s.wordsSwitch), "true" },
        { "language", s.languageChip.text, "Detect" },           // "auto"
        { "outputDevice", s.outputChip.text, "System default" }, // empty
        { "midiSnap", on(s.midiSnapSwitch), "false" },
        { "midiBend", on(s.midiBendSwitch), "false" },
        { "midiVelocity", on(s.midiVelocitySwitch), "true" },
        { "midiTempoMap", on(s.midiTempoMapSwitch), "true" },
        { "newSpectrum", on(s.newSpectrumSwitch), "false" },
        { "newFollow", on(s.newFollowSwitch), "true" },
        { "newScaleFromKey", s.scaleChoice.items[s.scaleChoice.selected], "Chromatic" }, // false
        { "auditionHold", on(s.auditionHoldSwitch), "true" },
        { "auditionDb", s.levelNumber.textFor(s.levelNumber.value), "0.0 dB" },
        { "allLanes", on(s.allLanesSwitch), "false" },
        { "embedTake", on(s.embedTakeSwitch), "true" },
        { "learnProfile", on(s.learnProfileSwitch), "true" },
        { "checkUpdates", on(s.checkUpdatesSwitch), "true" },
        { "renderAllCores", s.coresChoice.items[s.coresChoice.selected], "All but one" }, // true
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.key);
        // Showing a default must not write it: the key is still missing after the refresh.
        EXPECT_FALSE(store->file->containsKey(row.key));
        EXPECT_EQ(row.shown, row.expected);
    }
}

// The three MIDI switches are saved as a set. Clicking only bend turns the defaults false, false,
// true into false, true, true, and all three keys land in the file, even the untouched ones.
TEST_F(SettingsSheetTest, AnyMidiSwitchWritesAllThreeDefaultsAndTellsTheProject)
{
    sheet->selectSection(1);
    svtest::click(sheet->midiBendSwitch, { 20, 11 });
    EXPECT_EQ(onDisk("midiSnap"), "0");
    EXPECT_EQ(onDisk("midiBend"), "1");
    EXPECT_EQ(onDisk("midiVelocity"), "1");
    EXPECT_EQ(project.midi, (std::vector<bool> { false, true, true }));
    // The second click starts from the first one's result: bend stays on while velocity goes off.
    svtest::click(sheet->midiVelocitySwitch, { 20, 11 });
    EXPECT_EQ(onDisk("midiVelocity"), "0");
    EXPECT_EQ(project.midi, (std::vector<bool> { false, true, false }));
}

TEST_F(SettingsSheetTest, ProjectRowsCallTheirCallbacksAndRebuildTheGrid)
{
    auto& s = *sheet;
    s.selectSection(6);
    EXPECT_TRUE(s.tempoNumber.disabled) << "the DAW's tempo: no fixed tempo to set";
    // Removes what the refresh logged, since the whole list is compared at the end.
    project.calls.clear();

    svtest::click(s.barsFromChoice, { 200, 11 }); // "Fixed"
    EXPECT_EQ(project.tempoSource, 2);
    EXPECT_FALSE(s.tempoNumber.disabled) << "enabled at once";
    // The up arrow adds one step to the project's 120, giving 121.
    svtest::click(s.tempoNumber, { 102, 5 });
    EXPECT_EQ(project.tempo, 121.0);
    svtest::click(s.beatsChoice, { 210, 11 }); // "6"
    EXPECT_EQ(project.beats, 6);
    svtest::click(s.beatsChoice, { 10, 11 }); // "Auto"
    EXPECT_EQ(project.beats, 0);
    svtest::click(s.barsFromChoice, { 100, 11 }); // "Singing"
    EXPECT_TRUE(s.tempoNumber.disabled);
    svtest::click(s.followSwitch, { 20, 11 });
    EXPECT_FALSE(project.follow);
    // Each tempo or bar change is followed by its own gridChanged, and the setter comes first, so
    // the grid is rebuilt from the new value. Follow does not alter the grid and has no such call.
    EXPECT_EQ(project.calls,
              (std::vector<std::string> { "setTempoSource", "gridChanged", "setTempo", "gridChanged", "setBeatsPerBar",
                                          "gridChanged", "setBeatsPerBar", "gridChanged", "setTempoSource",
                                          "gridChanged", "setFollow" }));
}

TEST_F(SettingsSheetTest, RefreshShowsStoredAndProjectValuesWithoutChangingThem)
{
    // Out of range on purpose, like the tempo of 400 below. The controls clamp to 6 and 300 for
    // display only; writing the clamped value back would change a setting the user never touched.
    store->set("auditionDb", 12.0);
    store->set("language", "auto");
    store->set("outputDevice", "USB Headset");
    store->set("renderAllCores", false);
    project.beats = 5;
    project.tempoSource = 2;
    project.tempo = 400.0;
    project.takes = 1;
    project.tempoText = "92.6 BPM, 4/4";
    sheet->refresh();

    EXPECT_EQ(sheet->levelNumber.value, 6.0) << "shown clamped";
    EXPECT_EQ(onDisk("auditionDb"), "12.0") << "kept as stored";
    EXPECT_EQ(sheet->levelNumber.textFor(6.0), "+6.0 dB");
    // The literal is split because a hex escape takes in every hex digit that follows: the 6 would
    // otherwise become part of the escape.
    EXPECT_EQ(sheet->levelNumber.textFor(-6.0), juce::String::fromUTF8("\xe2\x88\x92"
                                                                       "6.0 dB"));
    // Rounds to zero at one decimal, and a rounded zero carries no plus sign.
    EXPECT_EQ(sheet->levelNumber.textFor(0.03), "0.0 dB");
    EXPECT_EQ(sheet->languageChip.text, "Detect");
    EXPECT_EQ(sheet->outputChip.text, "USB Headset") << "a device that is gone shows as stored";
    EXPECT_EQ(sheet->coresChoice.selected, 1);
    EXPECT_EQ(sheet->beatsChoice.selected, 0) << "5 is not offered: Auto";
    EXPECT_EQ(sheet->tempoNumber.value, 300.0);
    EXPECT_EQ(sheet->tempoNumber.textFor(120.0), "120.0 BPM");
    EXPECT_FALSE(sheet->tempoNumber.disabled);
    EXPECT_EQ(sheet->noteFor(4), "The dotted \"you, usually\" line in the lanes: 1 take learnt.");
    EXPECT_EQ(sheet->noteFor(6), "Read from the singing: 92.6 BPM, 4/4. The bars the ruler, the snapping and the MIDI "
                                 "use. F switches Follow too.");

    store->set("language", "xx");
    sheet->refresh();
    EXPECT_EQ(sheet->languageChip.text, "xx") << "an unknown code shows as stored";
}

TEST_F(SettingsSheetTest, WhileShownAChangeMadeElsewhereIsReadBack)
{
    // A visible sheet takes up changes to the store; the second half shows that a hidden one does
    // not.
    sheet->setVisible(true);
    Settings elsewhere(settingsFile()); // another instance's store on the same file
    ASSERT_TRUE(elsewhere.set("checkUpdates", false));
    store->checkFile(); // the processor's timer, which notices it
    // The change reaches the sheet through the message queue, so the queue is run before the
    // switch is read.
    ASSERT_TRUE(drainMessages());
    EXPECT_FALSE(sheet->checkUpdatesSwitch.on);

    sheet->setVisible(false);
    ASSERT_TRUE(elsewhere.set("checkUpdates", true));
    store->checkFile();
    ASSERT_TRUE(drainMessages());
    // The file now says true and the switch still false, so the two can only differ because
    // nothing was read.
    EXPECT_FALSE(sheet->checkUpdatesSwitch.on) << "hidden: read when next shown";
}

TEST_F(SettingsSheetTest, MissingCallbacksLeaveTheirControlsAlone)
{
    SettingsSheet::Services services;
    services.settings = store.get();
    // All callbacks are empty here, as are the device provider and the opener. Calling an empty
    // std::function throws, so the sheet has to test each one before use.
    SettingsSheet bare({}, std::move(services));
    bare.setSize(1100, 620);
    bare.refresh();
    EXPECT_TRUE(bare.tempoNumber.disabled);
    EXPECT_EQ(bare.profileText, "nothing learnt yet");
    bare.selectSection(6);
    svtest::click(bare.barsFromChoice, { 200, 11 });
    svtest::click(bare.tempoNumber, { 102, 5 });
    // 30 is the low end of the tempo range; the refresh test meets the high end, 300.
    EXPECT_EQ(bare.tempoNumber.value, 30.0) << "clamped from 0 into its range, no crash";
    bare.selectSection(4);
    // No expectation follows: the click passes by returning without a callback to ask or to call.
    svtest::click(bare.forgetChip, { 50, 11 });
}

TEST_F(SettingsSheetTest, ForgetDoesNothingWithNothingLearntElseForgetsAndReads)
{
    sheet->selectSection(4);
    project.calls.clear();
    svtest::click(sheet->forgetChip, { 50, 11 });
    // The click asks for the count first and stops at 0, which leaves that single question in the
    // log.
    EXPECT_EQ(project.calls, std::vector<std::string> { "hasProfile" }) << "no forget, not even a refresh";

    project.takes = 3;
    sheet->refresh();
    EXPECT_EQ(sheet->noteFor(4), "The dotted \"you, usually\" line in the lanes: 3 takes learnt.");
    project.calls.clear();
    svtest::click(sheet->forgetChip, { 50, 11 });
    // The first hasProfile is the check before forgetting, the second the refresh afterwards. The
    // fake sets its count to 0 in between, so the note falls back to "nothing learnt yet".
    EXPECT_EQ(project.calls, (std::vector<std::string> { "hasProfile", "forgetProfile", "hasProfile" }));
    EXPECT_EQ(sheet->noteFor(4), "The dotted \"you, usually\" line in the lanes: nothing learnt yet.");
}

TEST_F(SettingsSheetTest, LanguageMenuListsTheLanguagesAndStoresTheChoice)
{
    auto items = itemsOf(sheet->languageMenu());
    // "Detect" plus nine languages. Menu ids start at 1 because JUCE returns 0 for a menu closed
    // without a choice.
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0], (MenuItem { 1, "Detect", true }));
    EXPECT_EQ(items[8].text, juce::String::fromUTF8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"));

    sheet->languageChosen(0); // dismissed
    EXPECT_EQ(onDisk("language"), "(absent)");
    // Id 4 is the entry at index 3, which is why items[3] carries the tick below.
    sheet->languageChosen(4);
    EXPECT_EQ(onDisk("language"), "de");
    EXPECT_EQ(sheet->languageChip.text, "Deutsch");
    items = itemsOf(sheet->languageMenu());
    EXPECT_FALSE(items[0].ticked);
    EXPECT_TRUE(items[3].ticked);
}

TEST_F(SettingsSheetTest, OutputMenuListsWhatTheProviderFinds)
{
    struct Case
    {
        const char* what;
        juce::StringArray listed;
        juce::StringArray shown;
    };
    const Case cases[] = {
        { "none (no sound card, or ALSA lists nothing)", {}, {} },
        { "one", { "HDA Intel PCH" }, { "HDA Intel PCH" } },
        { "several, a name listed twice once",
          { "HDA Intel PCH", "USB Headset", "HDA Intel PCH", "system" },
          { "HDA Intel PCH", "USB Headset", "system" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The store outlives the sheets made in this loop, so the previous case's device is
        // cleared before the next sheet reads it.
        store->set("outputDevice", "");
        // The list is copied into the lambda, so the provider does not depend on the loop
        // variable.
        makeSheet([listed = c.listed] { return listed; });
        const auto names = sheet->outputNames();
        EXPECT_EQ(names, c.shown);

        const auto items = itemsOf(sheet->outputMenu(names));
        ASSERT_EQ(items.size(), static_cast<size_t>(names.size() + 1));
        EXPECT_EQ(items[0], (MenuItem { 1, "System default", true }));
        // Id 1 is "System default", so the device at index i has id i + 2. None is ticked while
        // the default is in use.
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ(items[static_cast<size_t>(i + 1)], (MenuItem { i + 2, names[i], false }));

        sheet->outputChosen(0, names);
        EXPECT_EQ(onDisk("outputDevice"), "");
        // The id of the last entry. With three names it is 4, which selects names[2]; with none it
        // is 1, the default entry itself, hence the two outcomes checked below.
        const int last = names.size() + 1;
        sheet->outputChosen(last, names);
        EXPECT_EQ(onDisk("outputDevice"), last == 1 ? juce::String() : names[names.size() - 1]);
        EXPECT_EQ(sheet->outputChip.text, last == 1 ? juce::String("System default") : names[names.size() - 1]);
        if (last > 1)
        {
            EXPECT_TRUE(itemsOf(sheet->outputMenu(names)).back().ticked);
        }
        sheet->outputChosen(1, names);
        EXPECT_EQ(onDisk("outputDevice"), "");
    }
}

TEST_F(SettingsSheetTest, SupportOpensAMailtoLinkThroughTheOpener)
{
    sheet->selectSection(7);
    EXPECT_EQ(sheet->supportChip.getTooltip(), "Write to help@sorvane.example");
    // The chip passes on the address with "mailto:" in front, while its tooltip shows the bare
    // address.
    svtest::click(sheet->supportChip, { 50, 11 });
    EXPECT_EQ(opened, juce::StringArray { "mailto:help@sorvane.example" });
}

TEST_F(SettingsSheetTest, AWriteThatFailsIsSaidAndTheControlShowsTheFile)
{
    sheet->selectSection(0);
    ASSERT_TRUE(sheet->wordsSwitch.on);

    // A folder where the file should be: nobody, not even root, writes it.
    ASSERT_TRUE(settingsFile().createDirectory());
    svtest::click(sheet->wordsSwitch, { 20, 11 });
    // The switch may not show a state that was not saved. After the failed write it is on again,
    // so the later click turns it off once more.
    EXPECT_TRUE(sheet->wordsSwitch.on) << "read back from the store, which holds the file's value";
    EXPECT_TRUE(sheet->noteFor(0).startsWith("Not saved: " + settingsFile().getFullPathName()));
    const auto image = sheet->createComponentSnapshot(sheet->getLocalBounds());
    bool red = false;
    // The note starts 10 pixels below the card, and a band of 14 pixels is searched. One clearly
    // red pixel is enough, since smoothed text has few pixels of full colour.
    const int noteTop = juce::roundToInt(sheet->card.getBottom()) + 10;
    for (int y = noteTop; y < noteTop + 14 && !red; ++y)
        for (int x = juce::roundToInt(sheet->card.getX()); x < juce::roundToInt(sheet->card.getRight()) && !red; ++x)
            red = image.getPixelAt(x, y).getRed() > 150 && image.getPixelAt(x, y).getGreen() < 110;
    EXPECT_TRUE(red) << "the failure is drawn in red under the card";

    // Removes the folder that blocked the path, so the next click can write a real file.
    ASSERT_TRUE(settingsFile().deleteRecursively());
    svtest::click(sheet->wordsSwitch, { 20, 11 });
    EXPECT_FALSE(sheet->wordsSwitch.on);
    EXPECT_EQ(onDisk("words"), "0");
    EXPECT_TRUE(sheet->failureText.isEmpty()) << "a saved write clears it";
    EXPECT_EQ(sheet->noteFor(0).substring(0, 14), "Whisper listen");
}

TEST_F(SettingsSheetTest, LayoutFollowsTheWindow)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<float> panel;
        float cardWidth;
    };
    // Content 120 + 30 * 4 rows = 240, navigation 30 * 8 + 44 = 284: 314 high.
    const Case cases[] = {
        { 700, 620, { 20, 153, 660, 314 }, 474 },
        { 500, 620, { 20, 153, 460, 314 }, 274 },
        { 1100, 300, { 220, 20, 660, 260 }, 474 }, // too low: H - 40, rows keep their places
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.w) + " x " + juce::String(c.h));
        sheet->setSize(c.w, c.h);
        sheet->selectSection(6);
        EXPECT_EQ(sheet->panel, c.panel);
        EXPECT_EQ(sheet->card.getWidth(), c.cardWidth);
        EXPECT_EQ(sheet->closeBox, juce::Rectangle<float>(c.panel.getRight() - 30, c.panel.getY(), 30, 30));
        // For a panel at y 153 the rows start at 243. The beats row is the fourth, three rows of
        // 30 further down, so its control sits at 333.
        const int rowsTop = static_cast<int>(c.panel.getY()) + 48 + 38 + 4;
        EXPECT_EQ(sheet->beatsChoice.getBounds(),
                  juce::Rectangle<int>(static_cast<int>(c.panel.getX()) + 168 + 164, rowsTop + 90, 230, 22));
        for (auto* other :
             { static_cast<juce::Component*>(&sheet->wordsSwitch), static_cast<juce::Component*>(&sheet->supportChip) })
            EXPECT_FALSE(other->isVisible()) << "only the selected section's rows";
    }
}

TEST_F(SettingsSheetTest, MouseNavigatesClosesAndHovers)
{
    int closes = 0;
    // Only counts. The sheet asks to be closed and does not hide itself, so the test can go on
    // clicking it.
    sheet->onClose = [&] { ++closes; };
    const auto panel = sheet->panel;

    // Items from the group's first section on sit 10 px lower, a rule above.
    EXPECT_EQ(sheet->navItem(5).getY(), panel.getY() + 40 + 150);
    // Six items of 30 plus the gap of 10. The pixel read below, 4 above this item, lies inside
    // that gap, where the rule is drawn.
    EXPECT_EQ(sheet->navItem(6).getY(), panel.getY() + 40 + 180 + 10);
    const auto image = sheet->createComponentSnapshot(sheet->getLocalBounds());
    EXPECT_EQ(
        image.getPixelAt(static_cast<int>(panel.getX()) + 60, static_cast<int>(sheet->navItem(6).getY()) - 4).getARGB(),
        palette::rule);

    svtest::click(*sheet, sheet->navItem(6).getCentre());
    EXPECT_EQ(sheet->selected, 6);
    EXPECT_TRUE(sheet->tempoNumber.isVisible());
    EXPECT_FALSE(sheet->wordsSwitch.isVisible());
    svtest::click(*sheet, sheet->navItem(6).getCentre()); // again: the same
    EXPECT_TRUE(sheet->tempoNumber.isVisible());

    svtest::click(*sheet, { panel.getX() + 400, panel.getBottom() - 10 }); // the panel's empty area
    EXPECT_EQ(closes, 0);
    svtest::click(*sheet, { 5, 5 }); // the veil
    EXPECT_EQ(closes, 1);
    svtest::click(*sheet, sheet->closeBox.getCentre());
    EXPECT_EQ(closes, 2);

    // Paints the sheet afresh and reads the centre of the close box, where the strokes of the
    // cross meet.
    const auto crossAt = [&] {
        const auto c = sheet->closeBox.getCentre().toInt();
        return sheet->createComponentSnapshot(sheet->getLocalBounds()).getPixelAt(c.x, c.y).getBrightness();
    };
    // Has to be taken before the mouse moves, as the brightness to compare with.
    const float idle = crossAt();
    sheet->mouseMove(svtest::mouseAt(*sheet, sheet->navItem(2).getCentre(), {}));
    EXPECT_EQ(sheet->hovered, 2);
    sheet->mouseMove(svtest::mouseAt(*sheet, sheet->closeBox.getCentre(), {}));
    // The close box shares the hover field with the navigation items and uses 100, well clear of
    // their indices.
    EXPECT_EQ(sheet->hovered, 100);
    EXPECT_GT(crossAt(), idle + 0.1f) << "the cross lit";
}
