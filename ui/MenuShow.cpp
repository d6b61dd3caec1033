#include "ui/MenuShow.h"

#include <functional>
#include <memory>
#include <utility>

namespace menushow
{
namespace
{
/** The menu window showMenuAsync has just made: the newest component named
    "menu" (JUCE's name for it) on the desktop, or in `parent`. */
juce::Component* newestMenu(juce::Component* parent)
{
    if (parent != nullptr)
    {
        for (int k = parent->getNumChildComponents(); --k >= 0;)
            if (auto* c = parent->getChildComponent(k); c->getName() == "menu")
                return c;
        return nullptr;
    }
    auto& desktop = juce::Desktop::getInstance();
    for (int k = desktop.getNumComponents(); --k >= 0;)
        if (auto* c = desktop.getComponent(k); c != nullptr && c->getName() == "menu")
            return c;
    return nullptr;
}

/** A clear component over the area to paint, in front: the window painting
    that area paints it too, and so tells when the area is on the screen. */
class PaintWatch : public juce::Component
{
public:
    std::function<void()> onPainted;

    PaintWatch()
    {
        setInterceptsMouseClicks(false, false);
        setOpaque(false);
    }

    void paint(juce::Graphics&) override
    {
        // (The window sends its picture to the screen as this paint returns.)
        if (auto f = std::exchange(onPainted, nullptr))
            juce::MessageManager::callAsync(std::move(f));
    }
};

/** The window a menu over `c` covers: the top-level window's child holding
    `c` (the product's window, in the app's window or in a DAW's wrapper,
    which must not be given children of ours), or the top-level itself. */
juce::Component& windowOf(juce::Component& c)
{
    auto* w = &c;
    while (w->getParentComponent() != nullptr && w->getParentComponent()->getParentComponent() != nullptr)
        w = w->getParentComponent();
    return *w;
}

/** A menu's answer waiting for the window to paint where the menu was. */
struct Waiting
{
    std::unique_ptr<PaintWatch> watch;
    std::function<void(int)> chosen;
    int id = 0;
    bool done = false;

    void finish()
    {
        if (std::exchange(done, true))
            return;
        watch.reset();
        if (chosen)
            chosen(id);
    }
};

/** Menus shown whose answer has not been passed on yet. */
int waiting = 0;

/** How long an answer waits at most for a window that does not paint (one
    hidden, or minimised): the choice is not lost. */
constexpr int longestWaitMs = 250;
} // namespace

void paintUnderNow(juce::Component& window, juce::Rectangle<int> screenArea, std::function<void()> then)
{
    auto* top = &windowOf(window);
    const auto area = top->getLocalArea(nullptr, screenArea).getIntersection(top->getLocalBounds());
    if (area.isEmpty() || !top->isShowing() || top->getPeer() == nullptr)
    {
        if (then)
            then();
        return;
    }
    auto waiting = std::make_shared<Waiting>();
    waiting->chosen = [then = std::move(then)](int) {
        if (then)
            then();
    };
    waiting->watch = std::make_unique<PaintWatch>();
    waiting->watch->onPainted = [waiting] { waiting->finish(); };
    top->addAndMakeVisible(*waiting->watch);
    waiting->watch->setBounds(area);
    waiting->watch->toFront(false);
    top->repaint(area);
    // Painted now where the window can (JUCE waits for the screen to take
    // its last picture first), else on its next frame.
    top->getPeer()->performAnyPendingRepaintsNow();
    juce::Timer::callAfterDelay(longestWaitMs, [waiting] { waiting->finish(); });
}

void showAsync(juce::PopupMenu menu, const juce::PopupMenu::Options& options, juce::Component* window,
               std::function<void(int)> chosen)
{
    if (window == nullptr)
        window = options.getTargetComponent() != nullptr ? options.getTargetComponent() : options.getParentComponent();
    const juce::Component::SafePointer<juce::Component> safeWindow(window);
    // Where the menu is, known once it is shown (below).
    auto area = std::make_shared<juce::Rectangle<int>>();
    ++waiting;
    // (Counted off before the choice is acted on: a choice may show another menu.)
    auto answer = [chosen = std::move(chosen)](int id) {
        --waiting;
        if (chosen)
            chosen(id);
    };
    menu.showMenuAsync(options, [safeWindow, area, answer = std::move(answer)](int id) {
        auto* w = safeWindow.getComponent();
        if (w == nullptr || area->isEmpty())
        {
            answer(id);
            return;
        }
        paintUnderNow(*w, *area, [answer, id] { answer(id); });
    });
    if (auto* shown = newestMenu(options.getParentComponent()))
        *area = shown->getScreenBounds().expanded(16); // and its shadow
}

int answersWaiting()
{
    return waiting;
}
} // namespace menushow
