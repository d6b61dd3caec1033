// The pitch the window names for an edited note is the pitch the render
// sings: a steady synthetic note is edited (Natural at three corrections, Hard
// tune, values out of range or not a number, a moved note), rendered by a
// real Retuner and measured; the step panel's summary, the roll's readout
// and the status line must each name that pitch within a cent.
#include "editing/TrackScale.h"
#include "editor/WindowChrome.h"
#include "render/Retuner.h"
#include "tests/render/RenderFixture.h"
#include "tests/support/PitchProbe.h"
#include "views/NoteView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace
{
constexpr int kCMajor = 0;
constexpr int kEdited = 1;      // the note the cases edit
constexpr double kSung = 61.38; // C#4 +38 c: between C and D of C major, nearer D

/** The final snapshot a Retuner publishes for given edits. */
struct FinalRender
{
    std::mutex mutex;
    std::condition_variable published;
    std::shared_ptr<const Retuned> latest;

    std::shared_ptr<const Retuner::Watcher> watcher()
    {
        auto w = std::make_shared<Retuner::Watcher>();
        w->published = [this](const std::shared_ptr<const Retuned>& s, bool final) {
            if (!final)
                return;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                latest = s;
            }
            published.notify_all();
        };
        return w;
    }

    /** Waits for the complete render of `edits`; null when none came (the
        bound is only there so that a render that never ends fails the
        test). */
    std::shared_ptr<const Retuned> of(const std::map<int, NoteEdit>& edits)
    {
        std::unique_lock<std::mutex> lock(mutex);
        const auto done = [&] { return latest != nullptr && latest->complete && sameEdits(latest->edits, edits); };
        published.wait_for(lock, std::chrono::minutes(2), done);
        return done() ? latest : nullptr;
    }

    /** Equal records, a value that is not a number equal to another (the
        records' own == never finds a NaN equal). */
    static bool sameEdits(const std::map<int, NoteEdit>& a, const std::map<int, NoteEdit>& b)
    {
        const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [&](const auto& x, const auto& y) {
                   return x.first == y.first && same(x.second.cents, y.second.cents) &&
                          same(x.second.correction, y.second.correction) &&
                          x.second.hardTune == y.second.hardTune && x.second.scale == y.second.scale;
               });
    }
};

/** "D4", "C#-1" as MIDI; NaN for anything else. */
double midiOfName(const juce::String& name)
{
    static const juce::StringArray names { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const bool sharp = name.length() > 1 && name[1] == '#';
    const int pitchClass = names.indexOf(name.substring(0, sharp ? 2 : 1));
    const auto octave = name.substring(sharp ? 2 : 1);
    if (pitchClass < 0 || octave.isEmpty() || !octave.containsOnly("-0123456789"))
        return std::numeric_limits<double>::quiet_NaN();
    return 12.0 * (octave.getIntValue() + 1) + pitchClass;
}

/** "+38 c", "−31 c" (a minus sign, or the roll's hyphen) as cents; NaN for
    anything else. */
double centsOfText(const juce::String& text)
{
    const auto minus = juce::String::fromUTF8("\xe2\x88\x92");
    const bool negative = text.startsWith(minus) || text.startsWith("-");
    if (!(negative || text.startsWith("+")) || !text.endsWith(" c"))
        return std::numeric_limits<double>::quiet_NaN();
    const auto number = text.substring(text.startsWith(minus) ? minus.length() : 1).upToFirstOccurrenceOf(" ", false, false);
    return (negative ? -1.0 : 1.0) * number.getDoubleValue();
}

/** The first deviation ("+38 c") in a readout; empty when none. */
juce::String firstCents(const juce::String& text)
{
    auto words = juce::StringArray::fromTokens(text, " ", {});
    words.removeEmptyStrings();
    for (int i = 0; i + 1 < words.size(); ++i)
        if (words[i + 1] == "c" && !std::isnan(centsOfText(words[i] + " c")))
            return words[i] + " c";
    return {};
}

/** The pitch named by a name and a deviation, MIDI. */
double named(const juce::String& name, const juce::String& cents)
{
    return midiOfName(name) + centsOfText(cents) / 100.0;
}

/** The median pitch the render sings over the middle half of note `k`, MIDI. */
double sungByRender(const rendertest::Take& take, const Retuned& render, size_t k)
{
    const auto out = rendertest::played(render);
    const auto frames = static_cast<size_t>(take.result->length / 0.01);
    const auto hz = svtest::probePitch(out, take.sampleRate, frames);
    const auto& n = take.result->notes[k];
    std::vector<double> midi;
    for (auto f = static_cast<size_t>((n.start + 0.25 * n.length) / 0.01);
         f < static_cast<size_t>((n.start + 0.75 * n.length) / 0.01) && f < hz.size(); ++f)
        if (hz[f] > 0.0)
            midi.push_back(voice::hzToMidi(hz[f]));
    if (midi.size() < 10)
        return std::numeric_limits<double>::quiet_NaN();
    std::nth_element(midi.begin(), midi.begin() + static_cast<std::ptrdiff_t>(midi.size() / 2), midi.end());
    return midi[midi.size() / 2];
}

NoteEdit pitchEdit(double cents, double correction, bool hardTune)
{
    NoteEdit e;
    e.cents = cents;
    e.correction = correction;
    e.hardTune = hardTune;
    e.scale = kCMajor;
    return e;
}
} // namespace

TEST(SoundingPitch, EveryReadoutNamesThePitchTheRenderSings)
{
    // Three steady notes: the edited one between two that stay as sung.
    std::vector<svtest::SynthNote> notes(3);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        notes[i].start = 0.3 + 0.8 * static_cast<double>(i);
        notes[i].length = 0.6;
        notes[i].midi = i == kEdited ? kSung : 57.0;
    }
    const auto take = rendertest::makeTake(notes);

    FinalRender renders;
    Retuner retuner;
    retuner.setWatcher(renders.watcher());
    retuner.setTake(take.result, take.audio, {}, take.sampleRate);
    ASSERT_NE(renders.of({}), nullptr);

    NoteView roll;
    roll.setResult(take.result);
    roll.setScale(kCMajor);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* what;
        NoteEdit edit;
        double sounds; // MIDI, as the rule has it: a check on the case itself
    } cases[] = {
        { "Natural, no correction", pitchEdit(0.0, 0.0, false), 61.38 },
        { "Natural, half corrected", pitchEdit(0.0, 0.5, false), 61.69 },
        { "Natural, fully corrected", pitchEdit(0.0, 1.0, false), 62.0 },
        { "Hard tune", pitchEdit(0.0, 0.0, true), 62.0 },
        { "Hard tune on a note moved down a semitone", pitchEdit(-100.0, 0.0, true), 60.0 },
        { "correction above its range", pitchEdit(0.0, 1.7, false), 62.0 },
        { "correction below its range", pitchEdit(0.0, -0.5, false), 61.38 },
        { "correction not a number", pitchEdit(0.0, nan, false), 61.38 },
        { "offset not a number", pitchEdit(nan, 0.5, false), 61.69 },
        { "moved up two semitones", pitchEdit(200.0, 0.0, false), 63.38 },
        { "moved and half corrected", pitchEdit(150.0, 0.5, false), 62.44 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::map<int, NoteEdit> edits { { kEdited, c.edit } };
        retuner.setEdits(edits);
        const auto render = renders.of(edits);
        ASSERT_NE(render, nullptr);
        const double sung = sungByRender(take, *render, kEdited);
        ASSERT_NEAR(sung, c.sounds, 0.01) << "the render sings the case's pitch";

        // The step panel's summary of the selected note.
        const auto summary = trackscale::selectionSummary(take.result.get(), { kEdited }, edits);
        EXPECT_NEAR(named(summary.upToFirstOccurrenceOf(" ", false, false), firstCents(summary)), sung, 0.01)
            << summary;

        // The roll's readout over the hovered note.
        roll.setEdits(edits);
        roll.setRender(render);
        roll.setHoveredNote(kEdited);
        const auto [title, detail] = roll.hoverReadout();
        EXPECT_NEAR(named(title, firstCents(detail)), sung, 0.01) << title << " | " << detail;

        // The status line while the mouse is over the note.
        StatusLineInput in;
        in.area = { 0, 0, 1600, 24 };
        in.result = take.result;
        in.fileMode = true;
        in.mouseTime = take.result->notes[kEdited].start + 0.3;
        in.hoverNote = kEdited;
        in.hoverPitch = roll.pitchLines().shownPitch(kEdited);
        const auto runs = statusLineRuns(in);
        double status = nan;
        for (size_t i = 0; i + 1 < runs.size(); ++i)
            if (!std::isnan(midiOfName(runs[i].text)))
            {
                status = named(runs[i].text, runs[i + 1].text);
                break;
            }
        EXPECT_NEAR(status, sung, 0.01);
    }
}
