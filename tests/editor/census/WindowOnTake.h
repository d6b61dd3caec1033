#pragma once
// The window on a real (virtual) display over a file-mode processor with a
// real sung take transcribed by the generated models, and a second take as a
// second track; and a user's hands on it by the names the window's test
// readout gives its controls (editor/WindowReadout): a click is a press and
// a release synthesised on the component under the named place, a typed
// value goes into the named row's field as keys.
#include "editor/SorvaneVorizEditor.h"
#include "editor/WindowReadout.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "tests/editor/take/TakeWindow.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/support/XWindows.h"
#include "tests/support/juce/PointerEvents.h"
#include "ui/MenuShow.h"
#include "ui/ValueRow.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace windowontake
{
// The shorter real take (9 s, about twenty notes) and a second one.
inline const char* const kTake = SV_SHARED_DIR "/fixtures/takes/vocadito_10.wav";
inline const char* const kSecondTake = SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav";

/** The places the readout names now, by name (the first of a name). */
inline std::map<juce::String, juce::Rectangle<int>> placesByName(SorvaneVorizEditor& w)
{
    std::map<juce::String, juce::Rectangle<int>> out;
    for (const auto& line : juce::StringArray::fromLines(windowreadout::places(w)))
    {
        auto tokens = juce::StringArray::fromTokens(line, " ", "");
        if (tokens.size() < 5)
            continue;
        const juce::Rectangle<int> r(tokens[0].getIntValue(), tokens[1].getIntValue(), tokens[2].getIntValue(),
                                     tokens[3].getIntValue());
        tokens.removeRange(0, 4);
        // A second control of the same name is "NAME#2" (the header's
        // "Words" and the notes card's), and so on.
        auto name = tokens.joinIntoString(" ");
        for (int k = 2; out.count(name) > 0; ++k)
            name = tokens.joinIntoString(" ") + "#" + juce::String(k);
        out.emplace(name, r);
    }
    return out;
}

/** A user's hands on a window shown on the display, by the readout's names. */
class Hands
{
public:
    explicit Hands(SorvaneVorizEditor& window) : w(&window) {}
    Hands() = default;
    SorvaneVorizEditor* w = nullptr;

    /** One tick of the window's timer. */
    void tick() { w->timerCallback(); }

    /** The message loop for a moment and a tick: what a click posted is
        delivered and the window follows. */
    void settle()
    {
        for (int k = 0; k < 4; ++k)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
            tick();
        }
    }

    std::map<juce::String, juce::Rectangle<int>> places() { return placesByName(*w); }

    /** The place named `name` now (empty when the readout names none). */
    juce::Rectangle<int> place(const juce::String& name)
    {
        const auto all = places();
        const auto found = all.find(name);
        return found != all.end() ? found->second : juce::Rectangle<int>();
    }

    /** The component a press at `at` (window coordinates) reaches, or a
        pop-up menu's item there. */
    juce::Component* under(const juce::String& name, juce::Point<int>& local)
    {
        const auto r = place(name);
        if (r.isEmpty())
            return nullptr;
        const auto centre = r.getCentre();
        if (name.startsWith("menu:"))
        {
            // A menu's item by the title it gives accessibility, as the
            // readout names it.
            const auto title = name.fromFirstOccurrenceOf("menu:", false, false);
            // (On the desktop, or a child of the window when it is the menu's parent.)
            auto& desktop = juce::Desktop::getInstance();
            juce::Array<juce::Component*> menus;
            for (int k = desktop.getNumComponents(); --k >= 0;)
                menus.add(desktop.getComponent(k));
            menus.addArray(w->getChildren());
            for (auto* menu : menus)
                if (menu != nullptr && menu->getName() == "menu")
                    for (auto* item : menu->getChildren())
                        if (auto* handler = item->getAccessibilityHandler();
                            handler != nullptr && item->isShowing() && handler->getTitle() == title)
                            return item;
            return nullptr;
        }
        // A button or a value row by its text (the k-th of a name for
        // "NAME#k"), pressed at its own centre: a control a step panel's
        // viewport clips is still the one the name means.
        if (!name.startsWith("note:") && !name.startsWith("tab:") && name != "roll")
        {
            auto base = name.containsChar('#') ? name.upToLastOccurrenceOf("#", false, false) : name;
            int wanted = name.containsChar('#') ? name.fromLastOccurrenceOf("#", false, false).getIntValue() : 1;
            const bool value = base.endsWith(" value");
            if (value)
                base = base.dropLastCharacters(6);
            juce::Component* found = nullptr;
            std::function<void(juce::Component&)> visit = [&](juce::Component& parent) {
                for (auto* child : parent.getChildren())
                {
                    if (found != nullptr || !child->isShowing())
                        continue;
                    const auto* button = dynamic_cast<juce::Button*>(child);
                    const auto* row = dynamic_cast<ValueRow*>(child);
                    if (((button != nullptr && !value && button->getButtonText() == base) ||
                         (row != nullptr && row->label == base)) &&
                        --wanted == 0)
                    {
                        found = child;
                        local = row != nullptr && value ? row->valueTextArea().getCentre().toInt()
                                                        : child->getLocalBounds().getCentre();
                        return;
                    }
                    visit(*child);
                }
            };
            visit(*w);
            if (found != nullptr)
                return found;
        }
        auto* c = w->getComponentAt(centre);
        if (c != nullptr)
            local = c->getLocalPoint(w, centre);
        return c;
    }

    /** A press on the display makes the window's app the one in front (a
        JUCE pop-up menu of an app that is not closes itself at once). The
        hands press no display, and a closed dialog can leave the app behind:
        its focus-out may arrive after the window took the focus back, most
        often on a loaded machine. So where the app is not in front, the
        hands give the window the focus first, as a press would. */
    void focusWindow()
    {
        if (juce::Process::isForegroundProcess())
            return;
        if (auto* peer = w->getTopLevelComponent()->getPeer(); peer != nullptr)
            giveInputFocus(
                static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle())));
        takewindow::pumpUntil([] { return juce::Process::isForegroundProcess(); });
    }

    /** A click (press and release) on the place named `name`; false when
        the readout names no such place. */
    bool click(const juce::String& name, juce::ModifierKeys mods = {})
    {
        juce::Point<int> local;
        auto* c = under(name, local);
        if (c == nullptr)
            return false;
        if (name.startsWith("menu:"))
        {
            // A menu's item is chosen as assistive technology chooses it (its
            // window follows the display's own pointer, which no synthesised
            // event moves): a disabled item offers no press.
            auto* handler = c->getAccessibilityHandler();
            const bool pressed =
                handler != nullptr && handler->getActions().invoke(juce::AccessibilityActionType::press);
            // The window acts on the choice only once it has painted where
            // the menu was: on its next frame when the screen has not taken
            // its last picture yet (a roll just moved, a loaded machine),
            // later than a moment of the loop.
            if (pressed)
                takewindow::pumpUntil([] { return menushow::answersWaiting() == 0; });
            settle();
            return pressed;
        }
        focusWindow();
        const juce::Component::SafePointer<juce::Component> safe(c);
        const auto at = local.toFloat();
        c->mouseDown(pointer::at(*c, at.x, at.y, mods.withFlags(juce::ModifierKeys::leftButtonModifier)));
        if (safe != nullptr)
            c->mouseUp(pointer::at(*c, at.x, at.y, mods));
        settle();
        return true;
    }

    /** A right click (a context click) on the place named `name`. */
    bool contextClick(const juce::String& name)
    {
        juce::Point<int> local;
        auto* c = under(name, local);
        if (c == nullptr || name.startsWith("menu:"))
            return false;
        focusWindow();
        const juce::Component::SafePointer<juce::Component> safe(c);
        const auto at = local.toFloat();
        c->mouseDown(pointer::at(*c, at.x, at.y, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
        if (safe != nullptr)
            c->mouseUp(pointer::at(*c, at.x, at.y, {}));
        settle();
        return true;
    }

    /** The pointer brought onto the place named `name` and left there. */
    bool hover(const juce::String& name)
    {
        juce::Point<int> local;
        auto* c = under(name, local);
        if (c == nullptr || name.startsWith("menu:"))
            return false;
        const auto at = local.toFloat();
        c->mouseEnter(pointer::at(*c, at.x, at.y));
        c->mouseMove(pointer::at(*c, at.x, at.y));
        settle();
        return true;
    }

    /** The name the readout gives the place of `c` ("" when none). */
    juce::String nameOf(juce::Component& c)
    {
        const auto area = w->getLocalArea(&c, c.getLocalBounds());
        for (const auto& [name, r] : places())
            if (r == area)
                return name;
        return {};
    }

    /** `text` typed into the row named `label` (a click on its value opens
        the field), then Return. */
    bool type(const juce::String& label, const juce::String& text)
    {
        juce::Point<int> local;
        // A second row of the same label ("Level#2") has its value as "Level value#2".
        const auto value = label.containsChar('#') ? label.upToFirstOccurrenceOf("#", false, false) + " value#" +
                                                         label.fromFirstOccurrenceOf("#", false, false)
                                                   : label + " value";
        auto* c = under(value, local);
        ValueRow* row = nullptr;
        for (auto* at = c; at != nullptr && row == nullptr; at = at->getParentComponent())
            row = dynamic_cast<ValueRow*>(at);
        if (row == nullptr)
            return false;
        row->beginTyping();
        auto* field = row->textEditor();
        if (field == nullptr)
            return false;
        field->selectAll();
        for (const auto ch : text)
            field->keyPressed(juce::KeyPress(ch, {}, ch));
        field->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        // The field reports its value as a message, and closes.
        takewindow::pumpUntil([row] { return row->textEditor() == nullptr || !row->textEditor()->isVisible(); });
        settle();
        return true;
    }

    /** A key pressed in the window (the roll's and the window's keys). */
    void key(const juce::KeyPress& k)
    {
        w->keyPressed(k);
        settle();
    }

    /** Every open pop-up menu dismissed. */
    void closeMenus()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        takewindow::pumpUntil([this] {
            auto& desktop = juce::Desktop::getInstance();
            for (int k = 0; k < desktop.getNumComponents(); ++k)
                if (auto* c = desktop.getComponent(k); c != nullptr && c->getName() == "menu")
                    return false;
            for (auto* c : w->getChildren())
                if (c->getName() == "menu")
                    return false;
            return true;
        });
        settle();
    }
};

/** The window of `p` in a frame on the display. */
class OnDisplay
{
public:
    std::unique_ptr<SorvaneVorizEditor> window;
    std::unique_ptr<juce::DocumentWindow> frame;
    Hands hands;

    explicit OnDisplay(SorvaneVorizProcessor& p) : window(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()))
    {
        frame = std::make_unique<juce::DocumentWindow>("window", juce::Colours::black, 0);
        frame->setContentNonOwned(window.get(), true);
        frame->setVisible(true);
        hands.w = window.get();
        // The window manager frames the window where it chooses and maps
        // it only then: until the window shows, the X server's place for it
        // is the one asked, not the one it will have. The peer may never
        // hear of that place (twm moves its frame round a window that keeps
        // its place inside it, and tells the window nothing). And any bounds
        // the window asks for later (its first ticks, which may size it)
        // reach the window manager as a request it handles in its own time,
        // placing its frame where the window asked to be, the window by the
        // title's height below: the window would move under a pointer the
        // test has placed. So the window shows and has had its first ticks,
        // is told where it is (as the window manager should have told it),
        // and the test starts once the X server, the peer and the window
        // agree on its place and size: a request still pending would leave
        // the peer at bounds the server does not have yet.
        const auto handle = [this] {
            auto* peer = frame->getPeer();
            return peer != nullptr
                       ? static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()))
                       : 0ul;
        };
        if (takewindow::pumpUntil([&] { return handle() != 0 && xWindowViewable(handle()); }))
        {
            hands.settle();
            sendPlaceNotice(handle());
        }
        placed = takewindow::pumpUntil([&] {
            int x = 0, y = 0, width = 0, height = 0;
            if (handle() == 0 || !xWindowPlace(handle(), x, y) || !xWindowSize(handle(), width, height))
                return false;
            const juce::Rectangle<int> onServer(x, y, width, height);
            return frame->getPeer()->getBounds() == onServer && frame->getScreenBounds() == onServer;
        });
    }
    /** The window shows where the window manager put it, and its peer and
        the window know that place. */
    bool placed = false;
    ~OnDisplay()
    {
        frame->setVisible(false);
        frame->clearContentComponent();
        window.reset();
        frame.reset();
    }
};

/** A real take transcribed in a file-mode processor, its window on the
    display and, when asked, a second take as a second track. */
class WindowOnTake : public Hands
{
public:
    SorvaneVorizProcessor p;
    std::unique_ptr<OnDisplay> display;
    TrackDoor* second = nullptr;
    filemodetest::ScriptedDialogs* dialogs = nullptr; ///< the window's, answered by the test

    /** Opens the take, the window on the display and, with `secondTrack`,
        the second take as a track; both transcribed. */
    testing::AssertionResult open(bool secondTrack)
    {
        if (!takewindow::modelsAndTakeHere(kTake) || !juce::File(kSecondTake).existsAsFile())
            return testing::AssertionFailure() << "no models folder or takes";
        takewindow::useBuiltModels();
        if (auto r = takewindow::openTranscribed(p, juce::File(kTake)); !r)
            return r;
        display = std::make_unique<OnDisplay>(p);
        w = display->window.get();
        if (w == nullptr)
            return testing::AssertionFailure() << "no window";
        if (!display->placed)
            return testing::AssertionFailure() << "the window manager never showed the window";
        auto scripted = std::make_unique<filemodetest::ScriptedDialogs>();
        dialogs = scripted.get();
        w->setDialogs(std::move(scripted));
        if (secondTrack)
        {
            second = p.openFileTrack(juce::File(kSecondTake), nullptr);
            if (second == nullptr)
                return testing::AssertionFailure() << "the second take did not open";
            if (!takewindow::pumpUntil([&] {
                    const auto r = second->currentResult();
                    return r != nullptr && !r->notes.empty();
                }))
                return testing::AssertionFailure() << "the second take was not transcribed";
        }
        if (!takewindow::pumpUntil([&] {
                tick();
                return w->edits().shownResult() != nullptr && !w->edits().shownResult()->notes.empty();
            }))
            return testing::AssertionFailure() << "the window shows no notes";
        settle();
        return testing::AssertionSuccess();
    }

    /** One block of the app's audio device through the processor (the
        transport and the playhead follow blocks, as in the app). */
    void block()
    {
        juce::AudioBuffer<float> buffer(2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        settle();
    }

    ~WindowOnTake()
    {
        display.reset();
        p.closeFileTracks();
    }
};
} // namespace windowontake
