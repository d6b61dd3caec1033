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
// A new instance draws its number as it is made, before any host can read
// the parameter, and puts it there: the host reads, shows and saves it from
// the start, and the parameter never changes by itself under a host's read.
// The first link step then takes what the parameter carries (the drawn
// number, or a value the host restored or set meanwhile); only a value that
// carries no number (0) or one another live instance holds makes it draw
// again, and that number goes into the parameter at once. So the companion,
// which learns an instance's number from the parameter, knows it without
// the window, and a state always gives back the value the host read when it
// saved it.
//
// Once it has a number the instance follows the parameter: a value the host
// restores or automates later becomes its number when it carries one that
// no other instance holds, and is otherwise left where the host put it (the
// instance keeps its number; a 0 stays in the parameter and the state).
//
// Threads: [[ message_thread ]] (the link step), but for parameterLock(),
// which a restore takes on the host's thread, and draw(), which a
// constructor calls on the host's.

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

    /** A random 1 .. 99,998 that no number in `others` equals, from the
        process-wide generator (choose() with a candidate of 0).
        [[ any_thread ]]: a constructor draws on the host's thread, the link
        step on the message thread. */
    static int draw(const std::vector<int>& others);

    /** The process-wide generator for pairing numbers, seeded randomly on
        first use; draw() uses it under a lock of its own. */
    static juce::Random& processRandom();

    /** [[ any_thread ]] Held by an instance's link step from reading its
        parameter until it has taken the number it chose from that value, and
        while it writes a drawn number there; and by a restore while it writes a
        saved number into a parameter. A host restores on its own thread
        while the link step runs on the plug-in's message thread (on Linux,
        JUCE's own thread of the plug-in until a window brings the host's run
        loop): a number chosen from the value the restore then replaced must
        never be taken or written over the restored one. Process-wide, held
        briefly; recursive, so that a host that calls back into the plug-in
        from the parameter's notification cannot deadlock its own thread. */
    static std::recursive_mutex& parameterLock();

    /** Tests only: called by the link step between choosing a number and
        taking it, with parameterLock() held (a test restores a state there,
        as a host's thread may). Empty otherwise. [[ message_thread ]] */
    static std::function<void()> afterChoiceForTests;
};
