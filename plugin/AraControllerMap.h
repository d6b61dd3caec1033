#pragma once

#include "platform/ara/ARADocumentController.h"

#include <functional>
#include <map>
#include <mutex>
#include <vector>

class SorvaneVorizProcessor;

/*
    The process-wide map from each ARA document controller to the
    processors bound to it, in the order they were entered. The follow step
    enters a processor under the controller it finds, the partner render
    and the rate fallback look at a controller's other processors, the
    document controller's archive writer gathers the tracks of its
    processors, and a processor's destructor takes it out.

    Those callers run on different threads: the timer on the message
    thread, but the archive writer on whatever thread the host stores on,
    and the destructor on whatever thread the host destroys the instance
    on. One mutex guards the map, and visit() runs its callback under it:
    a processor cannot finish leaving (so cannot finish its destruction)
    while a visitor looks at it, so a visitor may touch the processors it is
    shown. A visitor should skip a processor whose liveness token is false
    (it is being destroyed and waits to leave).

    Lock order: this lock before any lock of a processor (the analysis job
    mutex, the snapshot locks, the project state's locks); nobody takes it
    while holding one of those.

    Built on first use, destroyed at exit. [[ any_thread ]]
*/
class AraControllerMap
{
public:
    using Processors = std::vector<SorvaneVorizProcessor*>;

    static AraControllerMap& instance();

    /** Appends the processor to the controller's entry (making the entry). */
    void enter(const ARADocumentController* controller, SorvaneVorizProcessor* processor);

    /** Removes every occurrence of the processor from the controller's
        entry and erases an entry that becomes empty. */
    void leave(const ARADocumentController* controller, SorvaneVorizProcessor* processor);

    /** Runs `visitor` with the controller's processors (an empty list when
        it has none) while holding the map's lock. The visitor must not
        enter or leave. */
    void visit(const ARADocumentController* controller, const std::function<void(const Processors&)>& visitor);

    /** A copy of the controller's entry (tests, diagnostics). */
    Processors processorsOf(const ARADocumentController* controller);

private:
    AraControllerMap() = default;

    std::mutex mutex;
    std::map<const ARADocumentController*, Processors> entries; ///< under mutex
};
