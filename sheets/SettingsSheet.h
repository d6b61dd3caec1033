#pragma once

#include "ui/SettingsChip.h"
#include "ui/SettingsChoice.h"
#include "ui/SettingsNumber.h"
#include "ui/SettingsSwitch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class Settings;

/*
    The plug-in's settings page: a dark panel over the whole window, a
    navigation column of eight sections on the left and, on the right, a card
    with the selected section's rows (a label and one control each).

    Two kinds of value: the keys of the Settings store, shared by every
    instance on the computer, which the sheet reads and writes itself; and
    the shown track's project values (tempo source, fixed tempo, beats a bar,
    follow, its MIDI options), the tempo read from the singing and the learnt
    voice profile, which it reaches only through Callbacks the window fills.
    The store and the callbacks hold the truth: refresh() overwrites every
    control from them.

    A write the store could not save is said under the card (in red, until
    the next write that is saved), and the controls are read back, so the
    sheet never shows a value the file does not hold.

    While shown it follows the store: a change another instance or process
    made (or a menu elsewhere) is read back at once.

    The sheet never hides itself: a click on the close box or outside the
    panel calls onClose, and the owner hides it. The menus (language, output)
    are built as data (languageMenu, outputMenu) and their choices handled by
    languageChosen / outputChosen, so both can be driven without a display.

    Threads: [[ message_thread ]] throughout; the menus' handlers run later
    on the message thread.
*/
class SettingsSheet : public juce::Component, private juce::ChangeListener
{
public:
    /** The shown track's values, lent by the window. Each may be empty; an
        empty one leaves its control as it is and is skipped by the actions. */
    struct Callbacks
    {
        std::function<int()> getTempoSource; ///< 0 the DAW, 1 the singing, 2 a fixed tempo
        std::function<void(int)> setTempoSource;
        std::function<double()> getTempo; ///< the fixed tempo, BPM
        std::function<void(double)> setTempo;
        std::function<int()> getBeatsPerBar; ///< 0 = as read from the singing
        std::function<void(int)> setBeatsPerBar;
        std::function<juce::String()> readTempoText; ///< empty when none was read
        std::function<void()> forgetProfile;
        std::function<int()> hasProfile; ///< takes the profile learnt from; 0 none
        std::function<void(bool snap, bool bend, bool velocity)> setProjectMidi;
        std::function<bool()> getFollow;
        std::function<void(bool)> setFollow;
        std::function<void()> gridChanged; ///< the bar grid's inputs changed
    };

    /** What the sheet reaches outside the track. */
    struct Services
    {
        /** The store the sheet reads and writes; null: Settings::instance(). */
        Settings* settings = nullptr;
        /** The output device names, in order; null: the system's
            (systemOutputDeviceNames). */
        std::function<juce::StringArray()> outputDevices;
        /** Opens an address with the system's handler; null: nothing opens. */
        std::function<bool(const juce::String&)> openAddress;
        /** Named in the Updates tooltip. */
        juce::String updateSite = "the update server";
        /** The Support row's address (its tooltip and "mailto:" link). */
        juce::String supportAddress = "support@sorvane.example";
        /** How to add the missing word model, for the Words section's note;
            null or empty: the words can be heard. */
        std::function<juce::String()> wordModelNote;
        /** True in the app, where no DAW gives a tempo and the bars come
            from the singing; null: in a DAW. */
        std::function<bool()> inApp;
    };

    struct Row
    {
        juce::String label;
        juce::Component* control = nullptr; ///< a member of the sheet
        int width = 0;                      ///< px; the height is always 22
        juce::String tooltip;
        juce::Rectangle<float> labelArea; ///< set by the layout
    };

    struct Section
    {
        juce::String navLabel;
        juce::String heading; ///< drawn upper-cased
        juce::String note;    ///< drawn under the card; may be empty
        std::vector<Row> rows;
        bool startsGroup = false; ///< a rule above its item; it and later items 10 px lower
    };

    /** Builds the controls in their first state and the sections; hidden,
        always on top. */
    SettingsSheet(Callbacks callbacks, Services services);
    /** With the process's store and the system's devices; opens nothing. */
    explicit SettingsSheet(Callbacks callbacks);
    ~SettingsSheet() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    /** Hidden while one of its menus is open: the menu goes too, so nothing
        of a closed sheet stays on the desktop or answers later. */
    void visibilityChanged() override;

    /** Reads every setting and project value back into the controls. Called
        before the sheet is shown and whenever its values may have changed. */
    void refresh();

    /** Reads the notes drawn from the shown take and the learnt profile
        again (the tempo read from the singing, the takes learnt), repainting
        when they changed: the window calls it while the sheet is open and a
        new result or a new profile arrives. */
    void refreshNotes();

    /** The three MIDI switches' action: the defaults of new projects and the
        shown track's own options, both set to the switches. */
    void applyMidiSwitches();

    /** Shows section `index` (as a click on its navigation item does). */
    void selectSection(int index);

    /** The language menu: one item per words language (ids from 1), the
        stored one ticked. */
    juce::PopupMenu languageMenu() const;
    /** A choice from the language menu; 0 (dismissed) does nothing. */
    void languageChosen(int id);

    /** The output device names the provider lists (the system's without
        one), each once, in order. */
    juce::StringArray outputNames() const;

    /** The output menu: 1 "System default", then one item per name of
        `names` (ids from 2), the stored one ticked. */
    juce::PopupMenu outputMenu(const juce::StringArray& names) const;
    /** A choice from the output menu made of `names`; 0 does nothing. */
    void outputChosen(int id, const juce::StringArray& names);

    /** The note drawn under the card of `section` (the write failure when
        one is pending). */
    juce::String noteFor(int section) const;

    /** Why the app's output could not be opened (empty: it plays): the
        Listening section says so beside its output and under its card, for
        Play does nothing until another output is chosen. The window sets it
        as its track says it; the sheet repaints only on a change. */
    void setOutputProblem(const juce::String& why);
    /** Where the Listening section says that the output did not open
        (empty when it did, or another section is shown). */
    juce::Rectangle<float> outputProblemArea() const;

    /** Navigation item `i`'s rectangle. */
    juce::Rectangle<float> navItem(int i) const;

    std::function<void()> onClose;

    Callbacks callbacks;
    std::vector<Section> sections;
    int selected = 0;
    int hovered = -1; ///< navigation item under the mouse, 100 the close box, -1 neither
    juce::Rectangle<float> panel, closeBox, card;
    juce::String profileText, tempoText;
    juce::String wordModelText; ///< how to add the missing word model; empty with one
    juce::String outputProblem; ///< why the app's output did not open; empty while it plays
    /** Says that a write was not saved; empty while writes succeed. */
    juce::String failureText;

    settingsui::Switch wordsSwitch, midiSnapSwitch, midiBendSwitch, midiVelocitySwitch, midiTempoMapSwitch,
        newSpectrumSwitch, newFollowSwitch, followSwitch, auditionHoldSwitch, learnProfileSwitch, allLanesSwitch,
        embedTakeSwitch, checkUpdatesSwitch;
    settingsui::Chip languageChip, outputChip, forgetChip, supportChip;
    settingsui::Choice scaleChoice, coresChoice, barsFromChoice, beatsChoice;
    settingsui::Number levelNumber, tempoNumber;

    /** The version the header shows. */
    static juce::String versionText();

private:
    /** Wires every control and lays out the sections, a step per section in
        the navigation's order. */
    void build();
    Section wordsSection();
    Section midiSection();
    Section newTakeSection();
    Section listeningSection();
    Section voiceSection();
    Section performanceSection();
    Section projectSection();
    Section updatesSection();
    /** The switch writes `key` of the store when toggled. */
    void writeOnToggle(settingsui::Switch& s, const char* key);
    void layOutRows();
    Settings& store() const;
    /** Settings::set, saying a failure and reading the controls back. */
    void write(const juce::String& key, const juce::var& value);
    void noteWrite(bool saved);
    void showLanguageMenu();
    void showOutputMenu();
    void forget();
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    Services services;
    bool menuShown = false; ///< one of the sheet's menus is on the desktop
    juce::Component::SafePointer<SettingsSheet> self { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsSheet)
};

/** Beats a bar as the choice's index: 0 for 0 (or anything unlisted), 1..3
    for 2..4, 4 for 6. */
int beatsChoiceIndex(int beatsPerBar);
/** The beats a bar of the choice's index: 0, 2, 3, 4, 6 (others 0). */
int beatsForChoice(int index);
/** "+3.0 dB", "−6.0 dB" (U+2212), "0.0 dB" within ±0.04. */
juce::String decibelText(double db);
