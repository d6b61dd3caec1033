// session: a user's whole session on a take through the app's window, as
// pictures: the take opened and transcribed; every note corrected onto the
// take's key; two notes dragged (Alt, two semitones up and down) and one split
// with the mouse; a harmony a third above added by the Harmony step's menu;
// Hard tune with a Speed and a Vibrato typed into the step panel; undo twice,
// redo once; the singing, the harmony and the notes exported; the session
// saved into a session file, the window and the instance closed and the
// session opened in a new instance and window. Every action goes through the
// window's own controls (the hands of SessionHands). After each step the
// window is painted headless into NN-step.png in the output folder and one
// line says what the step did and what was checked (the reopened session and
// project state byte for byte, the exports after reopening sample for
// sample); at the end session.png is a contact sheet of the steps. The exit
// status is 1 when a check failed.

#include "tools/voicetool/AnalysisRun.h"
#include "tools/voicetool/Commands.h"
#include "tools/voicetool/SessionHands.h"

#include "editing/TrackScale.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace voicetool
{
namespace
{
bool writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

struct Shot
{
    juce::Image picture;
    juce::String caption;
};

/** The step pictures side by side, four to a row, each small with its
    caption under it. */
juce::Image contactSheet(const std::vector<Shot>& shots)
{
    constexpr int columns = 4, thumbWidth = 300, captionHeight = 20, gap = 8;
    const int thumbHeight =
        shots.empty() ? 0 : shots[0].picture.getHeight() * thumbWidth / std::max(1, shots[0].picture.getWidth());
    const int rows = (static_cast<int>(shots.size()) + columns - 1) / columns;
    juce::Image sheet(juce::Image::RGB, columns * (thumbWidth + gap) + gap,
                      std::max(1, rows * (thumbHeight + captionHeight + gap) + gap), true);
    juce::Graphics g(sheet);
    g.fillAll(juce::Colour(0xff101010));
    g.setFont(13.0f);
    for (size_t i = 0; i < shots.size(); ++i)
    {
        const int x = gap + static_cast<int>(i % columns) * (thumbWidth + gap);
        const int y = gap + static_cast<int>(i / columns) * (thumbHeight + captionHeight + gap);
        const auto small = shots[i].picture.rescaled(thumbWidth, thumbHeight, juce::Graphics::highResamplingQuality);
        g.drawImageAt(small, x, y);
        g.setColour(juce::Colour(0xffd8d8d8));
        g.drawText(juce::String(static_cast<int>(i) + 1) + ". " + shots[i].caption, x, y + thumbHeight, thumbWidth,
                   captionHeight, juce::Justification::centredLeft, true);
    }
    return sheet;
}

/** The samples of a WAV file, every channel one after the other. */
std::vector<float> samplesOf(const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> b(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&b, 0, b.getNumSamples(), 0, true, true);
    std::vector<float> all;
    for (int c = 0; c < b.getNumChannels(); ++c)
        all.insert(all.end(), b.getReadPointer(c), b.getReadPointer(c) + b.getNumSamples());
    return all;
}

int midiNoteCount(const juce::File& file)
{
    juce::FileInputStream in(file);
    juce::MidiFile midi;
    if (!in.openedOk() || !midi.readFrom(in))
        return -1;
    int count = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack(t))
            count += e->message.isNoteOn() ? 1 : 0;
    return count;
}

/** The notes the session works on: the five longest, in take order; the
    split one last, so the others keep their numbers after the split. */
std::vector<int> chooseNotes(const AnalysisResult& take)
{
    std::vector<int> order(take.notes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return take.notes[static_cast<size_t>(a)].length > take.notes[static_cast<size_t>(b)].length;
    });
    order.resize(std::min<size_t>(order.size(), 5));
    std::sort(order.begin(), order.end());
    return order;
}

std::unique_ptr<SorvaneVorizProcessor> appInstance(double rate)
{
    auto p = std::make_unique<SorvaneVorizProcessor>();
    p->fileMode = true;
    p->prepareToPlay(rate, 512);
    return p;
}
} // namespace

int runSession(const Args& given)
{
    // Painted into images: no X display is reached.
    ::setenv("DISPLAY", "none", 1);
    Args args = given;
    const juce::File out =
        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(takeOption(args, "--out", "session")));
    AnalysisSetUp setUp;
    if (const int code = setUp.open("session", args))
        return code;
    if (!out.createDirectory())
    {
        std::fprintf(stderr, "voicetool session: cannot make %s\n", out.getFullPathName().toRawUTF8());
        return 1;
    }
    for (const auto& f : out.findChildFiles(juce::File::findFiles, false, "*.png"))
        f.deleteFile();
    for (auto name : { "singing.wav", "harmony.wav", "singing-reopened.wav", "harmony-reopened.wav", "corrected.mid",
                       "notes.mid", "take.sorvane", "again.sorvane" })
        out.getChildFile(name).deleteFile();

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(setUp.path);
    auto p = appInstance(setUp.take.sampleRate);
    if (!p->loadAudioFile(file))
    {
        std::fprintf(stderr, "voicetool session: the processor could not open %s\n",
                     file.getFullPathName().toRawUTF8());
        return 1;
    }
    std::unique_ptr<SorvaneVorizEditor> w(dynamic_cast<SorvaneVorizEditor*>(p->createEditor()));
    auto hands = std::make_unique<SessionHands>(*w, *p);

    std::vector<Shot> shots;
    bool allPassed = true;
    const auto step =
        [&](const juce::String& name, const juce::String& caption, bool passed, const juce::String& checked) {
        w->timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
        w->timerCallback();
        // The toggles ease to their new state once painted: the picture is
        // of where they come to rest, not of a frame of the fade.
        w->createComponentSnapshot(w->getLocalBounds());
        juce::MessageManager::getInstance()->runDispatchLoopUntil(400);
        w->timerCallback();
        const auto picture = w->createComponentSnapshot(w->getLocalBounds());
        const auto base = juce::String(shots.size() + 1).paddedLeft('0', 2) + "-" + name + ".png";
        writePng(picture, out.getChildFile(base));
        shots.push_back({ picture, caption });
        allPassed = allPassed && passed;
        std::printf("%-2zu %-18s %s %s\n", shots.size(), name.toRawUTF8(), passed ? "ok  " : "FAIL",
                    checked.toRawUTF8());
        std::fflush(stdout);
    };

    const bool sung = hands->waitUntilRendered();
    const auto take = w->edits().shownResult();
    if (!sung || take == nullptr || take->notes.size() < 5)
    {
        step("open", "the take, transcribed", false, "the take was not transcribed into at least five notes");
        return 1;
    }
    const auto key = trackscale::takeKeyCode(take.get());
    step("open", "the take, transcribed", true,
         juce::String(take->notes.size()) + " notes, key " +
             (key ? trackscale::scaleName(*key) : juce::String("none")));
    const auto chosen = chooseNotes(*take);
    const int up = chosen[0], down = chosen[1], hard = chosen[2], vib = chosen[3], split = chosen[4];

    hands->correctEveryNoteToTheScale();
    hands->waitUntilEditsSung();
    {
        const auto edits = w->edits().edits();
        const bool all =
            edits.size() == take->notes.size() &&
            std::all_of(edits.begin(), edits.end(), [](const auto& e) { return e.second.correction == 1.0; });
        step("correct", "every note onto the key", all && key && w->scaleMenuSource().trackScale == *key,
             "scale " + trackscale::scaleName(w->scaleMenuSource().trackScale) + ", Correction 100 % on " +
                 juce::String(edits.size()) + " of " + juce::String(take->notes.size()) + " notes");
    }
    hands->exportMidi(out.getChildFile("corrected.mid"));

    for (const auto& [note, semis] : { std::pair { up, 2 }, std::pair { down, -2 } })
    {
        const double before = w->edits().edits().at(note).cents;
        hands->dragNote(note, semis);
        hands->waitUntilEditsSung();
        const double moved = w->edits().edits().at(note).cents - before;
        step(semis > 0 ? "drag-up" : "drag-down", semis > 0 ? "a note dragged up" : "a note dragged down",
             std::abs(moved - 100.0 * semis) <= 1.0,
             "note " + juce::String(note + 1) + " moved " + juce::String(moved, 1) + " cents");
    }
    hands->splitNote(split);
    hands->waitUntilEditsSung();
    step("split", "a note split", w->edits().shownResult()->notes.size() == take->notes.size() + 1,
         "note " + juce::String(split + 1) + " split: " + juce::String(w->edits().shownResult()->notes.size()) +
             " notes");

    hands->addHarmony(2);
    hands->waitUntilEditsSung();
    w->noteView().editKey(juce::KeyPress('0', juce::ModifierKeys::commandModifier, '0')); // the whole take on the roll
    {
        const auto voices = p->harmonyVoices();
        step("harmony", "a harmony a third above", voices.size() == 1 && voices[0].interval == 2,
             juce::String(voices.size()) + " voice, " + juce::String(w->harmonyArea().notesShown().size()) +
                 " harmony notes on the roll");
    }

    hands->clickNote(hard);
    hands->clickHardTune();
    const auto hardTune = w->edits().edits();
    hands->typeSpeed(30.0);
    const auto hardTuned = w->edits().edits();
    step("speed", "Hard tune at 30 ms", hardTuned.at(hard).hardTune && hardTuned.at(hard).speed == 30.0,
         "note " + juce::String(hard + 1) + ": Hard tune, Speed " + juce::String(hardTuned.at(hard).speed) + " ms");
    hands->clickNote(vib);
    hands->typeVibrato(150.0);
    const auto vibrato = w->edits().edits();
    step("vibrato", "Vibrato 150 %", vibrato.at(vib).vibrato == 1.5,
         "note " + juce::String(vib + 1) + ": Vibrato " + juce::String(vibrato.at(vib).vibrato * 100.0) + " %");
    hands->clickUndo();
    step("undo", "undo: the vibrato back", w->edits().edits().at(vib).vibrato == 1.0, "the vibrato as sung again");
    hands->clickUndo();
    step("undo-2", "undo: the speed back", w->edits().edits() == hardTune,
         "the speed back to Hard tune's " + juce::String(w->edits().edits().at(hard).speed) + " ms");
    hands->clickRedo();
    step("redo", "redo: the speed again", w->edits().edits() == hardTuned, "the edits as after the speed");
    hands->clickNote(vib);
    hands->typeVibrato(150.0);
    hands->waitUntilEditsSung();
    step("vibrato-again", "the vibrato typed again", w->edits().edits() == vibrato, "the edits as after the vibrato");

    const bool singing = hands->exportAudio(ExportAction::dragSinging, out.getChildFile("singing.wav"));
    const bool harmony = hands->exportAudio(ExportAction::dragHarmoniesMixed, out.getChildFile("harmony.wav"));
    const bool notes = hands->exportMidi(out.getChildFile("notes.mid"));
    const int midiNotes = midiNoteCount(out.getChildFile("notes.mid"));
    step("export", "WAV and MIDI exported",
         singing && harmony && notes && midiNotes == static_cast<int>(take->notes.size()) + 1,
         "singing.wav, harmony.wav, notes.mid (" + juce::String(midiNotes) + " notes)");

    // Saved into a session file, closed, and the session opened in a new
    // instance and window, as the app does.
    const auto session = out.getChildFile("take.sorvane");
    session.deleteFile();
    const bool savedSession = hands->saveSession(session);
    juce::MemoryBlock saved;
    p->getStateInformation(saved);
    const auto shownNotes = w->edits().shownResult()->notes.size();
    const auto shownEdits = w->edits().edits();
    hands.reset();
    w.reset();
    p->releaseResources();
    p.reset();
    p = appInstance(setUp.take.sampleRate);
    w.reset(dynamic_cast<SorvaneVorizEditor*>(p->createEditor()));
    hands = std::make_unique<SessionHands>(*w, *p);
    const bool reopened =
        savedSession && hands->openSession(session) && hands->waitUntilRendered() && hands->waitUntilEditsSung();
    const auto again = out.getChildFile("again.sorvane");
    again.deleteFile();
    const bool sameSession = reopened && hands->saveSession(again) && again.hasIdenticalContentTo(session);
    juce::MemoryBlock state;
    p->getStateInformation(state);
    const bool same = sameSession && state == saved && w->edits().shownResult()->notes.size() == shownNotes &&
                      w->edits().edits() == shownEdits && p->harmonyVoices().size() == 1;
    const bool rebounced =
        hands->exportAudio(ExportAction::dragSinging, out.getChildFile("singing-reopened.wav")) &&
        hands->exportAudio(ExportAction::dragHarmoniesMixed, out.getChildFile("harmony-reopened.wav"));
    const auto first = samplesOf(out.getChildFile("singing.wav"));
    const bool sameBounce =
        rebounced && !first.empty() && first == samplesOf(out.getChildFile("singing-reopened.wav")) &&
        samplesOf(out.getChildFile("harmony.wav")) == samplesOf(out.getChildFile("harmony-reopened.wav"));
    step("reopened", "saved, closed, reopened", same && sameBounce,
         juce::String("session ") + (sameSession ? "byte-identical" : "DIFFERENT") + ", state " +
             (state == saved ? "byte-identical" : "DIFFERENT") + " (" +
             juce::String(static_cast<int>(saved.getSize())) + " bytes), notes, edits and voice " +
             (same ? "as saved" : "NOT as saved") + "; bounce " + (sameBounce ? "identical" : "DIFFERENT") + " (" +
             juce::String(static_cast<int>(first.size())) + " samples)");

    if (!writePng(contactSheet(shots), out.getChildFile("session.png")))
    {
        std::fprintf(stderr, "voicetool session: cannot write the contact sheet\n");
        return 1;
    }
    std::printf("contact sheet: %s\n", out.getChildFile("session.png").getFullPathName().toRawUTF8());
    hands.reset();
    w.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    p->closeFileTracks();
    p->releaseResources();
    return allPassed ? 0 : 1;
}

} // namespace voicetool
