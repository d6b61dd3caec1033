#pragma once

// The inner loops of the harmonic model, shared by the fit, the frame analysis
// and the grain synthesis: cosine and sine tables of a phase track, the
// weighted harmonic sums of the least-squares fit, and sums of harmonics along
// a phase track. Each runs over several samples at once in vector lanes, every
// lane carrying its own cos(k phase) and sin(k phase) (the three-term
// recursion x_(k+1) = 2 cos(phase) x_k - x_(k-1)), so that no lane's
// arithmetic is reordered within a sample.
//
// Every kernel is compiled for baseline x86-64, AVX2 and AVX-512 and picked
// once by the CPU it runs on; the builds differ only in rounding (fused
// multiply-adds, lane counts). Results do not depend on threads or call order.

#include <cstddef>

namespace voice::retune
{

/** cos and sin of `n` phases in radians. Accurate to about one unit in the
    last place for |phase| below 1e6; larger phases go through std::cos/sin. */
void sinCosTable(const double* phase, size_t n, double* cosOut, double* sinOut);

/** Lanes of the fit sums: `fitSums` writes 4 * fitSumLanes() partial sums per
    power j = 0..2K into `acc` (which must hold room for 4 * fitSumLanes() * (2K + 1)
    values; it need not be cleared): sum w cos(j phi), sum w sin(j phi), sum w x cos(j phi), sum w x
    sin(j phi), the last two only up to K. Adding the lanes gives the sums. */
int fitSumLanes();
void fitSums(const double* cosPhi, const double* sinPhi, const double* weight, const double* x, int length, int K,
             double* acc);

/** out[m] = sum over k = 1..K of (re[k-1] cos(k psi_m) + im[k-1] sin(k psi_m)),
    from cosPsi[m] = cos psi_m and sinPsi[m] = sin psi_m; terms added in
    ascending k. */
void harmonicSeries(const double* cosPsi, const double* sinPsi, size_t n, const double* re, const double* im, int K,
                    double* out);

/** e^x of `n` values with |x| < 700, to about one unit in the last place. */
void expTable(const double* x, size_t n, double* out);

/** Gaussian interpolation of sums sampled on a grid: for each position
    cells[q] (q < count, count a multiple of gaussianGatherLanes()),
    outs[g][q] = sum over grid points n = nLo..nHi of
    e^(-alpha (cells[q] - n)^2) grids[g][n], for g < gridCount, which is 2 or 4; `grids`
    must be readable at every n in [nLo, nHi] (negative n included) and nCentre
    lie in that range. Each weight is carried from nCentre outwards, so it is
    within a few units in the last place of its exponential. */
int gaussianGatherLanes();
void gaussianGather(const double* cells, int count, int nLo, int nCentre, int nHi, double alpha,
                    const double* const* grids, int gridCount, double* const* outs);

} // namespace voice::retune
