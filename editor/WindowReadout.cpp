#include "editor/WindowReadout.h"

#include "editor/SorvaneVorizEditor.h"
#include "ui/ValueRow.h"

#include <functional>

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
    return "ticks " + juce::String(ticks) + " | notes " +
           juce::String(shown != nullptr ? static_cast<int>(shown->notes.size()) : 0) + " | captured " +
           juce::String(steps.capturedSeconds(), 1) + " | edited " + juce::String(edited) + " | render " +
           (steps.renderReady() ? "ready" : "busy") + " | voices " + juce::String(voices) + " | harmonies " +
           (voices == 0 || (door != nullptr && door->harmoniesRendered()) ? "ready" : "busy") + " | typing " +
           (typing ? "yes" : "no") + " | semitone " +
           juce::String(window.noteView().geometry().view().pxPerSemitone, 3) + " | status " +
           oneLine(steps.statusText()) + " | title " + oneLine(steps.placeholder().title);
}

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
    auto& desktop = juce::Desktop::getInstance();
    for (int k = 0; k < desktop.getNumComponents(); ++k)
        if (auto* menu = desktop.getComponent(k); menu != nullptr && menu->getName() == "menu" && menu->isShowing())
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
    }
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
