// The update notice's rule and the update card, headless: built over an
// Updater brought into each state by the loopback server of the updater's
// own tests, sized and painted into an image.

#include "editor/update/UpdateCard.h"
#include "editor/update/UpdateNotice.h"

#include <gtest/gtest.h>

// Each state goes through updateNoticeFor with the same version and failure message, so a row
// shows which of the two it uses: only state 4's tooltip carries the message. States 0 and 7 give
// an empty text, which hides the notice although its tooltip is still filled in.
TEST(UpdateNotice, TextTooltipAndVisibilityByState)
{
    struct Case
    {
        int state;
        const char* text;
        const char* tooltip;
    };
    // Needs a name and this scope: the table below holds raw pointers into its text, which would
    // dangle if the string were a temporary.
    const juce::String out = "Sorvane Voriz 1.2.0 is out: what's new, and install it";
    const Case cases[] = {
        { 0, "", out.toRawUTF8() },
        { 1, "Update 1.2.0", out.toRawUTF8() },
        { 2, "Downloading update", out.toRawUTF8() },
        { 3, "Install 1.2.0", out.toRawUTF8() },
        { 4, "Update 1.2.0", "The download was cut short. Try again." },
        { 7, "", out.toRawUTF8() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.state);
        const auto notice = updateNoticeFor(c.state, "1.2.0", "The download was cut short. Try again.");
        EXPECT_EQ(notice.text, c.text);
        EXPECT_EQ(notice.tooltip, c.tooltip);
        // The first character is 0 just when the text is empty, so a notice is visible exactly
        // when it has something to say.
        EXPECT_EQ(notice.isVisible(), *c.text != 0);
    }
}

TEST(UpdateCard, RulesWithoutAWindow)
{
    for (const auto& [state, text] : std::vector<std::pair<int, const char*>> { { 0, "Download and install" },
                                                                                { 1, "Download and install" },
                                                                                { 2, "Downloading..." },
                                                                                { 3, "Open the installer again" },
                                                                                { 4, "Try again" } })
        EXPECT_EQ(UpdateCard::mainButtonText(state), text) << state;

    // Without a list the card is 174 px high; with one it is the list's height plus 208, so 240
    // gives 448.
    EXPECT_EQ(UpdateCard::heightFor(0), 174);
    EXPECT_EQ(UpdateCard::heightFor(240), 448);

    // Per cent rounded half to even; never below 0.
    EXPECT_EQ(UpdateCard::progressText(0.0), "Downloading 0 %");
    // 0.125 and 0.375 are exact in binary, so 12.5 and 37.5 are true ties. They go to the even
    // neighbours 12 and 38; rounding half up would show 13 for the first.
    EXPECT_EQ(UpdateCard::progressText(0.125), "Downloading 12 %");
    EXPECT_EQ(UpdateCard::progressText(0.375), "Downloading 38 %");
    EXPECT_EQ(UpdateCard::progressText(-1.0), "Downloading 0 %");
    EXPECT_EQ(UpdateCard::progressText(1.0), "Downloading 100 %");

    Updater::Release release;
    release.version = "1.2.0";
    // With neither changes nor notes there is nothing to list. Notes alone become one entry under
    // the release's own version and date, the whole text a single item with its line break kept.
    // Once changes has an entry, the notes are left out.
    EXPECT_TRUE(UpdateCard::listFor(release).isEmpty());
    release.notes = "Faster.\nSmaller.";
    release.date = "2026-12-01";
    const auto fromNotes = UpdateCard::listFor(release);
    ASSERT_EQ(fromNotes.size(), 1);
    EXPECT_EQ(fromNotes[0].version, "1.2.0");
    EXPECT_EQ(fromNotes[0].date, "2026-12-01");
    EXPECT_EQ(fromNotes[0].items, juce::StringArray("Faster.\nSmaller."));
    release.changes.add({ "1.1.0", "", { "One" } });
    EXPECT_EQ(UpdateCard::listFor(release).size(), 1);
    EXPECT_EQ(UpdateCard::listFor(release)[0].version, "1.1.0");
}

TEST(UpdateCard, PrimaryButtonFill)
{
    EXPECT_EQ(PrimaryButton::fillFor(false, false, true).getARGB(), 0xffeeeeeeu);
    EXPECT_EQ(PrimaryButton::fillFor(true, false, true).getARGB(), 0xffffffffu);
    EXPECT_EQ(PrimaryButton::fillFor(false, true, true).getARGB(), 0xffd8d8d8u); // 238 × 0.9090909 = 216.4
    // 231.8 is cut to 231 (0xe7), not rounded to 232. The false third flag lowers the alpha to
    // 0x73, which is 115 of 255 or about 45 %.
    EXPECT_EQ(PrimaryButton::fillFor(true, true, false).getARGB(), 0x73e7e7e7u); // 255 × 0.9090909 = 231.8
}

// ---------------------------------------------------------------------------
// The card over an Updater brought into each state by the loopback server.

#include "tests/updater/LoopbackUpdateServer.h"

using updatertest::Serving;

namespace
{
// The changes are pasted in unquoted, so the caller must pass a valid JSON array, and base is
// joined to the package path with nothing between. The test that uses this manifest stops at
// releaseKnown and asks for no download.
juce::String manifestWith(const juce::String& base, const juce::String& changes)
{
    return R"({"version":"1.2.0","date":"2026-12-01","linux":{"url":")" + base + R"(pkg/p.tar.gz","sha256":")" +
           juce::String::repeatedString("0", 64) + R"("},"changes":)" + changes + "}";
}

// Paints the whole card into an image at scale 1, so x and y are the component's own pixels and no
// window is needed.
juce::Colour pixel(juce::Component& c, int x, int y)
{
    return c.createComponentSnapshot(c.getLocalBounds(), false, 1.0f).getPixelAt(x, y);
}
} // namespace

class UpdateCardStates : public UpdaterServerCases
{};

// The updater's requests wait until serveRequests runs them, which lets the test look at the card
// between asking for the download and getting it. The card has to follow by itself: no call here
// tells it to refresh.
TEST_F(UpdateCardStates, ButtonsStatusAndTimerFollowEveryState)
{
    serve("card", {});
    Updater updater(configFor("card"));
    updater.checkIfDue();
    updater.serveRequests();
    ASSERT_EQ(updater.state(), Updater::releaseKnown);

    UpdateCard card(updater);
    auto& main = card.getMainButton();
    EXPECT_EQ(main.getButtonText(), "Download and install");
    EXPECT_TRUE(main.isEnabled());
    EXPECT_TRUE(card.getSkipButton().isVisible());
    EXPECT_FALSE(card.isTicking());

    // The main button asks for the download; nothing is served yet: state 2.
    main.triggerClick();
    // triggerClick only posts the click as a message; until the queue is drained the button has
    // done nothing and the updater keeps its old state.
    ASSERT_TRUE(drainMessages());
    ASSERT_EQ(updater.state(), Updater::downloading);
    EXPECT_EQ(main.getButtonText(), "Downloading...");
    EXPECT_FALSE(main.isEnabled());
    EXPECT_FALSE(card.getSkipButton().isVisible());
    EXPECT_TRUE(card.isTicking());
    // No size in hand yet: the bar is all track (its middle row, 18 px in).
    const int barY = card.getHeight() - 18 - 32 + 2;
    // x = 30 lies 12 px inside the bar's left end at 18, where even a short stretch of progress
    // would cover the track colour.
    EXPECT_EQ(pixel(card, 30, barY).getARGB(), 0xff3a3a3au);

    updater.serveRequests();
    ASSERT_TRUE(drainMessages());
    ASSERT_EQ(updater.state(), Updater::handedOver);
    EXPECT_EQ(main.getButtonText(), "Open the installer again");
    EXPECT_TRUE(main.isEnabled());
    EXPECT_FALSE(card.getSkipButton().isVisible());
    EXPECT_FALSE(card.isTicking());
    EXPECT_EQ(opened.count(), 1);

    // Opened again only while the package still exists.
    main.triggerClick();
    ASSERT_TRUE(drainMessages());
    updater.serveRequests();
    EXPECT_EQ(opened.count(), 2);
    // With the package gone the button stays usable, but the click after this opens nothing and
    // the count remains 2.
    juce::File(updater.getInstallerPath()).deleteFile();
    main.triggerClick();
    ASSERT_TRUE(drainMessages());
    updater.serveRequests();
    EXPECT_EQ(opened.count(), 2);
}

TEST_F(UpdateCardStates, AFailureShowsItsMessageInRedAndOffersToSkip)
{
    Serving badSignature;
    // Serving another signature file makes the download end in downloadFailed, although the check
    // itself found the release.
    badSignature.signatureFile = "good.tar.gz.stranger.sig";
    serve("card-failed", badSignature);
    Updater updater(configFor("card-failed"));
    updater.checkIfDue();
    updater.serveRequests();
    updater.requestDownload();
    updater.serveRequests();
    ASSERT_EQ(updater.state(), Updater::downloadFailed);

    // The card is built after the failure, so it must read the updater's present state when
    // constructed; no later change will bring the message in.
    UpdateCard card(updater);
    EXPECT_EQ(card.getMainButton().getButtonText(), "Try again");
    EXPECT_TRUE(card.getSkipButton().isVisible());

    // Some pixel of the status area is the error's red.
    const auto image = card.createComponentSnapshot(card.getLocalBounds(), false, 1.0f);
    bool red = false;
    // Scans the 32 px status strip above the 18 px bottom margin and stops at the first match. One
    // exact pixel is enough, since the smoothed edges of the letters blend with the background.
    for (int y = card.getHeight() - 18 - 32; y < card.getHeight() - 18 && !red; ++y)
        for (int x = 18; x < card.getWidth() - 18 && !red; ++x)
            red = image.getPixelAt(x, y).getARGB() == 0xffe5484du;
    EXPECT_TRUE(red);

    // Skipping withdraws the offer and also stores the version in the settings.
    card.getSkipButton().triggerClick();
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(updater.state(), Updater::nothingToOffer);
    EXPECT_EQ(settings->file->getValue("skippedUpdate"), "1.2.0");
}

TEST_F(UpdateCardStates, SizeListAndButtonRow)
{
    juce::StringArray manyItems;
    for (int i = 0; i < 30; ++i)
        manyItems.add("\"A change that takes a line of its own, number " + juce::String(i) + "\"");
    struct Case
    {
        const char* name;
        juce::String changes;
        int height; // 0: list height + 208, checked below
        bool listShown;
    };
    const Case cases[] = {
        { "no changes, no notes", "[]", 174, false },
        { "a short list", R"([{"version":"1.2.0","items":["Faster"]}])", 0, true },
        { "a list taller than 240 px", "[{\"version\":\"1.2.0\",\"items\":[" + manyItems.joinIntoString(",") + "]}]",
          448, true },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const juce::String folder = "card-size" + juce::String(index++);
        Serving serving;
        serving.manifestText = manifestWith(address(folder), c.changes);
        serve(folder, serving);
        // Removed in each round so that checkIfDue asks the server again instead of counting the
        // previous case's check as recent.
        stampFile().deleteFile();
        Updater updater(configFor(folder));
        updater.checkIfDue();
        updater.serveRequests();
        ASSERT_EQ(updater.state(), Updater::releaseKnown);

        UpdateCard card(updater);
        EXPECT_EQ(card.getWidth(), 400);
        if (c.height != 0)
        {
            EXPECT_EQ(card.getHeight(), c.height);
        }
        // A card without a list keeps its viewport, at height 0.
        EXPECT_EQ(card.getViewport().getHeight() > 0, c.listShown);
        if (c.listShown)
        {
            EXPECT_EQ(card.getHeight(), card.getViewport().getHeight() + 208);
            EXPECT_LE(card.getViewport().getHeight(), 240);
        }
        // A short main text gives a 170 px button; "Not now" sits at the
        // right edge, "Skip this version" directly left of it.
        EXPECT_EQ(card.getMainButton().getBounds().getX(), 18);
        EXPECT_EQ(card.getMainButton().getWidth(), 170);
        EXPECT_EQ(card.getNotNowButton().getRight(), 382);
        EXPECT_EQ(card.getNotNowButton().getWidth(), 84);
        // The row closes without gaps: 382 - 84 = 298 is where "Not now" starts, and 298 - 110 =
        // 188 is the main button's right edge, 18 + 170.
        EXPECT_EQ(card.getSkipButton().getRight(), card.getNotNowButton().getX());
        EXPECT_EQ(card.getSkipButton().getWidth(), 110) << "what is left of 364 - 170 - 84";
    }
}
