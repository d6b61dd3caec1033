#include "base/Settings.h"

#include "base/OutsideFile.h"
#include "tests/support/juce/TestHome.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
// A test that needs a second process runs this same program again, filtered
// to itself, with these variables set; the test then plays the other process.
const char* const childFileVar = "SV_TEST_SETTINGS_FILE";
const char* const childWritesVar = "SV_TEST_SETTINGS_WRITES"; // "key=value;key=value"
const char* const childGateVar = "SV_TEST_SETTINGS_GATE";     // fd to read until EOF before writing

bool isChild()
{
    return std::getenv(childFileVar) != nullptr;
}

/** The child's part: wait at the gate, then write every key through set(). */
void runChild()
{
    if (const char* gate = std::getenv(childGateVar))
    {
        char byte;
        while (::read(std::atoi(gate), &byte, 1) > 0)
        {}
    }

    Settings settings(juce::File(std::getenv(childFileVar)));
    for (const auto& pair : juce::StringArray::fromTokens(std::getenv(childWritesVar), ";", ""))
        EXPECT_TRUE(
            settings.set(pair.upToFirstOccurrenceOf("=", false, false), pair.fromFirstOccurrenceOf("=", false, false)));
}

/** Starts this test program running only the current test, as a child. */
pid_t spawnChild(const juce::File& settingsFile, const juce::String& writes, int gateFd = -1)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string exe =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(childFileVar) + "=" + settingsFile.getFullPathName().toStdString());
    env.push_back(std::string(childWritesVar) + "=" + writes.toStdString());
    if (gateFd >= 0)
        env.push_back(std::string(childGateVar) + "=" + std::to_string(gateFd));

    std::vector<char*> envp, argv { const_cast<char*>(exe.c_str()), const_cast<char*>(filter.c_str()), nullptr };
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t pid = -1;
    const int result = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

bool childSucceeded(pid_t pid)
{
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

ino_t inodeOf(const juce::File& f)
{
    struct stat info
    {};
    return ::stat(f.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
}

class SettingsTest : public TemporaryHomeTest
{
protected:
    void SetUp() override
    {
        TemporaryHomeTest::SetUp();
        settingsFile = xdg("config").getChildFile("Sorvane Voriz/Sorvane Voriz.xml");
    }

    juce::File settingsFile;
};
} // namespace

TEST_F(SettingsTest, FirstRunHoldsNoKeyAndWritesNothing)
{
    const Settings settings(settingsFile);

    // Nothing is stored on a first run: every reader takes its own default
    // (those are held against the documented values where the readers are,
    // the processor's and the settings sheet's tests).
    const char* keys[] = {
        "words",        "language",       "outputDevice", "midiSnap",      "midiBend",
        "midiVelocity", "midiTempoMap",   "newSpectrum",  "newFollow",     "newScaleFromKey",
        "auditionHold", "auditionDb",     "allLanes",     "embedTake",     "learnProfile",
        "checkUpdates", "renderAllCores", "spectrumTone", "skippedUpdate",
    };
    for (const auto* key : keys)
        EXPECT_FALSE(settings.file->containsKey(key)) << key;

    EXPECT_TRUE(settings.getLastText().isEmpty());
    EXPECT_FALSE(settingsFile.getParentDirectory().exists());
}

TEST_F(SettingsTest, SetWritesAtOnceAndBroadcasts)
{
    Settings settings(settingsFile);
    ChangeCounter changes;
    settings.addChangeListener(&changes);

    EXPECT_TRUE(settings.set("auditionDb", -6.0));
    EXPECT_TRUE(settings.set("words", false));

    // On disk now, not after the save delay: a second store reads it.
    const Settings other(settingsFile);
    EXPECT_DOUBLE_EQ(other.file->getDoubleValue("auditionDb", 0.0), -6.0);
    EXPECT_FALSE(other.file->getBoolValue("words", true));
    EXPECT_EQ(settings.getLastText(), settingsFile.loadFileAsString());

    const auto xml = juce::parseXML(settingsFile);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PROPERTIES");
    auto* words = xml->getChildByAttribute("name", "words");
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words->getTagName(), "VALUE");
    EXPECT_EQ(words->getStringAttribute("val"), "0");

    EXPECT_EQ(changes.count, 0); // asynchronous
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(changes.count, 1); // two messages before delivery arrive as one

    // An unchanged value writes nothing (the file is replaced on every save,
    // so its inode shows a write) but still broadcasts.
    const auto inode = inodeOf(settingsFile);
    EXPECT_TRUE(settings.set("words", false));
    EXPECT_EQ(inodeOf(settingsFile), inode);
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(changes.count, 2);

    EXPECT_TRUE(settings.setMidiDefaults(true, false, true));
    EXPECT_TRUE(Settings(settingsFile).file->getBoolValue("midiSnap", false));
    EXPECT_TRUE(Settings(settingsFile).file->containsKey("midiBend"));

    settings.removeChangeListener(&changes);
}

TEST_F(SettingsTest, FailedSaveIsReportedAndNotKeptInMemory)
{
    // A folder where the file should be: loading gives an empty store and
    // saving fails.
    ASSERT_TRUE(settingsFile.createDirectory());
    Settings settings(settingsFile);
    ChangeCounter changes;
    settings.addChangeListener(&changes);

    EXPECT_FALSE(settings.set("words", false));
    EXPECT_TRUE(settings.file->getBoolValue("words", true));
    EXPECT_FALSE(settings.file->needsToBeSaved());
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(changes.count, 1);

    settings.removeChangeListener(&changes);
}

TEST_F(SettingsTest, AnotherProcessChangesAKey)
{
    if (isChild())
        return runChild();

    Settings settings(settingsFile);
    ChangeCounter changes;
    settings.addChangeListener(&changes);
    ASSERT_TRUE(settings.set("language", "en"));
    ASSERT_TRUE(drainMessages());
    ASSERT_EQ(changes.count, 1);

    // Its own write is not seen as a change.
    settings.checkFile();
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(changes.count, 1);

    ASSERT_TRUE(childSucceeded(spawnChild(settingsFile, "outputDevice=Device B")));
    EXPECT_EQ(settings.file->getValue("outputDevice"), "");

    settings.checkFile();
    EXPECT_EQ(settings.file->getValue("outputDevice"), "Device B");
    EXPECT_EQ(settings.file->getValue("language"), "en");
    settings.checkFile(); // a second look finds the text it already has
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(changes.count, 2);

    settings.removeChangeListener(&changes);
}

TEST_F(SettingsTest, ProcessesWritingAtOnceLoseNothing)
{
    if (isChild())
        return runChild();

    constexpr int children = 3;
    constexpr int keysEach = 60;
    auto writesOf = [](int who) {
        juce::StringArray pairs;
        for (int k = 0; k < keysEach; ++k)
            pairs.add("p" + juce::String(who) + "k" + juce::String(k) + "=" + juce::String(who * 1000 + k));
        return pairs;
    };

    // Every child waits at a pipe until all are started, then they write
    // together with this process.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    ::fcntl(gate[1], F_SETFD, FD_CLOEXEC);

    std::vector<pid_t> pids;
    for (int who = 1; who <= children; ++who)
        pids.push_back(spawnChild(settingsFile, writesOf(who).joinIntoString(";"), gate[0]));
    ::close(gate[0]);
    ::close(gate[1]);

    Settings settings(settingsFile);
    for (const auto& pair : writesOf(0))
        EXPECT_TRUE(
            settings.set(pair.upToFirstOccurrenceOf("=", false, false), pair.fromFirstOccurrenceOf("=", false, false)));

    for (auto pid : pids)
        EXPECT_TRUE(childSucceeded(pid));

    const Settings result(settingsFile);
    for (int who = 0; who <= children; ++who)
        for (const auto& pair : writesOf(who))
            EXPECT_EQ(result.file->getValue(pair.upToFirstOccurrenceOf("=", false, false)),
                      pair.fromFirstOccurrenceOf("=", false, false))
                << pair;
}

TEST_F(SettingsTest, ReadersOnAWorkerNeverSeeAHalfLoadedStore)
{
    Settings settings(settingsFile);
    ASSERT_TRUE(settings.set("language", "en"));

    std::atomic<bool> stop { false };
    std::atomic<int> wrong { 0 };
    std::thread reader([&] {
        while (!stop.load())
        {
            const auto value = settings.file->getValue("language", "auto");
            if (value != "en" && value != "de")
                ++wrong;
        }
    });

    // Every write reloads first, and the other store's writes (as another
    // process's) are reloaded by checkFile.
    Settings other(settingsFile);
    for (int i = 0; i < 200; ++i)
    {
        EXPECT_TRUE(settings.set("language", "de"));
        EXPECT_TRUE(other.set("language", "en"));
        settings.checkFile();
    }

    stop = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    ASSERT_TRUE(drainMessages());
}

TEST_F(SettingsTest, LockRefusesALinkAndExcludesOtherHolders)
{
    const auto folder = home.getChildFile("locks");
    ASSERT_TRUE(folder.createDirectory());

    // A link planted where the lock file goes is not followed.
    ASSERT_EQ(::symlink("/dev/null", folder.getChildFile("planted.lock").getFullPathName().toRawUTF8()), 0);
    UserProcessLock planted(folder, "planted");
    EXPECT_FALSE(planted.enter());

    // Two locks on one name (as two processes hold them) never overlap; the
    // same thread may enter its own lock again.
    UserProcessLock first(folder, "Sorvane Voriz settings"), second(folder, "Sorvane Voriz settings");
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlap { false };
    auto hammer = [&](UserProcessLock& lock) {
        for (int i = 0; i < 2000; ++i)
        {
            ASSERT_TRUE(lock.enter());
            ASSERT_TRUE(lock.enter());
            if (inside.fetch_add(1) != 0)
                overlap = true;
            std::this_thread::yield(); // widen the window another holder could enter
            if (inside.load() != 1)
                overlap = true;
            inside.fetch_sub(1);
            lock.exit();
            lock.exit();
        }
    };
    std::thread other([&] { hammer(second); });
    hammer(first);
    other.join();

    EXPECT_FALSE(overlap.load());
    struct stat info
    {};
    ASSERT_EQ(::lstat(first.getLockFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

namespace
{
/** The log's lines while it lives. */
struct CapturedLog : juce::Logger
{
    CapturedLog() { juce::Logger::setCurrentLogger(this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};

/** A settings file of exactly `bytes` bytes that sets "language" to "xx". */
juce::String settingsText(int bytes)
{
    const juce::String head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                              "  <VALUE name=\"language\" val=\"xx\"/>\n  <VALUE name=\"padding\" val=\"";
    const juce::String tail = "\"/>\n</PROPERTIES>\n";
    return head + juce::String::repeatedString("x", bytes - head.length() - tail.length()) + tail;
}

void writeBytes(const juce::File& f, const juce::String& text)
{
    ASSERT_TRUE(f.replaceWithData(text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

juce::Array<juce::File> setAside(const juce::File& settingsFile)
{
    return settingsFile.getParentDirectory().findChildFiles(juce::File::findFilesAndDirectories, false,
                                                            "*set-aside*");
}

bool isPipe(const juce::File& f)
{
    struct stat info
    {};
    return ::lstat(f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO(info.st_mode);
}

/** Leaves this process without a free file descriptor while it lives: every
    open fails as it does in a host that ran out of them (EMFILE), for root
    as for any user. */
struct OutOfFileDescriptors
{
    OutOfFileDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &before);
        const int lowestFree = ::dup(STDERR_FILENO);
        ::close(lowestFree);
        auto none = before;
        none.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &none);
    }
    ~OutOfFileDescriptors() { ::setrlimit(RLIMIT_NOFILE, &before); }
    rlimit before {};

    /** Whether a process out of descriptors can run here at all: the
        undefined-behaviour sanitizer checks each virtual call through a pipe
        of its own, and without a free descriptor it takes every one for a
        call on a broken object. */
    static bool canRunHere()
    {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
        return false;
#endif
#endif
        return true;
    }
};
} // namespace

// A write that found the file unreadable took that for an empty file: it
// emptied the values held, wrote the new key alone over the file and
// reported success. Now the values held stay, nothing is written over the
// file, and the failure is said; the next write, the file readable again,
// keeps every key.
TEST_F(SettingsTest, AWriteThatCannotReadTheFileKeepsTheValuesAndWritesNothing)
{
    enum class Fault
    {
        outOfFileDescriptors,
        permissionsTaken
    };
    for (const auto fault : { Fault::outOfFileDescriptors, Fault::permissionsTaken })
    {
        SCOPED_TRACE(fault == Fault::outOfFileDescriptors ? "out of file descriptors" : "permissions taken");
        if (fault == Fault::permissionsTaken && ::geteuid() == 0)
            continue; // root reads whatever the permissions say
        if (fault == Fault::outOfFileDescriptors && !OutOfFileDescriptors::canRunHere())
            continue; // (the row runs in the main build)
        settingsFile.getParentDirectory().deleteRecursively();
        Settings settings(settingsFile);
        ASSERT_TRUE(settings.set("a", 1));
        ASSERT_TRUE(settings.set("b", 2));
        const auto written = settingsFile.loadFileAsString();
        CapturedLog log;

        bool stored = true;
        if (fault == Fault::outOfFileDescriptors)
        {
            // The lock taken first, so that its file is open already: the
            // read of the settings file is what finds no descriptor.
            const UserProcessLock::Scoped held(settings.lock);
            ASSERT_TRUE(held.isHeld());
            const OutOfFileDescriptors none;
            stored = settings.set("c", 3);
        }
        else
        {
            ASSERT_EQ(::chmod(settingsFile.getFullPathName().toRawUTF8(), 0), 0);
            stored = settings.set("c", 3);
            ASSERT_EQ(::chmod(settingsFile.getFullPathName().toRawUTF8(), 0600), 0);
        }

        EXPECT_FALSE(stored);
        EXPECT_EQ(settings.file->getValue("a"), "1");
        EXPECT_EQ(settings.file->getValue("b"), "2");
        EXPECT_FALSE(settings.file->containsKey("c"));
        EXPECT_EQ(settingsFile.loadFileAsString(), written);
        EXPECT_TRUE(settings.notSavedNote().startsWith("Sorvane Voriz.xml could not be read: "))
            << settings.notSavedNote();
        EXPECT_EQ(log.lines.size(), 1);

        ASSERT_TRUE(settings.set("c", 3));
        const Settings again(settingsFile);
        EXPECT_EQ(again.file->getValue("a"), "1");
        EXPECT_EQ(again.file->getValue("b"), "2");
        EXPECT_EQ(again.file->getValue("c"), "3");
        EXPECT_TRUE(settings.notSavedNote().isEmpty());
    }
}

// A named pipe at the settings path would block open() (and the host's start)
// until something wrote into it; a file of megabytes would be parsed again on
// every change. Neither is read: each is moved aside, said in the log, and
// the store starts from the defaults and saves a new file.
TEST_F(SettingsTest, APipeOrAnOversizedFileIsSetAsideNotRead)
{
    struct Case
    {
        const char* name;
        std::function<void(const juce::File&)> make;
        bool read;
    };
    const Case cases[] = {
        { "a named pipe", [](const juce::File& f) { ASSERT_EQ(::mkfifo(f.getFullPathName().toRawUTF8(), 0600), 0); },
          false },
        { "a link to a named pipe",
          [](const juce::File& f) {
              const auto pipe = f.getSiblingFile("elsewhere.fifo");
              ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
              ASSERT_TRUE(pipe.createSymbolicLink(f, true));
          },
          false },
        { "one byte over the limit",
          [](const juce::File& f) { writeBytes(f, settingsText(static_cast<int>(Settings::maxFileBytes) + 1)); },
          false },
        { "at the limit", [](const juce::File& f) { writeBytes(f, settingsText(Settings::maxFileBytes)); }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        settingsFile.getParentDirectory().deleteRecursively();
        ASSERT_TRUE(settingsFile.getParentDirectory().createDirectory());
        c.make(settingsFile);

        CapturedLog log;
        Settings settings(settingsFile);
        EXPECT_EQ(settings.file->getValue("language", "auto"), c.read ? "xx" : "auto");
        if (c.read)
        {
            EXPECT_TRUE(setAside(settingsFile).isEmpty());
            EXPECT_TRUE(log.lines.isEmpty());
            continue;
        }
        const auto aside = setAside(settingsFile);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(aside[0].getFileName(), "Sorvane Voriz.xml.set-aside");
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines[0].contains(settingsFile.getFullPathName())) << log.lines[0];
        EXPECT_TRUE(log.lines[0].contains("set aside as Sorvane Voriz.xml.set-aside")) << log.lines[0];

        EXPECT_TRUE(settings.set("words", false));
        EXPECT_TRUE(isRegularFile(settingsFile));
        EXPECT_FALSE(Settings(settingsFile).file->getBoolValue("words", true));
    }
}

// JUCE's XML reader expands the entities a document type declares (nested
// ones in a few kilobytes took minutes and gigabytes) and reads the files a
// declaration names (/dev/zero without end; a pipe kept the window from
// opening). A settings file never declares one: such a file is set aside,
// said in the log, and no value of it is read, whether it declares the
// entity itself, names a file that does, or holds a value that declares one
// (every save parses values that look like XML again). A file using only
// XML's own escapes is read.
TEST_F(SettingsTest, AFileDeclaringADocumentTypeIsSetAsideAndNothingItNamesIsRead)
{
    const juce::String head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const juce::String body = "<PROPERTIES>\n  <VALUE name=\"language\" val=\"&a;\"/>\n</PROPERTIES>\n";
    struct Case
    {
        const char* name;
        juce::String text;
        juce::String beside; // "elsewhere.dtd" beside the settings file, when not empty
        bool read;
    };
    const Case cases[] = {
        { "an entity declared inside", head + "<!DOCTYPE PROPERTIES [<!ENTITY a \"xx\">]>\n" + body, {}, false },
        { "a file named by the document type", head + "<!DOCTYPE PROPERTIES SYSTEM \"elsewhere.dtd\">\n" + body,
          "<!ENTITY a \"xx\">", false },
        { "a parameter entity naming a file",
          head + "<!DOCTYPE PROPERTIES [<!ENTITY % p SYSTEM \"elsewhere.dtd\"> %p;]>\n" + body, "<!ENTITY a \"xx\">",
          false },
        { "a value declaring one, parsed again by the next save",
          head + "<PROPERTIES>\n  <VALUE name=\"language\" val=\"xx\"/>\n  <VALUE name=\"note\" "
                 "val=\"&lt;!DOCTYPE n [&lt;!ENTITY a &quot;xx&quot;&gt;]&gt;&lt;n&gt;&amp;a;&lt;/n&gt;\"/>\n"
                 "</PROPERTIES>\n",
          {}, false },
        { "XML's own escapes only",
          head + "<PROPERTIES>\n  <VALUE name=\"language\" val=\"x&#120;\"/>\n  <VALUE name=\"note\" "
                 "val=\"&lt;n&gt;a&lt;/n&gt;\"/>\n</PROPERTIES>\n",
          {}, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        settingsFile.getParentDirectory().deleteRecursively();
        ASSERT_TRUE(settingsFile.getParentDirectory().createDirectory());
        writeBytes(settingsFile, c.text);
        if (c.beside.isNotEmpty())
            writeBytes(settingsFile.getSiblingFile("elsewhere.dtd"), c.beside);

        CapturedLog log;
        Settings settings(settingsFile);
        EXPECT_EQ(settings.file->getValue("language", "auto"), c.read ? "xx" : "auto");
        ASSERT_TRUE(settings.set("words", false));
        EXPECT_EQ(settings.file->getValue("note"), c.read ? "<n>a</n>" : "") << "after a save";
        if (c.read)
        {
            EXPECT_TRUE(setAside(settingsFile).isEmpty());
            EXPECT_TRUE(log.lines.isEmpty());
            continue;
        }
        const auto aside = setAside(settingsFile);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(aside[0].loadFileAsString(), c.text) << "kept as it was";
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines[0].contains("declares a document type")) << log.lines[0];
        EXPECT_TRUE(log.lines[0].contains("set aside as Sorvane Voriz.xml.set-aside")) << log.lines[0];
        EXPECT_FALSE(Settings(settingsFile).file->getBoolValue("words", true)) << "the new file is the store's";
    }

    // Found by the timer's look in place of the file it read: set aside too.
    settingsFile.getParentDirectory().deleteRecursively();
    Settings settings(settingsFile);
    ASSERT_TRUE(settings.set("language", "en"));
    CapturedLog log;
    writeBytes(settingsFile, cases[0].text);
    settings.checkFile();
    EXPECT_EQ(settings.file->getValue("language", "auto"), "auto");
    EXPECT_EQ(setAside(settingsFile).size(), 1);
    EXPECT_EQ(log.lines.size(), 1);
}

// What the timer's look finds in place of the file it read: set aside there
// too, the defaults broadcast, each one kept under a name of its own.
TEST_F(SettingsTest, AFileReplacedByAPipeOrAnOversizedOneIsSetAsideOnTheNextLook)
{
    Settings settings(settingsFile);
    ASSERT_TRUE(settings.set("language", "en"));
    ASSERT_TRUE(drainMessages());
    ChangeCounter changes;
    settings.addChangeListener(&changes);
    CapturedLog log;

    writeBytes(settingsFile, settingsText(1 << 20));
    settings.checkFile();
    EXPECT_EQ(settings.file->getValue("language", "auto"), "auto");
    EXPECT_FALSE(settingsFile.exists());
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(changes.count, 1);

    ASSERT_TRUE(settings.set("language", "de"));
    ASSERT_TRUE(drainMessages());
    ASSERT_TRUE(settingsFile.deleteFile());
    ASSERT_EQ(::mkfifo(settingsFile.getFullPathName().toRawUTF8(), 0600), 0);
    settings.checkFile();
    EXPECT_EQ(settings.file->getValue("language", "auto"), "auto");
    EXPECT_FALSE(settingsFile.exists());
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(changes.count, 3);

    const auto aside = setAside(settingsFile);
    ASSERT_EQ(aside.size(), 2);
    EXPECT_EQ(isPipe(aside[0]) + isPipe(aside[1]), 1);
    EXPECT_EQ(log.lines.size(), 2);

    // Nothing at the path now: no further change.
    settings.checkFile();
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(changes.count, 3);
    settings.removeChangeListener(&changes);
}

namespace
{
/** The lines the store hands to its log (the product's log in the plug-in)
    while it lives. */
struct HandedLog
{
    HandedLog()
    {
        Settings::setLog([this](const juce::String& line) {
            const std::scoped_lock held(mutex);
            lines.add(line);
        });
    }
    ~HandedLog() { Settings::setLog({}); }
    juce::StringArray taken()
    {
        const std::scoped_lock held(mutex);
        return lines;
    }
    std::mutex mutex;
    juce::StringArray lines;
};

const juce::String xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
} // namespace

// A settings file that does not parse was read as empty, and the next save
// wrote the one value of that run over everything the user had set. It is
// set aside whole instead, said on stderr and in the product's log (also
// when the store was built before the log was handed in), the defaults
// apply, and the next save starts a new file. An empty file is no damage.
TEST_F(SettingsTest, AFileThatDoesNotParseIsSetAsideAndSaid)
{
    const juce::String values = "  <VALUE name=\"language\" val=\"xx\"/>\n  <VALUE name=\"words\" val=\"0\"/>\n";
    struct Case
    {
        const char* name;
        juce::String text;
        const char* said; // empty: read, nothing set aside
    };
    const Case cases[] = {
        { "its closing tag missing", xmlHead + "<PROPERTIES>\n" + values, "not XML that can be read" },
        { "a bare & in a value",
          xmlHead + "<PROPERTIES>\n" + values + "  <VALUE name=\"outputDevice\" val=\"Mic & Line\"/>\n</PROPERTIES>\n",
          "not XML that can be read" },
        { "cut inside a value's tag", xmlHead + "<PROPERTIES>\n  <VALUE name=\"language\" va",
          "not XML that can be read" },
        { "no XML at all", "language=xx\nwords=0\n", "not XML that can be read" },
        { "another document", xmlHead + "<settings><language>xx</language></settings>\n",
          "no settings document (its outer element is settings)" },
        { "an empty file", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        settingsFile.getParentDirectory().deleteRecursively();
        ASSERT_TRUE(settingsFile.getParentDirectory().createDirectory());
        writeBytes(settingsFile, c.text);

        Settings::setLog({}); // (forgets the lines earlier tests' stores said without a log)
        CapturedLog log;
        // The first case's store is built before the log is handed in, as
        // the processor's members build it before its constructor hands in
        // the product's log.
        std::optional<HandedLog> handed;
        if (&c != &cases[0])
            handed.emplace();
        Settings settings(settingsFile);
        if (!handed)
            handed.emplace();
        EXPECT_EQ(settings.file->getValue("language", "auto"), "auto");
        EXPECT_TRUE(settings.file->getBoolValue("words", true));
        if (juce::String(c.said).isEmpty())
        {
            EXPECT_TRUE(setAside(settingsFile).isEmpty());
            EXPECT_TRUE(log.lines.isEmpty()) << log.lines.joinIntoString("\n");
            EXPECT_TRUE(handed->taken().isEmpty());
            continue;
        }
        const auto aside = setAside(settingsFile);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(aside[0].loadFileAsString(), c.text) << "kept as it was";
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines[0].startsWith("Settings: " + settingsFile.getFullPathName() + " is " + c.said))
            << log.lines[0];
        EXPECT_TRUE(log.lines[0].endsWith("; set aside as Sorvane Voriz.xml.set-aside, the defaults apply"))
            << log.lines[0];
        EXPECT_EQ(handed->taken(), log.lines) << "the same line in the product's log";

        ASSERT_TRUE(settings.set("midiSnap", true));
        EXPECT_EQ(aside[0].loadFileAsString(), c.text) << "the save leaves it alone";
        const Settings next(settingsFile);
        EXPECT_TRUE(next.file->getBoolValue("midiSnap", false));
        EXPECT_EQ(next.file->getAllProperties().size(), 1);
    }

    // Found by the timer's look in place of the file it read: set aside too.
    settingsFile.getParentDirectory().deleteRecursively();
    Settings settings(settingsFile);
    ASSERT_TRUE(settings.set("language", "en"));
    HandedLog handed;
    writeBytes(settingsFile, cases[0].text);
    settings.checkFile();
    EXPECT_EQ(settings.file->getValue("language", "auto"), "auto");
    ASSERT_EQ(setAside(settingsFile).size(), 1);
    EXPECT_EQ(setAside(settingsFile)[0].loadFileAsString(), cases[0].text);
    EXPECT_EQ(handed.taken().size(), 1);
}

// JUCE's store wrote a value that parsed as XML as nested elements and read
// them back as text, indented anew at every save: one value of 9,000 nested
// elements (63 KB, under the limit) was written as 162 MB at the first
// save, and the next start set the file aside with every value in it. A
// value is text: element content is dropped as the file is read (said in
// the log), every other value is kept, and the save writes a small file
// that reads back. Read on a thread with a small stack, as a host's may be:
// the elements never reach the XML reader's recursion.
TEST_F(SettingsTest, ElementsInAValueAreDroppedAndTheOtherValuesKept)
{
    ASSERT_TRUE(settingsFile.getParentDirectory().createDirectory());
    const int depth = 9000;
    const auto nested = juce::String::repeatedString("<a>", depth) + juce::String::repeatedString("</a>", depth);
    const auto text = xmlHead + "<PROPERTIES>\n  <VALUE name=\"language\" val=\"xx\"/>\n  <VALUE name=\"nested\">" +
                      nested + "</VALUE>\n  <VALUE name=\"words\" val=\"0\"/>\n</PROPERTIES>\n";
    ASSERT_GT(text.length(), 63000);
    ASSERT_LE(text.length(), Settings::maxFileBytes);
    writeBytes(settingsFile, text);

    CapturedLog log;
    HandedLog handed;
    std::unique_ptr<Settings> settings;
    struct Reader : juce::Thread
    {
        Reader(std::unique_ptr<Settings>& s, const juce::File& f)
            : juce::Thread("settings reader", 256 * 1024), made(s), file(f)
        {}
        void run() override { made = std::make_unique<Settings>(file); }
        std::unique_ptr<Settings>& made;
        juce::File file;
    } reader(settings, settingsFile);
    ASSERT_TRUE(reader.startThread());
    ASSERT_TRUE(reader.waitForThreadToExit(60000));
    ASSERT_NE(settings, nullptr);

    EXPECT_FALSE(settings->file->containsKey("nested"));
    EXPECT_EQ(settings->file->getValue("language", "auto"), "xx");
    EXPECT_FALSE(settings->file->getBoolValue("words", true));
    EXPECT_TRUE(setAside(settingsFile).isEmpty());
    ASSERT_EQ(handed.taken().size(), 1);
    EXPECT_TRUE(handed.taken()[0].contains("the value of nested held elements, not text; dropped"))
        << handed.taken()[0];

    ASSERT_TRUE(settings->set("midiSnap", true));
    EXPECT_LT(settingsFile.getSize(), 1000) << "the save leaves the elements out";
    const Settings next(settingsFile);
    EXPECT_EQ(next.file->getValue("language", "auto"), "xx");
    EXPECT_FALSE(next.file->getBoolValue("words", true));
    EXPECT_TRUE(next.file->getBoolValue("midiSnap", false));
    EXPECT_FALSE(next.file->containsKey("nested"));
    EXPECT_TRUE(setAside(settingsFile).isEmpty());
}

// What the store writes is what it reads back, whatever a value holds:
// text that looks like XML (JUCE's store wrote it as elements, losing the
// spaces around it and growing with each save), escapes, line breaks,
// quotes, non-ASCII text. A value that would take the file over what a
// load reads is refused, and the file and the store keep what they held.
TEST_F(SettingsTest, WhatTheStoreWritesReadsBack)
{
    const juce::String values[] = {
        "<a/>",
        "  <a><b>x</b></a>  ",
        juce::String::repeatedString("<a>", 500) + juce::String::repeatedString("</a>", 500),
        "<a></a>",
        "Mic & Line <1>",
        "\"quoted\" and 'single'",
        "two\nlines\r\nand\ta tab",
        "]]> <!-- no comment --> <?no instruction?>",
        "&amp; &#38; &lt;",
        juce::String::fromUTF8("Kopfh\xc3\xb6rer \xf0\x9f\x8e\xa7"),
        "",
        " ",
    };
    Settings settings(settingsFile);
    for (int i = 0; i < static_cast<int>(std::size(values)); ++i)
        ASSERT_TRUE(settings.set("value" + juce::String(i), values[i])) << i;
    EXPECT_LT(settingsFile.getSize(), 16 * 1024);
    {
        const Settings back(settingsFile);
        for (int i = 0; i < static_cast<int>(std::size(values)); ++i)
            EXPECT_EQ(back.file->getValue("value" + juce::String(i), "(absent)"), values[i]) << i;
    }

    // Over the limit once written: refused, nothing of it kept.
    const auto before = settingsFile.loadFileAsString();
    EXPECT_FALSE(settings.set("large", juce::String::repeatedString("<", 20000)));
    EXPECT_FALSE(settings.file->containsKey("large"));
    EXPECT_EQ(settingsFile.loadFileAsString(), before);
    const Settings back(settingsFile);
    EXPECT_TRUE(setAside(settingsFile).isEmpty());
    EXPECT_EQ(back.file->getValue("value1"), values[1]);
}
