#include "editor/FirstSize.h"

FirstSize::~FirstSize()
{
    if (watched != nullptr)
        watched->removeComponentListener(this);
}

void FirstSize::open(juce::AudioProcessorEditor& window, juce::Point<int> smallestSize, juce::Point<int> usualSize)
{
    if (window.processor.wrapperType != juce::AudioProcessor::wrapperType_VST3)
    {
        window.setSize(usualSize.x, usualSize.y);
        return;
    }
    smallest = smallestSize;
    usual = usualSize;
    window.setSize(smallest.x, smallest.y);
    watched = &window;
    window.addComponentListener(this);
}

void FirstSize::componentParentHierarchyChanged(juce::Component& window)
{
    // Told as the wrapper adds the window as its child too, before any host
    // window exists: only a native window under it means the host attached it.
    if (window.getPeer() == nullptr)
        return;
    window.removeComponentListener(this);
    watched = nullptr;
    juce::MessageManager::callAsync(
        [safe = juce::Component::SafePointer<juce::Component>(&window), from = smallest, to = usual] {
            if (safe != nullptr && safe->getWidth() == from.x && safe->getHeight() == from.y)
                safe->setSize(to.x, to.y);
        });
}
