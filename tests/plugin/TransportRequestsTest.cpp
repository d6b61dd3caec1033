// Where a play, stop or seek request goes: the DAW through a bound renderer,
// else the companion while it runs, else the own transport; and where the
// own transport starts.
#include "plugin/TransportRequests.h"

#include "base/Clock.h"
#include "plugin/LinkCommands.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;

/** The lines written, with "(forgotten)" where the last line was forgotten. */
class RecordingLog : public InstanceLog
{
public:
    // Kept as std::string so that whole vectors compare with EXPECT_EQ against literal lists.
    void write(const juce::String& line) override { lines.push_back(line.toStdString()); }
    // Adds a marker instead of removing the line, so a test sees both that a line was written and
    // that it was taken back afterwards.
    void forgetLastLine() override { lines.push_back("(forgotten)"); }
    std::vector<std::string> lines;
};

// Turns each call from the plug-in into a word in order, so a test can compare the whole
// conversation with the host at once.
class RecordingHost : public ARAHostPlaybackController
{
public:
    void requestStartPlayback() override { calls.push_back("start"); }
    void requestStopPlayback() override { calls.push_back("stop"); }
    // std::to_string writes six decimals, so 12.5 is recorded as "position 12.500000";
    // expectations must be spelled the same way.
    void requestSetPlaybackPosition(double s) override { calls.push_back("position " + std::to_string(s)); }
    std::vector<std::string> calls;
};

/** A plug-in document controller that keeps no archive. */
class PlainController : public ARADocumentControllerSpecialisation
{
protected:
    bool doRestoreObjectsFromStream(ARAInputStream&, const ARARestoreObjectsFilter*) override { return true; }
    bool doStoreObjectsToStream(ARAOutputStream&, const ARAStoreObjectsFilter*) override { return true; }
};

// Adds nothing to the extension, so two instances differ only in how, or whether, a document
// controller bound them.
class Instance : public AudioProcessorARAExtension
{};

// A missing file reads as an empty string, which ThePreferenceChain relies on to tell that no
// command was written.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// GoogleTest builds a new fixture for each test, so the folder, host, log and own transport start
// fresh per test; within a test the cases share them and have to reset what they check.
class TransportRequestsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place, so the pattern has to be a writable string; its
        // changed text then is the folder's path.
        std::string pattern = (fs::temp_directory_path() / "sv-transport-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base = pattern;
        folder = LinkFolder((base / "link").string());
        ASSERT_TRUE(folder.create());
        document.getDocumentController()->setHostPlaybackController(&host);
        // Only boundInstance is ever bound. The other instance stays without a document
        // controller, which is how daw(false) finds no host.
        ASSERT_TRUE(document.getDocumentController()->bind(boundInstance, araPlaybackRendererRole));
    }
    void TearDown() override
    {
        // The error_code overload does not throw, so a folder that cannot be removed does not fail
        // the test.
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    // Makes or removes the file that marks the companion as running. Its age is what counts, so it
    // is stamped from the test's clock and not left at the system time of writing.
    void companionAlive(bool alive)
    {
        const auto path = base / "link" / "alive";
        if (!alive)
        {
            fs::remove(path);
            return;
        }
        // The temporary stream creates the file and closes it at the end of the statement, before
        // the time is set; a later write would replace that time.
        std::ofstream(path).flush();
        // Half a second old by the test's clock. As a timespec, 1234500 ms becomes 1234 s and 500
        // * 1000000 = 500000000 ns.
        const int64_t ms = clock.epochMillis() - 500;
        const struct timespec times[2] = { { ms / 1000, (ms % 1000) * 1000000 }, { ms / 1000, (ms % 1000) * 1000000 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    /** The processor's two requests: the DAW through the host's controller
        (bound as a playback renderer or not at all), the companion through
        pairing number 7. */
    TransportRequest daw(bool bound)
    {
        // The binding is looked up at each request. Unbound, the lookup gives null and
        // requestHostTransport returns false, which lets the caller go on to the companion. The
        // lambda holds this, so it must not outlive the fixture.
        return [this, bound](int c, double s) {
            return requestHostTransport(hostPlaybackFor(bound ? boundInstance : unbound), c, s, log);
        };
    }
    TransportRequest companion()
    {
        // The pairing number names the command file, here 7.cmd in the link folder, and the
        // clock's time goes in front of the command.
        return [this](int c, double s) { return LinkCommands::write(folder, 7, c, s, clock.epochMillis()); };
    }

    fs::path base;
    // A placeholder until SetUp knows the temporary path and assigns the real folder.
    LinkFolder folder { "", ::geteuid() };
    ManualClock clock;
    RecordingHost host;
    RecordingLog log;
    OwnTransport own;
    PlainController document;
    Instance boundInstance, unbound;
};

// Which binding reaches the host: a renderer's document controller with a
// playback controller from the host.
TEST_F(TransportRequestsTest, WhichBindingReachesTheHost)
{
    struct Case
    {
        const char* name;
        uint32_t roles; // 0: not bound
        bool hostOffersOne;
        bool reaches;
    };
    const Case cases[] = {
        { "not bound", 0, true, false },
        { "playback renderer", araPlaybackRendererRole, true, true },
        { "editor renderer", araEditorRendererRole, true, true },
        { "editor view only", araEditorViewRole, true, false },
        { "bound in no role", 0x8u, true, false },
        { "renderer, but the host offers no controller", araPlaybackRendererRole, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new controller per case, so a playback controller offered in one case cannot reach the
        // next.
        PlainController doc;
        RecordingHost offered;
        if (c.hostOffersOne)
            doc.getDocumentController()->setHostPlaybackController(&offered);
        Instance instance;
        if (c.roles != 0)
        {
            // The mask turns 0x8 into 0: that case is not 0, so it does bind, but with no role
            // set. This keeps "bound in no role" apart from "not bound".
            ASSERT_TRUE(doc.getDocumentController()->bind(instance, c.roles & 0x7u));
        }
        EXPECT_EQ(hostPlaybackFor(instance), c.reaches ? &offered : nullptr);
        EXPECT_EQ(requestHostTransport(hostPlaybackFor(instance), 1, 0.0, log), c.reaches);
        // In the last case the host was never handed over, so its list must stay empty as well.
        EXPECT_EQ(offered.calls.size(), c.reaches ? 1u : 0u);
    }
}

// One toggle per case. In the first case both the DAW and the companion are available, and the
// empty command file shows that the companion is not asked once the DAW has accepted.
TEST_F(TransportRequestsTest, ThePreferenceChain)
{
    struct Case
    {
        const char* name;
        // dawPlaying picks play or stop for the DAW and the companion alike; ownPlaying matters
        // when neither takes the request.
        bool bound, companionRuns, dawPlaying, ownPlaying, hasResult;
        TransportOutcome outcome;
        std::vector<std::string> lines, hostCalls;
        std::string command; // the companion's command file after the toggle, without the time
    };
    const std::vector<Case> cases = {
        { "bound, DAW stopped: the DAW plays", true, true, false, false, true, TransportOutcome::daw,
          { "asked the DAW to play", "(forgotten)" }, { "start" }, "" },
        { "bound, DAW playing: the DAW stops", true, false, true, false, true, TransportOutcome::daw,
          { "asked the DAW to stop", "(forgotten)" }, { "stop" }, "" },
        { "companion running: a play command", false, true, false, false, true, TransportOutcome::companion, {}, {},
          "play" },
        { "companion running, DAW playing: a stop command", false, true, true, false, true,
          TransportOutcome::companion, {}, {}, "stop" },
        { "nothing else: the own transport starts", false, false, false, false, true, TransportOutcome::ownStarted,
          {}, {}, "" },
        { "own transport playing: it stops", false, false, false, true, true, TransportOutcome::ownStopped, {}, {},
          "" },
        { "the DAW plays without ARA or companion: nothing", false, false, true, false, true,
          TransportOutcome::nothing, {}, {}, "" },
        { "no transcription: nothing", false, false, false, false, false, TransportOutcome::nothing, {}, {}, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The log and the host belong to the fixture and would still hold the previous case's
        // entries.
        log.lines.clear();
        host.calls.clear();
        std::error_code ignored;
        // Without this, a command left by an earlier case would be read as this one's.
        fs::remove(base / "link" / "7.cmd", ignored);
        companionAlive(c.companionRuns);
        own.playing = c.ownPlaying;

        TransportView view;
        view.dawPlaying = c.dawPlaying;
        view.hasResult = c.hasResult;
        view.resultOffset = 10.0;
        view.resultLength = 20.0;
        EXPECT_EQ(togglePlayback(own, view, daw(c.bound), companion()), c.outcome);
        EXPECT_EQ(log.lines, c.lines);
        EXPECT_EQ(host.calls, c.hostCalls);
        const auto command = slurp(base / "link" / "7.cmd");
        // The file holds the time, a blank and the command: "5000 play" becomes "play".
        EXPECT_EQ(command.empty() ? "" : command.substr(command.find(' ') + 1), c.command);
        // Holds for every outcome: the case that begins playing ends stopped, and the requests
        // taken by others leave the own transport stopped.
        EXPECT_EQ(own.playing.load(), c.outcome == TransportOutcome::ownStarted);
    }
}

TEST_F(TransportRequestsTest, WhereTheOwnTransportStarts)
{
    struct Case
    {
        const char* name;
        // Chooses the position to start from: the own one when in force, else the shown one. With
        // own 3.0 and shown 17.5 not in force, play starts at 17.5.
        bool inForce;
        // The end has a margin of 50 ms: 29.96 is 40 ms before 30 and restarts, 29.94 is 60 ms
        // before and goes on. At the start, half a microsecond early still counts as inside, while
        // 9.99 does not.
        double own, shown; // the own position and the shown one
        // A composed take ends at 12 + 5 = 17 instead of 10 + 20 = 30. A restart goes to
        // resultOffset in both forms, so 16.99, within 50 ms of 17, starts at 10.
        bool composed;
        double from, stop;
    };
    // The take: offset 10 s, 20 s long (composed: from 12 s, 5 s long).
    const Case cases[] = {
        { "inside the take", true, 15.0, 3.0, false, 15.0, 30.0 },
        { "the shown position when the own one is not in force", false, 3.0, 17.5, false, 17.5, 30.0 },
        { "half a microsecond before the take", true, 10.0 - 5e-7, 0.0, false, 10.0 - 5e-7, 30.0 },
        { "before the take", true, 9.99, 0.0, false, 10.0, 30.0 },
        { "within the last 50 ms", true, 29.96, 0.0, false, 10.0, 30.0 },
        { "just before the last 50 ms", true, 29.94, 0.0, false, 29.94, 30.0 },
        { "after the take", true, 35.0, 0.0, false, 10.0, 30.0 },
        { "composed: inside", true, 13.0, 0.0, true, 13.0, 17.0 },
        { "composed: past its end", true, 16.99, 0.0, true, 10.0, 17.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        OwnTransport t;
        t.positionInForce = c.inForce;
        t.position = c.own;
        TransportView view;
        view.hasResult = true;
        view.resultOffset = 10.0;
        view.resultLength = 20.0;
        view.takeComposed = c.composed;
        view.araTakeStart = 12.0;
        view.takeLength = 5.0;
        view.shownPosition = c.shown;
        view.nowMs = 777;
        // Both requests are empty, which togglePlayback has to accept as nobody else to ask.
        ASSERT_EQ(togglePlayback(t, view, {}, {}), TransportOutcome::ownStarted);
        EXPECT_DOUBLE_EQ(t.position.load(), c.from);
        EXPECT_DOUBLE_EQ(t.stopTime.load(), c.stop);
        // Also expected in the case that began with it false: starting from the shown position
        // makes that the own one.
        EXPECT_TRUE(t.positionInForce.load());
        EXPECT_TRUE(t.jumpFlag.load());
        EXPECT_TRUE(t.playing.load());
        EXPECT_EQ(t.startMs.load(), 777u);
    }
}

TEST_F(TransportRequestsTest, FileModeHasOnlyTheOwnTransport)
{
    TransportView view;
    view.fileMode = true;
    int asked = 0;
    // Answers true, so asking it would change the outcome as well as the count.
    const TransportRequest counting = [&asked](int, double) { return ++asked > 0; };
    view.takeLength = 0.0;
    EXPECT_EQ(togglePlayback(own, view, counting, counting), TransportOutcome::nothing) << "no take";

    view.takeLength = 8.0;
    // Longer than takeLength on purpose: the end is measured from this one. 9.989 lies past 8 and
    // still goes on, while 9.995 is less than 10 ms before 10 and rewinds to 0.
    view.longestTakeLength = 10.0;
    struct Case
    {
        const char* name;
        double position, after;
    };
    for (const Case c : { Case { "mid-way: goes on", 5.0, 5.0 }, Case { "within 10 ms of the end: rewinds", 9.995, 0.0 },
                          Case { "at the end: rewinds", 10.0, 0.0 }, Case { "11 ms before: goes on", 9.989, 9.989 } })
    {
        SCOPED_TRACE(c.name);
        // The previous case left the transport playing, and a toggle would then stop it.
        own.playing = false;
        own.position = c.position;
        EXPECT_EQ(togglePlayback(own, view, counting, counting), TransportOutcome::ownStarted);
        EXPECT_DOUBLE_EQ(own.position.load(), c.after);
        EXPECT_TRUE(own.playing.load());
    }
    // The last case above left it playing, so this toggle is a stop.
    EXPECT_EQ(togglePlayback(own, view, counting, counting), TransportOutcome::ownStopped);
    EXPECT_FALSE(own.playing.load());
    EXPECT_EQ(asked, 0) << "neither the DAW nor the companion is asked";

    // The app without an output device: play stays stopped (a transport
    // that plays can still be stopped).
    view.noOutput = true;
    own.position = 5.0;
    EXPECT_EQ(togglePlayback(own, view, counting, counting), TransportOutcome::noOutput);
    EXPECT_FALSE(own.playing.load());
    EXPECT_DOUBLE_EQ(own.position.load(), 5.0);
    own.playing = true;
    EXPECT_EQ(togglePlayback(own, view, counting, counting), TransportOutcome::ownStopped);
}

// The steps build on each other: the shown position, the command file and the own transport carry
// over from one seek to the next.
TEST_F(TransportRequestsTest, TheSeekSequence)
{
    std::atomic<double> shown { 1.0 };

    // Bound: the DAW is asked and says so.
    seekTransport(own, 12.5, false, false, shown, daw(true), companion());
    // The own position moves even though the DAW took the request.
    EXPECT_DOUBLE_EQ(own.position.load(), 12.5);
    EXPECT_TRUE(own.jumpFlag.exchange(false));
    EXPECT_TRUE(own.positionInForce.load());
    EXPECT_DOUBLE_EQ(shown.load(), 12.5);
    EXPECT_EQ(host.calls, std::vector<std::string> { "position 12.500000" });
    EXPECT_EQ(log.lines, (std::vector<std::string> { "asked the DAW to go to 12.50 s", "(forgotten)" }));

    // Unbound with a running companion: a seek command; the shown position
    // stays while the DAW plays.
    companionAlive(true);
    seekTransport(own, 3.25, false, true, shown, daw(false), companion());
    const auto command = slurp(base / "link" / "7.cmd");
    EXPECT_EQ(command, std::to_string(clock.epochMillis()) + " seek 3.250000");
    // Still the value of the first seek, although the own position has moved to 3.25.
    EXPECT_DOUBLE_EQ(shown.load(), 12.5);
    EXPECT_DOUBLE_EQ(own.position.load(), 3.25);

    // Before 0: the own position stops at 0, the request keeps the time.
    seekTransport(own, -2.0, false, false, shown, daw(false), companion());
    EXPECT_DOUBLE_EQ(own.position.load(), 0.0);
    EXPECT_NE(slurp(base / "link" / "7.cmd").find("seek -2.000000"), std::string::npos);

    // File mode: only the own position and the jump.
    own.positionInForce = false;
    // Clears the "position" call of the first seek, so that the empty list below speaks for file
    // mode alone.
    host.calls.clear();
    seekTransport(own, 4.0, true, false, shown, daw(true), companion());
    EXPECT_DOUBLE_EQ(own.position.load(), 4.0);
    EXPECT_TRUE(own.jumpFlag.load());
    // Unlike the bound seek above, a seek in file mode does not put the own position in force.
    EXPECT_FALSE(own.positionInForce.load());
    EXPECT_TRUE(host.calls.empty());
}

} // namespace
