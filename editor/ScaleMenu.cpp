/*
 * Builds the menu of scales and turns the id of the picked item back into an action. build numbers
 * the items from fixed bases and choose reads the same ranges, so the two must change together.
 * show gives the asynchronous callback its own source, so the id is read against the list the menu
 * was built from.
 */
#include "editor/ScaleMenu.h"

#include "ui/MenuShow.h"

juce::PopupMenu ScaleMenu::build(const Source& source)
{
    using trackscale::scaleName;
    juce::PopupMenu menu;
    auto item = [&menu](int id, const juce::String& text, bool ticked) {
        juce::PopupMenu::Item i(text);
        i.setID(id);
        i.setTicked(ticked);
        menu.addItem(std::move(i));
    };
    menu.addSectionHeader("Pull the notes onto");
    // Any negative scale counts as chromatic for the tick.
    item(chromatic, "Every semitone (chromatic)", source.trackScale < 0);
    if (source.takeKey.has_value())
        item(takeKey, "The take's key: " + scaleName(*source.takeKey), source.trackScale == *source.takeKey);
    // choose applies the same limit, so every id given out here can be resolved there.
    for (size_t i = 0; i < source.others.size() && i < static_cast<size_t>(trackscale::kMaxOtherScales); ++i)
    {
        const auto& other = source.others[i];
        const auto who = other.name.isNotEmpty() ? "Like " + other.name : juce::String("Like another track");
        item(firstLike + static_cast<int>(i), who + ": " + scaleName(other.scale), false);
    }
    menu.addSeparator();
    item(editScale, juce::String::fromUTF8("Edit the scale\xe2\x80\xa6  (notes in, out, left as sung)"), false);
    menu.addColumnBreak();
    menu.addSectionHeader("Major");
    for (int k = 0; k < 12; ++k)
        item(firstMajor + k, scaleName(k), source.trackScale == k);
    menu.addColumnBreak();
    menu.addSectionHeader("Minor");
    for (int k = 0; k < 12; ++k)
        item(firstMinor + k, scaleName(12 + k), source.trackScale == 12 + k);
    return menu;
}

ScaleMenu::Choice ScaleMenu::choose(const Source& source, int id)
{
    const int others = static_cast<int>(std::min(source.others.size(), size_t { trackscale::kMaxOtherScales }));
    if (id >= firstLike && id < firstLike + others)
        return { Choice::Kind::setScale, source.others[static_cast<size_t>(id - firstLike)].scale };
    if (id == takeKey && source.takeKey.has_value())
        return { Choice::Kind::setScale, *source.takeKey };
    if (id == chromatic)
        return { Choice::Kind::setScale, trackscale::kChromatic };
    // One range covers both columns, which holds only while firstMinor is firstMajor + 12: the
    // tenth minor item is then 12 + 9 = 21, the code build put there.
    if (id >= firstMajor && id < firstMinor + 12)
        return { Choice::Kind::setScale, id - firstMajor };
    // The scale here only fills the field; show ignores it when it opens the editor.
    if (id == editScale)
        return { Choice::Kind::openEditor, trackscale::kChromatic };
    return {};
}

void ScaleMenu::show(Source source, juce::Component& button, juce::LookAndFeel* look,
                     std::function<void(int32_t)> setScale, std::function<void()> openEditor)
{
    // The menu has to be built before `source` is moved into the callback below.
    auto menu = build(source);
    if (look != nullptr)
        menu.setLookAndFeel(look);
    menushow::showAsync(menu, juce::PopupMenu::Options().withTargetComponent(&button), nullptr,
                        [source = std::move(source), setScale = std::move(setScale),
                         openEditor = std::move(openEditor)](int id) {
        // Either callback may be unset, in which case the choice has no effect.
        const auto choice = choose(source, id);
        if (choice.kind == Choice::Kind::setScale && setScale)
            setScale(choice.scale);
        else if (choice.kind == Choice::Kind::openEditor && openEditor)
            openEditor();
    });
}
