#include "analysis/LaneMeasures.h"

#include "base/Settings.h"
#include "tests/analysis/TraitsFixture.h"

#include <gtest/gtest.h>

#include <latch>
#include <sys/stat.h>
#include <thread>

using namespace traitstest;

namespace
{
/** A take that may teach: solo, `seconds` long, two notes (the last on key
    `lastKey`, which tells takes apart), both layers and trait curves whose
    harmonicity gives an Air mean of `air`. */
struct Take
{
    std::shared_ptr<AnalysisResult> result;
    std::shared_ptr<RetunerTraits> traits;
};

Take teachingTake(int lastKey = 62, double air = 0.5, double seconds = 6.0)
{
    Take t;
    t.result = makeResult(
        seconds, [](size_t) { return 200.0; }, tiltedHarmonics(-15.0, 2), spectrumColumn(-40.0, -57.5));
    t.result->notes = { note(0.5, 1.0, 60), note(2.0, 1.0, lastKey) };
    t.traits = constantTraits(*t.result, static_cast<float>(26.0 - 20.0 * air));
    return t;
}

/** Lane measures shown a take as the window shows one: its result, then
    its trait curves. */
struct Lanes : LaneMeasures
{
    using LaneMeasures::LaneMeasures;

    void show(const Take& take)
    {
        setResult(take.result);
        setTraits(take.traits);
    }
};

class LaneMeasuresTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile("profile");
        ASSERT_TRUE(folder.createDirectory());
        file = folder.getChildFile("voice-profile.json");
        ASSERT_TRUE(Settings::instance().file->getBoolValue("learnProfile", true));
    }

    void TearDown() override { folder.deleteRecursively(); }

    VoiceProfile onDisk() const { return VoiceProfileFile(file).read(); }

    juce::File folder, file;
};
} // namespace

TEST_F(LaneMeasuresTest, OnlySoloTakesOfFiveSecondsWithMeasuredLanesTeach)
{
    const struct
    {
        const char* what;
        std::function<void(Take&)> change;
        bool teaches;
    } cases[] = {
        { "5.000 s", [](Take& t) { t.result->length = 5.0; }, true },
        { "4.999 s", [](Take& t) { t.result->length = 4.999; }, false },
        { "a mix, not a solo vocal", [](Take& t) { t.result->soloVoriz = false; }, false },
        { "no notes", [](Take& t) { t.result->notes.clear(); }, false },
        { "no harmonics layer: tone mean -1",
          [](Take& t) { t.result->harmonics = std::make_shared<std::vector<uint8_t>>(); }, false },
        { "no spectrum layer: ring mean -1",
          [](Take& t) { t.result->spectrum = std::make_shared<std::vector<uint8_t>>(); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        file.deleteFile();
        Take take = teachingTake();
        c.change(take);
        Lanes lanes(file);
        lanes.show(take);
        EXPECT_TRUE(lanes.take.measured);
        EXPECT_EQ(lanes.profile.takes, c.teaches ? 1 : 0);
        EXPECT_EQ(file.existsAsFile(), c.teaches);
        if (c.teaches)
        {
            EXPECT_EQ(onDisk().takes, 1);
            EXPECT_DOUBLE_EQ(onDisk().air, 0.5);
            EXPECT_EQ(onDisk().seen, juce::StringArray(takeKey(*take.result)));
        }
    }
}

TEST_F(LaneMeasuresTest, LearnsOncePerResultAndOncePerTakeForGood)
{
    const Take take = teachingTake();
    Lanes lanes(file);
    lanes.setResult(take.result);
    EXPECT_FALSE(lanes.profile.loaded) << "nothing to learn before the curves of this result";
    lanes.setTraits(take.traits);
    EXPECT_EQ(lanes.profile.takes, 1);
    EXPECT_EQ(lanes.profile.lastLearned, take.result->id);

    lanes.setTraits(constantTraits(*take.result, 6.0f)); // new curves of the same result
    EXPECT_EQ(lanes.profile.takes, 1);

    Take again = teachingTake(); // the same take transcribed again: another id, the same key
    lanes.show(again);
    EXPECT_EQ(lanes.profile.takes, 1);

    Lanes reopened(file); // after the plug-in is reloaded
    reopened.show(teachingTake());
    EXPECT_EQ(reopened.profile.takes, 1);
    reopened.show(teachingTake(63, 0.25));
    EXPECT_EQ(reopened.profile.takes, 2);
    EXPECT_DOUBLE_EQ(onDisk().air, 0.375);
}

// The file is outside input: a long key list is cut to the newest keys as it
// is read, and a file far larger than any profile the program writes is
// not read at all (learning then starts afresh and replaces it).
TEST_F(LaneMeasuresTest, AHugeProfileFileCostsNoLearningTime)
{
    std::string keys;
    for (int k = 0; k < 100000; ++k)
        keys += (k > 0 ? ", \"" : "\"") + std::to_string(k) + "\"";
    const std::string text = R"({"takes": 3, "air": 0.25, "seen": [)" + keys + "]}";
    ASSERT_LT(static_cast<int64_t>(text.size()), VoiceProfileFile::maxFileBytes);
    ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));
    {
        Lanes lanes(file);
        const Take take = teachingTake();
        lanes.show(take);
        EXPECT_EQ(lanes.profile.takes, 4);
        ASSERT_EQ(onDisk().seen.size(), 64);
        EXPECT_EQ(onDisk().seen[0], "99937");
        EXPECT_EQ(onDisk().seen[63], takeKey(*take.result));
    }

    std::string huge = R"({"takes": 3, "air": 0.25, "seen": [)";
    while (static_cast<int64_t>(huge.size()) <= VoiceProfileFile::maxFileBytes)
        huge += keys + ", ";
    huge += "\"last\"]}";
    ASSERT_TRUE(file.replaceWithData(huge.data(), huge.size()));
    EXPECT_EQ(onDisk().takes, 0) << "read as missing";
    Lanes lanes(file);
    lanes.show(teachingTake());
    EXPECT_EQ(lanes.profile.takes, 1);
    EXPECT_EQ(onDisk().takes, 1);
    EXPECT_EQ(onDisk().seen.size(), 1);
}

// A named pipe in the profile's place would block its open until something
// wrote into it: it reads as a missing profile.
TEST_F(LaneMeasuresTest, APipeInTheProfilesPlaceReadsAsMissing)
{
    file.deleteFile();
    ASSERT_EQ(::mkfifo(file.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ(onDisk().takes, 0);
    EXPECT_TRUE(onDisk().seen.isEmpty());
}

TEST_F(LaneMeasuresTest, NothingIsReadOrLearntWithLearningOff)
{
    ASSERT_TRUE(Settings::instance().set("learnProfile", false));
    Lanes lanes(file);
    lanes.show(teachingTake());
    EXPECT_FALSE(lanes.profile.loaded);
    EXPECT_FALSE(file.exists());
    ASSERT_TRUE(Settings::instance().set("learnProfile", true));
}

TEST_F(LaneMeasuresTest, ForgettingThenANewTake)
{
    Lanes lanes(file);
    lanes.show(teachingTake(62, 0.5));
    lanes.show(teachingTake(63, 0.75));
    ASSERT_EQ(lanes.hasVoiceProfile(), 2);
    lanes.forgetVoiceProfile();
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(lanes.hasVoiceProfile(), 0);
    EXPECT_TRUE(lanes.profile.loaded);
    EXPECT_EQ(lanes.profile.lastLearned, 0);

    lanes.show(teachingTake(64, 0.25));
    EXPECT_EQ(onDisk().takes, 1);
    EXPECT_DOUBLE_EQ(onDisk().air, 0.25);
    EXPECT_DOUBLE_EQ(lanes.profile.air, 0.25);
}

TEST_F(LaneMeasuresTest, CompareIsReadFirstAndSavedOnChange)
{
    {
        Lanes first(file);
        first.show(teachingTake());
    }
    Lanes lanes(file);
    lanes.setCompare(0);
    EXPECT_EQ(lanes.profile.takes, 1) << "the file was read before the change";
    EXPECT_EQ(onDisk().compare, 0);
    EXPECT_EQ(onDisk().takes, 1);
    ASSERT_TRUE(file.setLastModificationTime(juce::Time(1000000000000)));
    lanes.setCompare(0);
    EXPECT_EQ(file.getLastModificationTime(), juce::Time(1000000000000)) << "no write for the same choice";
}

// Two windows hold their own copies of the profile. Each saves by reading the
// file again under the lock and applying its change to what it holds, so
// neither loses the other's takes, and a window opened before a forget does
// not write the forgotten profile back.
TEST_F(LaneMeasuresTest, TwoWindowsNeverLoseOrResurrectEachOthersTakes)
{
    {
        SCOPED_TRACE("learning at once");
        Lanes a(file), b(file);
        a.loadVoiceProfile();
        b.loadVoiceProfile(); // both copies are fresh now
        a.show(teachingTake(62, 0.5));
        b.show(teachingTake(63, 0.25));
        EXPECT_EQ(onDisk().takes, 2);
        EXPECT_DOUBLE_EQ(onDisk().air, 0.375);
        EXPECT_EQ(b.profile.takes, 2) << "the saving window now holds the file's profile";
        a.setCompare(0); // a's copy still says one take
        EXPECT_EQ(onDisk().takes, 2);
        EXPECT_EQ(onDisk().seen.size(), 2);
    }
    file.deleteFile();
    {
        SCOPED_TRACE("one forgets while the other is open");
        Lanes a(file), b(file);
        a.show(teachingTake(62, 0.5));
        b.loadVoiceProfile();
        ASSERT_EQ(b.profile.takes, 1);
        a.forgetVoiceProfile();
        b.setCompare(0);
        EXPECT_EQ(onDisk().takes, 0) << "the forgotten take stays forgotten";
        EXPECT_EQ(b.profile.takes, 0);
        b.show(teachingTake(63, 0.25));
        EXPECT_EQ(onDisk().takes, 1);
        EXPECT_EQ(onDisk().seen, juce::StringArray(takeKey(*teachingTake(63).result)));
        b.show(teachingTake(62, 0.5));
        EXPECT_EQ(onDisk().takes, 2) << "a forgotten take teaches again";
    }
}

TEST_F(LaneMeasuresTest, TwoWindowsLearningOnTwoThreadsKeepEveryTake)
{
    constexpr int perWindow = 8;
    std::vector<Take> takes[2];
    for (int w = 0; w < 2; ++w)
        for (int k = 0; k < perWindow; ++k)
            takes[w].push_back(teachingTake(70 + w * perWindow + k, 0.5));
    std::latch start(2);
    const auto window = [&](int w) {
        Lanes lanes(file);
        lanes.loadVoiceProfile();
        start.arrive_and_wait();
        for (const Take& take : takes[w])
            lanes.show(take);
    };
    std::thread first(window, 0), second(window, 1);
    first.join();
    second.join();
    const VoiceProfile p = onDisk();
    EXPECT_EQ(p.takes, 2 * perWindow);
    EXPECT_EQ(p.seen.size(), 2 * perWindow);
}

namespace
{
/** A teaching take of four notes on "a" with its phone line. */
Take vowelTake(int lastKey = 62)
{
    Take take = teachingTake(lastKey);
    take.result->notes = { note(0.5, 0.6), note(1.5, 0.6), note(2.5, 0.6), note(3.5, 0.6, lastKey) };
    return take;
}

std::shared_ptr<Analysis::PhoneLine> allA()
{
    auto line = std::make_shared<Analysis::PhoneLine>();
    line->times = { 0.0f };
    line->vowels = { 1 };
    return line;
}
} // namespace

TEST_F(LaneMeasuresTest, VowelsTeachOnceAndAlsoWithoutTheSpectrum)
{
    Lanes lanes(file);
    Take take = vowelTake();
    take.result->spectrum = std::make_shared<std::vector<uint8_t>>(); // ring mean -1: no general traits
    lanes.show(take);
    EXPECT_EQ(lanes.profile.takes, 0);
    lanes.setPhones(allA());
    EXPECT_EQ(onDisk().vowelTakes[1], 1);
    EXPECT_EQ(onDisk().vowelLadders[1][0], lanes.take.vowelLadders[1][0]);
    EXPECT_EQ(onDisk().takes, 0);

    lanes.setPhones(allA()); // the same take's phones again
    EXPECT_EQ(onDisk().vowelTakes[1], 1);

    Take noHarmonics = vowelTake(70);
    noHarmonics.result->harmonics = std::make_shared<std::vector<uint8_t>>();
    lanes.show(noHarmonics);
    lanes.setPhones(allA());
    EXPECT_EQ(onDisk().vowelTakes[1], 1) << "no ladders, nothing to learn";
    EXPECT_TRUE(onDisk().vowelSeen.size() == 1);
}

TEST_F(LaneMeasuresTest, UseTakeAsReference)
{
    Lanes lanes(file);
    Take take = teachingTake();
    take.result->name = "Chorus take.2.wav";
    lanes.setResult(take.result);
    lanes.useTakeAsReference();
    EXPECT_FALSE(file.exists()) << "not measured yet";

    lanes.setTraits(take.traits);
    lanes.useTakeAsReference();
    const VoiceProfile p = onDisk();
    EXPECT_TRUE(p.hasReference);
    EXPECT_EQ(p.referenceName, "Chorus take.2");
    EXPECT_EQ(p.compare, 2);
    EXPECT_DOUBLE_EQ(p.referenceAir, 0.5);
    EXPECT_EQ(p.reference[2], lanes.take.means[2]);
    EXPECT_EQ(p.takes, 1) << "the take learnt before stays";
    EXPECT_EQ(lanes.profile.compare, 2);
}
