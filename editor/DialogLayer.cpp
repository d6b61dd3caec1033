#include "editor/DialogLayer.h"

#include "ui/Palette.h"

#include <algorithm>
#include <functional>

namespace
{
constexpr int margin = 20;
}

DialogLayer::DialogLayer(juce::Component& w) : window(&w)
{
    setAlwaysOnTop(true);
    setWantsKeyboardFocus(false);
    w.addAndMakeVisible(this);
    setBounds(w.getLocalBounds());
    w.addComponentListener(this);
}

DialogLayer::~DialogLayer()
{
    if (auto* w = window.getComponent())
        w->removeComponentListener(this);
}

juce::Rectangle<int> DialogLayer::fitted(juce::Rectangle<int> area, int width, int height)
{
    const int w = std::max(1, std::min(width, area.getWidth() - 2 * margin));
    const int h = std::max(1, std::min(height, area.getHeight() - 2 * margin));
    return area.withSizeKeepingCentre(w, h);
}

void DialogLayer::hold(juce::Component& dialog)
{
    addAndMakeVisible(dialog);
    dialog.setBounds(fitted(getLocalBounds(), dialog.getWidth(), dialog.getHeight()));
    setVisible(true);
    toFront(false);
}

void DialogLayer::paint(juce::Graphics& g)
{
    g.fillAll(palette::colour(palette::dialogDim));
}

bool DialogLayer::keyPressed(const juce::KeyPress& key)
{
    // A shortcut of one of the dialog's buttons (Return, Escape) presses it.
    juce::Button* target = nullptr;
    std::function<void(juce::Component&)> find = [&](juce::Component& parent) {
        for (auto* c : parent.getChildren())
        {
            if (target != nullptr)
                return;
            if (auto* b = dynamic_cast<juce::Button*>(c);
                b != nullptr && b->isShowing() && b->isEnabled() && b->isRegisteredForShortcut(key))
                target = b;
            else
                find(*c);
        }
    };
    find(*this);
    if (target != nullptr)
    {
        target->triggerClick();
        return true;
    }
    // Tab goes on to move the focus; nothing else goes behind the dialog.
    return !key.isKeyCode(juce::KeyPress::tabKey);
}

void DialogLayer::resized()
{
    // A dialog stays where it is while it fits; a window grown smaller
    // than it brings it inside.
    for (auto* c : getChildren())
    {
        const auto inside = getLocalBounds().reduced(margin / 2);
        auto r = c->getBounds();
        r.setSize(std::min(r.getWidth(), std::max(1, inside.getWidth())),
                  std::min(r.getHeight(), std::max(1, inside.getHeight())));
        c->setBounds(r.constrainedWithin(inside));
    }
}

void DialogLayer::childrenChanged()
{
    // The dialog gone (closed and deleted), the window is the user's again.
    bool any = false;
    for (auto* c : getChildren())
        any = any || c->isVisible();
    if (!any)
        setVisible(false);
}

void DialogLayer::componentMovedOrResized(juce::Component& w, bool, bool wasResized)
{
    if (wasResized)
        setBounds(w.getLocalBounds());
}

void DialogLayer::componentBeingDeleted(juce::Component& w)
{
    w.removeComponentListener(this);
}
