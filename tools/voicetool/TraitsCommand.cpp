// traits: a take's voice traits as the lanes under the roll and the tone card
// see them. The take goes through the plug-in's analysis service (notes,
// drawing layers, phones when the word models are there) and the Retuner's
// trait measurement, as a track hands them over; the lane measures then take
// the result, the curves and the phone line in the order the editor passes
// them on. Prints the lane and trait means, the vibrato, the overtone ladders,
// and what the take would teach a fresh voice profile (kept in a temporary
// file: the user's profile is not touched).

#include "tools/voicetool/AnalysisRun.h"
#include "tools/voicetool/Commands.h"

#include "analysis/Analysis.h"
#include "analysis/LaneMeasures.h"
#include "base/Folders.h"
#include "render/Retuner.h"
#include "tests/support/WavFile.h"
#include "voicelib/notes/Units.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace voicetool
{
namespace
{

/** The result with the drawing layers the analysis published for it. */
std::shared_ptr<const AnalysisResult> resultWithLayers(Analysis& analysis)
{
    // One lock covers both the result and its layers, so the id comparison and the copies below
    // work on the same pair.
    const std::lock_guard<std::mutex> lock(analysis.jobMutex);
    if (analysis.current == nullptr)
        return nullptr;
    // The layers go onto a copy, which leaves the published result untouched for whoever else
    // holds it.
    auto result = std::make_shared<AnalysisResult>(*analysis.current);
    // Layers carry the id of the result they were drawn from. When the ids differ, the copy keeps
    // the spectrum and harmonics it came with rather than taking another result's.
    if (analysis.layers != nullptr && analysis.layers->id == result->id)
    {
        result->spectrum = analysis.layers->spectrum;
        result->harmonics = analysis.layers->harmonics;
    }
    return result;
}

// Hands out the phone line only when it was made for `result`. A line left from another result
// gives null, as does having no line, and printTraits then reports that there are no vowels.
std::shared_ptr<const Analysis::PhoneLine> phonesOf(Analysis& analysis, const AnalysisResult& result)
{
    const std::lock_guard<std::mutex> lock(analysis.jobMutex);
    return analysis.phones.resultId == result.id ? analysis.phones.line : nullptr;
}

/** The Retuner's trait curves of `result`, measured on its pool. */
std::shared_ptr<const Retuner::Traits> measureCurves(const std::shared_ptr<const AnalysisResult>& result,
                                                     const std::vector<float>& samples, double sampleRate)
{
    Retuner retuner;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto watcher = std::make_shared<Retuner::Watcher>();
    // The flag is shared and captured by value, so it stays valid for the callback however long
    // the watcher lives. The watcher is set before setTake, so the end of the measurement cannot
    // come unnoticed.
    watcher->traitsEnded = [ended] { ended->store(true); };
    retuner.setWatcher(watcher);
    retuner.setTake(result, std::make_shared<std::vector<float>>(samples), {}, sampleRate);
    // Sleeping here would hold up callbacks that need the message thread, so the loop runs
    // messages in 5 ms slices. There is no time limit: it ends only once traitsEnded has been
    // called.
    while (!ended->load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    retuner.setWatcher(nullptr);
    // The curves are held by shared pointer and so outlive the local Retuner.
    return retuner.traits_.load();
}

// Mean over the measured frames only: NaN marks a frame without a value and counts neither in the
// sum nor in the divisor. {2, NaN, 4} gives 3; an empty or all-NaN curve gives NaN, not 0.
double meanOf(const std::vector<float>& curve)
{
    double sum = 0.0;
    size_t count = 0;
    for (const float v : curve)
        if (!std::isnan(v))
        {
            sum += v;
            ++count;
        }
    return count > 0 ? sum / static_cast<double>(count) : std::nan("");
}

// Counts the frames meanOf would average, so a printed mean can be judged by how much of the take
// stands behind it.
size_t countOf(const std::vector<float>& curve)
{
    size_t count = 0;
    for (const float v : curve)
        count += std::isnan(v) ? 0 : 1;
    return count;
}

template <typename Ladder>
void printLadder(const char* label, const Ladder& ladder)
{
    std::printf("  %-10s", label);
    for (const auto v : ladder)
        std::printf(" %6.1f", static_cast<double>(v));
    std::printf("\n");
}

// Needs a LaneMeasures that already has its result: the result, its spectrum and its harmonics are
// dereferenced without a check. runTraits returns before this point when there is no result.
void printTraits(const LaneMeasures& lanes)
{
    const TakeTraits& t = lanes.take;
    const AnalysisResult& r = *t.result;
    std::printf("\ntake: %.2f s, %zu notes, %s\n", r.length, r.notes.size(),
                r.soloVoriz ? "a solo vocal" : "sounds like a mix, not a solo vocal");
    // A spectrum column is 200 values. The harmonics need 32 values per f0 frame, so 500 frames
    // take exactly 16000. The separate test for an empty f0 is needed because 0 == 32 * 0 would
    // otherwise pass as usable.
    std::printf("layers: spectrum %zu columns, harmonics %s\n", r.spectrum->size() / 200,
                r.harmonics->size() == 32 * r.f0.size() && !r.f0.empty() ? "usable" : "not usable");
    std::printf("trait curves: %s\n", t.measured ? "measured for this result" : "NOT measured");

    std::printf("\nlanes (0..1, -1 = nothing measured)\n");
    std::printf("  Air  %.3f over %zu frames\n", t.airMean, countOf(t.air));
    std::printf("  Tone %.3f over %zu frames\n", t.toneMean, countOf(t.tone));
    std::printf("  Ring %.3f over %zu frames\n", t.ringMean, countOf(t.ring));

    // Both tables are matched to t.means by position, so a change to the order or number of traits
    // has to be made here too.
    static const char* const names[] = { "Ringing", "Pressed", "Clear", "Bright", "Steady" };
    static const char* const units[] = { "dB (2.5-4 kHz share)", "dB (H2-5 against H1)", "dB (cepstral peak)",
                                         "octaves (centroid over f0)", "(-ln pitch and level jitter)" };
    std::printf("\ncard traits (means of the smoothed curves)\n");
    for (size_t i = 0; i < TakeTraits::kTraitCount; ++i)
        std::printf("  %-8s %8.3f %s\n", names[i], t.means[i], units[i]);
    std::printf("  pitch jitter %.2f cents, level jitter %.2f dB (means)\n", meanOf(t.jitter), meanOf(t.shimmer));

    std::printf("\nvibrato\n");
    std::printf("  frame vibrato: %zu frames in phrases with one, depth %.1f cents (weighted mean), rate %.2f Hz "
                "(mean)\n",
                countOf(t.vibratoDepth), t.vibratoDepthMean, meanOf(t.vibratoRate));
    // Each unbroken run of non-NaN rates is printed as one phrase. With NaN at frames 0 and 1,
    // values at 2 to 4 and NaN at 5, k stops at 2 and end at 5, which is the first frame after the
    // phrase.
    for (size_t k = 0; k < t.vibratoRate.size();)
    {
        if (std::isnan(t.vibratoRate[k]))
        {
            ++k;
            continue;
        }
        size_t end = k;
        while (end < t.vibratoRate.size() && !std::isnan(t.vibratoRate[end]))
            ++end;
        // Rate and depth are read from the run's first frame and stand for the whole phrase.
        std::printf("    phrase %.2f..%.2f s: %.2f Hz, %.1f cents\n", static_cast<double>(k) * voice::kFrameSeconds,
                    static_cast<double>(end) * voice::kFrameSeconds, t.vibratoRate[k], t.vibratoDepth[k]);
        k = end;
    }
    int withVibrato = 0;
    double rates = 0.0, depths = 0.0;
    // A note counts only with a positive rate and a depth of at least 8 cents, so one at 7.9 is
    // left out of both means. The limit is also written into the printed text below; change them
    // together.
    for (const TakeTraits::NoteVibrato& v : t.noteVibrato)
        if (v.rate > 0.0 && v.depth >= 8.0)
        {
            ++withVibrato;
            rates += v.rate;
            depths += v.depth;
        }
    if (withVibrato > 0)
        std::printf("  notes with 8 cents or more: %d of %zu, rate %.2f Hz, depth %.1f cents (means)\n", withVibrato,
                    t.noteVibrato.size(), rates / withVibrato, depths / withVibrato);
    else
        std::printf("  notes with 8 cents or more: none of %zu\n", t.noteVibrato.size());

    // A ladder whose first value is NaN counts as not measured; the vowel ladders below are tested
    // the same way.
    int laddered = 0;
    for (const TakeTraits::Ladder& l : t.noteLadders)
        laddered += std::isnan(l[0]) ? 0 : 1;
    std::printf("\novertone ladders, H1..H10 in dB (%d of %zu notes measured)\n", laddered, t.noteLadders.size());
    printLadder("take", t.ladder);
    if (t.phones == nullptr)
        std::printf("  no phone line for this result: no vowels\n");
    else
    {
        static const char* const vowels[] = { "none", "a", "e", "i", "o", "u" };
        // Slot 0 collects the notes without a vowel and also any code above 5, so an unexpected
        // value cannot index past the array.
        int counts[6] = {};
        for (const uint8_t v : t.noteVowels)
            ++counts[v < 6 ? v : 0];
        std::printf("  vowels of the notes:");
        for (int v = 0; v < 6; ++v)
            std::printf(" %s %d", vowels[v], counts[v]);
        std::printf("\n");
        // Starts at 1 because slot 0 is no vowel. Vowels without a measured ladder are left out
        // instead of printed as a row of NaN.
        for (size_t v = 1; v < 6; ++v)
            if (!std::isnan(t.vowelLadders[v][0]))
                printLadder((std::string("vowel ") + vowels[v]).c_str(), t.vowelLadders[v]);
    }

    const VoiceProfile& p = lanes.profile;
    std::printf("\na fresh voice profile after this take: %d take(s) learnt", p.takes);
    if (p.takes > 0)
        std::printf(" (air %.3f, tone %.3f, ring %.3f, vibrato %.2f Hz %.1f cents; card traits from %d take(s), "
                    "ladder from %d)",
                    p.air, p.tone, p.ring, p.vibratoRate, p.vibratoDepth, p.toneTakes, p.ladderTakes);
    std::printf("\n");
}
} // namespace

// Returns the set-up's own code when that fails, 1 when the analysis gave no result, and 0 once
// the traits are printed.
int runTraits(const Args& given)
{
    Args args = given;
    AnalysisSetUp setUp;
    if (const int code = setUp.open("traits", args))
        return code;
    auto& take = setUp.take;

    // The samples are moved, not copied, so take.samples must not be read from here on;
    // take.sampleRate is still good. The analysis and the trait measurement both work from this
    // buffer.
    const auto audio = std::make_shared<const std::vector<float>>(std::move(take.samples));
    Analysis analysis;
    runAnalysisJob(analysis, audio, take.sampleRate, juce::File(setUp.path).getFileName());
    const std::shared_ptr<const AnalysisResult> result = resultWithLayers(analysis);
    if (result == nullptr)
    {
        std::fprintf(stderr, "voicetool traits: the analysis published no transcription\n");
        return 1;
    }
    const auto curves = measureCurves(result, *audio, take.sampleRate);

    // Only the unique name of the temporary file is used: a folder is created under it to hold the
    // profile. Since a plain file delete does not remove a folder with something in it, the folder
    // is deleted recursively at the end.
    const juce::TemporaryFile profileFolder;
    profileFolder.getFile().createDirectory();
    LaneMeasures lanes(profileFolder.getFile().getChildFile("voice-profile.json"));
    lanes.setResult(result);
    lanes.setTraits(curves);
    // The copy made by resultWithLayers keeps the published id, which is what lets phonesOf match
    // the line to it.
    lanes.setPhones(phonesOf(analysis, *result));
    printTraits(lanes);
    profileFolder.getFile().deleteRecursively();
    return 0;
}

} // namespace voicetool
