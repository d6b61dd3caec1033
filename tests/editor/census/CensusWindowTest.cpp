// The census of the window's controls on a real take with a second track:
// every control the window's test readout names, header to footer, in every
// view the census walks, has a row in the census table, and each row's
// action does what its control says (a change through the track's door or a
// visible change in the window), or the row says why the control rightly
// does nothing there.
#include "tests/editor/census/CensusTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <typeinfo>
#include <set>

namespace census
{
namespace
{
/** The names the readout gives the controls in the current view (a menu's
    items as "<view> > <item>"); notes, the roll and its measure are the
    roll's own and have their own tests. */
std::vector<juce::String> controlNames(WindowOnTake& t, const juce::String& view)
{
    std::vector<juce::String> names;
    for (const auto& [name, r] : t.places())
    {
        if (name.startsWith("note:") || name == "roll" || name == "semitone" || name.contains(" value"))
            continue;
        names.push_back(name.startsWith("menu:") ? view + " > " + name.fromFirstOccurrenceOf("menu:", false, false)
                                                 : name);
    }
    return names;
}

/** The window's controls a user can reach (every showing, enabled
    button, slider, text field and combo box) that no place of the readout
    covers: a control the readout does not name is not in the census. */
juce::StringArray unnamedControls(WindowOnTake& t)
{
    std::vector<juce::Rectangle<int>> named;
    for (const auto& [name, r] : t.places())
        if (name != "roll" && !name.startsWith("note:"))
            named.push_back(r);
    juce::StringArray out;
    std::function<void(juce::Component&)> visit = [&](juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            if (!child->isShowing() || !child->isEnabled())
                continue;
            if (dynamic_cast<juce::Button*>(child) != nullptr || dynamic_cast<juce::Slider*>(child) != nullptr ||
                dynamic_cast<juce::TextEditor*>(child) != nullptr || dynamic_cast<juce::ComboBox*>(child) != nullptr)
            {
                const auto centre = t.w->getLocalArea(child, child->getLocalBounds()).getCentre();
                if (std::none_of(named.begin(), named.end(), [&](const auto& r) { return r.contains(centre); }))
                    out.add(juce::String(typeid(*child).name()) + " \"" + child->getName() + "\" at " +
                            t.w->getLocalArea(child, child->getLocalBounds()).toString());
                continue; // a control's own parts are the control
            }
            visit(*child);
        }
    };
    visit(*t.w);
    return out;
}

/** The window's Ctrl+Z on the own track until its history is back at `index`. */
void undoTo(WindowOnTake& t, uint64_t index)
{
    ASSERT_TRUE(enterView(t, "header and roll"));
    for (int k = 0; k < 50 && t.p.editHistory().canUndo() && t.p.editHistory().index() > index; ++k)
        t.key(juce::KeyPress('z', juce::ModifierKeys::commandModifier, 0));
}

TEST(Census, EveryControlTheReadoutNamesDoesWhatItSaysOrSaysWhyNot)
{
    WindowOnTake t;
    if (!takewindow::modelsAndTakeHere(windowontake::kTake))
        GTEST_SKIP() << "no models folder or take";
    ASSERT_TRUE(t.open(true));

    std::set<juce::String> met, exempt, acted;
    juce::StringArray missing, unnamed;
    for (const auto& view : views())
    {
        SCOPED_TRACE(view.toStdString());
        const auto listedAt = t.p.editHistory().index();
        ASSERT_TRUE(enterView(t, view));
        const auto names = controlNames(t, view);
        for (const auto& control : unnamedControls(t))
            unnamed.add(view + ": " + control);
        // What entering the view changed (a voice added) is undone, as after each row.
        undoTo(t, listedAt);
        for (const auto& name : names)
        {
            if (!met.insert(name).second)
                continue;
            const auto* row = rowFor(name);
            if (row == nullptr)
            {
                missing.add(view + ": " + name);
                continue;
            }
            if (row->act == nullptr)
            {
                exempt.insert(name);
                continue;
            }
            SCOPED_TRACE(name.toStdString());
            // Each row starts from its view as the census met it, and its
            // edits are undone after it (by the window's Ctrl+Z), so that the
            // controls keep the names the census met them by.
            const auto historyAt = t.p.editHistory().index();
            ASSERT_TRUE(enterView(t, view));
            EXPECT_TRUE(row->act(t, name.contains(" > ") ? name.fromFirstOccurrenceOf(" > ", false, false) : name));
            acted.insert(name);
            undoTo(t, historyAt);
        }
    }
    EXPECT_TRUE(unnamed.isEmpty()) << "controls the readout does not name:\n" << unnamed.joinIntoString("\n");
    EXPECT_TRUE(missing.isEmpty()) << "controls without a row in the census table:\n" << missing.joinIntoString("\n");
    // The census's own figures, for the record.
    std::cout << "census: " << met.size() << " controls, " << acted.size() << " acted, " << exempt.size()
              << " exempt\n";
    for (const auto& name : exempt)
        std::cout << "  exempt: " << name << " (" << rowFor(name)->exempt << ")\n";
}
} // namespace
} // namespace census
