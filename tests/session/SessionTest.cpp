// A user's whole session on a real sung take, through the window's own
// controls, in the app and in a DAW: the take transcribed and sung; every
// note corrected onto the take's key; two notes dragged and one split with
// the mouse; a note's retune speed and another's vibrato typed into the step
// panel; a harmony a third above added by its menu; undo twice and redo once;
// the singing, the harmonies and the notes exported; the project saved, the
// window and the instance closed and the project reopened. The reopened
// project must save the same bytes, show the same notes, edits and voices and
// bounce the same samples; the harmony must sing its third within 5 cents of
// the edited lead, and the MIDI file must hold the take's notes with their
// corrections.
#include "tools/voicetool/SessionHands.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/support/PitchProbe.h"
#include "tests/support/WavFile.h"

#include "base/Folders.h"
#include "editing/TrackScale.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace sessiontest
{
namespace
{
// The shorter of the real takes (9 s, about twenty notes).
const char* const kTake = SV_SHARED_DIR "/fixtures/takes/vocadito_10.wav";

bool haveModelsAndTake()
{
    if (!juce::File(SV_BINARY_DIR "/models/ctx.onnx").existsAsFile() || !juce::File(kTake).existsAsFile())
        return false;
    const auto models = supportFolder().getChildFile("Models");
    models.getParentDirectory().createDirectory();
    std::error_code ignored;
    std::filesystem::create_directory_symlink(SV_BINARY_DIR "/models", models.getFullPathName().toStdString(), ignored);
    return true;
}

/** What the user sees and the project holds, compared across the reopening. */
struct Seen
{
    std::vector<std::pair<double, double>> notes; ///< start, pitch of each shown note
    std::map<int, NoteEdit> edits;                ///< the window's edit model's
    std::vector<int> voiceIntervals;
    size_t harmonyNotesOnRoll = 0;
    int scale = -1;
};

Seen seen(SorvaneVorizEditor& w)
{
    Seen s;
    for (const auto& n : w.edits().shownResult()->notes)
        s.notes.emplace_back(n.start, n.pitch);
    s.edits = w.edits().edits();
    for (const auto& v : w.shownTrackDoor()->harmonyVoices())
        s.voiceIntervals.push_back(v.interval);
    s.harmonyNotesOnRoll = w.harmonyArea().notesShown().size();
    s.scale = w.scaleMenuSource().trackScale;
    return s;
}

/** The notes whose edits differ, with the values that place and shape them. */
std::string editsDiff(const std::map<int, NoteEdit>& a, const std::map<int, NoteEdit>& b)
{
    std::string text;
    const auto show = [](const std::map<int, NoteEdit>& m, int k) {
        const auto f = m.find(k);
        if (f == m.end())
            return std::string("none");
        const auto& e = f->second;
        return juce::String::formatted("cents %.1f correction %.2f vibrato %.2f speed %.1f hard %d scale %d", e.cents,
                                       e.correction, e.vibrato, e.speed, e.hardTune ? 1 : 0, e.scale)
            .toStdString();
    };
    std::set<int> keys;
    for (const auto& [k, e] : a)
        keys.insert(k);
    for (const auto& [k, e] : b)
        keys.insert(k);
    for (const int k : keys)
        if (a.count(k) != b.count(k) || !(a.at(k) == b.at(k)))
            text += "note " + std::to_string(k) + ": " + show(a, k) + " / " + show(b, k) + "\n";
    return text;
}

/** The note numbers of a MIDI file, in the order they start. */
std::vector<int> midiNotes(const juce::File& file)
{
    juce::FileInputStream in(file);
    juce::MidiFile midi;
    if (!in.openedOk() || !midi.readFrom(in))
        return {};
    std::vector<std::pair<double, int>> ons;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack(t))
            if (e->message.isNoteOn())
                ons.emplace_back(e->message.getTimeStamp(), e->message.getNoteNumber());
    std::stable_sort(ons.begin(), ons.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> numbers;
    for (const auto& [t, n] : ons)
        numbers.push_back(n);
    return numbers;
}

/** The notes the session works on: the longest ones, so that the mouse
    reaches them and their pitch can be measured. The split note comes last
    in the take, so that the others keep their numbers after the split. */
struct Chosen
{
    int dragUp = -1, dragDown = -1, hardTuned = -1, vibrato = -1, split = -1;
};

Chosen chooseNotes(const AnalysisResult& take)
{
    std::vector<int> order(take.notes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return take.notes[size_t(a)].length > take.notes[size_t(b)].length; });
    order.resize(std::min<size_t>(order.size(), 5));
    std::sort(order.begin(), order.end());
    Chosen c;
    if (order.size() == 5)
        c = { order[0], order[1], order[2], order[3], order[4] };
    return c;
}

/** Pitch in cents of `voice` above `lead` over the middle half of each of
    `notes` of at least 0.2 s (take seconds): the median over the frames
    steady in both, one per note with enough such frames. */
std::vector<double> centsAbove(const svtest::WavData& voice, const svtest::WavData& lead,
                               const std::vector<voice::Note>& notes)
{
    const auto frames = static_cast<size_t>(static_cast<double>(lead.samples.size()) / lead.sampleRate / 0.01);
    const auto up = svtest::probePitch(voice.samples, voice.sampleRate, frames);
    const auto low = svtest::probePitch(lead.samples, lead.sampleRate, frames);
    // Frames where both lines hold still, so that a glide or a vibrato the
    // two voices place a frame apart does not count as an interval.
    std::vector<unsigned char> steady(frames, 0);
    const auto upSteady = svtest::steadyFrames(up, 2, 30.0);
    for (const size_t f : svtest::steadyFrames(low, 2, 30.0))
        if (f < frames && std::binary_search(upSteady.begin(), upSteady.end(), f))
            steady[f] = 1;
    std::vector<double> perNote;
    for (const auto& n : notes)
    {
        if (n.length < 0.2)
            continue;
        std::vector<double> cents;
        for (auto f = static_cast<size_t>((n.start + 0.25 * n.length) / 0.01);
             f <= static_cast<size_t>((n.start + 0.75 * n.length) / 0.01) && f < frames; ++f)
            if (steady[f] && up[f] > 0.0 && low[f] > 0.0)
                cents.push_back(svtest::centsBetween(up[f], low[f]));
        if (cents.size() < 3)
            continue;
        std::nth_element(cents.begin(), cents.begin() + static_cast<std::ptrdiff_t>(cents.size() / 2), cents.end());
        perNote.push_back(cents[cents.size() / 2]);
    }
    return perNote;
}

/** What the session wrote before the project was closed. */
struct Written
{
    juce::File folder;
    juce::File singing(bool reopened = false) const
    {
        return folder.getChildFile(reopened ? "singing-reopened.wav" : "singing.wav");
    }
    juce::File harmony(bool reopened = false) const
    {
        return folder.getChildFile(reopened ? "harmony-reopened.wav" : "harmony.wav");
    }
    juce::File corrected() const { return folder.getChildFile("corrected.mid"); }
    juce::File notes() const { return folder.getChildFile("notes.mid"); }
};

/** The session, from the transcribed take to the exports, with the checks
    of each step; the project is saved by the caller. */
void walkTheSession(SorvaneVorizEditor& w, SorvaneVorizProcessor& p, const Written& out)
{
    voicetool::SessionHands hands(w, p);
    ASSERT_TRUE(hands.waitUntilRendered()) << "the take transcribed, shown and sung";
    const auto take = w.edits().shownResult();
    const auto chosen = chooseNotes(*take);
    ASSERT_GE(chosen.dragUp, 0) << "a take with at least five notes";

    // Every note onto the take's key.
    hands.correctEveryNoteToTheScale();
    const auto key = trackscale::takeKeyCode(take.get());
    ASSERT_TRUE(key.has_value());
    ASSERT_EQ(w.scaleMenuSource().trackScale, *key) << "the take's key is the scale";
    {
        const auto edits = w.edits().edits();
        ASSERT_EQ(edits.size(), take->notes.size()) << "every note has its correction";
        for (const auto& [k, e] : edits)
            EXPECT_EQ(e.correction, 1.0) << "note " << k;
    }
    ASSERT_TRUE(hands.waitUntilEditsSung());
    ASSERT_TRUE(hands.exportMidi(out.corrected()));

    // Two notes dragged two semitones with Alt, one split under the pointer.
    const auto before = w.edits().edits();
    hands.dragNote(chosen.dragUp, 2);
    hands.dragNote(chosen.dragDown, -2);
    auto after = w.edits().edits();
    EXPECT_NEAR(after[chosen.dragUp].cents - before.at(chosen.dragUp).cents, 200.0, 1.0) << editsDiff(before, after);
    EXPECT_NEAR(after[chosen.dragDown].cents - before.at(chosen.dragDown).cents, -200.0, 1.0);
    hands.splitNote(chosen.split);
    ASSERT_EQ(w.edits().shownResult()->notes.size(), take->notes.size() + 1) << "the split made two notes of one";

    // A harmony a third above, by the Harmony step's add menu.
    hands.addHarmony(2);
    ASSERT_EQ(seen(w).voiceIntervals, std::vector<int> { 2 });

    // Hard tune and its speed for one note, the vibrato of another; then
    // undo twice and redo once, by the step panel's arrows.
    hands.clickNote(chosen.hardTuned);
    hands.clickHardTune();
    const auto hardTune = w.edits().edits();
    EXPECT_TRUE(hardTune.at(chosen.hardTuned).hardTune);
    hands.typeSpeed(30.0);
    const auto hardTuned = w.edits().edits();
    EXPECT_EQ(hardTuned.at(chosen.hardTuned).speed, 30.0);
    hands.clickNote(chosen.vibrato);
    hands.typeVibrato(150.0);
    const auto vibrato = w.edits().edits();
    EXPECT_EQ(vibrato.at(chosen.vibrato).vibrato, 1.5);
    hands.clickUndo();
    hands.clickUndo();
    EXPECT_TRUE(w.edits().edits() == hardTune) << "the two undos took the vibrato and the typed speed back\n"
                                               << editsDiff(w.edits().edits(), hardTune);
    hands.clickRedo();
    EXPECT_TRUE(w.edits().edits() == hardTuned) << "the redo gave the speed back, not the vibrato\n"
                                                << editsDiff(w.edits().edits(), hardTuned);
    hands.clickNote(chosen.vibrato);
    hands.typeVibrato(150.0);
    EXPECT_TRUE(w.edits().edits() == vibrato) << "the vibrato typed again\n" << editsDiff(w.edits().edits(), vibrato);
    ASSERT_TRUE(hands.waitUntilEditsSung());

    // The exports: the bounce (the singing as edited and the harmony, each
    // as the audio chip saves it) and the notes.
    ASSERT_TRUE(hands.exportAudio(ExportAction::dragSinging, out.singing()));
    ASSERT_TRUE(hands.exportAudio(ExportAction::dragHarmoniesMixed, out.harmony()));
    ASSERT_TRUE(hands.exportMidi(out.notes()));
    EXPECT_TRUE(hands.dialogs().told.isEmpty()) << hands.dialogs().told.joinIntoString("\n");

    // The notes as exported: the take's notes, corrected onto its key, the
    // dragged ones two semitones off and the split one as two.
    const auto corrected = midiNotes(out.corrected());
    ASSERT_EQ(corrected.size(), take->notes.size());
    const int classes = trackscale::keyPitchClasses(*key);
    for (size_t i = 0; i < corrected.size(); ++i)
    {
        EXPECT_TRUE((classes >> (corrected[i] % 12)) & 1) << "note " << i << " in the key";
        EXPECT_LE(std::abs(corrected[i] - take->notes[i].pitch), 1.0) << "note " << i << " near its sung pitch";
    }
    const auto final = midiNotes(out.notes());
    ASSERT_EQ(final.size(), take->notes.size() + 1);
    // A dragged note keeps its Correction: two semitones up or down it lands
    // on another note of the key; the others stay where the correction put
    // them.
    for (size_t i = 0; i < corrected.size(); ++i)
    {
        const int k = static_cast<int>(i);
        const int now = final[i + (k > chosen.split ? 1 : 0)];
        if (k == chosen.dragUp)
            EXPECT_GT(now, corrected[i]) << "note " << i << " dragged up";
        else if (k == chosen.dragDown)
            EXPECT_LT(now, corrected[i]) << "note " << i << " dragged down";
        else if (k == chosen.split)
            EXPECT_LE(std::abs(now - corrected[i]), 1) << "the first half of the split note";
        else
            EXPECT_EQ(now, corrected[i]) << "note " << i;
        EXPECT_TRUE((classes >> (now % 12)) & 1) << "note " << i << " in the key";
    }
    // The split note's halves are notes of their own, each corrected from
    // its own sung pitch: both within a semitone of the whole note's.
    EXPECT_LE(std::abs(final[static_cast<size_t>(chosen.split) + 1] - corrected[static_cast<size_t>(chosen.split)]), 1)
        << "the second half of the split note";

    // The harmony sings a third (three or four semitones in the key) above
    // the edited lead, within 5 cents for the median note.
    svtest::WavData singing, harmony;
    ASSERT_TRUE(svtest::readWav(out.singing().getFullPathName().toStdString(), singing));
    ASSERT_TRUE(svtest::readWav(out.harmony().getFullPathName().toStdString(), harmony));
    std::vector<double> errors;
    juce::String measured;
    // Over the notes the command corrected and nothing else shaped (the
    // dragged, split, hard-tuned and vibrato notes sing their own lines).
    std::vector<voice::Note> plain;
    const auto& shown = w.edits().shownResult()->notes;
    for (size_t i = 0; i < shown.size(); ++i)
    {
        const int k = static_cast<int>(i);
        if (k != chosen.dragUp && k != chosen.dragDown && k != chosen.hardTuned && k != chosen.vibrato &&
            k != chosen.split && k != chosen.split + 1)
            plain.push_back(shown[i]);
    }
    for (const double cents : centsAbove(harmony, singing, plain))
    {
        const double third = std::abs(cents - 300.0) < std::abs(cents - 400.0) ? 300.0 : 400.0;
        errors.push_back(std::abs(cents - third));
        measured << juce::String(cents, 1) << " ";
    }
    ::testing::Test::RecordProperty("harmonyCentsAboveTheLead", measured.toStdString());
    ASSERT_GE(errors.size(), 3u) << "notes measured: " << measured;
    std::nth_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(errors.size() / 2), errors.end());
    EXPECT_LE(errors[errors.size() / 2], 5.0) << "the median note; the notes, cents above the lead: " << measured;
}

/** The reopened project against the one saved: the same state bytes, the
    same notes, edits and voices in the window, the same bounce. */
void checkReopened(SorvaneVorizEditor& w, SorvaneVorizProcessor& p, const juce::MemoryBlock& saved, const Seen& before,
                   const Written& out)
{
    voicetool::SessionHands hands(w, p);
    ASSERT_TRUE(hands.waitUntilRendered());
    ASSERT_TRUE(hands.waitUntilEditsSung());
    juce::MemoryBlock again;
    p.getStateInformation(again);
    EXPECT_TRUE(again == saved) << "the reopened project saves the same bytes (" << again.getSize() << " against "
                                << saved.getSize() << ")";
    const auto now = seen(w);
    EXPECT_EQ(now.notes, before.notes);
    EXPECT_EQ(now.edits, before.edits);
    EXPECT_EQ(now.voiceIntervals, before.voiceIntervals);
    EXPECT_EQ(now.harmonyNotesOnRoll, before.harmonyNotesOnRoll);
    EXPECT_EQ(now.scale, before.scale);

    ASSERT_TRUE(hands.exportAudio(ExportAction::dragSinging, out.singing(true)));
    ASSERT_TRUE(hands.exportAudio(ExportAction::dragHarmoniesMixed, out.harmony(true)));
    for (const bool harmony : { false, true })
    {
        // The files byte for byte: every sample of every channel, and the rate.
        const auto before = harmony ? out.harmony() : out.singing();
        const auto after = harmony ? out.harmony(true) : out.singing(true);
        EXPECT_GT(before.getSize(), 44);
        EXPECT_TRUE(before.hasIdenticalContentTo(after))
            << after.getFileName() << " differs from the export before closing";
    }
}

SorvaneVorizEditor* productWindow(juce::StandaloneFilterWindow& window)
{
    return dynamic_cast<SorvaneVorizEditor*>(window.getAudioProcessor()->getActiveEditor());
}

class Session : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveModelsAndTake())
            GTEST_SKIP() << "no models folder or take";
        out.folder = juce::File::createTempFile("session");
        ASSERT_TRUE(out.folder.createDirectory());
    }
    void TearDown() override
    {
        if (out.folder != juce::File())
            out.folder.deleteRecursively();
    }
    Written out;
};

// The app: its window opens the take; the session is saved into a session
// file and the app quits; started again, the app opens that session.
TEST_F(Session, InTheApp)
{
    const auto session = out.folder.getChildFile("take.sorvane");
    juce::MemoryBlock saved;
    Seen before;
    {
        juce::StandaloneFilterWindow window("Sorvane Voriz", juce::Colours::black, nullptr, false);
        window.setVisible(true);
        auto* p = dynamic_cast<SorvaneVorizProcessor*>(window.getAudioProcessor());
        auto* w = productWindow(window);
        ASSERT_TRUE(p != nullptr && w != nullptr);
        ASSERT_TRUE(p->isFileMode());
        ASSERT_TRUE(p->loadAudioFile(juce::File(kTake)));
        walkTheSession(*w, *p, out);
        if (HasFatalFailure())
            return;
        before = seen(*w);
        voicetool::SessionHands hands(*w, *p);
        ASSERT_TRUE(hands.saveSession(session));
        p->getStateInformation(saved);
        window.setVisible(false);
    }
    juce::StandaloneFilterWindow window("Sorvane Voriz", juce::Colours::black, nullptr, false);
    window.setVisible(true);
    auto* p = dynamic_cast<SorvaneVorizProcessor*>(window.getAudioProcessor());
    auto* w = productWindow(window);
    ASSERT_TRUE(p != nullptr && w != nullptr);
    {
        voicetool::SessionHands hands(*w, *p);
        ASSERT_TRUE(hands.openSession(session));
        // Saved again at once: the same session, byte for byte.
        const auto again = out.folder.getChildFile("again.sorvane");
        ASSERT_TRUE(hands.waitUntilRendered());
        ASSERT_TRUE(hands.saveSession(again));
        EXPECT_TRUE(again.hasIdenticalContentTo(session)) << "the reopened session saves the same bytes";
    }
    checkReopened(*w, *p, saved, before, out);
    window.setVisible(false);
}

/** The host's housekeeping of an instance whose own timer a harness
    stopped: its tick every 100 ms, on the message thread. */
struct HostTicks : juce::Timer
{
    explicit HostTicks(SorvaneVorizProcessor& p) : p(p) { startTimer(100); }
    ~HostTicks() override { stopTimer(); }
    void timerCallback() override { p.timerCallback(); }
    SorvaneVorizProcessor& p;
};

// A DAW: the take is played on the track and the instance captures and
// transcribes it; the host keeps the instance's state in its project, closes
// the instance and on reopening gives the state to a new instance, then
// opens its window.
TEST_F(Session, InADaw)
{
    svtest::WavData wav;
    ASSERT_TRUE(svtest::readWav(kTake, wav));
    juce::MemoryBlock saved;
    Seen before;
    {
        SorvaneVorizProcessor p;
        ASSERT_FALSE(p.isFileMode());
        {
            // The DAW plays the take from 1 s into the song, then stops.
            harness::Driver daw(p, wav.sampleRate, 512, 1);
            daw.stand(200);
            daw.play({ wav.samples }, static_cast<int64_t>(wav.sampleRate));
            daw.stand(1600);
            ASSERT_TRUE(harness::pumpUntil([&] {
                const auto r = p.analysis.result();
                return r != nullptr && p.snapshots.adopted() == r;
            })) << "captured and transcribed";
        }
        p.setClock(Clock::system());
        HostTicks ticks(p);
        std::unique_ptr<juce::AudioProcessorEditor> window(p.createEditorIfNeeded());
        auto* w = dynamic_cast<SorvaneVorizEditor*>(window.get());
        ASSERT_NE(w, nullptr);
        window->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        window->setVisible(true);
        walkTheSession(*w, p, out);
        if (HasFatalFailure())
            return;
        before = seen(*w);
        p.getStateInformation(saved); // the host saves its project
        window.reset();
        p.releaseResources();
    }
    SorvaneVorizProcessor p;
    p.prepareToPlay(wav.sampleRate, 512);
    p.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    std::unique_ptr<juce::AudioProcessorEditor> window(p.createEditorIfNeeded());
    auto* w = dynamic_cast<SorvaneVorizEditor*>(window.get());
    ASSERT_NE(w, nullptr);
    window->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    window->setVisible(true);
    checkReopened(*w, p, saved, before, out);
    window.reset();
    p.releaseResources();
}
} // namespace
} // namespace sessiontest
