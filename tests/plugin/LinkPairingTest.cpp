// Pairing numbers: the parameter's number when it is free, otherwise a random
// one that no live instance holds.
#include "plugin/LinkPairing.h"

#include <gtest/gtest.h>

namespace
{

TEST(LinkPairing, TheParameterCarriesTheNumber)
{
    EXPECT_EQ(LinkPairing::fromParameter(0.04711f), 4711);
    EXPECT_EQ(LinkPairing::fromParameter(0.0f), 0);
    EXPECT_EQ(LinkPairing::fromParameter(0.015625f), 1563) << "1562.5: halves away from zero";
    EXPECT_EQ(LinkPairing::fromParameter(0.0000049f), 0);
    for (int n : { 1, 2, 4711, 50000, 99997, 99998 })
        EXPECT_EQ(LinkPairing::fromParameter(LinkPairing::toParameter(n)), n) << n;
}

TEST(LinkPairing, ChoosesAFreeNumber)
{
    juce::Random random(1234);
    EXPECT_EQ(LinkPairing::choose(4711, {}, random), 4711);
    EXPECT_EQ(LinkPairing::choose(4711, { 12, 13 }, random), 4711);

    struct Case
    {
        const char* name;
        int candidate;
    };
    for (const Case c : { Case { "none carried", 0 }, Case { "held by another", 4711 } })
    {
        SCOPED_TRACE(c.name);
        const int n = LinkPairing::choose(c.candidate, { 4711 }, random);
        EXPECT_GE(n, 1);
        EXPECT_LE(n, LinkPairing::maxNumber);
        EXPECT_NE(n, 4711);
    }
}

// Once paired, an instance follows a number the host puts into the
// parameter when it is free, and keeps its own otherwise.
TEST(LinkPairing, FollowsTheHostsNumberWhenFree)
{
    struct Case
    {
        const char* name;
        int carried;
        std::vector<int> others;
        int expected;
    } cases[] = {
        { "a free number", 4711, { 12 }, 4711 },
        { "the largest the parameter carries", 100000, {}, 100000 },
        { "held by another instance", 12, { 12 }, 31 },
        { "none carried", 0, {}, 31 },
        { "below 1", -3, {}, 31 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinkPairing::follow(31, c.carried, c.others), c.expected);
    }
}

// The random number is drawn again while a live instance holds it: with the
// generator's first draws taken by others, the instance gets the next free one.
TEST(LinkPairing, ARandomNumberIsRedrawnUntilFree)
{
    juce::Random first(99);
    std::vector<int> draws;
    for (int i = 0; i < 3; ++i)
        draws.push_back(1 + first.nextInt(LinkPairing::maxNumber));

    juce::Random random(99);
    const std::vector<int> others = { 4711, draws[0], draws[1] };
    EXPECT_EQ(LinkPairing::choose(4711, others, random), draws[2]);

    // Every number but one held: that one, however the draws fall.
    std::vector<int> all;
    for (int n = 1; n <= LinkPairing::maxNumber; ++n)
        if (n != 31337)
            all.push_back(n);
    juce::Random any(5);
    EXPECT_EQ(LinkPairing::choose(0, all, any), 31337);
}

} // namespace
