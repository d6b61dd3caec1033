/*
 * Builds the menus so that an item's id alone carries its meaning, and translates between ids and
 * Choice values. The three builders share fillIntervalMenu() for the interval items. chosen() and
 * idOf() are inverses over the same constants, so a new kind of item needs an id, a case in both
 * and an entry in a builder. show() passes the raw id on and leaves the decoding to its caller.
 */
#include "editor/HarmonyMenus.h"

#include "ui/MenuShow.h"

namespace harmonymenus
{
namespace
{
// Intervals -9..+9 as ids 101..119; sets from 201; the rest single ids.
constexpr int kIntervalIds = 110;
// Sets grow upwards from here and the single ids start at 301, so the ranges stay apart for up to
// 100 sets; chosen() tests the sets first.
constexpr int kSetIds = 201;
constexpr int kOnlySelected = 301, kEveryNote = 302, kRemove = 303, kBackToVoice = 304, kTakeOut = 305;
} // namespace

void fillIntervalMenu(juce::PopupMenu& menu, int ticked)
{
    for (const int interval : harmony::kMenuIntervals)
        menu.addItem(kIntervalIds + interval, juce::String::fromUTF8(harmonyIntervalName(interval).c_str()), true,
                     interval == ticked);
}

juce::PopupMenu addMenu(bool hasVoices)
{
    juce::PopupMenu menu;
    fillIntervalMenu(menu, 99);
    menu.addSeparator();
    menu.addSectionHeader(hasVoices ? "Sets, in place of these" : "Sets");
    const auto& sets = harmony::harmonySets();
    for (size_t i = 0; i < sets.size(); ++i)
        menu.addItem(kSetIds + static_cast<int>(i), juce::String::fromUTF8(sets[i].text.c_str()));
    return menu;
}

juce::PopupMenu voiceMenu(const HarmonyVoice& voice, bool notesSelected)
{
    juce::PopupMenu menu;
    // A voice with intervals of its own on some notes has no single interval to tick, so 99 is
    // passed, which lies outside the -9 to +9 range.
    fillIntervalMenu(menu, voice.noteIntervals.empty() ? voice.interval : 99);
    menu.addSeparator();
    menu.addItem(kOnlySelected, "Only the selected notes", notesSelected, false);
    // Ticked only while neither spans nor taken-out notes narrow the voice.
    menu.addItem(kEveryNote, "Every note", true, voice.spans.empty() && voice.takenOut.empty());
    menu.addSeparator();
    menu.addItem(kRemove, "Remove");
    return menu;
}

juce::PopupMenu voiceNoteMenu(const HarmonyVoice& voice, int noteInterval)
{
    juce::PopupMenu menu;
    fillIntervalMenu(menu, noteInterval);
    menu.addSeparator();
    menu.addItem(kBackToVoice, "Back to " + juce::String::fromUTF8(harmonyIntervalName(voice.interval).c_str()));
    menu.addItem(kTakeOut, "Take this note out");
    return menu;
}

std::optional<Choice> chosen(int id)
{
    using Kind = Choice::Kind;
    // Id 113 gives interval 3 and id 107 gives -3.
    if (id >= kIntervalIds - 9 && id <= kIntervalIds + 9)
        return Choice { Kind::interval, id - kIntervalIds };
    // The limit comes from the current list of sets, so an id past the last one falls through to
    // the switch and yields nothing.
    if (id >= kSetIds && id < kSetIds + static_cast<int>(harmony::harmonySets().size()))
        return Choice { Kind::set, id - kSetIds };
    switch (id)
    {
    case kOnlySelected: return Choice { Kind::onlySelected };
    case kEveryNote: return Choice { Kind::everyNote };
    case kRemove: return Choice { Kind::remove };
    case kBackToVoice: return Choice { Kind::backToVoice };
    case kTakeOut: return Choice { Kind::takeOut };
    default: return std::nullopt;
    }
}

int idOf(const Choice& choice)
{
    using Kind = Choice::Kind;
    switch (choice.kind)
    {
    case Kind::interval: return kIntervalIds + choice.value;
    case Kind::set: return kSetIds + choice.value;
    case Kind::onlySelected: return kOnlySelected;
    case Kind::everyNote: return kEveryNote;
    case Kind::remove: return kRemove;
    case Kind::backToVoice: return kBackToVoice;
    case Kind::takeOut: return kTakeOut;
    }
    // Reached only if `kind` holds a value outside the enum; 0 is the id show() treats as a
    // dismissal.
    return 0;
}

void show(juce::PopupMenu menu, juce::Component* target, juce::Component& window, juce::LookAndFeel* look,
          std::function<void(int)> choose)
{
    if (look != nullptr)
        menu.setLookAndFeel(look);
    auto options = juce::PopupMenu::Options();
    if (target != nullptr)
        options = options.withTargetComponent(target);
    // The answer arrives after show() has returned, so the callback is moved into the lambda,
    // which owns it until then.
    menushow::showAsync(menu, options, &window, [choose = std::move(choose)](int id) {
        if (id != 0 && choose)
            choose(id);
    });
}
} // namespace harmonymenus
