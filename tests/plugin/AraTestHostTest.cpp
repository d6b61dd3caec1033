// The processor in the project's own ARA test host: this program is built
// under that host's name, so the processor takes it for the host. Asked by
// SORVANE_ARA_TEST_TRANSPORT, a newly composed take moves the DAW half a
// second into the take and starts it, through the DAW's transport as any
// seek and play of the window would; unasked, or for the same audio composed
// again, the transport is left alone.
#include "plugin/SorvaneVorizProcessor.h"

#include "tests/plugin/FileModeTestSupport.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/support/juce/AraScript.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

/** The variable set (to `value`) or unset for the scope. */
class Variable
{
public:
    Variable(const char* name, const char* value) : name(name)
    {
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Variable() { ::unsetenv(name); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* name;
};
} // namespace

TEST(AraTestHost, ANewTakeMovesTheDawIntoItAndPlaysOnlyWhenAsked)
{
    ASSERT_TRUE(SorvaneVorizProcessor::isTestHost()) << "this program bears the test host's name";
    struct Case
    {
        const char* name;
        const char* variable; ///< null: not set
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        { "asked", "1", { "go to 2.500", "play" } },
        { "asked with any text", "", { "go to 2.500", "play" } },
        { "not asked", nullptr, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Variable asked("SORVANE_ARA_TEST_TRANSPORT", c.variable);
        SorvaneDocumentController plugin;
        auto& dc = *plugin.getDocumentController();
        arascript::RecordingTransport transport;
        dc.setHostPlaybackController(&transport);
        auto* source = dc.createAudioSource("take", "src", arascript::sineSamples(kRate, 1, 3.0, 220.0));
        auto* sequence = dc.createRegionSequence("Lead");
        auto* region = dc.createPlaybackRegion(dc.createAudioModification(source, "m"), sequence,
                                               arascript::place(2.0, 0.0, 1.5));

        SorvaneVorizProcessor p(filemodetest::noModels());
        harness::Driver d(p, kRate, 512);
        ASSERT_TRUE(dc.bind(p, araPlaybackRendererRole));
        p.getPlaybackRenderer()->addPlaybackRegion(region);
        p.followAra();
        ASSERT_TRUE(harness::pumpUntil([&] { return !p.araReading; }));
        ASSERT_TRUE(p.takeComposed.load());
        EXPECT_EQ(transport.requests, c.requests) << "a new take, composed from 2 s";

        // The same audio composed again (its source's samples changed, as
        // the host says, and read again alike): no new take, no move.
        dc.updateAudioSourceContent(source, ARAContentUpdateScopes::samplesAreAffected(),
                                    arascript::sineSamples(kRate, 1, 3.0, 220.0));
        p.followAra();
        ASSERT_TRUE(harness::pumpUntil([&] { return !p.araReading; }));
        EXPECT_EQ(p.composeCount.load(), 2);
        EXPECT_EQ(transport.requests, c.requests);
    }
}
