/*
 * Solves a small symmetric system in place and substitutes the result back into its equations,
 * then tries a refused matrix and an empty one.
 */
#include "voicelib/retune/LinearSolvers.h"

#include <gtest/gtest.h>

#include <vector>

TEST(SolveCholesky, SolvesAndRefusesWhatIsNotPositiveDefinite)
{
    std::vector<double> a = { 4, 2, 0, 2, 5, 1, 0, 1, 3 };
    std::vector<double> b = { 2, 8, 5 }; // x = (-0.25, 1.5, 1.1667) solves it
    ASSERT_TRUE(voice::retune::solveCholesky(a, b, 3));
    EXPECT_NEAR(4 * b[0] + 2 * b[1], 2.0, 1e-8);
    EXPECT_NEAR(2 * b[0] + 5 * b[1] + b[2], 8.0, 1e-8);
    EXPECT_NEAR(b[1] + 3 * b[2], 5.0, 1e-8);

    std::vector<double> rhs = { 1, 1 };
    // The first pivot is -1, which has no real square root, so factoring cannot start.
    std::vector<double> negative = { -1, 0, 0, -1 };
    EXPECT_FALSE(voice::retune::solveCholesky(negative, rhs, 2));
    std::vector<double> none;
    EXPECT_TRUE(voice::retune::solveCholesky(none, none, 0));
}
