// The project state reader: a DAW project (and the session or archive that
// embeds one) is a file from outside, and the reader runs inside the host.
// Whatever the bytes, nothing the reader gives out may break what the
// processor is promised, and what it read must write back and read again to
// the same bytes (tests/support/ProjectStateChecks.h).

#include "fuzz/FuzzTargets.h"

#include "project/ProjectStateReader.h"
#include "tests/support/ProjectStateChecks.h"

namespace svfuzz
{

std::string projectState(const uint8_t* data, size_t size)
{
    const ProjectStateRead read = readProjectState(data, size, ProjectValues {});
    if (auto problem = svtest::projectStateProblem(read); !problem.empty())
        return problem;
    return svtest::projectStateRoundTripProblem(read);
}

} // namespace svfuzz
