// The processor's link with the companion device, its transport requests and
// its own output device: pairing, laying clips into the take (and keeping a
// reopened take whose clips did not change), the play toggle, and the device
// opened and closed by the timer's rule.
#include "plugin/SorvaneVorizProcessor.h"

#include "plugin/LinkPairing.h"
#include "render/RenderLookup.h"
#include "plugin/SorvaneDocumentController.h"
#include "base/Folders.h"
#include "tests/plugin/NullAudioDevice.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/render/RenderFixture.h"
#include "tests/support/juce/AraScript.h"
#include "tests/support/juce/TestHome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace
{
namespace fs = std::filesystem;

class ProcessorLinkTest : public TemporaryHomeTest
{
protected:
    void SetUp() override
    {
        TemporaryHomeTest::SetUp();
        linkPath = home.getChildFile("tavro-link").getFullPathName().toStdString();
    }

    LinkFolder folder() const { return LinkFolder(linkPath); }

    /** The instance lines of the log so far. */
    std::string logText() const { return logFolder().getChildFile("ara.log").loadFileAsString().toStdString(); }

    /** Runs the message loop until the link reader has reported (at most 10 s). */
    static bool waitForTheReader(const SorvaneVorizProcessor& p)
    {
        for (int turn = 0; turn < 1000 && p.linkReading; ++turn)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return !p.linkReading;
    }

    /** A stereo float WAV: left 0.5, right 0.1, at `rate`. */
    std::string wav(const std::string& name, double seconds, double rate)
    {
        const auto file = home.getChildFile(name);
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
        stream.release();
        const auto n = static_cast<size_t>(seconds * rate);
        std::vector<float> left(n, 0.5f), right(n, 0.1f);
        const float* channels[] = { left.data(), right.data() };
        writer->writeFromFloatArrays(channels, 2, static_cast<int>(n));
        return file.getFullPathName().toStdString();
    }

    /** The companion writes the clip list of pairing number n. */
    void clipList(int n, const std::string& text, int64_t ms)
    {
        const auto path = linkPath + "/" + std::to_string(n) + ".json";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        setTime(path, ms);
    }

    /** A mono float WAV of `samples` at `rate`. */
    std::string monoWav(const std::string& name, const std::vector<float>& samples, double rate)
    {
        const auto file = home.getChildFile(name);
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream.get(), rate, 1, 32, {}, 0));
        stream.release();
        const float* channels[] = { samples.data() };
        writer->writeFromFloatArrays(channels, 1, static_cast<int>(samples.size()));
        return file.getFullPathName().toStdString();
    }

    /** Runs the companion's stand-in (linkpeer) on the link folder; its exit
        code and what it printed. */
    std::pair<int, std::string> peer(juce::StringArray args) const
    {
        args.insert(0, SV_LINKPEER);
        args.insert(1, "--folder");
        args.insert(2, juce::String(linkPath));
        juce::ChildProcess process;
        if (!process.start(args))
            return { -1, {} };
        const auto output = process.readAllProcessOutput().toStdString();
        process.waitForProcessToFinish(10000);
        return { static_cast<int>(process.getExitCode()), output };
    }

    /** A file's modification time, ms since 1970. */
    static int64_t modified(const std::string& path)
    {
        struct stat st
        {};
        if (::stat(path.c_str(), &st) != 0)
            return 0;
        return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    }

    static void setTime(const std::string& path, int64_t ms)
    {
        const struct timespec times[2] = { { ms / 1000, (ms % 1000) * 1000000 }, { ms / 1000, (ms % 1000) * 1000000 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    std::string linkPath;
};

TEST_F(ProcessorLinkTest, PairingThroughTheParameter)
{
    SorvaneVorizProcessor a, b, c;
    for (auto* p : { &a, &b, &c })
        p->setLinkFolder(folder());
    // A fresh instance's parameter carries a number before any link step
    // (before a host could first read it), each instance its own.
    const int nc = LinkPairing::fromParameter(c.linkParameter->get());
    EXPECT_GE(nc, 1);
    EXPECT_LE(nc, LinkPairing::maxNumber);
    EXPECT_NE(LinkPairing::fromParameter(a.linkParameter->get()), nc);
    *a.linkParameter = 0.04711f;
    *b.linkParameter = 0.04711f; // restored from the same project

    a.followLink();
    EXPECT_EQ(a.pairingNumber.load(), 4711);
    EXPECT_EQ(LinkPairing::fromParameter(a.linkParameter->get()), 4711);
    EXPECT_TRUE(fs::is_directory(linkPath)) << "the folder is made with the first number";

    b.followLink();
    const int nb = b.pairingNumber.load();
    EXPECT_NE(nb, 4711);
    EXPECT_GE(nb, 1);
    EXPECT_LE(nb, LinkPairing::maxNumber);
    EXPECT_EQ(LinkPairing::fromParameter(b.linkParameter->get()), nb) << "written back into the parameter at once";

    c.followLink();
    EXPECT_EQ(c.pairingNumber.load(), nc) << "the number its parameter carries";
    EXPECT_EQ(LinkPairing::fromParameter(c.linkParameter->get()), nc);
    EXPECT_NE(nc, nb);

    const auto text = logText();
    EXPECT_EQ(text.find("Sorvane Link: this instance is 4711"), std::string::npos) << "a kept number is not logged";
    for (const int own : { nb, nc })
        EXPECT_NE(text.find("Sorvane Link: this instance is " + std::to_string(own) + " (" + linkPath + "/" +
                            std::to_string(own) + ".json)"),
                  std::string::npos)
            << own << "\n"
            << text;

    // Later the instance follows what the host puts into the parameter
    // (automation, a restore) and never moves the parameter back: a number
    // another instance holds, or none, leaves it with its own number.
    struct Step
    {
        const char* name;
        float value;
        int expected;
    } steps[] = {
        { "a free number", 0.5f, 50000 },
        { "the number b holds", LinkPairing::toParameter(nb), 50000 },
        { "none", 0.0f, 50000 },
        { "another free number", LinkPairing::toParameter(4712), 4712 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        *a.linkParameter = s.value;
        for (int tick = 0; tick < 3; ++tick)
            a.followLink();
        EXPECT_EQ(a.pairingNumber.load(), s.expected);
        EXPECT_EQ(a.linkParameter->get(), s.value) << "the host's value stays";
    }
    EXPECT_NE(logText().find("Sorvane Link: this instance is 50000"), std::string::npos);
}

// A project reopened by a host that brings back only the plug-in's state
// (not the parameter, or the parameter after the first ticks): the state
// carries the instance's number, its window never opened, and the new
// instance takes it again.
TEST_F(ProcessorLinkTest, TheProjectStateKeepsThePairingNumber)
{
    juce::MemoryBlock saved;
    int number = 0;
    {
        SorvaneVorizProcessor p;
        p.setLinkFolder(folder());
        p.followLink();
        number = p.pairingNumber.load();
        ASSERT_GE(number, 1);
        p.getStateInformation(saved);
    }
    SorvaneVorizProcessor q;
    q.setLinkFolder(folder());
    q.followLink(); // a tick before the host restores: a number of its own
    q.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_EQ(LinkPairing::fromParameter(q.linkParameter->get()), number) << "in place when the restore returns";
    q.followLink();
    EXPECT_EQ(q.pairingNumber.load(), number);
    juce::MemoryBlock again;
    q.getStateInformation(again);
    EXPECT_EQ(again, saved);
}

// A host restores a project on its own thread while a new instance's first
// link step runs on the plug-in's message thread (on Linux, JUCE's own thread
// of the plug-in until a window brings the host's run loop). A restore that
// lands after the step has chosen a number from the value the parameter
// carried before it (0: a number of its own) and before the step writes it
// keeps the restored number: the step chooses again from it. The test's seam
// lands the restore exactly there, on this thread; a restore on another
// thread waits for the step's lock.
TEST_F(ProcessorLinkTest, ARestoreWhileTheFirstLinkStepChoosesKeepsTheRestoredNumber)
{
    juce::MemoryBlock saved;
    {
        SorvaneVorizProcessor p;
        p.setLinkFolder(folder());
        p.linkParameter->setValueNotifyingHost(LinkPairing::toParameter(4711));
        p.getStateInformation(saved);
    }
    SorvaneVorizProcessor q;
    q.setLinkFolder(folder());
    int restores = 0;
    LinkPairing::afterChoiceForTests = [&] {
        if (restores++ == 0)
            q.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    };
    q.followLink();
    LinkPairing::afterChoiceForTests = nullptr;
    EXPECT_EQ(restores, 2) << "the step chose again after the restore";
    EXPECT_EQ(LinkPairing::fromParameter(q.linkParameter->get()), 4711) << "the restored number stays";
    EXPECT_EQ(q.pairingNumber.load(), 4711);
    q.followLink();
    EXPECT_EQ(q.pairingNumber.load(), 4711);
    EXPECT_EQ(logText().find("this instance is"), std::string::npos) << "no number of its own was drawn";
}

// The number an instance links under is in its parameter, where the host
// (and through it the companion) reads it, with no window: the number the
// instance drew as it opened, there before the host first reads it and never
// changed by a link step; or, when the host has put a value there that
// carries no number or one another live instance holds, a number drawn at the
// first link step, written into the parameter and told to the host at once.
// A free number the host put there is taken as it is, and not said.
TEST_F(ProcessorLinkTest, TheNumberReachesTheParameterWithoutTheWindow)
{
    struct Host : juce::AudioProcessorListener
    {
        std::vector<float> told;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float value) override { told.push_back(value); }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    };
    SorvaneVorizProcessor holder;
    holder.setLinkFolder(folder());
    *holder.linkParameter = LinkPairing::toParameter(4711);
    holder.followLink();
    ASSERT_EQ(holder.pairingNumber.load(), 4711);

    struct Case
    {
        const char* name;
        std::optional<float> set; // what the host puts into the parameter before the first step
        bool draws;               // the first step draws a number and tells it
    } cases[] = {
        { "untouched", std::nullopt, false },
        { "the host set 0", 0.0f, true },
        { "the host set the number another instance holds", LinkPairing::toParameter(4711), true },
        { "the host set a free number", LinkPairing::toParameter(4712), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto logBefore = logText().size();
        SorvaneVorizProcessor p;
        p.setLinkFolder(folder());
        ASSERT_EQ(p.getActiveEditor(), nullptr);
        const float opened = p.linkParameter->get();
        EXPECT_GE(LinkPairing::fromParameter(opened), 1) << "a number before the host first reads it";
        Host host;
        p.addListener(&host);
        if (c.set.has_value())
            p.linkParameter->setValueNotifyingHost(*c.set);
        const auto hostSet = host.told;
        for (int tick = 0; tick < 3; ++tick)
            p.followLink();
        p.removeListener(&host);

        const int n = p.pairingNumber.load();
        ASSERT_GE(n, 1);
        EXPECT_EQ(LinkPairing::fromParameter(p.linkParameter->get()), n) << "the parameter carries it";
        auto told = hostSet;
        if (c.draws)
        {
            EXPECT_NE(n, 4711);
            told.push_back(LinkPairing::toParameter(n));
        }
        else
        {
            EXPECT_EQ(p.linkParameter->get(), c.set.value_or(opened)) << "no step moved the parameter";
        }
        EXPECT_EQ(host.told, told) << "a drawn number is told once, nothing else";
        const bool said = logText().substr(logBefore).find("Sorvane Link: this instance is " + std::to_string(n)) !=
                          std::string::npos;
        EXPECT_EQ(said, c.set != LinkPairing::toParameter(4712)) << "a number of its own is said";
    }
}

// A validator's state test, with no link step between its steps: the
// parameter set, the state read, another value set, the state written back.
// The parameter comes back as it was set, though the instance holds its own
// number until its next step; a value that carries no number (0) comes back
// as 0, and the instance keeps its number.
TEST_F(ProcessorLinkTest, TheStateCarriesTheParameterTheHostSetLast)
{
    SorvaneVorizProcessor p;
    p.setLinkFolder(folder());
    p.followLink();
    const int own = p.pairingNumber.load();
    ASSERT_GE(own, 1);
    const auto roundTrip = [&p](float value) {
        p.linkParameter->setValueNotifyingHost(value);
        juce::MemoryBlock state;
        p.getStateInformation(state);
        p.linkParameter->setValueNotifyingHost(value < 0.5f ? 1.0f : 0.0f);
        p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        return p.linkParameter->get();
    };
    for (const float value : { 0.00001f, 0.18775f, 0.581484f, 0.99998f, 1.0f })
        EXPECT_NEAR(roundTrip(value), value, 0.00001f) << value;
    EXPECT_EQ(p.pairingNumber.load(), own) << "no link step ran";
    EXPECT_EQ(roundTrip(0.0f), 0.0f);
    p.followLink();
    EXPECT_EQ(p.pairingNumber.load(), own);
    EXPECT_EQ(p.linkParameter->get(), 0.0f);
}

// A validator's state restoration on a new instance, with the instance's
// first link step anywhere between its steps (it runs on the plug-in's own
// timer): the state saved, the parameter read as the host knows it, moved,
// the state written back and the parameter read again. The host knows what
// it read as it opened the instance, what it set, what it was told, and what
// it reads back after a restore (as a VST3 host does). After the restore the
// parameter reads what the host knew at the save, whatever the instance
// drew: it drew as it opened, before the host read. No step changes the
// parameter without telling the host; a step after the restore leaves it
// (and the state) as restored, but for a restored value that carries no
// number or another instance's, where the first step draws and writes its
// own number.
TEST_F(ProcessorLinkTest, AStateRestoredGivesBackTheValueTheHostKnewWhereverTheFirstLinkStepFalls)
{
    struct Host : juce::AudioProcessorListener
    {
        float known = 0.0f;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float value) override { known = value; }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    };
    struct Before
    {
        const char* name;
        std::optional<float> set; // the host's value before the first step
        bool heldElsewhere;       // another live instance holds its number
    } befores[] = {
        { "untouched", std::nullopt, false },
        { "the host set 0", 0.0f, false },
        { "the host set a free number", LinkPairing::toParameter(4711), false },
        { "the host set a number another instance holds", LinkPairing::toParameter(4711), true },
    };
    enum class Step
    {
        beforeTheSave,
        beforeTheMove,
        beforeTheRestore,
        afterTheRestore
    };
    const std::pair<const char*, Step> steps[] = { { "first step before the save", Step::beforeTheSave },
                                                   { "first step before the move", Step::beforeTheMove },
                                                   { "first step before the restore", Step::beforeTheRestore },
                                                   { "first step after the restore", Step::afterTheRestore } };
    for (const auto& before : befores)
        for (const auto& [stepName, step] : steps)
        {
            SCOPED_TRACE(std::string(before.name) + ", " + stepName);
            SorvaneVorizProcessor other;
            other.setLinkFolder(folder());
            if (before.heldElsewhere)
            {
                *other.linkParameter = LinkPairing::toParameter(4711);
                other.followLink();
                ASSERT_EQ(other.pairingNumber.load(), 4711);
            }
            SorvaneVorizProcessor p;
            p.setLinkFolder(folder());
            Host host;
            host.known = p.linkParameter->get(); // read as the host opens it
            p.addListener(&host);
            if (before.set.has_value())
                p.linkParameter->setValueNotifyingHost(*before.set);
            const auto stepIf = [&p, step = step](Step at) {
                if (at == step)
                    p.followLink();
            };

            stepIf(Step::beforeTheSave);
            juce::MemoryBlock state;
            p.getStateInformation(state);
            const float atTheSave = host.known;
            stepIf(Step::beforeTheMove);
            p.linkParameter->setValueNotifyingHost(0.75f);
            stepIf(Step::beforeTheRestore);
            p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            EXPECT_EQ(p.linkParameter->get(), atTheSave) << "the value the host knew at the save";
            const bool firstStepDraws = step == Step::afterTheRestore && before.set.has_value() &&
                                        (*before.set == 0.0f || before.heldElsewhere);
            stepIf(Step::afterTheRestore);
            p.followLink();
            p.followLink();
            EXPECT_GE(p.pairingNumber.load(), 1) << "linked under a number all the same";
            EXPECT_EQ(p.linkParameter->get(), host.known) << "the host knows every change";
            juce::MemoryBlock again;
            p.getStateInformation(again);
            if (firstStepDraws)
            {
                EXPECT_EQ(LinkPairing::fromParameter(p.linkParameter->get()), p.pairingNumber.load());
            }
            else
            {
                EXPECT_EQ(p.linkParameter->get(), atTheSave) << "no step moves it";
                EXPECT_EQ(again, state) << "the state set by the host comes back";
            }
            p.removeListener(&host);
        }
}

// A reopened project: the same clips (paths, sizes, times, positions, tempo)
// keep the restored take, its notes and edits; a touched audio file makes a
// new signature and a new transcription.
TEST_F(ProcessorLinkTest, ReopeningWithTheSameClipsKeepsTheTake)
{
    constexpr double rate = 8000.0;
    const auto take = wav("take.wav", 1.0, rate);
    setTime(take, 1700000000000);
    const std::string list = R"({"tempo":120,"clips":[{"path":")" + take + R"(","start":2,"end":4}]})";
    const std::vector<LinkClip> clips = { { take, 1.0, 2.0, 0.0 } };
    const auto saved = clipListSignature(120.0, clips);

    struct Case
    {
        const char* name;
        bool touched;
    };
    for (const Case c : { Case { "the same clips", false }, Case { "a touched file", true } })
    {
        SCOPED_TRACE(c.name);
        if (c.touched)
            setTime(take, 1700000005000);
        SorvaneVorizProcessor p;
        p.setLinkFolder(folder());
        p.prepareToPlay(rate, 512);
        *p.linkParameter = LinkPairing::toParameter(31);

        // What the project state brought back.
        auto result = std::make_shared<AnalysisResult>();
        result->offset = 1.0;
        result->length = 1.0;
        result->name = "playback";
        p.linkSignature = saved;
        p.restoredFromProject = true;
        p.analysis.restoreFromProject(result, nullptr);
        ASSERT_NE(p.analysis.result(), nullptr);
        p.restoredSerial = p.analysis.result()->id;
        ASSERT_TRUE(drainMessages());
        ASSERT_EQ(p.linkSignature, saved) << "a restored take keeps the signature it was saved with";

        p.followLink(); // the pairing number, the folder
        clipList(31, list, 1700000000500 + (c.touched ? 1 : 0));
        p.followLink();
        ASSERT_TRUE(p.linkReading);
        ASSERT_TRUE(waitForTheReader(p));

        EXPECT_FLOAT_EQ(p.chunks.sampleAt(0, static_cast<int64_t>(1.5 * rate)), 0.3f) << "mid";
        EXPECT_FLOAT_EQ(p.chunks.sampleAt(1, static_cast<int64_t>(1.5 * rate)), 0.2f) << "side";
        EXPECT_EQ(p.laid.laidFirst, static_cast<int64_t>(rate));
        EXPECT_TRUE(p.heardCompletely(1.0, 2.0));
        const auto text = logText();
        EXPECT_NE(text.find("Sorvane Link: 1 clip(s) at 120.00 bpm (0 warped, 0 file(s) not found)"), std::string::npos)
            << text;
        if (!c.touched)
        {
            EXPECT_NE(text.find("Sorvane Link: 1.00..2.00 s laid as heard; the same clips as saved, the take kept "
                                "as it was"),
                      std::string::npos)
                << text;
            EXPECT_TRUE(p.pendingLinkSignature.isEmpty());
            EXPECT_EQ(p.analysis.result()->id, p.restoredSerial) << "nothing transcribed";
        }
        else
        {
            EXPECT_NE(text.find("Sorvane Link: 1.00..2.00 s laid as heard; transcribing"), std::string::npos) << text;
            EXPECT_EQ(p.pendingLinkSignature, clipListSignature(120.0, clips));
            EXPECT_NE(p.pendingLinkSignature, saved);
        }
    }
}

// A project saved with a take laid from the companion's clips, opened again
// (the real project state, the host restoring the pairing parameter): the
// same clips keep the saved take and its edits without transcribing; a
// touched audio file transcribes the clips anew.
TEST_F(ProcessorLinkTest, AReopenedProjectKeepsItsTakeWhileItsClipsAreUnchanged)
{
    constexpr double rate = 48000.0;
    svtest::SynthConfig config;
    config.sampleRate = rate;
    config.lengthSeconds = 4.0;
    const auto take = svtest::makeSyntheticTake(config, rendertest::melody(2));
    const auto file = monoWav("take.wav", take.samples, rate);
    setTime(file, 1700000000000);
    const juce::StringArray clips = { "clips", "22", "--clip", juce::String(file), "2", "10", "0", "-" };
    const std::map<int, NoteEdit> edits = { { 1, rendertest::cents(100.0) } };

    juce::MemoryBlock state;
    {
        harness::TruthTranscriber transcriber(take);
        SorvaneVorizProcessor p(transcriber.seams());
        p.setLinkFolder(folder());
        harness::Driver d(p, rate, 512);
        *p.linkParameter = LinkPairing::toParameter(22);
        ASSERT_EQ(peer(clips).first, 0);
        d.tick();
        ASSERT_TRUE(harness::pumpUntil([&] {
            const auto r = p.analysis.result();
            return r != nullptr && p.snapshots.adopted() == r;
        }));
        {
            const std::lock_guard<std::mutex> lock(p.stateMutex);
            p.retuner.setEdits(edits);
        }
        p.getStateInformation(state);
    }

    struct Case
    {
        const char* name;
        bool touched;
    };
    for (const Case c : { Case { "the same clips", false }, Case { "a touched file", true } })
    {
        SCOPED_TRACE(c.name);
        if (c.touched)
            setTime(file, 1700000005000);
        ASSERT_EQ(peer(clips).first, 0) << "the companion writes the list again when the project opens";

        harness::TruthTranscriber transcriber(take);
        SorvaneVorizProcessor q(transcriber.seams());
        q.setLinkFolder(folder());
        harness::LogMark log;
        q.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        harness::Driver d(q, rate, 512);
        *q.linkParameter = LinkPairing::toParameter(22);
        ASSERT_TRUE(harness::pumpUntil([&] {
            const auto r = q.analysis.result();
            return r != nullptr && q.snapshots.adopted() == r;
        }));
        const auto restored = q.analysis.result();
        ASSERT_EQ(restored->id, q.restoredSerial);

        d.tick();
        ASSERT_TRUE(q.linkReading);
        ASSERT_TRUE(harness::pumpUntil([&] { return !q.linkReading; }));
        EXPECT_EQ(q.chunks.read(0, 48000, static_cast<int64_t>(take.samples.size())), take.samples);
        if (!c.touched)
        {
            EXPECT_EQ(log.with("Sorvane Link: 1.00..5.00 s laid as heard; the same clips as saved, the take kept as "
                               "it was")
                          .size(),
                      1u);
            d.stand(200);
            EXPECT_EQ(q.analysis.result(), restored);
            EXPECT_EQ(q.retuner.edits(), edits);
            const std::lock_guard<std::mutex> lock(transcriber.seen->mutex);
            EXPECT_EQ(transcriber.seen->jobs, 0) << "nothing transcribed";
        }
        else
        {
            EXPECT_EQ(log.with("Sorvane Link: 1.00..5.00 s laid as heard; transcribing").size(), 1u);
            ASSERT_TRUE(harness::pumpUntil([&] {
                const auto r = q.analysis.result();
                return r != nullptr && r != restored && q.snapshots.adopted() == r;
            }));
            EXPECT_EQ(q.linkSignature, clipListSignature(120.0, { { file, 1.0, 5.0, 0.0 } }));
        }
    }
}

TEST_F(ProcessorLinkTest, ALayingAtARateTheProjectLeftIsReadAgain)
{
    const auto take = wav("take.wav", 0.5, 8000.0);
    SorvaneVorizProcessor p;
    // The test moves the link by hand: a housekeeping tick while the message
    // loop waits for the reader would read the clip list again on its own.
    p.stopHousekeepingTimer();
    p.setLinkFolder(folder());
    p.prepareToPlay(8000.0, 512);
    *p.linkParameter = LinkPairing::toParameter(32);
    p.followLink();
    clipList(32, R"({"tempo":120,"clips":[{"path":")" + take + R"(","start":0,"end":1}]})", 1700000000000);
    p.followLink();
    ASSERT_TRUE(p.linkReading);
    p.prepareToPlay(16000.0, 512); // before the reader reports
    ASSERT_TRUE(waitForTheReader(p));
    EXPECT_EQ(p.laid.laidFirst, -1) << "dropped";
    EXPECT_EQ(p.linkPoll.linkFileTime, 0) << "the same version is read again";
    p.followLink();
    EXPECT_TRUE(p.linkReading);
    ASSERT_TRUE(waitForTheReader(p));
    EXPECT_EQ(p.laid.laidEnd, 8000) << "0.5 s at 16 kHz";
}

TEST_F(ProcessorLinkTest, TheInstanceFileAndCommands)
{
    SorvaneVorizProcessor p;
    p.setLinkFolder(folder());
    const auto file = linkInstanceFile(p);
    EXPECT_EQ(file.getFullPathName().toStdString(), linkPath + "/instances/" + p.instanceId.toStdString() + ".json");
    p.trackName.set("Lead");
    p.scale = 12;
    p.writeInstanceFile();
    EXPECT_EQ(file.loadFileAsString(), "{\"name\": \"Lead\", \"scale\": 12}");
    p.scale = -1;
    p.writeInstanceFile();
    EXPECT_FALSE(file.exists()) << "no chosen scale, no detected key";

    // Commands: none without a pairing number, in file mode, or while the
    // companion is gone.
    EXPECT_FALSE(linkCommand(p, 1, 0.0));
    p.followLink();
    const int n = p.pairingNumber.load();
    ManualClock clock;
    p.setClock(clock);
    EXPECT_FALSE(linkCommand(p, 1, 0.0));
    const auto alive = linkPath + "/alive";
    std::ofstream(alive).flush();
    setTime(alive, clock.epochMillis() - 1000);
    ASSERT_TRUE(linkCommand(p, 0, 12.5));
    EXPECT_EQ(juce::File(juce::String(linkPath + "/" + std::to_string(n) + ".cmd")).loadFileAsString().toStdString(),
              std::to_string(clock.epochMillis()) + " seek 12.500000");
    p.fileMode = true;
    EXPECT_FALSE(linkCommand(p, 1, 0.0));
    p.fileMode = false;
    p.setClock(Clock::system());
}

// Where the instances meet: the folder SORVANE_LINK_FOLDER names when it is
// absolute, else the companion's. Test programs run side by side each with a
// folder of their own (one program's track once showed in another's scale
// menu, and vanished before the census could choose it).
TEST_F(ProcessorLinkTest, TheLinkFolderIsTheOneTheEnvironmentNames)
{
    const std::string runnerFolder = LinkFolder::location();
    EXPECT_NE(runnerFolder, LinkFolder::defaultPath) << "the test main gives each program its own link folder";

    ::setenv("SORVANE_LINK_FOLDER", linkPath.c_str(), 1);
    {
        SorvaneVorizProcessor p;
        p.trackName.set("Lead");
        p.scale = 12;
        p.writeInstanceFile();
        EXPECT_TRUE(juce::File(juce::String(linkPath + "/instances/" + p.instanceId.toStdString() + ".json")).existsAsFile());
        p.scale = -1;
        p.writeInstanceFile();
    }
    for (const char* notAbsolute : { "", "tavro-link", "~/tavro-link" })
    {
        ::setenv("SORVANE_LINK_FOLDER", notAbsolute, 1);
        EXPECT_EQ(LinkFolder::location(), LinkFolder::defaultPath) << '"' << notAbsolute << '"';
    }
    ::setenv("SORVANE_LINK_FOLDER", runnerFolder.c_str(), 1);
}

// The play toggle without ARA and without the companion starts the own
// transport; the timer's rule opens the own device on a null device type,
// which plays the capture; a second toggle stops it and the device closes. A
// device that cannot be opened is tried once until the transport is toggled.
TEST_F(ProcessorLinkTest, TheOwnTransportPlaysThroughTheOwnDevice)
{
    constexpr double rate = 1000.0;
    ManualClock clock;
    SorvaneVorizProcessor p;
    p.setClock(clock);
    p.setLinkFolder(folder());
    ASSERT_TRUE(
        p.setBusesLayout({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } })); // a mono take
    p.prepareToPlay(rate, 64);
    ASSERT_TRUE(p.ensureLiveChunk(0));
    EXPECT_EQ(p.chunks.chunk(1, 0), nullptr);
    for (int64_t s = 0; s < 30000; ++s)
        p.chunks.chunk(0, 0)[s] = 0.001f * static_cast<float>(s % 100);

    bool deviceThere = false;
    int openings = 0;
    p.ownDevice.setDeviceTypes([&](juce::AudioDeviceManager& m) {
        ++openings;
        std::vector<NullAudioDeviceType::Device> devices;
        if (deviceThere)
            devices.push_back({ "Null Out", { 2, rate, 64, {} } });
        m.addAudioDeviceType(std::make_unique<NullAudioDeviceType>(devices));
    });

    p.togglePlayback();
    EXPECT_FALSE(p.ownTransport.playing.load()) << "no transcription: nothing to play";
    auto result = std::make_shared<AnalysisResult>();
    result->offset = 0.5;
    result->length = 5.0;
    p.analysis.restoreFromProject(result, nullptr);
    ASSERT_TRUE(drainMessages());

    // No device at all: one attempt, one line, none again while it plays.
    p.togglePlayback();
    ASSERT_TRUE(p.ownTransport.playing.load());
    EXPECT_DOUBLE_EQ(p.ownTransport.position.load(), 0.5) << "from the take's start";
    p.tickOutputDevice();
    EXPECT_EQ(openings, 0) << "not 151 ms yet";
    clock.advance(151);
    for (int tick = 0; tick < 5; ++tick)
    {
        p.tickOutputDevice();
        clock.advance(100);
    }
    EXPECT_EQ(openings, 1);
    EXPECT_TRUE(p.ownDevice.openingFailed.load());
    const auto text = logText();
    const std::string failed = "its own playback: the output could not be opened ()";
    ASSERT_NE(text.find(failed), std::string::npos) << text;
    EXPECT_EQ(text.find(failed, text.find(failed) + 1), std::string::npos) << "logged once";

    // Toggled off and on again: the next attempt finds the device.
    deviceThere = true;
    p.togglePlayback();
    p.tickOutputDevice();
    EXPECT_FALSE(p.ownDevice.openingFailed.load());
    p.togglePlayback();
    clock.advance(151);
    p.tickOutputDevice();
    EXPECT_EQ(openings, 2);
    ASSERT_TRUE(p.ownDevice.deviceOpen.load());
    EXPECT_NE(logText().find("its own playback straight to Null Out (the DAW sends no blocks while it stands)"),
              std::string::npos);

    auto* device = dynamic_cast<NullAudioDevice*>(p.ownDevice.manager()->getCurrentAudioDevice());
    ASSERT_NE(device, nullptr);
    const auto out = device->run(64);
    for (int i = 0; i < 64; ++i)
    {
        const float mid = 0.001f * static_cast<float>((500 + i) % 100);
        ASSERT_FLOAT_EQ(out[0][static_cast<size_t>(i)], mid) << i;
        ASSERT_FLOAT_EQ(out[1][static_cast<size_t>(i)], mid) << "a mono take on both channels";
    }
    EXPECT_NEAR(p.playPosition.load(), 0.564, 1e-12);

    // A seek moves the own position; the device goes on from there.
    p.seekTo(2.0);
    EXPECT_DOUBLE_EQ(p.ownTransport.position.load(), 2.0);
    EXPECT_DOUBLE_EQ(p.playPosition.load(), 2.0);
    device->run(64);
    EXPECT_NEAR(p.ownTransport.position.load(), 2.064, 1e-12);

    // A second toggle stops the own transport; the next tick closes the device.
    p.togglePlayback();
    EXPECT_FALSE(p.ownTransport.playing.load());
    EXPECT_TRUE(p.ownDevice.deviceOpen.load());
    p.tickOutputDevice();
    EXPECT_FALSE(p.ownDevice.deviceOpen.load());

    // A new project rate closes an open device before the capture goes.
    p.togglePlayback();
    clock.advance(151);
    p.tickOutputDevice();
    ASSERT_TRUE(p.ownDevice.deviceOpen.load());
    p.prepareToPlay(2000.0, 64);
    EXPECT_FALSE(p.ownDevice.deviceOpen.load());
}

// The whole road with the companion's stand-in, a program of its own, and the
// processor driven as a DAW would drive it (its housekeeping ticking on a
// manual clock): the clips the companion lists become the take, laid into the
// capture and transcribed; the instance file offers the track's scale; the
// play toggle and the seek go to the companion while it runs; once it is gone
// the toggle starts the own transport, which the tick opens the own device
// for, and that plays the take with the rendered edits; the DAW starting
// takes over and the device closes; the instance file goes with the instance.
TEST_F(ProcessorLinkTest, TheCompanionsClipsBecomeTheTakeAndItsTransportIsAsked)
{
    constexpr double rate = 48000.0;
    svtest::SynthConfig config;
    config.sampleRate = rate;
    config.lengthSeconds = 6.0;
    const auto take = svtest::makeSyntheticTake(config, rendertest::melody(4));
    const auto file = monoWav("take.wav", take.samples, rate);
    harness::TruthTranscriber transcriber(take);
    harness::LogMark log;
    juce::File instanceFile;
    {
        SorvaneVorizProcessor p(transcriber.seams());
        p.setLinkFolder(folder());
        harness::Driver d(p, rate, 512);
        *p.linkParameter = LinkPairing::toParameter(21);
        instanceFile = linkInstanceFile(p);

        // The clip lies from beat 4 to beat 16 at 120 bpm: 2 s to 8 s.
        ASSERT_EQ(peer({ "clips", "21", "--tempo", "120", "--clip", juce::String(file), "4", "16", "0", "-" }).first,
                  0);
        d.tick();
        ASSERT_TRUE(p.linkReading) << "the reader thread reads the clips";
        ASSERT_TRUE(harness::pumpUntil([&] {
            const auto r = p.analysis.result();
            return r != nullptr && p.snapshots.adopted() == r;
        }));
        const auto r = p.analysis.result();
        EXPECT_DOUBLE_EQ(r->offset, 2.0);
        EXPECT_DOUBLE_EQ(r->length, 6.0);
        EXPECT_EQ(p.chunks.read(0, 96000, static_cast<int64_t>(take.samples.size())), take.samples);
        EXPECT_EQ(p.heard.heardStart.load(), 96000);
        EXPECT_EQ(p.heard.heardEnd.load(), 96000 + static_cast<int64_t>(take.samples.size()));
        EXPECT_EQ(log.with("Sorvane Link: 1 clip(s) at 120.00 bpm (0 warped, 0 file(s) not found)").size(), 1u);
        EXPECT_EQ(log.with("Sorvane Link: 2.00..8.00 s laid as heard; transcribing").size(), 1u);
        EXPECT_EQ(p.linkSignature, clipListSignature(120.0, { { file, 2.0, 8.0, 0.0 } }))
            << "adopted with the transcription, so the project saves it";
        EXPECT_TRUE(p.pendingLinkSignature.isEmpty());

        // The instance file: written on the first tick, then every 20th.
        p.scale = 12;
        d.stand(2000);
        const auto offered = juce::JSON::parse(instanceFile.loadFileAsString());
        EXPECT_EQ(offered["name"].toString(), "playback") << "the take's name without a track name";
        EXPECT_EQ(static_cast<int>(offered["scale"]), 12);

        // The companion runs: the play toggle and the seek go to it.
        ASSERT_EQ(peer({ "alive" }).first, 0);
        const int64_t alive = modified(linkPath + "/alive");
        d.clock.setEpochMillis(alive + 1000);
        p.togglePlayback();
        EXPECT_EQ(peer({ "command", "21" }).second, std::to_string(alive + 1000) + " play\n");
        p.seekTo(3.0);
        EXPECT_EQ(peer({ "command", "21" }).second, std::to_string(alive + 1000) + " seek 3.000000\n");
        EXPECT_DOUBLE_EQ(p.playPosition.load(), 3.0) << "the DAW stands: the own position is shown";
        EXPECT_FALSE(p.ownTransport.playing.load());

        // Its "alive" 3 s old: the toggle starts the own transport where the
        // seek put it, and writes nothing.
        d.clock.setEpochMillis(alive + 3000);
        p.togglePlayback();
        ASSERT_TRUE(p.ownTransport.playing.load());
        EXPECT_DOUBLE_EQ(p.ownTransport.position.load(), 3.0);
        EXPECT_DOUBLE_EQ(p.ownTransport.stopTime.load(), 8.0);
        EXPECT_EQ(peer({ "command", "21" }).second, std::to_string(alive + 1000) + " seek 3.000000\n");

        // The edits rendered; the tick publishes them and opens the device.
        std::map<int, NoteEdit> edits;
        for (int i = 0; i < 4; ++i)
            edits[i] = rendertest::cents(100.0);
        ASSERT_TRUE(harness::renderEdits(p.retuner, edits));
        p.ownDevice.setDeviceTypes([](juce::AudioDeviceManager& m) {
            m.addAudioDeviceType(std::make_unique<NullAudioDeviceType>(
                std::vector<NullAudioDeviceType::Device> { { "Null Out", { 2, rate, 512, {} } } }));
        });
        d.stand(200);
        ASSERT_TRUE(p.ownDevice.deviceOpen.load());
        ASSERT_EQ(p.snapshots.playing(), p.retuner.rendered());
        EXPECT_EQ(log.with("its own playback straight to Null Out (the DAW sends no blocks while it stands)").size(),
                  1u);

        // The device plays the kept take plus the render's difference, from
        // 3 s (the take's second second).
        auto* device = dynamic_cast<NullAudioDevice*>(p.ownDevice.manager()->getCurrentAudioDevice());
        ASSERT_NE(device, nullptr);
        const auto out = device->run(512);
        const auto render = p.snapshots.playing();
        size_t hint = 0;
        float changed = 0.0f;
        for (int i = 0; i < 512; ++i)
        {
            const auto k = static_cast<int64_t>(rate) + i;
            float d0 = 0.0f, d1 = 0.0f;
            renderedSamplesAt(*render, k, hint, d0, d1);
            const float kept = take.samples[static_cast<size_t>(k)];
            ASSERT_NEAR(out[0][static_cast<size_t>(i)], kept + d0, 1e-6f) << i;
            ASSERT_NEAR(out[1][static_cast<size_t>(i)], kept + d1, 1e-6f) << i;
            changed = std::max(changed, std::abs(d0));
        }
        EXPECT_GT(changed, 0.01f) << "a note sounds there, moved up";
        EXPECT_DOUBLE_EQ(p.ownTransport.position.load(), 3.0 + 512.0 / rate);
        EXPECT_DOUBLE_EQ(p.playPosition.load(), 3.0 + 512.0 / rate);

        // The DAW plays: its blocks switch the own transport off, and the
        // next tick closes the device.
        d.head.playing = true;
        d.play({ std::vector<float>(512, 0.0f) }, 0);
        EXPECT_FALSE(p.ownTransport.playing.load());
        d.tick();
        EXPECT_FALSE(p.ownDevice.deviceOpen.load());
        ASSERT_TRUE(instanceFile.existsAsFile());
    }
    EXPECT_FALSE(instanceFile.exists()) << "deleted with the instance";
}

// Bound to an ARA document as its playback renderer: the link step does not
// run; without a playback controller from the host the toggle starts the own
// transport at the composed take; with one, the toggle and the seek go to
// the DAW, each logged, and while the DAW plays the toggle asks it to stop.
TEST_F(ProcessorLinkTest, BoundToTheDawTheRequestsGoToItsTransport)
{
    constexpr double rate = 48000.0;
    svtest::SynthConfig config;
    config.sampleRate = rate;
    config.lengthSeconds = 3.0;
    const auto take = svtest::makeSyntheticTake(config, rendertest::melody(2));
    auto buffer = std::make_shared<juce::AudioBuffer<float>>(1, static_cast<int>(take.samples.size()));
    buffer->copyFrom(0, 0, take.samples.data(), static_cast<int>(take.samples.size()));

    SorvaneDocumentController plugin;
    ARADocumentController& dc = *plugin.getDocumentController();
    auto* source = dc.createAudioSource("lead take", "src1", arascript::bufferSamples(buffer, rate));
    auto* region = dc.createPlaybackRegion(dc.createAudioModification(source, "m1"), dc.createRegionSequence("Lead"),
                                           arascript::place(1.0, 0.0, 3.0));
    harness::TruthTranscriber transcriber(take);
    SorvaneVorizProcessor p(transcriber.seams());
    p.setLinkFolder(folder());
    harness::Driver d(p, rate, 512);
    ASSERT_TRUE(dc.bind(p, araPlaybackRendererRole));
    p.getPlaybackRenderer()->addPlaybackRegion(region);
    d.tick();
    ASSERT_TRUE(harness::pumpUntil([&] {
        const auto r = p.analysis.result();
        return !p.araReading && r != nullptr && p.snapshots.adopted() == r;
    }));
    ASSERT_TRUE(p.takeComposed.load());
    d.stand(300);
    EXPECT_EQ(p.pairingNumber.load(), 0) << "no link step while bound";

    harness::LogMark log;
    p.togglePlayback();
    ASSERT_TRUE(p.ownTransport.playing.load()) << "the host gave no playback controller";
    EXPECT_DOUBLE_EQ(p.ownTransport.position.load(), 1.0) << "the composed take's start";
    EXPECT_DOUBLE_EQ(p.ownTransport.stopTime.load(), 4.0);
    p.togglePlayback();
    EXPECT_FALSE(p.ownTransport.playing.load());

    arascript::RecordingTransport transport;
    dc.setHostPlaybackController(&transport);
    p.togglePlayback();
    p.seekTo(2.5);
    EXPECT_FALSE(p.ownTransport.playing.load());
    EXPECT_DOUBLE_EQ(p.ownTransport.position.load(), 2.5);
    EXPECT_DOUBLE_EQ(p.playPosition.load(), 2.5);
    d.head.playing = true;
    d.play({ std::vector<float>(512, 0.0f) }, 96000);
    p.togglePlayback();
    EXPECT_EQ(transport.requests, (std::vector<std::string> { "play", "go to 2.500", "stop" }));
    EXPECT_EQ(log.with("asked the DAW to play").size(), 1u);
    EXPECT_EQ(log.with("asked the DAW to go to 2.50 s").size(), 1u);
    EXPECT_EQ(log.with("asked the DAW to stop").size(), 1u);

    // The test hosts' transport hook: half a second into the take, then play.
    d.head.playing = false;
    d.play({ std::vector<float>(512, 0.0f) }, 96000);
    transport.requests.clear();
    p.araTransportTestHook(1.0);
    EXPECT_EQ(transport.requests, (std::vector<std::string> { "go to 1.500", "play" }));
    EXPECT_DOUBLE_EQ(p.ownTransport.position.load(), 1.5);
    dc.setHostPlaybackController(nullptr);
}

// The own transport carried by the blocks a standing DAW sends: those blocks
// do not make the DAW "playing" for the requests, so a seek shows its place
// at once, and the toggle (no ARA, no companion) switches the own transport
// off rather than asking a DAW that stands to stop.
TEST_F(ProcessorLinkTest, TheOwnTransportCarriedByAStandingDaw)
{
    SorvaneVorizProcessor p;
    p.setLinkFolder(folder());
    harness::Driver d(p, 48000.0, 512);
    p.ownTransport.position = 1.0;
    p.ownTransport.stopTime = 10.0;
    p.ownTransport.positionInForce = true;
    p.ownTransport.playing = true;
    d.head.playing = false;
    d.play({ std::vector<float>(512, 0.0f) }, 0);
    ASSERT_TRUE(p.ownCarried.load());
    ASSERT_TRUE(p.hostPlaying.load());
    EXPECT_FALSE(p.dawPlaying());

    p.seekTo(2.0);
    EXPECT_DOUBLE_EQ(p.playPosition.load(), 2.0);
    d.play({ std::vector<float>(512, 0.0f) }, 0);
    EXPECT_DOUBLE_EQ(p.playPosition.load(), 2.0 + 512.0 / 48000.0) << "carried on from the seek";

    harness::LogMark log;
    p.togglePlayback();
    EXPECT_FALSE(p.ownTransport.playing.load());
    EXPECT_TRUE(log.with("asked the DAW").empty());
}

// A host that stops sending blocks while it plays, without a last stopped
// block: the flag the last block left reads as playing for 1.5 s, as the
// transcription reads it, then as stopped, so the play toggle (no ARA, no
// companion) starts the own transport. (It took the DAW for playing for
// good: the window showed Pause and a click did nothing.) Blocks that come
// again make it the DAW's once more.
TEST_F(ProcessorLinkTest, ADawThatStopsSendingBlocksStandsAfterASecondAndAHalf)
{
    SorvaneVorizProcessor p;
    p.setLinkFolder(folder());
    harness::Driver d(p, 48000.0, 512);
    auto result = std::make_shared<AnalysisResult>();
    result->offset = 0.5;
    result->length = 5.0;
    p.analysis.restoreFromProject(result, nullptr);
    ASSERT_TRUE(drainMessages());
    const TrackDoor& door = p;

    d.head.playing = true;
    d.play({ std::vector<float>(512, 0.0f) }, 48000);
    ASSERT_TRUE(door.dawPlaying());
    const uint32_t lastBlock = p.lastBlockMs.load();
    d.clock.set(lastBlock + 1499);
    EXPECT_TRUE(door.dawPlaying()) << "the last block 1.499 s ago";
    p.togglePlayback();
    EXPECT_FALSE(p.ownTransport.playing.load()) << "the DAW plays: nothing to start";

    d.clock.set(lastBlock + 1500);
    EXPECT_FALSE(door.dawPlaying()) << "no block for 1.5 s";
    p.togglePlayback();
    EXPECT_TRUE(p.ownTransport.playing.load()) << "the own transport plays";
    EXPECT_DOUBLE_EQ(p.ownTransport.position.load(), 1.0 + 512.0 / 48000.0) << "from where the DAW left off";
    p.togglePlayback();
    EXPECT_FALSE(p.ownTransport.playing.load());

    d.play({ std::vector<float>(512, 0.0f) }, 96000);
    EXPECT_TRUE(door.dawPlaying()) << "blocks again";
}

} // namespace
