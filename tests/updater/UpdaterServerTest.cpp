// The updater against a real https server on 127.0.0.1 (LoopbackUpdateServer.h):
// a good update found, downloaded, verified and opened, and a table of bad
// servers, each refused with its reason, nothing opened and nothing left.

#include "tests/updater/LoopbackUpdateServer.h"

using namespace updatertest;

namespace
{
// One row of the table: what the server does, and how the updater must end up. State 3 is
// handedOver; the rows ending in 4 are those whose check offers a release but whose download then
// fails for the reason in failure.
struct ServerCase
{
    const char* name;
    Serving serving;
    Updater::CheckOutcome check;
    int state; // after the check and, when offered, the download
    Updater::Failure failure;
    const char* message; // a part of the error; empty: none
};
} // namespace

// Each row gets its own folder on the shared server, its own caches and its own settings, then
// goes through a check and, if a release is offered, a download. configFor turns the updater's own
// thread off, so requests wait until serveRequests runs them here and the results can be read
// straight after it.
TEST_F(UpdaterServerCases, EachServerIsServedOrRefusedWithItsReason)
{
    using Check = Updater::CheckOutcome;
    using Failure = Updater::Failure;
    // Starts from the defaults, which describe a good server, so a row names only what it changes.
    const auto serving = [](auto change) {
        Serving s;
        change(s);
        return s;
    };
    // The download rows each break one test while the others would pass. With sizeDelta 1 the file
    // ends a byte before the stated size; with -1 one byte more arrives than was stated. The wrong
    // digest comes with a valid signature, and the stranger's signature with the right digest. A
    // redirect to {folder}/mirror stays under the base address, whereas "elsewhere" is on the same
    // host and port but outside it.
    const ServerCase cases[] = {
        { "a good update", {}, Check::offered, 3, Failure::none, "" },
        { "no size, digest in upper case", serving([](Serving& s) {
              // The digest in capitals still matches because readRelease lowers its case.
              s.noSize = true;
              s.upperCaseDigest = true;
          }),
          Check::offered, 3, Failure::none, "" },
        { "the package moved within the server",
          serving([](Serving& s) { s.packageRedirect = "{folder}/mirror/p.tar.gz"; }), Check::offered, 3, Failure::none,
          "" },
        { "size larger than the file", serving([](Serving& s) { s.sizeDelta = 1; }), Check::offered, 4, Failure::size,
          "The download was cut short. Try again." },
        { "size smaller than the file", serving([](Serving& s) { s.sizeDelta = -1; }), Check::offered, 4,
          Failure::tooLarge, "does not match the release" },
        { "wrong digest", serving([](Serving& s) { s.servedDigestOf = "plain.bin"; }), Check::offered, 4,
          Failure::digest, "The download does not match the release. Try again, or download it from voriz.test." },
        { "a stranger's signature", serving([](Serving& s) { s.signatureFile = "good.tar.gz.stranger.sig"; }),
          Check::offered, 4, Failure::signature,
          "The installer's signature could not be confirmed, so it was not opened. Download it from voriz.test." },
        { "signed, but not an archive", serving([](Serving& s) {
              // Size, digest and signature all fit this file, so only the test of the archive
              // itself can refuse it.
              s.packageFile = "plain.bin";
              s.signatureFile = "plain.bin.sig";
          }),
          Check::offered, 4, Failure::assessment, "signature could not be confirmed" },
        { "package redirected elsewhere", serving([](Serving& s) { s.packageRedirect = "elsewhere/p.tar.gz"; }),
          Check::offered, 4, Failure::refused, "Can't reach voriz.test. Check the internet connection and try again." },
        { "endless package without a size", serving([](Serving& s) {
              // With no size stated, the limit is maxPackageBytes, 1 MiB in configFor, and the
              // server is ready to send 128 MiB.
              s.endlessPackage = true;
              s.noSize = true;
          }),
          Check::offered, 4, Failure::tooLarge, "does not match the release" },
        { "package over http", serving([](Serving& s) { s.httpUrl = true; }), Check::nothingNew, 0, Failure::none, "" },
        { "manifest redirected elsewhere",
          serving([](Serving& s) { s.manifestRedirect = "elsewhere/voriz/latest.json"; }), Check::refused, 0,
          Failure::none, "" },
        { "endless manifest", serving([](Serving& s) { s.endlessManifest = true; }), Check::refused, 0, Failure::none,
          "" },
        // Under the byte limit, but deep enough to overflow a recursive parser.
        { "manifest of 60,000 nested arrays", serving([](Serving& s) {
              // 120,000 characters in all, balanced, so the depth is the only thing wrong with it.
              s.manifestText = juce::String::repeatedString("[", 60000) + juce::String::repeatedString("]", 60000);
          }),
          Check::refused, 0, Failure::none, "" },
        // The parser reads single-quoted strings too: a '"' inside one opens
        // no string, so the levels after it are counted all the same.
        { "manifest of 60,000 nested arrays after a single-quoted quote", serving([](Serving& s) {
              s.manifestText = "['\"'," + juce::String::repeatedString("[", 60000);
          }),
          Check::refused, 0, Failure::none, "" },
        // A byte every 20 ms would hold the check for 30 s; the limit ends it.
        { "manifest dripping past the check's time limit", serving([](Serving& s) {
              // At 20 ms a byte, only some 15 bytes arrive in 300 ms, too few for a limit on size
              // to end the check first.
              s.trickleManifest = true;
              s.checkTimeLimitMs = 300;
          }),
          Check::refused, 0, Failure::none, "" },
        { "manifest is an array", serving([](Serving& s) { s.manifestText = "[1, 2]"; }), Check::notAnObject, 0,
          Failure::none, "" },
        { "manifest is an error page", serving([](Serving& s) { s.manifestText = "<html>busy</html>"; }),
          Check::notAnObject, 0, Failure::none, "" },
        { "skipped version", serving([](Serving& s) { s.skipped = "1.2.0"; }), Check::nothingNew, 0, Failure::none,
          "" },
        { "the running version", serving([](Serving& s) { s.version = "1.0.0"; }), Check::nothingNew, 0, Failure::none,
          "" },
    };

    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // requestsUnder looks for the folder with a slash on both sides, so "case1" does not count
        // the requests of "case10".
        const juce::String folder = "case" + juce::String(index++);
        // stampFile, updatesFolder and the config all go by this member, so it has to change
        // before they are used. With the last row's folder still in place, its stamp would make
        // this check not due.
        caches = root.getChildFile(folder + "-caches");
        ASSERT_TRUE(caches.createDirectory());
        // The config holds a bare pointer to these settings. Replacing them is possible here
        // because the last row's updater ended with its turn of the loop.
        settings = std::make_unique<Settings>(caches.getChildFile("settings.xml"));
        if (c.serving.skipped.isNotEmpty())
            settings->set("skippedUpdate", c.serving.skipped);
        // Declared before the updater, which calls into it through the opener and so must end
        // first. A recorder for each row also starts its count at 0.
        Opened seen;
        serve(folder, c.serving);

        auto config = configFor(folder);
        config.opener = seen.opener();
        if (c.serving.checkTimeLimitMs > 0)
            config.checkTimeLimitMs = c.serving.checkTimeLimitMs;
        juce::StringArray logged;
        config.log = [&logged](const juce::String& line) { logged.add(line); };
        Updater updater(config);
        updater.checkIfDue();
        // A window calls checkIfDue from its constructor: it only asks, and
        // the updater's thread makes the request.
        EXPECT_EQ(requestsUnder(folder), 0);
        updater.serveRequests();
        EXPECT_EQ(updater.getLastCheck(), c.check) << updater.getCheckReport();
        // Every check is reported, a broken one too.
        EXPECT_EQ(logged, juce::StringArray("Update check: " + updater.getCheckReport()));
        if (c.check == Check::notAnObject)
        {
            EXPECT_EQ(updater.getCheckReport(), "the manifest is not a JSON object");
        }
        // Only an offered release can be downloaded; the other rows keep the state the check left.
        if (updater.state() == Updater::releaseKnown)
        {
            updater.requestDownload();
            updater.serveRequests();
        }
        EXPECT_EQ(updater.state(), c.state);
        EXPECT_EQ(updater.getLastFailure(), c.failure);
        if (*c.message != 0)
        {
            EXPECT_TRUE(updater.getError().contains(c.message)) << updater.getError();
        }

        // The stamp: written once a manifest object was read, never otherwise.
        const bool read = c.check == Check::nothingNew || c.check == Check::offered;
        EXPECT_EQ(stampFile().existsAsFile(), read);
        if (read)
        {
            // Whole seconds, the unit in which the wait of a day is counted.
            EXPECT_EQ(stampFile().loadFileAsString(), juce::String(clock.epochMillis() / 1000));
        }

        // Nothing opened unless every test passed; nothing half-written left.
        const auto left = updatesFolder().findChildFiles(juce::File::findFilesAndDirectories, false);
        if (c.state == Updater::handedOver)
        {
            const auto package = updatesFolder().getChildFile(Updater::packageName);
            // The whole list is compared, so a second opening of the same package would fail as
            // well.
            EXPECT_EQ(seen.paths, juce::StringArray(package.getFullPathName()));
            EXPECT_EQ(updater.getInstallerPath(), package.getFullPathName());
            // The rows that succeed all serve good.tar.gz; one that served another file would need
            // its name here.
            EXPECT_EQ(sha256OfFile(package), sha256OfFile(root.getChildFile("good.tar.gz")));
            EXPECT_EQ(left.size(), 2) << "the package and its signature";
            EXPECT_EQ(updater.getProgress(), 1.0);
        }
        else
        {
            EXPECT_EQ(seen.count(), 0);
            // A folder that was never made lists as empty too, so rows that stop at the check pass
            // here as well.
            EXPECT_TRUE(left.isEmpty()) << left[0].getFullPathName();
            EXPECT_TRUE(updater.getInstallerPath().isEmpty());
        }
    }
}

TEST_F(UpdaterServerCases, NoRequestWithoutAServerWithinADayOrWhenSwitchedOff)
{
    // A good update is on offer, so a count of 0 requests can only come from the updater holding
    // back.
    serve("quiet", {});
    struct Case
    {
        const char* name;
        // Runs before the updater is built. Some rows change the config, others the stamp or the
        // settings.
        std::function<void(Updater::Config&)> prepare;
    };
    const Case cases[] = {
        { "no base address", [](Updater::Config& c) { c.baseUrl = ""; } },
        { "an http base address", [](Updater::Config& c) { c.baseUrl = c.baseUrl.replace("https://", "http://"); } },
        { "no pinned key", [](Updater::Config& c) { c.tools.publicKeyPem = {}; } },
        { "checked a minute ago",
          [this](Updater::Config&) { stampFile().replaceWithText(juce::String(clock.epochMillis() / 1000 - 60)); } },
        { "checked 86,399 s ago",
          [this](Updater::Config&) { stampFile().replaceWithText(juce::String(clock.epochMillis() / 1000 - 86399)); } },
        { "switched off", [this](Updater::Config&) { settings->set("checkUpdates", false); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The rows share one caches folder and one settings file. Both are put back first, so that
        // each row closes a single gate.
        stampFile().deleteFile();
        settings->set("checkUpdates", true);
        auto config = configFor("quiet");
        c.prepare(config);
        Updater updater(config);
        updater.checkIfDue();
        updater.serveRequests();
        updater.requestDownload(); // no release known: nothing to fetch
        updater.serveRequests();
        EXPECT_EQ(updater.state(), Updater::nothingToOffer);
        EXPECT_EQ(updater.getLastCheck(), Updater::CheckOutcome::none);
        // The folder is shared too, so this count covers the rows before as well.
        EXPECT_EQ(requestsUnder("quiet"), 0);
    }

    // A stamp a full day old is due again.
    settings->set("checkUpdates", true);
    // A day is 86,400 s: at 86,399 the check above was still too early, and one second later it is
    // due.
    stampFile().replaceWithText(juce::String(clock.epochMillis() / 1000 - 86400));
    Updater updater(configFor("quiet"));
    updater.checkIfDue();
    updater.serveRequests();
    EXPECT_EQ(updater.getLastCheck(), Updater::CheckOutcome::offered);
    // Exactly 1 also confirms that no row above sent a request.
    EXPECT_EQ(requestsUnder("quiet"), 1);
}

// The manifest and package are good and only the CA file differs from the other tests, so the
// certificate alone decides. The outcome is unreachable rather than refused, and no stamp is
// written, which leaves the next check due.
TEST_F(UpdaterServerCases, AServerTheSystemDoesNotTrustIsNotRead)
{
    serve("untrusted", {});
    auto config = configFor("untrusted");
    config.caFile = {}; // the system's authorities know nothing of the test's certificate
    Updater updater(config);
    updater.checkIfDue();
    updater.serveRequests();
    EXPECT_EQ(updater.getLastCheck(), Updater::CheckOutcome::unreachable) << updater.getCheckReport();
    EXPECT_EQ(updater.state(), Updater::nothingToOffer);
    EXPECT_FALSE(stampFile().exists());
}

TEST_F(UpdaterServerCases, ThePackageIsTestedAgainBeforeEachOpening)
{
    serve("again", {});
    Updater updater(configFor("again"));
    updater.checkIfDue();
    updater.serveRequests();
    updater.requestDownload();
    updater.serveRequests();
    ASSERT_EQ(updater.state(), Updater::handedOver);
    ASSERT_EQ(opened.count(), 1);

    // Like a check or a download, opening is only asked for here and carried out by serveRequests.
    updater.openInstaller();
    updater.serveRequests();
    EXPECT_EQ(opened.count(), 2) << "unchanged: opened again";

    // Changed on disk since it was verified: refused and removed.
    const juce::File package(updater.getInstallerPath());
    {
        // The stream appends to an existing file, so the archive stays whole with "tampered" after
        // it. The block closes the stream, which puts the text on disk before the package is
        // tested again.
        juce::FileOutputStream out(package);
        ASSERT_TRUE(out.openedOk());
        out.writeText("tampered", false, false, nullptr);
    }
    updater.openInstaller();
    updater.serveRequests();
    EXPECT_EQ(opened.count(), 2);
    EXPECT_EQ(updater.state(), Updater::downloadFailed);
    // The path was copied before the refusal, since getInstallerPath is empty after it.
    EXPECT_FALSE(package.exists());
    EXPECT_TRUE(updater.getInstallerPath().isEmpty());

    // From the failure the user may skip the release.
    updater.skipRelease();
    EXPECT_EQ(updater.state(), Updater::nothingToOffer);
    // The version is stored under the key the updater reads at its next check, where 1.2.0 and
    // anything below it is no longer offered.
    EXPECT_EQ(settings->file->getValue("skippedUpdate"), "1.2.0");
}

TEST_F(UpdaterServerCases, OnItsOwnThreadListenersHearEveryStep)
{
    serve("thread", {});
    auto config = configFor("thread");
    // The updater now works through its requests by itself, so this test never calls serveRequests
    // and waits with pumpUntil instead.
    config.ownThread = true;
    Updater updater(config);

    // Change messages are delivered later by the message loop, and several may be merged into one
    // call. The states noted are those at delivery, so an intermediate one can be missing and only
    // the last is tested.
    struct Listener : juce::ChangeListener
    {
        std::vector<int> states;
        Updater* updater = nullptr;
        void changeListenerCallback(juce::ChangeBroadcaster*) override { states.push_back(updater->state()); }
    } listener;
    listener.updater = &updater;
    updater.addChangeListener(&listener);

    // pumpUntil delivers the messages already posted before it returns, so the listener has been
    // called by the time its list is read.
    auto reach = [&](int wanted) { return pumpUntil([&] { return updater.state() == wanted; }); };
    updater.checkIfDue();
    ASSERT_TRUE(reach(Updater::releaseKnown));
    updater.requestDownload();
    ASSERT_TRUE(reach(Updater::handedOver));
    // State 3 is published before the package is tested again and opened.
    EXPECT_TRUE(pumpUntil([&] { return opened.count() == 1; }));
    ASSERT_FALSE(listener.states.empty());
    EXPECT_EQ(listener.states.back(), Updater::handedOver);

    // The listener is declared after the updater and so is destroyed first; it must be taken off
    // the list before that.
    updater.removeChangeListener(&listener);
    updater.stop();
    updater.stop();
    EXPECT_FALSE(updater.isThreadRunning());
    // The second call finds the thread already ended and is counted all the same.
    EXPECT_EQ(updater.stops(), 2);
}

TEST_F(UpdaterServerCases, StoppingDuringADownloadReturnsToTheOffer)
{
    Serving slow;
    // The server sends at most 1,500 bytes over 30 s, so the download is still running when it is
    // stopped. Without a size the limit is 1 MiB, which those bytes never reach; the archive's
    // real size is small enough that they might pass it and end the download as too large.
    slow.tricklePackage = true;
    slow.noSize = true;
    for (const bool waitForTheTransfer : { true, false })
    {
        SCOPED_TRACE(waitForTheTransfer ? "stopped while receiving" : "stopped at once");
        // A folder for each pass, so that the second count of requests starts at 0.
        const juce::String folder = waitForTheTransfer ? "slow" : "slow-at-once";
        serve(folder, slow);
        auto config = configFor(folder);
        config.ownThread = true;
        Updater updater(config);
        updater.checkIfDue();
        ASSERT_TRUE(pumpUntil([&] { return updater.state() == Updater::releaseKnown; }));
        updater.requestDownload();
        updater.skipRelease(); // does nothing while downloading
        // No waiting lies between the request and this line, so requestDownload has to set the
        // state itself.
        EXPECT_EQ(updater.state(), Updater::downloading);
        if (waitForTheTransfer)
        {
            // The server logs a request before answering it, so 2 means the package was asked for,
            // not that bytes of it have arrived.
            ASSERT_TRUE(pumpUntil([&] { return requestsUnder(folder) == 2; })) << "the manifest, then the package";
        }

        updater.stop();
        EXPECT_FALSE(updater.isThreadRunning());
        // Stopping is not a failure: the release stays on offer, with no error and no progress
        // left over. The state is read without pumping, so it must be in place when stop returns.
        EXPECT_EQ(updater.state(), Updater::releaseKnown);
        EXPECT_EQ(updater.getProgress(), 0.0);
        EXPECT_TRUE(updater.getError().isEmpty());
        EXPECT_EQ(opened.count(), 0);
        EXPECT_TRUE(updatesFolder().findChildFiles(juce::File::findFiles, false).isEmpty());
        // Shows that the skip asked for during the download was dropped and not kept for later.
        EXPECT_TRUE(settings->file->getValue("skippedUpdate").isEmpty());
        // Both passes use the same caches folder. With the first pass's stamp left there, the
        // second check would not be due and the wait for releaseKnown would run out.
        stampFile().deleteFile();
    }
}
