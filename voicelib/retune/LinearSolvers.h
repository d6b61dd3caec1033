#pragma once

// The linear solvers of the pitch-scale fit (PitchScale.h).
//
// The fit's normal matrix in the basis e^(i k phi), k = -K..K, is Hermitian
// Toeplitz, fixed by the weighted harmonic sums C_m + i S_m; Levinson's
// recursion solves it in O(K^2) with the same answer, ridge included, as a
// Cholesky factorisation of the real matrix. The solvers run on the vector
// layer (VectorKernels.h), each compiled for every instruction set and picked
// once by the CPU. Pure functions, safe from any thread.

#include <cstddef>
#include <vector>

namespace voice::retune
{

/** Solves matrix * x = rhs for a symmetric positive definite `size` x `size`
    row-major matrix (overwritten), with a tiny ridge added to the diagonal;
    rhs receives x. False when a pivot is not positive. */
bool solveCholesky(std::vector<double>& matrix, std::vector<double>& rhs, int size);

/** The fit's coefficients from its sums: C_0..C_2K and S_0..S_2K (the
    weighted sums of cos and sin of j phi), `rhs` the K cosine then K sine
    sums of the data; `out` receives a_k then b_k. `work` holds 14 (2K + 1)
    doubles. False where the Cholesky solve of the same system would meet a
    pivot that is not positive. */
bool solveToeplitzFit(const double* C, const double* S, const double* rhs, int K, double* out, double* work);

/** The candidates `toeplitzEnergies` solves in one pass (its vector lanes). */
int toeplitzEnergyLanes();

/** The explained energies of up to toeplitzEnergyLanes() fits of the same
    size: fit q reads C_0..C_2K, S_0..S_2K, then its K cosine and K sine sums
    from sums + q * stride; `energies[q]` receives its energy and `ok[q]` 0
    where it fails. `work` holds 14 (2K + 1) lane vectors, 64-byte aligned. */
void toeplitzEnergies(const double* sums, size_t stride, int lanes, int K, double* energies, unsigned char* ok,
                      double* work);

} // namespace voice::retune
