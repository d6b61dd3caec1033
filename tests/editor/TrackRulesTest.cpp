// The rules of a window's tracks over real processors in one process: which
// are a window's tracks and in what order, their names, tab states, the
// footer, the lead and the notes drawn behind; and the mix panel's level text.
#include "editor/tracks/TrackRules.h"

#include "tests/plugin/FileModeTestSupport.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using filemodetest::noModels;

/** The processors read and follow the settings: a home of their own. */
using TrackRules = TemporaryHomeTest;

// The processor gets seams without models, so the tests put results in by hand. The file mode flag
// is what makes it an app track (true) or a DAW instance (false).
std::unique_ptr<SorvaneVorizProcessor> processor(bool fileMode)
{
    auto p = std::make_unique<SorvaneVorizProcessor>(noModels());
    p->fileMode = fileMode;
    return p;
}

// Builds a finished analysis without running one: 4 seconds long, with a note of half a second for
// each pair of start and pitch. The key is the pitch cut to a whole number.
std::shared_ptr<AnalysisResult> resultNamed(const std::string& name, std::vector<std::pair<double, double>> notes = {})
{
    auto r = std::make_shared<AnalysisResult>();
    r->name = name;
    r->length = 4.0;
    for (auto [start, pitch] : notes)
    {
        voice::Note n;
        n.start = start;
        n.length = 0.5;
        n.pitch = pitch;
        n.key = static_cast<int>(pitch);
        r->notes.push_back(n);
    }
    return r;
}

/** A fake ARA document: compared as an identity, never read. */
ARADocumentController* document(int i)
{
    // The array is static so that the two addresses stay valid and distinct for the whole run; i
    // must be 0 or 1.
    static char documents[2];
    return reinterpret_cast<ARADocumentController*>(&documents[i]);
}
} // namespace

TEST_F(TrackRules, AWindowsTracksAndTheirOrder)
{
    // Registration order: daw1, app, daw2 (bound to document 0), daw3 (to
    // document 1), app2; the app holds two file tracks of its own.
    auto daw1 = processor(false), app = processor(true), daw2 = processor(false), daw3 = processor(false),
         app2 = processor(true);
    // daw1 is left without a controller, as the instance bound to no document.
    daw2->controller = document(0);
    daw3->controller = document(1);
    const auto folder = juce::File::createTempFile("tracks");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    juce::AudioBuffer<float> b(1, 4800);
    b.clear();
    for (auto name : { "a.wav", "b.wav" })
    {
        // Closing the writer completes the wav file, and that happens at the end of each turn, so
        // both files are whole before they are added as tracks below. Each holds 4800 silent
        // samples, a tenth of a second.
        std::unique_ptr<juce::AudioFormatWriter> w(
            juce::WavAudioFormat().createWriterFor(new juce::FileOutputStream(folder.getChildFile(name)), 48000.0, 1,
                                                   16, {}, 0));
        ASSERT_NE(w, nullptr);
        w->writeFromAudioSampleBuffer(b, 0, b.getNumSamples());
    }
    auto* fa = app->addFileTrack(folder.getChildFile("a.wav"), nullptr);
    auto* fb = app->addFileTrack(folder.getChildFile("b.wav"), nullptr);
    ASSERT_TRUE(fa != nullptr && fb != nullptr);

    std::vector<TrackDoor*> registered;
    // The registry belongs to the whole process and may hold other tracks, so it is filtered down
    // to the seven made here. Filtering keeps the joining order, which the expected lists depend
    // on.
    for (auto* t : registeredTracks())
        if (t == daw1.get() || t == app.get() || t == daw2.get() || t == daw3.get() || t == app2.get() || t == fa ||
            t == fb)
            registered.push_back(t);
    ASSERT_EQ(registered.size(), 7u) << "every processor, file tracks too, joins the registry";

    struct Case
    {
        const char* what;
        TrackDoor* own;
        std::vector<TrackDoor*> want;
    };
    // App tracks and DAW instances never share a window. An app window puts its own track first
    // and keeps the others in joining order, whereas a DAW window keeps the joining order
    // throughout: daw2's list starts with daw1. An instance without a document appears beside
    // those of either document, so daw1 is in the lists of both daw2 and daw3.
    const Case cases[] = {
        { "the app: itself, its file tracks, then the other app tracks", app.get(), { app.get(), fa, fb, app2.get() } },
        { "another app window: itself first, then the rest in joining order",
          app2.get(),
          { app2.get(), app.get(), fa, fb } },
        { "a DAW instance bound to no document: every instance", daw1.get(), { daw1.get(), daw2.get(), daw3.get() } },
        { "bound to a document: not those of another document", daw2.get(), { daw1.get(), daw2.get() } },
        { "bound to the other document", daw3.get(), { daw1.get(), daw3.get() } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(windowTracks(*c.own, registered), c.want);
    }

    // The controllers are fake addresses, so they are taken out before the processors are
    // destroyed.
    daw2->controller = daw3->controller = nullptr;
    // The file tracks are closed before their folder is deleted; fa and fb must not be used after
    // this.
    app->closeFileTracks();
    folder.deleteRecursively();
}

// The name comes from the first source that has one: the name given to the track, the analysis
// result's name, the file's name, and last the track's place. The test adds the sources from the
// weakest up, so each step shows the newer one winning over those set before it.
TEST_F(TrackRules, NamesStatesAndFooter)
{
    auto p = processor(true);
    EXPECT_EQ(trackName(*p, 2), "Track 3") << "nothing to name it by: its place counted from 1";
    p->filePath.set("/somewhere/Verse take.flac");
    // Both the folder and the extension are dropped from the path.
    EXPECT_EQ(trackName(*p, 0), "Verse take");
    p->analysis.restoreFromProject(resultNamed("take.wav"), nullptr);
    EXPECT_EQ(trackName(*p, 0), "take");
    p->analysis.restoreFromProject(resultNamed("chorus.v2.wav"), nullptr);
    EXPECT_EQ(trackName(*p, 0), "chorus.v2") << "only the last extension goes";
    p->analysis.restoreFromProject(resultNamed("no dot"), nullptr);
    EXPECT_EQ(trackName(*p, 0), "no dot");
    p->setTrackName("Lead vocal");
    EXPECT_EQ(trackName(*p, 0), "Lead vocal");
    p->setTrackName("");
    EXPECT_EQ(trackName(*p, 0), "no dot") << "an emptied name gives the next rule its turn again";

    EXPECT_EQ(tabStateText(*p), "");
    // The level of -3 has no part in the tab's state; the mute flag beside it does.
    p->setTrackMix({ -3.0f, true });
    EXPECT_EQ(tabStateText(*p), "muted");
    p->fileMode = false;
    EXPECT_EQ(tabStateText(*p), "") << "a DAW's instance has no app mix to be muted in";
    p->fileMode = true;
    // The busy flag is set by hand, with no analysis running, to put transcribing and muted in
    // force together. It is cleared again before the processor goes.
    p->analysis.busy = true;
    EXPECT_EQ(tabStateText(*p), "transcribing") << "transcribing says more than muted";
    p->analysis.busy = false;

    struct Case
    {
        size_t tracks;
        bool behind, everyOther;
        const char* lead;
        const char* want;
    };
    // With two tracks the footer stays empty. From three on it says whether the others are hidden,
    // all behind, or just the lead behind, and the last of these needs a lead's name: with an
    // empty one the footer is empty too.
    const Case cases[] = {
        { 2, false, false, "Lead", "" },
        { 3, false, true, "Lead", "Other tracks hidden" },
        { 3, true, true, "Lead", "Every other track behind" },
        { 4, true, false, "Lead", "Lead behind" },
        { 3, true, false, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(tabsFooterText(c.tracks, c.behind, c.everyOther, c.lead), c.want);
    }
}

TEST_F(TrackRules, TheLeadFallsBackToTheFirstOtherTranscribedTrack)
{
    auto a = processor(true), b = processor(true), c = processor(true), gone = processor(true);
    b->analysis.restoreFromProject(resultNamed("b"), nullptr);
    c->analysis.restoreFromProject(resultNamed("c"), nullptr);
    gone->analysis.restoreFromProject(resultNamed("gone"), nullptr);
    // The processor left out of this list is transcribed like b and c, so when it is the chosen
    // lead, it can be turned down for its absence alone. Track a is in the list but has no result.
    const std::vector<TrackDoor*> tracks { a.get(), b.get(), c.get() };

    EXPECT_EQ(chooseLeadTrack(tracks, a.get(), c.get()), c.get()) << "the choice holds";
    EXPECT_EQ(chooseLeadTrack(tracks, a.get(), a.get()), b.get()) << "not untranscribed a, and it is shown anyway";
    // c is both chosen and shown, so the search starts again from the front of the list: a has no
    // result, which leaves b.
    EXPECT_EQ(chooseLeadTrack(tracks, c.get(), c.get()), b.get()) << "the chosen one is shown";
    EXPECT_EQ(chooseLeadTrack(tracks, a.get(), gone.get()), b.get()) << "the chosen one is no track here";
    EXPECT_EQ(chooseLeadTrack({ a.get(), b.get() }, b.get(), nullptr), nullptr) << "no other track is transcribed";
}

TEST_F(TrackRules, NotesBehindAreTheOtherTracksNotesAtTheirEditedPitch)
{
    auto shown = processor(true), lead = processor(true), third = processor(true);
    auto leadResult = resultNamed("lead.wav", { { 0.5, 60.0 }, { 1.0, 62.0 } });
    // The take begins 2 seconds into the timeline, so the notes behind must be moved by that much
    // from their starts within the take.
    leadResult->offset = 2.0;
    lead->analysis.restoreFromProject(leadResult, nullptr);
    lead->retuner.setTake(leadResult, nullptr, {}, 48000.0);
    NoteEdit up;
    up.cents = 150.0;
    // Edits are keyed by note index, so this raises the second note by 150 cents and leaves the
    // first as it was sung.
    lead->retuner.setEdits({ { 1, up } });
    const auto thirdResult = resultNamed("third.wav", { { 0.0, 70.0 } });
    third->analysis.restoreFromProject(thirdResult, nullptr);
    third->retuner.setTake(thirdResult, nullptr, {}, 48000.0);
    const std::vector<TrackDoor*> tracks { shown.get(), lead.get(), third.get() };

    EXPECT_TRUE(notesBehind(tracks, shown.get(), lead.get(), false, true).empty()) << "shown behind: off";

    const auto onlyLead = notesBehind(tracks, shown.get(), lead.get(), true, false);
    // The notes name their track by its door (the roll keeps it as an identity).
    const TrackDoor* leadDoor = lead.get();
    // The first note runs from 0.5 + 2.0 = 2.5 to 3.0 at its own pitch of 60. The second runs from
    // 1.0 + 2.0 = 3.0 to 3.5, and its 150 cents are 1.5 semitones, so 62 becomes 63.5. The name
    // has lost its extension.
    const std::vector<OtherTrackNote> want {
        { 2.5, 3.0, 60.0, "lead", leadDoor, true },
        { 3.0, 3.5, 63.5, "lead", leadDoor, true },
    };
    EXPECT_EQ(onlyLead, want);

    const auto every = notesBehind(tracks, shown.get(), lead.get(), true, true);
    // The lead's two notes come first and the third track's one note follows, in the order of the
    // track list. The shown track adds none.
    ASSERT_EQ(every.size(), 3u);
    EXPECT_EQ(every[2].track, static_cast<const TrackDoor*>(third.get()));
    EXPECT_FALSE(every[2].lead);
    EXPECT_EQ(every[2].name, "third");
    // The last argument asks for the lead alone, but without a lead to pick out, the notes of both
    // other tracks are returned.
    EXPECT_EQ(notesBehind(tracks, shown.get(), nullptr, true, false).size(), 3u) << "no lead: every other track";
}

TEST_F(TrackRules, MixLevelText)
{
    const juce::String minus = juce::String::fromUTF8("\xe2\x88\x92");
    const struct
    {
        double db;
        juce::String want;
    } cases[] = {
        { -30.0, minus + "30 dB" }, { -29.8, minus + "30 dB" }, { -29.5, minus + "29.5 dB" },
        { 2.5, "+2.5 dB" },         { -6.0, minus + "6.0 dB" }, { 0.0, "0.0 dB" },
        { 0.04, "0.0 dB" },         { -0.04, "0.0 dB" },        { 6.0, "+6.0 dB" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.db);
        EXPECT_EQ(mixLevelText(c.db), c.want);
    }
}
