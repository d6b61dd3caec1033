#include "editor/WindowReadout.h"

#include "editor/tracks/MixPanel.h"
#include "editor/SorvaneVorizEditor.h"
#include "editor/StatusTexts.h"
#include "ui/ValueRow.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace windowreadout
{
juce::String describe(SorvaneVorizEditor& window, int64_t ticks)
{
    auto& steps = window.timerSteps();
    const auto& shown = window.edits().shownResult();
    int edited = 0;
    for (const auto& [index, edit] : window.edits().edits())
        if (!edit.isDefault())
            ++edited;
    // Texts on one line: a line break inside one would end the readout.
    const auto* door = window.shownTrackDoor();
    const int voices = door != nullptr ? static_cast<int>(door->harmonyVoices().size()) : 0;
    // A text field of the window has the keys (a script types only then).
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const bool typing = dynamic_cast<const juce::TextEditor*>(focused) != nullptr && window.isParentOf(focused);
    const auto oneLine = [](const juce::String& s) { return s.replaceCharacters("\r\n", "  "); };
    const auto& header = window.headerArea();
    // (Every warning the notice says, by its title.)
    auto notice = header.warning() != WarningKind::none ? header.warningTexts().title : juce::String("none");
    for (const auto& further : header.notice().headings)
        notice << " + " << further;
    return "ticks " + juce::String(ticks) + " | notes " +
           juce::String(shown != nullptr ? static_cast<int>(shown->notes.size()) : 0) + " | transcribed " +
           juce::String(shown != nullptr ? shown->length : 0.0, 1) + " | captured " +
           juce::String(steps.capturedSeconds(), 1) + " | edited " + juce::String(edited) + " | render " +
           (window.headerArea().renderReady() ? "ready" : "busy") + " | voices " + juce::String(voices) +
           " | harmonies " + (voices == 0 || (door != nullptr && door->harmoniesRendered()) ? "ready" : "busy") +
           " | typing " + (typing ? "yes" : "no") + " | semitone " +
           juce::String(window.noteView().geometry().view().pxPerSemitone, 3) + " | status " +
           oneLine(window.headerArea().statusText()) + " | title " + oneLine(steps.placeholder().title) +
           " | notice " + oneLine(notice) + " | take " +
           juce::String(door != nullptr ? door->takeAudioSeconds() : 0.0, 2) + " | playButton " +
           (window.playButtonForTests().playing ? "pause" : "play");
}

namespace
{
/** The settings sheet's places: its sections ("settings section:MIDI"), its
    close box, and each row's control by the row's label ("settings:Pitch
    bend"); a choice by its segments ("settings:Scale: Chromatic"), a number
    by its two arrows ("settings:Level up", "settings:Level down"). */
template <typename Add>
void addSettings(SorvaneVorizEditor& window, SettingsSheet& sheet, const Add& add)
{
    const auto area = [&](juce::Component* c, juce::Rectangle<float> r) {
        return window.getLocalArea(c, r.getSmallestIntegerContainer());
    };
    for (int i = 0; i < static_cast<int>(sheet.sections.size()); ++i)
        add(area(&sheet, sheet.navItem(i)), "settings section:" + sheet.sections[static_cast<size_t>(i)].navLabel);
    add(area(&sheet, sheet.closeBox), "settings:close");
    if (sheet.selected < 0 || sheet.selected >= static_cast<int>(sheet.sections.size()))
        return;
    for (const auto& row : sheet.sections[static_cast<size_t>(sheet.selected)].rows)
    {
        auto* c = row.control;
        if (c == nullptr || !c->isShowing())
            continue;
        const auto bounds = c->getLocalBounds().toFloat();
        if (auto* choice = dynamic_cast<settingsui::Choice*>(c))
        {
            const auto n = std::max(choice->items.size(), 1);
            const auto w = bounds.getWidth() / static_cast<float>(n);
            for (int k = 0; k < choice->items.size(); ++k)
                add(area(c, bounds.withX(w * static_cast<float>(k)).withWidth(w)),
                    "settings:" + row.label + ": " + choice->items[k]);
        }
        else if (dynamic_cast<settingsui::Number*>(c) != nullptr)
        {
            const auto arrows = bounds.withLeft(bounds.getRight() - settingsui::Number::arrowColumn + 2.0f);
            add(area(c, arrows.withHeight(arrows.getHeight() / 2.0f)), "settings:" + row.label + " up");
            add(area(c, arrows.withTrimmedTop(arrows.getHeight() / 2.0f)), "settings:" + row.label + " down");
        }
        else
            add(area(c, bounds), "settings:" + row.label);
    }
}

/** The header's controls that show no text of their own: the gear and the
    drag chips (their body "chip:Drag MIDI" and arrow "chip:Drag
    MIDI ▾"). */
template <typename Add>
void addHeader(SorvaneVorizEditor& window, const Add& add)
{
    const auto area = [&](juce::Component& c, juce::Rectangle<int> r) { return window.getLocalArea(&c, r); };
    if (auto& gear = window.gearForTests(); gear.isShowing())
        add(area(gear, gear.getLocalBounds()), "gear");
    for (auto* chip : { &window.headerArea().notesChip(), &window.headerArea().audioChip() })
        if (chip->isShowing())
        {
            const auto body = chip->getLocalBounds();
            add(area(*chip, body.withTrimmedRight(MidiChip::arrowWidth)), "chip:" + chip->getLabel());
            add(area(*chip, body.withLeft(body.getRight() - MidiChip::arrowWidth)),
                "chip:" + chip->getLabel() + juce::String::fromUTF8(" \xe2\x96\xbe"));
        }
}
/** The app's mix panel (a call-out over the tab row): each track's level
    and Mute by the track's name ("mix:Take level", "mix:Take Mute"), so
    that they never share a name with a voice's rows. */
template <typename Add>
void addMixPanel(SorvaneVorizEditor& window, MixPanel& panel, const Add& add)
{
    for (const auto& row : panel.rowList())
    {
        const auto name = "mix:" + row->gain.label;
        // (The row's track, where a press takes the pointer's level.)
        add(window.getLocalArea(&row->gain, row->gain.getLocalBounds().removeFromBottom(16)), name + " level");
        add(window.getLocalArea(&row->mute, row->mute.getLocalBounds()), name + " Mute");
    }
}

/** The controls drawn without a button of their own: the track tabs
    ("track:NAME") and the row's behind, Solo and Mix buttons
    ("tracks:behind", "tracks:Solo", "tracks:Mix"); the header's mix
    slider and find box; the roll's tools ("tool:Pointer"); the spectrum
    strip's chips ("strip:Harmonics", its "?" "strip:?") and the tone
    card's buttons ("tone card:This take"); the lanes' names
    ("lane:Vibrato") and their "?" ("lanes:?"). */
template <typename Add>
void addDrawnControls(SorvaneVorizEditor& window, const Add& add)
{
    const auto area = [&](juce::Component& c, juce::Rectangle<float> r) {
        return window.getLocalArea(&c, r.getSmallestIntegerContainer());
    };
    if (auto& tabs = window.trackArea().tabs(); tabs.isShowing())
    {
        const auto& shown = tabs.contents().tabs;
        for (size_t i = 0; i < shown.size() && i < tabs.tabAreas().size(); ++i)
            add(area(tabs, tabs.tabAreas()[i].toFloat()), "track:" + shown[i].name);
        const std::pair<juce::Rectangle<int>, const char*> buttons[] = { { tabs.behindArea(), "behind" },
                                                                         { tabs.soloArea(), "Solo" },
                                                                         { tabs.mixArea(), "Mix" } };
        for (const auto& [r, name] : buttons)
            if (!r.isEmpty())
                add(area(tabs, r.toFloat()), juce::String("tracks:") + name);
    }
    if (auto& mix = window.mixSliderForTests(); mix.isShowing())
        add(area(mix, mix.getLocalBounds().toFloat()), "mix slider");
    if (auto& find = window.findArea().box(); find.isShowing())
        add(area(find, find.getLocalBounds().toFloat()), "find box");
    if (auto& pill = window.toolPicker(); pill.isShowing())
        for (int k = 0; k < ToolPill::toolCount; ++k)
            add(area(pill, juce::Rectangle<float>(static_cast<float>(k * ToolPill::slotWidth), 0.0f,
                                                  static_cast<float>(ToolPill::slotWidth),
                                                  static_cast<float>(pill.getHeight()))),
                "tool:" + ToolPill::toolTip(k).upToFirstOccurrenceOf(" (", false, false));
    if (auto& strip = window.spectrumStripComponent(); strip.isShowing())
    {
        const std::pair<juce::Rectangle<float>, const char*> chips[] = { { strip.toneChip, "Tone" },
                                                                         { strip.harmonicsChip, "Harmonics" },
                                                                         { strip.envelopeChip, "Envelope" },
                                                                         { strip.helpMarker, "?" } };
        for (const auto& [r, name] : chips)
            if (!r.isEmpty())
                add(area(strip, r), juce::String("strip:") + name);
        if (SpectrumStrip::toneView() && strip.drawToneCard != nullptr)
        {
            static const char* const card[] = { "This take", "Usual", "Reference", "Use this take as reference" };
            for (size_t k = 0; k < strip.cardButtons.size(); ++k)
                if (!strip.cardButtons[k].isEmpty())
                    add(area(strip, strip.cardButtons[k]), juce::String("tone card:") + card[k]);
        }
    }
    if (auto& lanes = window.lanesComponent(); lanes.isShowing() && window.lanesMeasures().take.result != nullptr)
    {
        // Where LaneStrip::helpAt answers: each lane's name, the "?" over the names.
        static const char* const names[] = { "Vibrato", "Air", "Tone", "Ring" };
        const int n = LaneStrip::laneCount(lanes.getHeight(), LaneStrip::allLanesOn());
        for (int k = 0; k < n && k < 4; ++k)
        {
            juce::Rectangle<int> asked;
            const auto at = LaneStrip::laneRows(lanes.getHeight(), n, k, 40.0f).getCentre();
            if (LaneStrip::helpAt(at, lanes.getHeight(), LaneStrip::allLanesOn(), asked) == k)
                add(window.getLocalArea(&lanes, asked), juce::String("lane:") + names[k]);
        }
        juce::Rectangle<int> marker;
        if (n > 0 && LaneStrip::helpAt(LaneStrip::helpMarkerBox(lanes.getHeight(), n).getCentre(), lanes.getHeight(),
                                       LaneStrip::allLanesOn(), marker) == 5)
            add(window.getLocalArea(&lanes, marker), "lanes:?");
    }
}
} // namespace

juce::String places(SorvaneVorizEditor& window)
{
    juce::String text;
    const auto add = [&](juce::Rectangle<int> r, const juce::String& name) {
        text << r.getX() << " " << r.getY() << " " << r.getWidth() << " " << r.getHeight() << " "
             << name.replaceCharacters("\r\n", "  ") << "\n";
    };
    // Every button a user can see, by the text it shows.
    std::function<void(juce::Component&)> visit = [&](juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            if (!child->isShowing())
                continue;
            if (auto* mix = dynamic_cast<MixPanel*>(child))
            {
                addMixPanel(window, *mix, add);
                continue;
            }
            if (auto* button = dynamic_cast<juce::Button*>(child);
                button != nullptr && button->getButtonText().isNotEmpty())
                add(window.getLocalArea(child, child->getLocalBounds()), button->getButtonText());
            // A value row by its label; its value's text (a click there types one).
            if (auto* row = dynamic_cast<ValueRow*>(child); row != nullptr && row->label.isNotEmpty())
            {
                add(window.getLocalArea(child, child->getLocalBounds()), row->label);
                add(window.getLocalArea(child, row->valueTextArea().getSmallestIntegerContainer()),
                    row->label + " value");
            }
            visit(*child);
        }
    };
    visit(window);
    // An open pop-up menu: a window of its own on the desktop; its items by
    // the titles they give accessibility ("menu:3rd above").
    // (A menu given the window as its parent, as the track tabs' are, is
    // one of the window's children instead.)
    auto& desktop = juce::Desktop::getInstance();
    juce::Array<juce::Component*> menus;
    for (int k = 0; k < desktop.getNumComponents(); ++k)
        menus.add(desktop.getComponent(k));
    menus.addArray(window.getChildren());
    for (auto* menu : menus)
        if (menu != nullptr && menu->getName() == "menu" && menu->isShowing())
            for (auto* item : menu->getChildren())
                if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && item->isShowing())
                    if (const auto title = handler->getTitle(); title.isNotEmpty())
                        add(window.getLocalArea(item, item->getLocalBounds()), "menu:" + title);
    if (auto& panel = window.editPanel(); panel.isShowing())
    {
        static const char* const steps[] = { "Pitch", "Tone", "Level", "Harmony", "Match" };
        for (size_t k = 0; k < panel.tabAreas().size(); ++k)
            if (!panel.tabAreas()[k].isEmpty())
                add(window.getLocalArea(&panel, panel.tabAreas()[k]), juce::String("tab:") + steps[k]);
        // The "?" on the step's line: the help sheet at that step.
        if (!panel.helpCircle().isEmpty())
            add(window.getLocalArea(&panel, panel.helpCircle()), "panel:?");
    }
    addHeader(window, add);
    addDrawnControls(window, add);
    // The help sheet's tabs and the settings sheet's controls: drawn by the
    // sheets or by controls without a text, named for a script here.
    if (auto& help = window.shortcutSheet(); help.isShowing())
        for (int i = 0; i < ShortcutSheet::tabCount; ++i)
            add(window.getLocalArea(&help, help.tabBounds(i).getSmallestIntegerContainer()),
                juce::String("help tab:") + ShortcutSheet::tabLabel(i));
    if (auto& sheet = window.settingsComponent(); sheet.isShowing())
        addSettings(window, sheet, add);
    auto& roll = window.noteView();
    if (roll.isShowing())
    {
        add(window.getLocalArea(&roll, roll.getLocalBounds()), "roll");
        const auto semitone = juce::roundToInt(roll.geometry().view().pxPerSemitone);
        add({ 0, 0, 0, semitone }, "semitone");
        // The notes the roll shows (a hand reaches no other); the last of
        // them also as "note:last", the longest as "note:longest".
        juce::Rectangle<int> last, longest;
        if (const auto& shown = window.edits().shownResult())
            for (int k = 0; k < static_cast<int>(shown->notes.size()); ++k)
                if (const auto area = roll.noteRect(k).getSmallestIntegerContainer();
                    roll.getLocalBounds().contains(area.getCentre()))
                {
                    last = window.getLocalArea(&roll, area);
                    add(last, "note:" + juce::String(k));
                    if (last.getWidth() > longest.getWidth())
                        longest = last;
                }
        if (!last.isEmpty())
        {
            add(last, "note:last");
            add(longest, "note:longest");
        }
    }
    return text;
}

void afterTick(SorvaneVorizEditor& window, const TrackDoor& track)
{
    // Asked once: the answer is the process's (its host and environment).
    static const juce::File file = track.windowReadoutFile();
    if (file == juce::File())
        return;
    static int64_t ticks = 0;
    // The places first: a host reads them once the readout's tick moves on.
    file.getSiblingFile(file.getFileNameWithoutExtension() + "-places.txt").replaceWithText(places(window));
    file.replaceWithText(describe(window, ++ticks) + "\n");
}
} // namespace windowreadout
