// The census's fingerprint of the window and the views it walks.
#include "tests/editor/census/CensusTable.h"

#include "editor/EditPanelBody.h"
#include "editor/WindowChrome.h"
#include "tests/support/juce/PointerEvents.h"

namespace census
{
namespace
{
std::string text(const juce::String& s)
{
    return s.toStdString();
}

/** Every showing button of the window with its text and toggle state. */
void buttons(juce::Component& c, std::vector<std::string>& out)
{
    // Walks the children depth first, in the order each component holds them. The fingerprint
    // compares its parts by position, so one button appearing or leaving shifts every button entry
    // behind it in a diff.
    for (auto* child : c.getChildren())
    {
        // A hidden child ends its whole branch here: nothing below it can be showing either.
        if (!child->isShowing())
            continue;
        // Buttons without text are left out of the print, as the text is all that tells one entry
        // from another. Their children are still walked.
        if (auto* b = dynamic_cast<juce::Button*>(child); b != nullptr && b->getButtonText().isNotEmpty())
            out.push_back("button " + text(b->getButtonText()) + (b->getToggleState() ? " on" : " off") +
                          (b->isEnabled() ? "" : " disabled"));
        buttons(*child, out);
    }
}

/** A press on the window's component `c` at its local `at`, with the right
    button when `context`. */
void press(WindowOnTake& t, juce::Component& c, juce::Point<float> at, bool context)
{
    // The events go straight to the component's own mouseDown and mouseUp, with no hit test by the
    // window, so the caller must pick the component that handles the press. The button is given on
    // the press only; the release carries no modifiers.
    const auto button = context ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
    c.mouseDown(pointer::at(c, at.x, at.y, juce::ModifierKeys(button)));
    c.mouseUp(pointer::at(c, at.x, at.y, {}));
    t.settle();
}

// Turns a click that found no such name into a failure naming it, so the steps of a view can be
// chained with early returns.
testing::AssertionResult clicked(WindowOnTake& t, const juce::String& name)
{
    return t.click(name) ? testing::AssertionSuccess() : testing::AssertionFailure() << "no \"" << name << "\" shown";
}

/** The base: the own track shown, nothing selected, no menu, no sheet, the
    step panel on Pitch. */
testing::AssertionResult base(WindowOnTake& t)
{
    // Runs before every view, so a view may be entered from any other. It puts back what is shown
    // and selected, not what was edited: voices added and notes hard-tuned by earlier views stay,
    // and enterView has to allow for both.
    t.closeMenus();
    auto& w = *t.w;
    // The scale editor's call-out (a choice of the scale menu opens it) is modal.
    if (auto* box = dynamic_cast<juce::CallOutBox*>(w.scaleEditorBox()))
    {
        // dismiss() only asks the box to go; it closes once messages have run. The loop is pumped
        // until the window no longer reports it, as a box still modal would take the clicks that
        // follow.
        box->dismiss();
        takewindow::pumpUntil([&w] { return w.scaleEditorBox() == nullptr; });
    }
    // So is the mix panel's call-out over the tab row.
    if (auto* box = dynamic_cast<juce::CallOutBox*>(w.trackArea().openCallOutForTests()))
    {
        box->dismiss();
        takewindow::pumpUntil([&w] { return w.trackArea().openCallOutForTests() == nullptr; });
    }
    // The pointer leaves the strips (a help card asked by hovering goes), and
    // the roll is back on its Pointer: a tool picked by one control must not
    // change what the next control's click on the roll does.
    for (auto* strip : { static_cast<juce::Component*>(&w.lanesComponent()), &w.spectrumComponent() })
        strip->mouseExit(pointer::at(*strip, -1.0f, -1.0f));
    w.noteView().setTool(0);
    // The sheets are closed only when they show, so that a window already at the base is left
    // alone.
    if (w.shortcutSheet().isVisible())
        w.hideShortcutSheet();
    if (w.settingsComponent().isVisible())
        w.closeSettings();
    // The other track may be the shown one. The steps below act on the panel and selection of
    // whichever track is shown, so the switch comes first.
    if (w.shownTrackDoor() != &t.p)
        w.trackArea().trackTabClicked(static_cast<TrackDoor*>(&t.p));
    w.showEditPanel();
    w.editPanel().notesCard().setVisible(false);
    w.edits().setSelection({});
    t.settle();
    // The panel must be up and the sheets closed for this tab to be reachable, so it comes last,
    // and its result is the result of the whole reset.
    return clicked(t, "tab:Pitch");
}

/** The first showing button of the window whose text starts with `start`. */
juce::String buttonStarting(WindowOnTake& t, const juce::String& start)
{
    // The prefix lets a caller find an item without knowing the rest of its label. With several
    // matches the first in the readout's order wins; with none the name is empty.
    for (const auto& [name, r] : t.places())
        if (name.startsWith(start))
            return name;
    return {};
}
} // namespace

// A menu just dismissed ignores a click on its button for a moment (the
// click that dismissed it must not open it again): the click is repeated
// while the window's loop runs.
testing::AssertionResult menuOpened(WindowOnTake& t, const juce::String& name)
{
    // A menu counts as open once the readout names at least one item with "menu:" in front.
    const auto shown = [&t] {
        for (const auto& [place, r] : t.places())
            if (place.startsWith("menu:"))
                return true;
        return false;
    };
    // At most five clicks, each followed by up to twenty looks with the loop run in between. The
    // look comes before the settle, so a menu that opens at once costs no waiting.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        // A button that isn't there ends the attempt at once: only an ignored click is worth
        // repeating.
        if (!t.click(name))
            return testing::AssertionFailure() << "no \"" << name << "\" shown";
        for (int k = 0; k < 20; ++k)
        {
            if (shown())
                return testing::AssertionSuccess();
            t.settle();
        }
    }
    // Gathered for the failure's message only: a menu is a component of its own on the desktop, so
    // this list shows whether one was there under another name.
    juce::String desktop;
    for (int k = 0; k < juce::Desktop::getInstance().getNumComponents(); ++k)
        if (auto* c = juce::Desktop::getInstance().getComponent(k))
            desktop << " [" << c->getName() << (c->isShowing() ? " showing" : "") << "]";
    // A modal component keeps clicks from reaching the rest of the window, so its name and type
    // often explain a menu that didn't open.
    juce::String modal;
    if (auto* m = juce::Component::getCurrentlyModalComponent())
        modal = m->getName() + " " + typeid(*m).name();
    return testing::AssertionFailure() << "\"" << name << "\" opened no menu; on the desktop:" << desktop
                                       << "; modal: " << modal;
}

// Each part is one line of text, and two prints are compared part by part in this order. Take both
// prints from the same window, before and after an action. A new value belongs ahead of the
// buttons, whose number varies, so that it keeps its place.
Fingerprint fingerprint(WindowOnTake& t)
{
    auto& w = *t.w;
    Fingerprint f;
    auto& out = f.parts;
    // Most of what follows is read from the shown track, which may not be t.p; the first part
    // records which it is.
    auto* door = w.shownTrackDoor();
    const auto v = door->currentValues();
    out.push_back("shown " + std::to_string(door == &t.p ? 0 : 1));
    // The rounding sets the smallest change that counts: a mix going from 0.5 to 0.5004 prints
    // 0.500 both times and passes for no change.
    out.push_back(juce::String::formatted("values capture %d mix %.3f spectrum %d strip %d snap %d bend %d vel %d "
                                          "follow %d tempo %d %.2f beats %d view %d scale %d",
                                          v.captureOn, v.mix, v.spectrumShown, v.stripHeight, v.midiSnap, v.midiBend,
                                          v.midiVelocity, v.followPlayhead, v.tempoSource, v.fixedTempo, v.beatsPerBar,
                                          v.spectrumView, v.scale)
                      .toStdString());
    out.push_back("original " + std::to_string(door->playsOriginal()));
    // No result and a result without notes both print 0.
    const auto& shown = w.edits().shownResult();
    out.push_back("notes " + std::to_string(shown != nullptr ? shown->notes.size() : 0));
    std::string edits = "edits";
    // All edits share one part, each as its key and then its values, so changing one value of one
    // note makes the diff show the full list before and after.
    for (const auto& [k, e] : w.edits().edits())
        edits += juce::String::formatted(" %d:%.1f/%.2f/%.2f/%.2f/%.1f/%.1f/%.1f/%d", k, e.cents, e.correction,
                                         e.vibrato, e.drift, e.level, e.sibilants, e.breaths, e.hardTune ? 1 : 0)
                     .toStdString();
    out.push_back(edits);
    // The undo and redo flags stand beside the size so that a step through the history can show
    // even where the size stays the same.
    const auto& history = door->editHistory();
    out.push_back("history " + std::to_string(history.size()) + " undo " + std::to_string(history.canUndo()) +
                  " redo " + std::to_string(history.canRedo()));
    std::string voices = "voices";
    // A voice's own note intervals and taken-out notes go in by count only: swapping one for
    // another leaves this part as it was.
    for (const auto& h : door->harmonyVoices())
        voices += juce::String::formatted(" %d/%d/%d/%.1f/%.2f/%.2f/%d/%d", h.interval, h.mute ? 1 : 0,
                                          h.solo ? 1 : 0, h.level, h.pan, h.formant,
                                          static_cast<int>(h.noteIntervals.size()), static_cast<int>(h.takenOut.size()))
                      .toStdString();
    out.push_back(voices);
    std::string selection = "selection";
    for (const int k : w.edits().selection())
        selection += " " + std::to_string(k);
    out.push_back(selection);
    out.push_back("step " + std::to_string(w.editPanel().currentStep()) + " side " + std::to_string(w.sidePanel()) +
                  " card " + std::to_string(w.editPanel().notesCard().isVisible()) + " settings " +
                  std::to_string(w.settingsComponent().isVisible()) + " help " +
                  std::to_string(w.shortcutSheet().isVisible()));
    // The view the roll is heading for, not the current one from view() that enterView uses to
    // place its clicks.
    const auto view = w.noteView().geometry().targetView();
    out.push_back(juce::String::formatted("view %.3f %.2f %.2f %.2f", view.startSec, view.pxPerSec, view.topPitch,
                                          view.pxPerSemitone)
                      .toStdString());
    out.push_back("tool " + std::to_string(w.noteView().tool()));
    out.push_back("flash " + text(w.noteView().flashText())); // the roll's word on what a choice did
    // Read from t.p whichever track is shown. The playhead is given to the millisecond, so while
    // it moves two prints differ here without any click.
    out.push_back("playing " + std::to_string(t.p.ownPlaying()) +
                  juce::String::formatted(" at %.3f", t.p.playheadSeconds()).toStdString());
    // Counts only: one more message, question or file chooser shows, its wording doesn't. The part
    // is missing altogether when the window has no dialogs object.
    if (auto* d = t.dialogs)
        out.push_back("dialogs " + std::to_string(d->told.size()) + " " + std::to_string(d->asked.size()) + " " +
                      std::to_string(d->choosers.size()));
    out.push_back("find " + text(w.findArea().box().getText()));
    out.push_back("help tab " + std::to_string(w.shortcutSheet().getTab()));
    const auto& tabs = w.trackArea().tabs().contents();
    std::string tracks = "tracks behind " + std::to_string(tabs.behind) + " solo " + std::to_string(tabs.solo);
    for (const auto& tab : tabs.tabs)
        tracks += " | " + text(tab.name) + (tab.track == door ? " shown" : "") +
                  juce::String::formatted(" %.1f dB%s", tab.track->trackMix().levelDb,
                                          tab.track->trackMix().quiet ? " quiet" : "")
                      .toStdString();
    out.push_back(tracks);
    out.push_back("call-out " + std::to_string(w.trackArea().openCallOutForTests() != nullptr));
    out.push_back("find count " + text(findCountText(w.headerInput())) + " at " +
                  std::to_string(w.findArea().current()));
    // The bounds go in only while the card is visible, so a hidden card left at an old place makes
    // no difference.
    auto& card = w.helpCardComponent();
    out.push_back("help card " + std::to_string(card.isVisible()) + " " +
                  text(card.isVisible() ? card.getBounds().toString() : juce::String()));
    // toneView() belongs to the SpectrumStrip class, not to one strip, so it is asked without the
    // window.
    out.push_back("strip envelope " + std::to_string(w.spectrumStripComponent().envelopeView) + " tone " +
                  std::to_string(SpectrumStrip::toneView()) + " compare " +
                  std::to_string(w.lanesMeasures().profile.compare) + " reference " +
                  std::to_string(w.lanesMeasures().profile.hasReference));
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    out.push_back("keys " + std::string(focused == &w.findArea().box() ? "find box" : "elsewhere"));
    // The settings sheet's controls as they show (the store's keys among them).
    auto& sheet = w.settingsComponent();
    // One part holds every section's rows, shown or not. The casts try the known kinds of control
    // in turn; a row with another kind adds just its label.
    std::string settings = "settings section " + std::to_string(sheet.selected) + " " + text(sheet.profileText);
    for (const auto& section : sheet.sections)
        for (const auto& row : section.rows)
        {
            settings += " | " + text(row.label) + " ";
            if (auto* s = dynamic_cast<settingsui::Switch*>(row.control))
                settings += s->on ? "on" : "off";
            else if (auto* c = dynamic_cast<settingsui::Choice*>(row.control))
                settings += std::to_string(c->selected);
            else if (auto* n = dynamic_cast<settingsui::Number*>(row.control))
                settings += juce::String(n->value, 2).toStdString() + (n->disabled ? " disabled" : "");
            else if (auto* chip = dynamic_cast<settingsui::Chip*>(row.control))
                settings += text(chip->text);
        }
    out.push_back(settings);
    // Last on purpose: the number of buttons changes with the view, and entries after them would
    // move and show up as false differences.
    buttons(w, out);
    return f;
}

const std::vector<juce::String>& views()
{
    // Built once and handed out by reference. Each name must have a branch in enterView, or the
    // walk fails with "no view". The order matters, as edits outlive a view: "a voice" adds the
    // voice that "voice menu" then finds.
    static const std::vector<juce::String> all {
        "header and roll", "a note selected", "a note hard-tuned", "tab:Tone",    "tab:Level",     "tab:Harmony",
        "a voice",         "tab:Match",       "notes card",        "words panel", "scale menu",    "add menu",
        "voice menu",      "harmony note menu", "lead menu",       "note menu",         "help sheet",  "settings sheet",
        // The settings sheet's other sections, each with its own rows.
        "settings section:MIDI", "settings section:New take", "settings section:Listening",
        "settings section:Voice", "settings section:Performance", "settings section:Project",
        "settings section:Updates",
        // Under the roll, and the tab row's panel and menu (last: a row of
        // the menu removes the second track and brings it back).
        "spectrum strip", "tone card", "mix panel", "track menu"
    };
    return all;
}

testing::AssertionResult enterView(WindowOnTake& t, const juce::String& name)
{
    // Each view starts from the base. A view reached through another calls enterView again, which
    // resets once more, so such a call must come before the view opens anything itself.
    if (auto r = base(t); !r)
        return r;
    auto& w = *t.w;
    if (name == "header and roll")
        return testing::AssertionSuccess();
    if (name == "a note selected")
        return clicked(t, "note:longest");
    if (name == "a note hard-tuned")
    {
        if (auto r = clicked(t, "note:longest"); !r)
            return r;
        // The button toggles and the note keeps its edit between views, so a second click would
        // switch hard tune off again.
        if (!w.editPanel().body().hardTune)
            return clicked(t, "Hard tune");
        return testing::AssertionSuccess();
    }
    if (name.startsWith("tab:"))
        return clicked(t, name);
    if (name == "a voice" || name == "voice menu")
    {
        // A voice is added only when the shown track has none, by way of the add menu, so entering
        // this view repeatedly doesn't pile up voices.
        if (w.shownTrackDoor()->harmonyVoices().empty())
        {
            if (auto r = enterView(t, "add menu"); !r)
                return r;
            if (auto r = clicked(t, buttonStarting(t, "menu:3rd")); !r)
                return r;
        }
        if (auto r = clicked(t, "tab:Harmony"); !r)
            return r;
        if (name == "a voice")
            return testing::AssertionSuccess();
        // The first voice's row, which exists by now. The button is found by the text it currently
        // shows, since that text is its name in the readout.
        auto& row = w.editPanel().body().harmonyRows[0].intervalButton;
        return menuOpened(t, row.getButtonText());
    }
    if (name == "harmony note menu")
    {
        // A right click on a note the voice sings (once the voice is on the roll).
        if (auto r = enterView(t, "a voice"); !r)
            return r;
        auto& roll = w.noteView();
        // The voice's notes reach the roll some time after the voice is added, so the window is
        // ticked while waiting for them.
        if (!takewindow::pumpUntil([&] {
                t.tick();
                return !roll.voiceNotes().empty();
            }))
            return testing::AssertionFailure() << "the voice's notes never came on the roll";
        const auto& take = *w.edits().shownResult();
        const auto& geo = roll.geometry();
        // A copy, since the presses below run the window's loop, during which the roll may replace
        // its own list.
        const auto notes = roll.voiceNotes();
        for (const auto& v : notes)
        {
            // Note times count from the take's start, so the offset is added to place them on the
            // roll. A note from 1.0 to 1.5 s in a take offset by 2.0 s is pressed midway between
            // 3.0 and 3.5 s.
            const float x = (geo.xOf(v.start + take.offset) + geo.xOf(v.end + take.offset)) / 2.0f;
            // Half a row below the row's top: with the top at 100 and 12 pixels per semitone, y is
            // 106.
            const float y = geo.rowTop(v.pitch) + geo.view().pxPerSemitone / 2.0f;
            // Notes scrolled out of the roll are passed over; a user could not click there.
            if (!roll.getLocalBounds().toFloat().contains(x, y))
                continue;
            press(t, roll, { x, y }, true);
            for (int k = 0; k < 20; ++k)
            {
                // Waits for this one item rather than any menu: where another note lies at the
                // same spot, the click may bring a different menu. That one is closed below and
                // the next note tried.
                if (!t.place("menu:Take this note out").isEmpty())
                    return testing::AssertionSuccess();
                t.settle();
            }
            t.closeMenus();
        }
        return testing::AssertionFailure() << "no note of the voice brought its menu";
    }
    // The label ends in a character outside ASCII, so the bytes must go through fromUTF8;
    // juce::String's plain constructor expects ASCII.
    if (name == "notes card")
        return clicked(t, juce::String::fromUTF8("Notes \xe2\x96\xbe"));
    if (name == "words panel")
        return clicked(t, "Words");
    // The chip is named by the text it shows now, so the name is read from it rather than written
    // out here.
    if (name == "scale menu")
        return menuOpened(t, w.editPanel().body().scaleChip.getButtonText());
    if (name == "add menu")
    {
        if (auto r = clicked(t, "tab:Harmony"); !r)
            return r;
        return menuOpened(t, w.editPanel().body().addHarmonyButton.getButtonText());
    }
    if (name == "lead menu")
    {
        if (auto r = clicked(t, "tab:Match"); !r)
            return r;
        return menuOpened(t, w.editPanel().body().leadButton.getButtonText());
    }
    if (name == "note menu")
    {
        const auto r = t.place("note:longest");
        if (r.isEmpty())
            return testing::AssertionFailure() << "no note shown";
        auto& roll = w.noteView();
        // place() gives a rectangle in the window's coordinates, while the press needs the roll's
        // own, hence the conversion.
        press(t, roll, roll.getLocalPoint(&w, r.getCentre()).toFloat(), true);
        return testing::AssertionSuccess();
    }
    if (name == "help sheet")
        return clicked(t, "?");
    if (name == "settings sheet" || name.startsWith("settings section:"))
    {
        auto& gear = w.gearForTests();
        // The gear is pressed as a component, at its centre, not by a name from the readout.
        press(t, gear, gear.getLocalBounds().getCentre().toFloat(), false);
        if (!w.settingsComponent().isVisible())
            return testing::AssertionFailure() << "the gear opened no sheet";
        // The sheet keeps the section it last showed: the first one, or the one asked for.
        return clicked(t, name == "settings sheet" ? juce::String("settings section:Words") : name);
    }
    if (name == "spectrum strip" || name == "tone card")
    {
        // "Spectrum" is clicked only while the strip is hidden, as base() leaves the strip as it
        // was and the click is meant to show it. The check after it catches a click that had no
        // such effect.
        if (!w.spectrumStripComponent().isShowing())
            if (auto r = clicked(t, "Spectrum"); !r)
                return r;
        if (!w.spectrumStripComponent().isShowing())
            return testing::AssertionFailure() << "Spectrum showed no strip";
        // The tone choice outlasts the view, so the strip may already be on it.
        if (name == "tone card" && !SpectrumStrip::toneView())
            return clicked(t, "strip:Tone");
        return testing::AssertionSuccess();
    }
    if (name == "mix panel")
    {
        if (auto r = clicked(t, "tracks:Mix"); !r)
            return r;
        // The panel opens through the message loop, so its call-out is waited for before the view
        // counts as entered.
        if (!takewindow::pumpUntil([&w] { return w.trackArea().openCallOutForTests() != nullptr; }))
            return testing::AssertionFailure() << "Mix opened no panel";
        t.settle();
        return testing::AssertionSuccess();
    }
    if (name == "track menu")
    {
        // The added track's tab: its menu offers every item.
        const auto& tabs = w.trackArea().tabs().contents().tabs;
        // Needs a second track in the window; index 1 is the tab after the first.
        if (tabs.size() < 2)
            return testing::AssertionFailure() << "no second track's tab";
        const auto tab = "track:" + tabs[1].name;
        // The same repeating as in menuOpened, which can't be used here because it clicks with the
        // left button.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            if (!t.contextClick(tab))
                return testing::AssertionFailure() << "no \"" << tab << "\" shown";
            for (int k = 0; k < 20; ++k)
            {
                for (const auto& [place, r] : t.places())
                    if (place.startsWith("menu:"))
                        return testing::AssertionSuccess();
                t.settle();
            }
        }
        return testing::AssertionFailure() << "a right click on \"" << tab << "\" opened no menu";
    }
    // Reached by a name that no branch knows, such as one added to views() alone.
    return testing::AssertionFailure() << "no view " << name;
}
} // namespace census
