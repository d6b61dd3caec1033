/*
 * Polls on a timer until an export can be written, is no longer wanted, loses its track or runs
 * out of time; a launched waiter owns itself and ends with its first final outcome.
 */
#include "project/ExportWaiter.h"

ExportWaiter::ExportWaiter(const Clock& clockToUse, Calls callsToUse)
    : clock(clockToUse), calls(std::move(callsToUse)), started(clockToUse.millis())
{}

ExportWaiter::~ExportWaiter()
{
    stopTimer();
}

ExportWaiter::Outcome ExportWaiter::poll()
{
    if (!calls.stillWanted())
        return Outcome::abandoned;
    if (calls.trackLost && calls.trackLost())
        return Outcome::trackLost;
    // Tested before the time limit, so a result ready at the last poll is still written.
    if (calls.ready())
    {
        calls.write();
        return Outcome::written;
    }
    if (Clock::elapsed(clock.millis(), started) >= limitMs)
    {
        calls.gaveUp();
        return Outcome::gaveUp;
    }
    return Outcome::waiting;
}

void ExportWaiter::launch(const Clock& clock, Calls calls)
{
    auto* waiter = new ExportWaiter(clock, std::move(calls));
    waiter->startTimer(pollMs);
}

void ExportWaiter::timerCallback()
{
    if (poll() == Outcome::waiting)
        return;
    stopTimer();
    // Must stay last, since no member may be touched afterwards.
    delete this;
}
