/*
 * Keeps lists of processors keyed by controller address; reads go through visit, processorsOf
 * included, so one mutex serves readers and writers alike.
 */
#include "plugin/AraControllerMap.h"

#include <algorithm>

AraControllerMap& AraControllerMap::instance()
{
    static AraControllerMap map;
    return map;
}

void AraControllerMap::enter(const ARADocumentController* controller, SorvaneVorizProcessor* processor)
{
    const std::lock_guard<std::mutex> lock(mutex);
    entries[controller].push_back(processor);
}

void AraControllerMap::leave(const ARADocumentController* controller, SorvaneVorizProcessor* processor)
{
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = entries.find(controller);
    // A second leave, or one without an enter, ends here and changes nothing.
    if (found == entries.end())
        return;
    std::erase(found->second, processor);
    if (found->second.empty())
        entries.erase(found);
}

void AraControllerMap::visit(const ARADocumentController* controller,
                             const std::function<void(const Processors&)>& visitor)
{
    // Gives the visitor something to refer to without inserting an entry on a mere lookup.
    static const Processors none;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = entries.find(controller);
    visitor(found != entries.end() ? found->second : none);
}

AraControllerMap::Processors AraControllerMap::processorsOf(const ARADocumentController* controller)
{
    Processors copy;
    // Copied under the lock; afterwards nothing keeps the processors alive.
    visit(controller, [&copy](const Processors& processors) { copy = processors; });
    return copy;
}
