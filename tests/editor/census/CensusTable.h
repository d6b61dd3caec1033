#pragma once
// The census of the window's controls: one row for every name the window's
// test readout gives a control (editor/WindowReadout: what a host's
// `click "Name"` reaches), with what a user does to it and what must follow.
//
// A row names a control exactly, or a family of them by a pattern in which
// each "*" stands for any text (the items of one menu: "scale menu > *"; the
// segments of the settings sheet's choices: "settings:*: *"). A menu's items are named
// "<view> > <item>" by the view that opened the menu. A row either acts (a
// click, or a value typed into a row) and checks what followed, or is exempt
// with the reason the control rightly does nothing there.
//
// To add a control: add a row here (its name as the readout gives it, the
// view in which the census meets it, and the action with its check or the
// reason it is exempt). A control the readout names without a row fails the
// census.
#include "tests/editor/census/WindowOnTake.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace census
{
using windowontake::WindowOnTake;

/** What a click may change, read from the window and through the door. */
struct Fingerprint
{
    std::vector<std::string> parts;
    bool operator==(const Fingerprint&) const = default;
    /** The parts that differ, for a failure's message. */
    std::string diff(const Fingerprint& after) const
    {
        std::string out;
        for (size_t k = 0; k < std::max(parts.size(), after.parts.size()); ++k)
        {
            const auto a = k < parts.size() ? parts[k] : std::string("-");
            const auto b = k < after.parts.size() ? after.parts[k] : std::string("-");
            if (a != b)
                out += a + " -> " + b + "\n";
        }
        return out;
    }
};

/** The window's visible state and the shown track's as the door gives it. */
Fingerprint fingerprint(WindowOnTake& t);

/** A click on `name` that opens a menu (repeated while a menu just
    dismissed still ignores its button). */
testing::AssertionResult menuOpened(WindowOnTake& t, const juce::String& name);

/** Brings the window to the census's view `name` from wherever it is. */
testing::AssertionResult enterView(WindowOnTake& t, const juce::String& name);

/** The views the census walks, header to footer, in order. */
const std::vector<juce::String>& views();

struct Row
{
    const char* name; ///< as the readout names it; a "*" in it names a family
    /** Acts and checks; null for an exempt control. */
    std::function<testing::AssertionResult(WindowOnTake&, const juce::String& name)> act;
    const char* exempt = nullptr; ///< why it rightly does nothing in the census's states
};

/** The table. */
const std::vector<Row>& rows();

/** The row for `name` (null when none). */
const Row* rowFor(const juce::String& name);
} // namespace census
