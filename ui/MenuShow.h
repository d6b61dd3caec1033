#pragma once

// Pop-up menus of the window shown so that the window is drawn again where a
// menu was as soon as it closes, before the choice is acted on.
//
// A closed menu's place on the screen shows the menu until the window paints
// it over: the X server does not clear a JUCE window's exposed area, and
// JUCE repaints it on a later frame, after the message thread has run the
// choice (which may add a harmony and start its render, open a dialog). On a
// busy machine that left part of the menu on the screen for seconds. Here the
// answer waits for the window to paint where the menu was (at once, or on its
// next frame when the screen has not yet taken its last picture), then
// passes the choice on.
//
// Threads: [[ message_thread ]].

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace menushow
{
/** Shows `menu` with `options` (asynchronously, as showMenuAsync does);
    `chosen` receives the item's id (0 when the menu was dismissed) once
    the window of `window` (null: of the options' target or parent) painted
    where the menu was. */
void showAsync(juce::PopupMenu menu, const juce::PopupMenu::Options& options, juce::Component* window,
               std::function<void(int)> chosen);

/** How many menus shown here have not passed their answer on yet (open,
    or closed and waiting for the window to paint where they were). */
int answersWaiting();

/** Paints the window `window` is in where `screenArea` (screen
    coordinates) lies on it, now or on its next frame, then calls `then`
    (at once when the window is not on the screen; after a quarter second
    at most when it does not paint). */
void paintUnderNow(juce::Component& window, juce::Rectangle<int> screenArea, std::function<void()> then);
} // namespace menushow
