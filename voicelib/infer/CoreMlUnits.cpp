/*
 * Turns the accelerator flag and an environment variable into a compute-unit choice; the flag
 * comes first, so with accelerators off the variable is not even read.
 */
#include "voicelib/infer/CoreMlUnits.h"

#include <cstdlib>
#include <string>

namespace voice
{

CoreMlComputeUnits coreMlComputeUnits(bool useAccelerators)
{
    if (!useAccelerators)
        return CoreMlComputeUnits::cpuOnly;
    const char* chosen = std::getenv("SORVANE_COREML_UNITS");
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    const std::string units = chosen ? chosen : "";
    if (units == "cpu")
        return CoreMlComputeUnits::cpuOnly;
    if (units == "gpu")
        return CoreMlComputeUnits::cpuAndGpu;
    if (units == "all")
        return CoreMlComputeUnits::all;
    return CoreMlComputeUnits::cpuAndNeuralEngine;
}

} // namespace voice
