/*
 * Exercises the log through the files it leaves on disk: each test writes with logForInstance or
 * araLog, then reads ara.log back and checks the bytes. The fixture supplies the paths, a reader
 * that splits the log and insists on CR LF line ends, and a parser for the time, address and
 * message of an instance line. An instance line depends on a LastLogLine that the caller keeps, so
 * the tests give each simulated instance one of its own. The cases cover dropped repeats, line
 * ends, rotation by size and several threads writing at once.
 */
#include "plugin/Log.h"
#include "base/Folders.h"

#include "tests/support/juce/TestHome.h"

#include <regex>
#include <thread>
#include <unistd.h>

namespace
{
constexpr juce::int64 twentyMiB = 20 * 1024 * 1024;

juce::String addressOf(const void* p)
{
    return juce::String::toHexString((juce::int64) reinterpret_cast<juce::pointer_sized_uint>(p));
}

class LogTest : public TemporaryHomeTest
{
protected:
    juce::File logFile() const { return logFolder().getChildFile("ara.log"); }
    juce::File oldFile() const { return logFolder().getChildFile("ara.old.log"); }

    /** The file's lines; fails when any LF is not preceded by CR. */
    std::vector<std::string> lines() const
    {
        // A log that was never written loads as an empty string, so the result is then an empty
        // list and no check fails.
        const auto text = logFile().loadFileAsString().toStdString();
        std::vector<std::string> result;
        size_t start = 0;
        for (size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] != '\n')
                continue;
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
            // Cuts off the CR as well as the LF: for "ab\r\n" the LF is at 3, so two characters
            // are taken from 0 and the next line starts at 4.
            result.push_back(text.substr(start, i - 1 - start));
            start = i + 1;
        }
        EXPECT_EQ(start, text.size()) << "text after the last line end";
        return result;
    }

    /** Address and message of an instance line; empty address when it does
        not have that form. */
    static std::pair<std::string, std::string> parse(const std::string& line)
    {
        // The address must be lower-case hex followed by a space, so "12:00:00 plain" gives no
        // match. The message may be empty, and [\s\S] also accepts characters that a dot would
        // refuse.
        static const std::regex form(R"(^\d\d:\d\d:\d\d ([0-9a-f]+) ([\s\S]*)$)");
        std::smatch m;
        if (!std::regex_match(line, m, form))
            return {};
        return { m[1].str(), m[2].str() };
    }

    /** A sparse file of the given size (no disk blocks behind it). */
    static void makeSparse(const juce::File& f, juce::int64 bytes)
    {
        ASSERT_TRUE(f.getParentDirectory().createDirectory());
        ASSERT_TRUE(f.create());
        // Growing the file by truncate makes it read as zeros up to the size, without writing 20
        // MiB.
        ASSERT_EQ(::truncate(f.getFullPathName().toRawUTF8(), (off_t)bytes), 0);
    }
};
} // namespace

TEST_F(LogTest, RepeatsAreDroppedPerInstance)
{
    int a = 0, b = 0;
    struct Step
    {
        int* instance;
        const char* message;
        bool clearFirst;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::pair<int*, std::string>> expected;
    };

    // A repeat is judged only against the same instance's previous message, which is why x, y, x
    // gives three lines. An empty message equals the state of a fresh LastLogLine and is dropped,
    // but after "x" it counts as a change.
    const Case cases[] = {
        { "same message twice by one instance", { { &a, "x", false }, { &a, "x", false } }, { { &a, "x" } } },
        { "same message by two instances", { { &a, "x", false }, { &b, "x", false } }, { { &a, "x" }, { &b, "x" } } },
        { "a, b, a",
          { { &a, "x", false }, { &a, "y", false }, { &a, "x", false } },
          { { &a, "x" }, { &a, "y" }, { &a, "x" } } },
        { "empty first message writes nothing", { { &a, "", false } }, {} },
        { "empty after another", { { &a, "x", false }, { &a, "", false } }, { { &a, "x" }, { &a, "" } } },
        { "cleared last line lets a repeat through",
          { { &a, "x", false }, { &a, "x", true } },
          { { &a, "x" }, { &a, "x" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        logFile().deleteFile();
        // Fresh for each case; a remembered "x" from the case before would suppress the first line
        // expected here.
        LastLogLine lastA, lastB;

        for (const auto& step : c.steps)
        {
            auto& last = step.instance == &a ? lastA : lastB;
            if (step.clearFirst)
                last.clear();
            logForInstance(step.instance, last, step.message);
        }

        const auto written = lines();
        ASSERT_EQ(written.size(), c.expected.size());
        for (size_t i = 0; i < written.size(); ++i)
        {
            const auto [address, message] = parse(written[i]);
            EXPECT_EQ(address, addressOf(c.expected[i].first).toStdString());
            EXPECT_EQ(message, c.expected[i].second);
        }
    }
}

TEST_F(LogTest, LinesEndInCrLfAndAraLinesHaveNoAddress)
{
    // The folder must not exist yet, so the first write below also has to create it.
    EXPECT_FALSE(logFolder().exists());

    int instance = 0;
    LastLogLine last;
    logForInstance(&instance, last, "first\nsecond");
    araLog("plain");
    araLog("plain"); // no repeat check without an instance
    logForInstance(&instance, last, "kept\r\nas is");

    const auto written = lines(); // also checks that no LF stands alone
    // Two lines from the first message, one from each araLog call and two from the last message.
    // Only the first line of a message carries the time and address.
    ASSERT_EQ(written.size(), 6u);
    EXPECT_EQ(parse(written[0]), std::make_pair(addressOf(&instance).toStdString(), std::string("first")));
    EXPECT_EQ(written[1], "second");
    // Both lines are written; each has its own time (a second may turn between them).
    const std::regex timedPlain(R"(^\d\d:\d\d:\d\d plain$)");
    EXPECT_TRUE(std::regex_match(written[2], timedPlain)) << written[2];
    EXPECT_TRUE(std::regex_match(written[3], timedPlain)) << written[3];
    EXPECT_EQ(parse(written[4]).second, "kept");
    EXPECT_EQ(written[5], "as is");
    EXPECT_EQ(last.get(), "kept\r\nas is");
}

TEST_F(LogTest, RotationAbove20MiB)
{
    struct Case
    {
        const char* name;
        juce::int64 size;
        bool instanceLine;
        bool rotates;
    };
    // The limit is exclusive, and only the instance path checks it: 20971521 bytes rotate,
    // 20971520 do not.
    const Case cases[] = {
        { "one byte over: rotated", twentyMiB + 1, true, true },
        { "exactly 20 MiB: appended", twentyMiB, true, false },
        { "araLog never rotates", twentyMiB + 1, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        makeSparse(logFile(), c.size);
        ASSERT_TRUE(oldFile().replaceWithText("older\r\n"));

        int instance = 0;
        LastLogLine last;
        if (c.instanceLine)
            logForInstance(&instance, last, "after");
        else
            araLog("after");

        if (c.rotates)
        {
            // The old file had only a few bytes, so this size shows that the full log took its
            // place.
            EXPECT_EQ(oldFile().getSize(), c.size);
            const auto written = lines();
            ASSERT_EQ(written.size(), 1u);
            EXPECT_EQ(parse(written[0]).second, "after");
        }
        else
        {
            EXPECT_EQ(oldFile().loadFileAsString(), "older\r\n");
            EXPECT_GT(logFile().getSize(), c.size);
            juce::FileInputStream in(logFile());
            ASSERT_TRUE(in.openedOk());
            // Skips the zeros and reads just what was appended; the time comes first, hence the
            // check on the ending.
            ASSERT_TRUE(in.setPosition(c.size));
            EXPECT_TRUE(in.readEntireStreamAsString().endsWith("after\r\n"));
        }

        logFile().deleteFile();
        oldFile().deleteFile();
    }
}

TEST_F(LogTest, ThreadsWriteWholeLines)
{
    constexpr int threads = 8;
    constexpr int linesEach = 150;
    const std::string padding(300, '.');

    std::vector<std::thread> writers;
    // Only the addresses matter, one per thread; the vector is never resized, so they stay valid.
    // Thread 0 logs without one.
    std::vector<int> instances(threads);
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            LastLogLine last;
            for (int i = 0; i < linesEach; ++i)
            {
                // The counter makes each message differ from the one before, so none is dropped as
                // a repeat. At under 350 bytes a line, the 1200 lines stay far below the rotation
                // limit.
                const auto message = "t" + std::to_string(t) + " n" + std::to_string(i) + " " + padding;
                if (t == 0)
                    araLog(message);
                else
                    logForInstance(&instances[(size_t)t], last, message);
            }
        });
    for (auto& w : writers)
        w.join();

    const auto written = lines();
    ASSERT_EQ(written.size(), (size_t)(threads * linesEach));

    // Each thread's lines are whole and in its own order.
    std::vector<int> next(threads, 0);
    // The address is optional for thread 0's lines, and "t" is no hex digit, so the thread's
    // number cannot be mistaken for an address.
    const std::regex form(R"(^\d\d:\d\d:\d\d (?:([0-9a-f]+) )?t(\d+) n(\d+) (\.+)$)");
    for (const auto& line : written)
    {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line.substr(0, 80);
        const int t = std::stoi(m[2].str());
        ASSERT_GE(t, 0);
        ASSERT_LT(t, threads);
        EXPECT_EQ(m[1].str(), t == 0 ? std::string() : addressOf(&instances[(size_t)t]).toStdString());
        // Lines of different threads may interleave, but within one thread the numbers must run 0,
        // 1, 2 without a gap or a swap.
        EXPECT_EQ(std::stoi(m[3].str()), next[(size_t)t]++);
        EXPECT_EQ(m[4].length(), padding.size());
    }
}
