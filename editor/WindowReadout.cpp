#include "editor/WindowReadout.h"

#include "editor/SorvaneVorizEditor.h"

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
    const auto oneLine = [](const juce::String& s) { return s.replaceCharacters("\r\n", "  "); };
    return "ticks " + juce::String(ticks) + " | notes " +
           juce::String(shown != nullptr ? static_cast<int>(shown->notes.size()) : 0) + " | captured " +
           juce::String(steps.capturedSeconds(), 1) + " | edited " + juce::String(edited) + " | render " +
           (steps.renderReady() ? "ready" : "busy") + " | status " + oneLine(steps.statusText()) + " | title " +
           oneLine(steps.placeholder().title);
}

void afterTick(SorvaneVorizEditor& window, const TrackDoor& track)
{
    // Asked once: the answer is the process's (its host and environment).
    static const juce::File file = track.windowReadoutFile();
    if (file == juce::File())
        return;
    static int64_t ticks = 0;
    file.replaceWithText(describe(window, ++ticks) + "\n");
}
} // namespace windowreadout
