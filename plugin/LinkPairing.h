#pragma once

// The pairing number that ties an instance to its clip list in the link
// folder (N.json, N.cmd). The host saves it with the project through the
// parameter "tavrolink", which carries N / 100,000, and the project state
// keeps it as well, so that a reopened project finds its clip lists again
// under the same numbers whether or not the host restores the parameter.
//
// An instance takes the number its parameter carries unless that is below 1
// or another live instance holds it (two instances restored from one
// project, or a copied track); then it draws a random number from 1 to
// 99,998, drawn again until no live instance holds it, so two instances
// never read each other's clip list or send each other's commands.
//
// The parameter holds only what the host knows: the value it set or
// restored, or a number the instance told it. A drawn number goes into the
// parameter, told to the host, only from the host's own UI thread, once the
// window is open (a JUCE host hands a change told from the plug-in's own
// message thread back to the plug-in later, over what it set meanwhile);
// until then the instance links under it while the parameter, and the
// project state, keep the host's value. So a state always gives back the
// value the host read when it saved it, whenever the instance drew.
//
// A value that carries no number (0: the default, or set or restored by the
// host) asks for none: before the instance has a number it draws one of its
// own as above; once it has one it keeps it. Either way the 0 stays in the
// parameter and in the state. Once it has a number the instance follows
// the parameter: a value the host restores or automates later becomes its
// number when it carries one that no other instance holds, and is otherwise
// left where the host put it (the instance keeps its number).
//
// Threads: [[ message_thread ]] (the link step), but for parameterLock(),
// which a restore takes on the host's thread.

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>
#include <vector>

/** Pairing numbers a parameter can carry: 1 .. 99,998 (and 0 = none). */
struct LinkPairing
{
    static constexpr int maxNumber = 99998;
    static constexpr double scale = 100000.0;

    /** v(p): the number a parameter value p (0..1) carries, p x 100,000 to
        the nearest integer, halves away from zero. */
    static int fromParameter(float p) noexcept;

    /** The parameter value that carries n: n / 100,000 in single precision. */
    static float toParameter(int n) noexcept;

    /** The number an instance takes: `candidate` when it is >= 1 and no
        number in `others` (the other live instances') equals it; otherwise
        a random 1 .. 99,998 from `random`, drawn again while one of `others`
        holds it. */
    static int choose(int candidate, const std::vector<int>& others, juce::Random& random);

    /** The number an instance holding `current` takes when the host has put
        a value into its parameter that carries `carried`: `carried` when it
        is >= 1 and no number in `others` equals it, else `current`. */
    static int follow(int current, int carried, const std::vector<int>& others);

    /** The process-wide generator for pairing numbers, seeded randomly on
        first use. [[ message_thread ]] */
    static juce::Random& processRandom();

    /** [[ any_thread ]] Held by an instance's link step from reading its
        parameter until it has taken the number it chose from that value, and
        while it tells a drawn number; and by a restore while it writes a
        saved number into a parameter. A host restores on its own thread
        while the link step runs on the plug-in's message thread (on Linux,
        JUCE's own thread of the plug-in until a window brings the host's run
        loop): a number chosen from the value the restore then replaced must
        never be taken or written over the restored one. Process-wide, held
        briefly; recursive, so that a host that calls back into the plug-in
        from the parameter's notification (told with the window open, on the
        host's thread) cannot deadlock its own thread. */
    static std::recursive_mutex& parameterLock();

    /** Tests only: called by the link step between choosing a number and
        taking it, with parameterLock() held (a test restores a state there,
        as a host's thread may). Empty otherwise. [[ message_thread ]] */
    static std::function<void()> afterChoiceForTests;
};
