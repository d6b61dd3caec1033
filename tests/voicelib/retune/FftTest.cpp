/*
 * Checks the in-place transform against a direct sum, and the zero-padded variant against the
 * in-place one. Neither direction scales its result, so going forward and back multiplies a buffer
 * by its length. Comparison with the direct sum allows for rounding, while the padded variant must
 * give equal values, as both are meant to do the same arithmetic.
 */
#include "voicelib/retune/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace
{

std::vector<std::complex<double>> naiveDft(const std::vector<std::complex<double>>& x, bool inverse)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    // The forward transform turns with a negative exponent and the inverse with a positive one.
    // There is no division by n in either.
    const double sign = inverse ? 1.0 : -1.0;
    for (size_t k = 0; k < n; ++k)
        for (size_t m = 0; m < n; ++m)
            out[k] += x[m] * std::polar(1.0, sign * 2.0 * std::numbers::pi * static_cast<double>(k * m) /
                                                 static_cast<double>(n));
    return out;
}

std::vector<std::complex<double>> testSignal(size_t n)
{
    std::vector<std::complex<double>> x(n);
    for (size_t m = 0; m < n; ++m)
        x[m] = { std::sin(0.37 * m) + 0.1 * static_cast<double>(m % 5), std::cos(1.3 * m) * 0.5 };
    return x;
}

} // namespace

TEST(RetuneFft, MatchesTheDefinitionInBothDirections)
{
    for (const size_t n : { 2u, 4u, 8u, 64u, 1024u })
        for (const bool inverse : { false, true })
        {
            SCOPED_TRACE(std::to_string(n) + (inverse ? " inverse" : " forward"));
            auto x = testSignal(n);
            const auto expected = naiveDft(x, inverse);
            voice::retune::fft(x, inverse);
            for (size_t k = 0; k < n; ++k)
                ASSERT_LT(std::abs(x[k] - expected[k]), 1e-9 * static_cast<double>(n)) << k;
        }
}

TEST(RetuneFft, RoundTripScalesByTheSizeAndTinyBuffersStay)
{
    auto x = testSignal(2048);
    const auto original = x;
    voice::retune::fft(x, false);
    voice::retune::fft(x, true);
    for (size_t m = 0; m < x.size(); ++m)
        ASSERT_LT(std::abs(x[m] - 2048.0 * original[m]), 1e-8);

    // A single value is its own transform, and an empty buffer has nothing to do; both must come
    // back unchanged.
    std::vector<std::complex<double>> one { { 3.0, -2.0 } }, none;
    voice::retune::fft(one, false);
    voice::retune::fft(none, true);
    EXPECT_EQ(one[0], std::complex<double>(3.0, -2.0));
    EXPECT_TRUE(none.empty());
}

// The padded transform skips the reordering and the first two stages where
// the padding is three quarters or more: the same bits as padding by hand and
// transforming, on both sides of that quarter, whatever the buffer held.
TEST(RetuneFft, PaddedInputGivesThePaddedTransformToTheBit)
{
    struct Case
    {
        size_t n, used;
    };
    // A quarter of 64 is 16 and of 2048 is 512, so 16 and 17 stand on either side of the limit,
    // and 512 exactly on it. Sizes 2 and 4 are the smallest, where there are hardly any stages to
    // skip.
    for (const Case c : { Case { 4, 1 }, Case { 8, 2 }, Case { 64, 1 }, Case { 64, 13 }, Case { 64, 16 },
                          Case { 64, 17 }, Case { 2048, 441 }, Case { 2048, 512 }, Case { 2048, 1500 }, Case { 2, 1 } })
    {
        SCOPED_TRACE(std::to_string(c.n) + " used " + std::to_string(c.used));
        const auto input = testSignal(c.used);
        auto expected = input;
        expected.resize(c.n, { 0.0, 0.0 });
        voice::retune::fft(expected, false);
        // The buffer starts full of a value that isn't zero, so any element the transform fails to
        // overwrite spoils the comparison.
        std::vector<std::complex<double>> out(c.n, { 7.0, -7.0 });
        voice::retune::fftOfPadded(input.data(), c.used, out);
        for (size_t k = 0; k < c.n; ++k)
        {
            // A zero may come out with the other sign; every value is the same.
            ASSERT_EQ(out[k].real(), expected[k].real()) << k;
            ASSERT_EQ(out[k].imag(), expected[k].imag()) << k;
        }
    }
}
