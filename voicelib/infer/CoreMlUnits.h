// Which compute units a Core ML model may use.
//
// A platform-neutral copy of Core ML's choice, so that the rule below is the
// same everywhere: accelerators off means the CPU alone; otherwise the
// environment variable SORVANE_COREML_UNITS picks "cpu", "gpu" (with the CPU)
// or "all", spelt exactly so; anything else, or nothing, gives the CPU with
// the Neural Engine.
#pragma once

namespace voice
{

enum class CoreMlComputeUnits
{
    cpuOnly,
    cpuAndGpu,
    all,
    cpuAndNeuralEngine,
};

/** Reads SORVANE_COREML_UNITS on every call. [[ any_thread ]] */
CoreMlComputeUnits coreMlComputeUnits(bool useAccelerators);

} // namespace voice
