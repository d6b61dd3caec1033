/*
 * Lists the tracks that can be picked and turns the answer back into a tab position. An id is the
 * position plus one, which keeps 0 free for a dismissed menu.
 */
#include "editor/LeadMenu.h"

#include "ui/MenuShow.h"

juce::PopupMenu LeadMenu::build(const juce::StringArray& names, int shown, int lead)
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Which track is the lead?");
    // The shown track is skipped without renumbering: with three names and shown = 1, the ids are
    // 1 and 3.
    for (int i = 0; i < names.size(); ++i)
        if (i != shown)
            menu.addItem(i + 1, names[i], true, i == lead);
    return menu;
}

std::optional<int> LeadMenu::chosen(int trackCount, int shown, int id)
{
    const int position = id - 1;
    if (position < 0 || position >= trackCount || position == shown)
        return std::nullopt;
    return position;
}

void LeadMenu::show(const juce::StringArray& names, int shown, int lead, juce::Component& button,
                    juce::LookAndFeel* look, std::function<void(int)> choose)
{
    auto menu = build(names, shown, lead);
    if (look != nullptr)
        menu.setLookAndFeel(look);
    // The count and shown position are captured at opening, so the answer is checked against the
    // list the menu was built from.
    menushow::showAsync(menu, juce::PopupMenu::Options().withTargetComponent(&button), nullptr,
                        [count = names.size(), shown, choose = std::move(choose)](int id) {
        if (const auto position = chosen(count, shown, id); position.has_value() && choose)
            choose(*position);
    });
}
