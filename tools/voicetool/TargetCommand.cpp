// target: what the retune engine would aim for on a take under a set of note
// edits. The take's pitch line comes from the stand-in pitch model (as in
// `line`), its notes from the rule segmenter unless the edits file lists them;
// the edits are resolved into note shapes and the target curve is computed on
// the render grid (10 ms frames from the take's start). Writes every per-frame
// output as CSV and a plot of sung (grey) against target (red) as PNG.
//
// Edits file (JSON):
//   { "notes": [ { "start": 1.2, "length": 0.4, "pitch": 60.3 }, ... ],   (optional)
//     "edits": { "3": { "correction": 1, "scale": 0, "penLine": [60, null, 61], ... }, ... } }
// Edit members are named as the NoteEdit fields; null in a curve = not drawn.

#include "tools/voicetool/Commands.h"
#include "tools/voicetool/PngImage.h"
#include "tools/voicetool/StandInPitch.h"
#include "voicelib/notes/Units.h"

#include "model/AnalysisResult.h"
#include "model/NoteEdit.h"
#include "render/RetunerCore.h"
#include "tests/support/WavFile.h"
#include "voicelib/frontend/LogMel.h"
#include "voicelib/frontend/Resample.h"
#include "voicelib/notes/Json.h"
#include "voicelib/pitch/PitchTrack.h"
#include "voicelib/retune/TargetCurve.h"
#include "voicelib/segment/RuleSegmenter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>

namespace voicetool
{
namespace
{

// Reads a JSON number or throws. The text in what names the place in the edits file, such as
// edits.3.cents, so the message leads to the faulty member.
double number(const voice::JsonValue& v, const std::string& what)
{
    if (!v.isNumber())
        throw std::runtime_error(what + " is not a number");
    return v.number;
}

// Keeps one entry per array item, so positions in the curve stay those of the file: [60, null, 61]
// becomes 60, NaN, 61. NaN never compares equal, even to itself, so code that looks for gaps has
// to use std::isnan.
std::vector<float> curve(const voice::JsonValue& v, const std::string& what)
{
    if (v.type != voice::JsonValue::Type::array)
        throw std::runtime_error(what + " is not an array");
    std::vector<float> out;
    for (const auto& item : v.items)
        out.push_back(item.type == voice::JsonValue::Type::null ? std::numeric_limits<float>::quiet_NaN()
                                                                : static_cast<float>(number(item, what)));
    return out;
}

// JSON numbers arrive as doubles, so 2.0 passes as 2 and 2.5 throws. The range is tested before
// the cast because converting a double that does not fit an int32_t is undefined behaviour. NaN
// fails the floor comparison and infinity fails the range.
int32_t integer(const voice::JsonValue& v, const std::string& what)
{
    const double x = number(v, what);
    if (x != std::floor(x) || x < -2147483648.0 || x > 2147483647.0)
        throw std::runtime_error(what + " is not a 32-bit integer");
    return static_cast<int32_t>(x);
}

// Starts from a default NoteEdit and overwrites the members present in the JSON, so an edit may
// name just the fields it changes. An unknown name throws instead of being skipped, which keeps a
// misspelt field from passing as an edit without effect.
NoteEdit readEdit(const voice::JsonValue& v, const std::string& where)
{
    if (!v.isObject())
        throw std::runtime_error(where + " is not an object");
    // Maps each JSON name to a pointer to the NoteEdit member it sets, so a further field of type
    // double needs one more row here and no new branch below.
    static const std::map<std::string, double NoteEdit::*> doubles = {
        { "cents", &NoteEdit::cents },
        { "vibrato", &NoteEdit::vibrato },
        { "drift", &NoteEdit::drift },
        { "correction", &NoteEdit::correction },
        { "formant", &NoteEdit::formant },
        { "level", &NoteEdit::level },
        { "speed", &NoteEdit::speed },
        { "humanize", &NoteEdit::humanize },
        { "addVibrato", &NoteEdit::addVibrato },
        { "vibratoRate", &NoteEdit::vibratoRate },
        { "levelEven", &NoteEdit::levelEven },
        { "sibilants", &NoteEdit::sibilants },
        { "breaths", &NoteEdit::breaths },
        { "fadeIn", &NoteEdit::fadeIn },
        { "fadeOut", &NoteEdit::fadeOut },
        { "marginBefore", &NoteEdit::marginBefore },
        { "marginAfter", &NoteEdit::marginAfter },
    };
    NoteEdit e;
    for (const auto& [key, value] : v.members)
    {
        const std::string what = where + "." + key;
        // Plain doubles go through the table and the other types have a branch each. A hardTune
        // that is not a boolean matches no branch and ends in the final throw, hence that
        // message's mention of the right type.
        if (auto d = doubles.find(key); d != doubles.end())
            e.*(d->second) = number(value, what);
        else if (key == "scale")
            e.scale = integer(value, what);
        else if (key == "penStart")
            e.penStart = integer(value, what);
        else if (key == "speedStart")
            e.speedStart = integer(value, what);
        else if (key == "penLine")
            e.penLine = curve(value, what);
        else if (key == "speedLine")
            e.speedLine = curve(value, what);
        else if (key == "hardTune" && value.type == voice::JsonValue::Type::boolean)
            e.hardTune = value.boolean;
        else
            throw std::runtime_error(what + " is not a note edit field of the right type");
    }
    return e;
}

} // namespace

// Declared outside the unnamed namespace, so other source files can link to it. It adds to edits
// and notes without clearing them, so callers should pass them empty. It throws on the first
// fault, and what was read up to then stays in the arguments.
void readEditsFile(const std::string& path, std::map<int, NoteEdit>& edits, std::vector<voice::Note>& notes,
                   bool& notesGiven)
{
    voice::JsonValue root;
    if (!voice::readJsonFile(path, root) || !root.isObject())
        throw std::runtime_error(path + " is not a JSON object");
    // Set by the presence of the notes member, not by its size: an empty list still counts as
    // given, and runTarget then does not segment the take.
    notesGiven = false;
    for (const auto& [key, value] : root.members)
    {
        if (key == "edits")
        {
            if (!value.isObject())
                throw std::runtime_error("edits is not an object keyed by note index");
            for (const auto& [index, edit] : value.members)
            {
                // The index must be a whole non-negative number. For "3x" stoi stops after one
                // character, so used is 1 against a size of 2. For an empty key used and size are
                // both 0, and it is the starting value -1 of n that refuses it.
                size_t used = 0;
                int n = -1;
                try
                {
                    n = std::stoi(index, &used);
                }
                catch (const std::exception&)
                {}
                if (used != index.size() || n < 0)
                    throw std::runtime_error("edits: \"" + index + "\" is not a note index");
                // The index is not compared with the number of notes, since the notes member may
                // come later in the file or be absent. If two keys give the same number, such as
                // "3" and "03", the one read last stays.
                edits[n] = readEdit(edit, "edits." + index);
            }
        }
        else if (key == "notes")
        {
            if (value.type != voice::JsonValue::Type::array)
                throw std::runtime_error("notes is not an array");
            notesGiven = true;
            for (const auto& item : value.items)
            {
                const auto* start = voice::findJsonNumber(item, "start");
                const auto* length = voice::findJsonNumber(item, "length");
                const auto* pitch = voice::findJsonNumber(item, "pitch");
                if (!item.isObject() || !start || !length || !pitch)
                    throw std::runtime_error("notes: each note needs start, length and pitch");
                voice::Note note;
                note.start = start->number;
                note.length = length->number;
                note.pitch = pitch->number;
                // The key is the nearest whole semitone, with halves going up: 60.3 gives 60 and
                // 60.5 gives 61.
                note.key = static_cast<int32_t>(std::floor(note.pitch + 0.5));
                notes.push_back(note);
            }
        }
        else
        {
            throw std::runtime_error("unknown member \"" + key + "\" (expected notes, edits)");
        }
    }
}

namespace
{

// The take's level per 10 ms render frame: 10 log10(mean square + 1e-12).
std::vector<double> frameLevels(const std::vector<float>& samples, double sampleRate, size_t frames)
{
    // The starting value is the floor that the formula below gives for silence, as 10 log10(1e-12)
    // is -120 dB.
    std::vector<double> levels(frames, -120.0);
    for (size_t i = 0; i < frames; ++i)
    {
        // Both edges are rounded from the frame number instead of adding up a rounded frame
        // length, so no error builds up and each frame starts where the one before ended. At 22050
        // Hz a frame is 220.5 samples, and the first two frames hold 221 and 220.
        const size_t a = static_cast<size_t>(std::llround(static_cast<double>(i) * voice::kFrameSeconds * sampleRate));
        const size_t b =
            std::min(samples.size(),
                     static_cast<size_t>(std::llround(static_cast<double>(i + 1) * voice::kFrameSeconds * sampleRate)));
        double sum = 0.0;
        for (size_t k = a; k < b; ++k)
            sum += static_cast<double>(samples[k]) * samples[k];
        // The last frame may start at or past the end of the take. The b > a test then avoids a
        // division by zero, and the small constant keeps log10 away from 0. A mean square of 0.5
        // gives about -3 dB.
        levels[i] = 10.0 * std::log10((b > a ? sum / static_cast<double>(b - a) : 0.0) + 1e-12);
    }
    return levels;
}

double toMidi(double hz)
{
    return voice::hzToMidi(hz);
}

// Draws in layers, later ones over earlier: the grid, the note boxes, the sung curve, the target.
// sung, target and edited are indexed by the same frame and must be equally long.
void plot(const std::string& path, int width, const std::vector<voice::Note>& notes, const std::vector<double>& sung,
          const std::vector<double>& target, const std::vector<unsigned char>& edited)
{
    // The range starts inside out, so a take with no sung frame leaves lo above hi, which the test
    // below recognises and replaces with 55 to 65.
    double lo = 1e9, hi = -1e9;
    for (size_t f = 0; f < sung.size(); ++f)
        if (sung[f] > 0.0)
        {
            lo = std::min({ lo, toMidi(sung[f]), toMidi(target[f]) });
            hi = std::max({ hi, toMidi(sung[f]), toMidi(target[f]) });
        }
    if (lo > hi)
        lo = 55, hi = 65;
    // Whole semitones with at least one to spare on both sides: 57.4 to 63.2 becomes 56 to 65.
    // This also keeps hi - lo at 2 or more, so y() never divides by zero.
    lo = std::floor(lo) - 1;
    hi = std::ceil(hi) + 1;

    const int height = 600;
    PngImage image(width, height, { 255, 255, 255 });
    // At least 1, as x() divides by it.
    const double frames = static_cast<double>(std::max<size_t>(sung.size(), 1));
    const auto x = [&](double frame) { return static_cast<int>(std::lround(frame / frames * (width - 1))); };
    // Row 0 is the top of the image, so the pitch is measured down from hi: with a range of 56 to
    // 65, 65 falls on row 0 and 56 on row 599.
    const auto y = [&](double midi) { return static_cast<int>(std::lround((hi - midi) / (hi - lo) * (height - 1))); };

    // MIDI notes divisible by 12 are the Cs, drawn darker to mark the octaves.
    for (int m = static_cast<int>(lo); m <= static_cast<int>(hi); ++m)
        image.line(0, y(m), width - 1, y(m), (m % 12 == 0) ? Rgb { 190, 190, 190 } : Rgb { 235, 235, 235 });
    // 100 frames of 10 ms make one second, so there is one vertical line per whole second,
    // beginning at 0.
    for (int s = 0; s < static_cast<int>(frames / 100); ++s)
        image.line(x(s * 100.0), 0, x(s * 100.0), height - 1, Rgb { 235, 235, 235 });
    for (const auto& n : notes) // the notes as pale boxes a semitone high
        image.box(x(n.start / voice::kFrameSeconds), y(n.pitch + 0.5), x((n.start + n.length) / voice::kFrameSeconds),
                  y(n.pitch - 0.5), Rgb { 215, 230, 250 });

    // Joins neighbouring frames when both have a pitch, so unvoiced stretches stay as gaps instead
    // of being bridged by a line. With onlyEdited both frames must be edited as well.
    const auto trace = [&](const std::vector<double>& hz, Rgb colour, bool onlyEdited) {
        for (size_t f = 1; f < hz.size(); ++f)
        {
            const bool draw = hz[f] > 0.0 && hz[f - 1] > 0.0 && (!onlyEdited || (edited[f] && edited[f - 1]));
            if (draw)
                image.line(x(static_cast<double>(f - 1)), y(toMidi(hz[f - 1])), x(static_cast<double>(f)),
                           y(toMidi(hz[f])), colour);
        }
    };
    trace(sung, Rgb { 120, 120, 120 }, false);
    // Drawn after the sung curve, so red covers grey where the two agree. Limited to edited
    // frames, it leaves the grey line alone wherever no edit applies.
    trace(target, Rgb { 220, 30, 30 }, true);
    if (!image.write(path))
        throw std::runtime_error("cannot write " + path);
}

} // namespace

int runTarget(const Args& given)
{
    Args args = given;
    const std::string editsPath = takeOption(args, "--edits", "");
    const std::string prefix = takeOption(args, "--out", "target");
    // atoi gives 0 for text that is not a number, which the clamp turns into the smallest width,
    // 200.
    const int width = std::clamp(std::atoi(takeOption(args, "--width", "2000").c_str()), 200, 20000);
    if (args.size() != 1 || editsPath.empty())
        return usageError("target");

    svtest::WavData take;
    if (!readTake("target", args[0], take))
        return 1;
    std::map<int, NoteEdit> edits;
    std::vector<voice::Note> notes;
    bool notesGiven = false;
    // Read ahead of the pitch tracking, so a faulty edits file ends the run before that work is
    // done.
    readEditsFile(editsPath, edits, notes, notesGiven);

    std::fprintf(stderr, "voicetool target: pitch from the STAND-IN model (harmonic summation), not a trained model\n");
    // The pitch model and the mel spectrogram both work from this 16 kHz copy. Levels, length and
    // frame count further down come from the take at its own rate.
    const auto samples16k = voice::resample(take.samples.data(), take.samples.size(), {}, take.sampleRate, 16000.0);
    const auto mel = voice::logMel(samples16k.data(), samples16k.size(), voice::MelConfig {}, {});
    const voice::Line line = voice::trackRmvpe(samples16k, makeStandInPitchModel(), voice::LineDecode {}, {}, &mel);

    // Filled by hand with what framePitch and noteShapes are given to work on: the notes, the
    // pitch line, and the f0 list with its hop and start time.
    AnalysisResult result;
    result.length = static_cast<double>(take.samples.size()) / take.sampleRate;
    // The edits are keyed by position in this list. With segmented notes an index therefore holds
    // for just the segmentation of this take, while notes listed in the file keep their numbers.
    result.notes = notesGiven ? notes : voice::segmentByRules(line, voice::RuleParams {}, {});
    result.line = line;
    result.f0Hop = line.hop;
    result.f0Start = line.frames.empty() ? 0.0 : line.frames.front().time;
    // Frames without a pitch or with a confidence below 0.45 become 0, meaning unvoiced. They are
    // kept as entries, not left out, because entry i stands for the time f0Start + i * f0Hop.
    for (const auto& f : line.frames)
        result.f0.push_back(f.f0 > 0.0 && f.confidence >= 0.45 ? static_cast<float>(f.f0) : 0.0f);

    // Whole frames plus one, so a take of exactly 1 s gives 101 frames, the last at 1.00 s. Even
    // an empty take has one frame.
    const size_t frames = static_cast<size_t>(std::floor(static_cast<double>(take.samples.size()) /
                                                         (take.sampleRate * voice::kFrameSeconds))) +
                          1;
    // The order matters from here: the sung pitch is put on the render grid, the edits become
    // shapes with the help of the levels, and targetCurve combines both. All three use the same
    // frame count.
    const std::vector<double> sung = RetunerCore::framePitch(result, frames);
    const std::vector<double> levelDb = frameLevels(take.samples, take.sampleRate, frames);
    const auto shapes = RetunerCore::noteShapes(result, edits, &levelDb);
    std::vector<double> target, vibratoKeep, formantShift, levelChange;
    std::vector<unsigned char> edited;
    voice::retune::targetCurve(sung, shapes, target, edited, vibratoKeep, formantShift, levelChange);
    std::fprintf(stderr, "voicetool target: %zu notes, %zu edits, %zu shapes, %zu frames\n", result.notes.size(),
                 edits.size(), shapes.size(), frames);

    const std::string csvPath = prefix + ".csv";
    // The deleter closes the file on each way out, including an exception from plot().
    std::unique_ptr<FILE, int (*)(FILE*)> csv(std::fopen(csvPath.c_str(), "w"), std::fclose);
    if (!csv)
    {
        std::fprintf(stderr, "voicetool target: cannot write %s\n", csvPath.c_str());
        return 1;
    }
    // The column names must stay in step with the order of the values in the row format below.
    std::fprintf(csv.get(), "time,sungHz,targetHz,edited,vibratoKeep,takeLevelDb,levelChangeDb,formantShift\n");
    for (size_t f = 0; f < frames; ++f)
        std::fprintf(csv.get(), "%.2f,%.3f,%.3f,%d,%.4f,%.2f,%.2f,%.3f\n",
                     static_cast<double>(f) * voice::kFrameSeconds, sung[f], target[f], edited[f], vibratoKeep[f],
                     levelDb[f], levelChange[f], formantShift[f]);
    // Rows may still sit in the stdio buffer, so a full disk can go unnoticed until they are
    // flushed. It is checked here because the deleter discards the result of fclose.
    if (std::fflush(csv.get()) != 0 || std::ferror(csv.get()))
    {
        std::fprintf(stderr, "voicetool target: cannot write %s\n", csvPath.c_str());
        return 1;
    }

    // Runs after the CSV has been flushed, so if the image cannot be written and plot() throws,
    // the table is already on disk.
    plot(prefix + ".png", width, result.notes, sung, target, edited);
    std::fprintf(stderr, "voicetool target: wrote %s and %s.png\n", csvPath.c_str(), prefix.c_str());
    return 0;
}

} // namespace voicetool
