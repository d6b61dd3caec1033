/*
 * Builds the same known project data on each call, for tests to save, load and compare.
 * fullState() joins the parts: settings from unusualValues(), tempo from twoTempoChanges(), the
 * transcription from fixedResult(), then syllables, phones, edits and voices made to fit that
 * transcription. sineTake() stands apart: its audio is not put into the state. Calls share no
 * data, so a test may change what it gets.
 */
#include "StateFixture.h"

#include <cmath>
#include <limits>

namespace statefixture
{
std::shared_ptr<AnalysisResult> fixedResult()
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = 7;
    r->notes = { { .start = 0.1, .length = 0.4, .key = 60, .velocity = 90, .pitch = 60.12 },
                 { .start = 0.6, .length = 0.3, .key = 62, .velocity = 100, .pitch = 61.95 },
                 { .start = 1.0, .length = 0.25, .key = 64, .velocity = 80, .pitch = 64.3 } };
    r->sungStarts = { 0.125, 0.625, 1.0 };
    r->sungEnds = { 0.5, 0.875, 1.25 };
    r->pitchRuns = { { 0.125, 60.0, 0.25, 60.5 }, { 0.625, 62.0 } };
    r->offset = 12.5;
    r->length = 1.5;
    r->notesEdited = true;
    r->transcribeSeconds = 0.75;
    r->name = "Take 1 \xC3\xBC"; // "Take 1 ü": a text beyond ASCII
    r->soloVoriz = false;
    r->tempo = { .bpm = 96.0, .beatsInBar = 3, .beatUnit = 4, .downbeat = 0.25, .found = true };
    // At 96 bpm a beat lasts 60 / 96 = 0.625 s, so the beat after the downbeat at 0.25 falls at
    // 0.875.
    r->beats = { 0.25, 0.875 };
    r->segmenterProbs = { 0.5f, 0.25f, 0.125f, 0.0f, 1.0f, 0.0f, 0.75f, 0.5f, 0.25f, 0.0f, 0.0f, 1.0f };
    r->intended = { 60, 60, 62, -1 };
    r->breathMask.assign(150, 0);
    for (int f = 10; f < 20; ++f)
        r->breathMask[static_cast<size_t>(f)] = 1;
    for (int f = 100; f < 105; ++f)
        r->breathMask[static_cast<size_t>(f)] = 2;
    r->line.hop = 0.01;
    r->line.frames = { { 0.005, 0.0, 0.25, 0.125 },
                       { 0.015, 220.0, 0.875, 0.25 },
                       { 0.025, 221.5, 0.9375, 0.5 },
                       { 0.035, 0.0, 0.125, 0.0625 } };
    r->decode = { .onset = 0.4,
                  .inside = 0.45,
                  .offset = 0.55,
                  .min_note = 0.04,
                  .settle = 0.02,
                  .min_gap = 0.06,
                  .adaptive = true,
                  .alpha = 0.9,
                  .quantile = 0.7,
                  .lo = 0.02 };
    r->separation = 0.625;
    r->key = { .root = 9, .minor = true };
    r->keyFound = true;
    // Repeats the second value of each entry in line.frames on the same time grid, so change both
    // together: entry 2 lies at 0.005 + 2 * 0.01 = 0.025 and is 221.5 in both.
    r->f0 = { 0.0f, 220.0f, 221.5f, 0.0f };
    r->f0Start = 0.005;
    r->f0Hop = 0.01;
    r->overview8 = std::make_shared<std::vector<float>>(std::vector<float> { -0.5f, 0.5f });
    r->overview64 = std::make_shared<std::vector<float>>(std::vector<float> { -0.5f, 0.5f, -0.25f, 0.25f });
    r->overview512 = std::make_shared<std::vector<float>>(std::vector<float> { -0.5f, 0.5f });
    r->overviewRate = 48000.0;
    auto spectrum = std::make_shared<std::vector<uint8_t>>(600);
    // Byte 405 becomes 405 / 200 * 16 + 405 % 7 = 32 + 6 = 38. The integer division has to come
    // first; the remainder stays below 16, so it cannot spill into the frame number.
    for (size_t i = 0; i < spectrum->size(); ++i)
        (*spectrum)[i] = static_cast<uint8_t>(i / 200 * 16 + i % 7); // frame number in the high nibble
    r->spectrum = spectrum;
    auto harmonics = std::make_shared<std::vector<uint8_t>>(128);
    for (size_t i = 0; i < harmonics->size(); ++i)
        (*harmonics)[i] = static_cast<uint8_t>(255 - i);
    r->harmonics = harmonics;
    return r;
}

ProjectValues unusualValues()
{
    ProjectValues v;
    v.captureOn = false;
    v.mix = 0.25f;
    v.spectrumShown = true;
    v.stripHeight = 321;
    v.midiSnap = true;
    v.midiBend = true;
    v.midiVelocity = false;
    v.followPlayhead = false;
    v.tempoSource = 2;
    v.fixedTempo = 97.5;
    v.beatsPerBar = 6;
    v.spareViewFlag = false;
    v.spectrumView = false;
    v.scale = 21;
    return v;
}

std::vector<TempoChange> twoTempoChanges()
{
    // 8 s at 120 bpm make 16 quarter notes, which is also a bar line in 4/4, so the second change
    // begins a bar.
    return { { .time = 0.0, .ppq = 0.0, .bpm = 120.0, .barStart = 0.0, .numerator = 4, .denominator = 4 },
             { .time = 8.0, .ppq = 16.0, .bpm = 90.0, .barStart = 16.0, .numerator = 6, .denominator = 8 } };
}

ProjectState fullState()
{
    ProjectState s;
    s.values = unusualValues();
    s.tempoChanges = twoTempoChanges();
    auto result = fixedResult();
    s.result = result;

    auto syllables = std::make_shared<Syllables>();
    // A plain pointer that keeps nothing alive: s.result has to go on holding this same object. A
    // second fixedResult() would have equal contents but another address.
    syllables->result = result.get();
    syllables->language = "en";
    syllables->text = "la la";
    syllables->perNote = { "la", "la", juce::String::fromUTF8("\xC3\xBC") };
    syllables->fromWords = { true, false }; // shorter than the notes: the third writes 0
    syllables->heardUpTo = 1.25;
    syllables->final = true;
    s.syllables = syllables;

    s.phones.resultId = result->id;
    s.phones.noise = std::make_shared<voice::retune::NoisePhones>();
    s.phones.noise->sibilant = { 0.5 };
    s.phones.noise->noise = { 0.5, 0.75 };
    s.phones.line = std::make_shared<TakePhoneLine>();
    s.phones.line->times = { 0.0f, 0.25f, 0.5f };
    s.phones.line->vowels = { 1, 0, 5 };

    // NaN is unequal even to itself, so comparing penLine or speedLine with == fails even after a
    // perfect round trip.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    NoteEdit first;
    first.cents = 50.0;
    first.correction = 1.0;
    first.scale = 21;
    first.speed = 46.0;
    first.vibratoRate = 6.0;
    first.sibilants = -6.0;
    NoteEdit onlyScale;
    onlyScale.scale = 3; // equal to the defaults otherwise: not written
    NoteEdit third;
    third.formant = 1.5;
    third.level = -3.0;
    third.humanize = 0.5;
    third.addVibrato = 20.0;
    third.levelEven = 0.25;
    third.breaths = -12.0;
    third.fadeIn = 10.0;
    third.fadeOut = 20.0;
    third.penStart = 100;
    third.penLine = { 64.0f, nan, 64.5f };
    third.speedStart = 101;
    third.speedLine = { nan, 1686.0f };
    third.hardTune = true;
    s.edits = { { 0, first }, { 1, onlyScale }, { 2, third } };

    HarmonyVoice above;
    above.interval = 2;
    above.level = -4.5;
    above.character = 0.25;
    above.solo = true;
    above.pan = -0.5;
    above.formant = 1.0;
    above.spans = { { 0.0, 0.75 }, { 1.0, 1.5 } };
    // 600 and 1000 here, and 100 in takenOut, are the note starts 0.6, 1.0 and 0.1 s in
    // milliseconds; moving a note in fixedResult() means changing them too.
    above.noteIntervals = { { 600, 3 }, { 1000, -2 } };
    above.takenOut = { 100 };
    HarmonyVoice below;
    below.interval = -7;
    below.mute = true;
    s.voices = { above, below };

    // 1 + 62 + 1 = 64 characters; the differing ends show a lost leading zero or a cut tail.
    s.linkSignature = "0" + juce::String::repeatedString("a", 62) + "f";
    // Needs more than the 53 bits a double holds exactly, so a detour through a floating-point
    // number would change it.
    s.fileFingerprint = 0x0123456789ABCDEFull;
    s.pairingNumber = 4711;
    return s;
}

TakeAudio sineTake(double seconds, double rate, bool stereo, float peak)
{
    // Rounded, not truncated: a product that lands a hair under a whole number still gives the
    // full sample count.
    const auto n = static_cast<size_t>(std::llround(seconds * rate));
    auto mid = std::make_shared<std::vector<float>>(n);
    auto side = std::make_shared<std::vector<float>>(n);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        (*mid)[i] = peak * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * t));
        (*side)[i] = 0.1f * peak * static_cast<float>(std::sin(2.0 * M_PI * 330.0 * t));
    }
    TakeAudio take;
    take.channel0 = mid;
    // A mono take has a null second channel, not a silent one. In stereo the 330 Hz tone at a
    // tenth of the peak tells the channels apart if they are swapped.
    take.channel1 = stereo ? side : nullptr;
    take.sampleRate = rate;
    return take;
}
} // namespace statefixture
