#include "project/ProjectStateReader.h"

#include "project/ByteReader.h"
#include "project/FlacFrames.h"
#include "project/StateIndex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace
{
constexpr int32_t firstNewerVersion = 41;
constexpr int32_t mostTempoChanges = 108000;
constexpr int32_t mostEditRecords = 100000;
constexpr int32_t mostVoiceRecords = 16;
constexpr size_t mostVoicesKept = 4;
constexpr int32_t mostVoiceEntries = 100000;
constexpr int64_t largestSpectrumBytes = 1073741823;
constexpr int64_t largestHarmonicsBytes = 268435455;
constexpr size_t harmonicsBytesPerFrame = 32;
constexpr double longestTakeSeconds = 10860.0;
constexpr double breathFrameSeconds = 0.01;
// A sung pitch as a MIDI number: the analysis hears 20 Hz .. 20 kHz (MIDI
// 15.5 .. 135.1); a note's or the line's pitch outside 0..136 is damage.
constexpr double highestMidiPitch = 136.0;
// The densest transcription has a note every 20 ms; a take of L seconds
// holds fewer than L * 50 + 64 notes, and a count above that is damage.
constexpr double mostNotesPerSecond = 50.0;
constexpr int64_t mostNotesBeyondLength = 64;

// Bytes a record takes in the state at least; reservations never go beyond
// what the remaining bytes can hold.
constexpr size_t tempoChangeBytes = 40;
constexpr size_t noteBytes = 32;
constexpr size_t syllableEntryBytes = 2;

size_t boundedCount(int64_t count, size_t remaining, size_t recordBytes)
{
    return count <= 0 ? 0
                      : static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(remaining / recordBytes)));
}

/** 0 <= value <= limit, finite. */
bool withinZeroTo(double value, double limit)
{
    return std::isfinite(value) && value >= 0.0 && value <= limit;
}

/** A note that can be used: see keepValidNotes. */
bool isValidNote(const voice::Note& n, double takeLength)
{
    return std::isfinite(n.start) && n.start >= -1.0 && n.start <= takeLength + 1.0 &&
           withinZeroTo(n.length, longestTakeSeconds) && n.start + n.length <= takeLength + 1.0 && n.key >= 0 &&
           n.key <= 127 && withinZeroTo(n.pitch, highestMidiPitch);
}

/** The most notes a take of `length` seconds can hold (the longest take's
    where the length is not one). */
int64_t mostNotesIn(double length)
{
    const double seconds = withinZeroTo(length, longestTakeSeconds) ? length : longestTakeSeconds;
    return static_cast<int64_t>(seconds * mostNotesPerSecond) + mostNotesBeyondLength;
}

/** The parts of the state as its index gives them: each is read from its own
    start, whatever the part before it left the reading at. Without an index
    the reading goes on in order. When every part from one on fails its
    checksum, bytes were put in or taken out there (one changed byte fails
    one part): that part still starts where the index says, and the parts
    after it, moved, are read on in order from it. */
class Parts
{
public:
    explicit Parts(stateindex::Found found) : index(std::move(found))
    {
        size_t first = index.sound.size();
        while (first > 0 && !index.sound[first - 1])
            --first;
        if (index.sound.size() - first >= 2)
            movedAfter = first;
    }

    bool present() const { return index.present; }
    /** Where the parts end (the index starts), or `size` without an index. */
    size_t stateEndOr(size_t size) const { return index.present ? index.stateEnd : size; }
    /** Parts the index holds: all, or those of a state without a transcription. */
    size_t count() const { return index.starts.size(); }

    /** Moves `in` to where `part` starts, and notes it when its bytes are damaged. */
    void enter(ByteReader& in, int part)
    {
        follow(in);
        if (trusted(part) && trusted(current) && in.position() != index.starts[static_cast<size_t>(part)])
            partsFit = false;
        current = part;
        if (!trusted(part))
            return;
        in.seek(index.starts[static_cast<size_t>(part)]);
        if (!index.sound[static_cast<size_t>(part)])
            damagedParts.push_back(part);
    }
    /** The reading is over: notes where it ended. */
    void finish(const ByteReader& in)
    {
        follow(in);
        if (trusted(current) && in.position() != index.stateEnd)
            partsFit = false;
    }
    /** The part the reading was in when it first fell short of the data
        (the state ends there), or -1. */
    int cutIn() const { return cutPart; }
    /** Every part was sound and its reading ended exactly where the next
        part starts: the layout read is the one the state was written with. */
    bool fitExactly() const { return index.present && partsFit && damagedParts.empty(); }
    /** Where `part` ends; past any state without an index. */
    size_t endOf(int part) const
    {
        const auto i = static_cast<size_t>(part);
        if (!trusted(part))
            return SIZE_MAX;
        return i + 1 < index.starts.size() && trusted(part + 1) ? index.starts[i + 1]
               : i + 1 < index.starts.size()                    ? SIZE_MAX
                                                                : index.stateEnd;
    }
    /** The records a damaged part holds, when its count cannot be trusted:
        as many of `recordBytes` as fit between `position` and its end;
        `stored` for a sound part or without an index. */
    int64_t recordsIn(int part, size_t position, size_t recordBytes, int64_t stored) const
    {
        if (!damaged(part) || endOf(part) == SIZE_MAX || position > endOf(part))
            return stored;
        return static_cast<int64_t>((endOf(part) - position) / recordBytes);
    }
    bool damaged(int part) const
    {
        return trusted(part) && !index.sound[static_cast<size_t>(part)];
    }

    std::vector<int> damagedParts; ///< in state order

private:
    /** The index says where `part` starts. */
    bool trusted(int part) const
    {
        return index.present && part >= 0 && static_cast<size_t>(part) < index.starts.size() &&
               static_cast<size_t>(part) <= movedAfter;
    }

    void follow(const ByteReader& in)
    {
        if (cutPart < 0 && in.fellShort())
            cutPart = current;
    }

    stateindex::Found index;
    size_t movedAfter = SIZE_MAX; ///< the parts after this one are not where the index says
    int current = stateindex::values; ///< the part being read
    int cutPart = -1;
    bool partsFit = true;
};

// --- project values --------------------------------------------------------

/** The mix as stored from version 9 on: into 0..1, and 0 when it is not a
    number (the track's own singing, as on a new instance). */
float readMix(float stored)
{
    return std::isnan(stored) ? 0.0f : std::clamp(stored, 0.0f, 1.0f);
}

/** The fixed tempo: 20..400 bpm, 120 when not a finite number (it reaches
    the MIDI export's integer tempo and the bar grid's division). */
double readFixedTempo(double stored)
{
    return std::isfinite(stored) ? std::clamp(stored, 20.0, 400.0) : 120.0;
}

// --- records ---------------------------------------------------------------

TempoChange readTempoChange(ByteReader& in)
{
    TempoChange t;
    t.time = in.readFloat64();
    t.ppq = in.readFloat64();
    t.bpm = in.readFloat64();
    t.barStart = in.readFloat64();
    t.numerator = in.readInt32();
    t.denominator = in.readInt32();
    return t;
}

bool anyNumber(const std::vector<float>& values)
{
    return std::any_of(values.begin(), values.end(), [](float v) { return !std::isnan(v); });
}

/** One edit record with the fields `version` stored, converted to the
    current meaning and clamped. */
NoteEdit readEditRecord(ByteReader& in, int32_t version, int32_t& index)
{
    NoteEdit e;
    index = in.readInt32();
    e.cents = in.readFloat64();
    e.vibrato = in.readFloat64();
    e.drift = in.readFloat64();
    if (version >= 12)
        e.correction = in.readFloat64();
    if (version >= 14)
    {
        e.scale = in.readInt32();
        e.formant = in.readFloat64();
        e.level = in.readFloat64();
    }
    if (version >= 16)
    {
        e.speed = in.readFloat64();
        e.humanize = in.readFloat64();
        e.addVibrato = in.readFloat64();
        e.vibratoRate = in.readFloat64();
    }
    if (version >= 17)
    {
        e.penStart = in.readInt32();
        e.penLine = in.readFloatList();
    }
    if (version >= 19)
    {
        e.levelEven = in.readFloat64();
        e.fadeIn = in.readFloat64();
        e.fadeOut = in.readFloat64();
    }
    if (version >= 20)
    {
        e.sibilants = in.readFloat64();
        e.breaths = in.readFloat64();
    }
    if (version >= 22)
    {
        e.speedStart = in.readInt32();
        e.speedLine = in.readFloatList();
    }
    if (version >= 25)
        e.hardTune = in.readFlag();
    else // hard tune was a full correction at once, with nothing drawn
        e.hardTune = e.correction >= 0.999 && e.speed <= 0.0 && e.penLine.empty() && !anyNumber(e.speedLine);

    if (version <= 31)
    {
        e.speed = convertOldRetuneSpeed(e.speed);
        for (float& v : e.speedLine)
            v = static_cast<float>(convertOldRetuneSpeed(v));
    }
    return clampNoteEdit(e);
}

/** Up to `count` keys of 8 bytes (a key cut short reads 0). */
template <typename Add>
void readKeys(ByteReader& in, int32_t count, Add&& add)
{
    for (int32_t i = 0; i < count && in.dataRemains(); ++i)
        add(in.readInt64());
}

int32_t entryCount(ByteReader& in)
{
    return std::clamp(in.readInt32(), 0, mostVoiceEntries);
}

HarmonyVoice readVoiceRecord(ByteReader& in, int32_t version)
{
    HarmonyVoice v; // interval 2, level -6, character 0.4, the rest off or empty
    v.interval = in.readInt32();
    v.level = in.readFloat64();
    v.character = in.readFloat64();
    v.mute = in.readFlag();
    if (version >= 30)
    {
        v.solo = in.readFlag();
        v.pan = in.readFloat64();
    }
    if (version >= 31)
        v.formant = in.readFloat64();

    const int32_t spans = entryCount(in);
    v.spans.reserve(boundedCount(spans, in.remaining(), 16));
    for (int32_t i = 0; i < spans && in.dataRemains(); ++i)
    {
        const double start = in.readFloat64();
        const double end = in.readFloat64();
        v.spans.emplace_back(start, end);
    }
    const int32_t overrides = entryCount(in);
    for (int32_t i = 0; i < overrides && in.dataRemains(); ++i)
    {
        const int64_t key = in.readInt64();
        v.noteIntervals[key] = std::clamp(in.readInt32(), -14, 14);
    }
    readKeys(in, entryCount(in), [&v](int64_t key) { v.takenOut.insert(key); });

    v.interval = std::clamp(v.interval, -14, 14);
    v.level = std::isfinite(v.level) ? std::clamp(v.level, -60.0, 12.0) : -6.0;
    v.character = std::isfinite(v.character) ? std::clamp(v.character, 0.0, 1.0) : 0.4;
    v.pan = std::isfinite(v.pan) ? std::clamp(v.pan, -1.0, 1.0) : 0.0;
    v.formant = std::isfinite(v.formant) ? std::clamp(v.formant, -12.0, 12.0) : 0.0;
    std::erase_if(v.spans, [](const std::pair<double, double>& s) {
        return !std::isfinite(s.first) || !std::isfinite(s.second) || s.second < s.first;
    });
    return v;
}

std::shared_ptr<Syllables> readSyllables(ByteReader& in)
{
    auto s = std::make_shared<Syllables>();
    s->language = in.readString();
    s->text = in.readString();
    const int32_t count = in.readInt32();
    const size_t reserved = boundedCount(count, in.remaining(), syllableEntryBytes);
    s->perNote.reserve(reserved);
    s->fromWords.reserve(reserved);
    for (int32_t i = 0; i < count && in.dataRemains(); ++i)
    {
        s->perNote.push_back(in.readString());
        s->fromWords.push_back(in.readFlag());
    }
    s->heardUpTo = in.readFloat64();
    s->final = in.readFlag();
    return s;
}

std::shared_ptr<TakePhoneLine> readPhoneLine(ByteReader& in)
{
    auto line = std::make_shared<TakePhoneLine>();
    line->times = in.readFloatList();
    const std::vector<float> classes = in.readFloatList();
    if (classes.size() != line->times.size())
        return nullptr;
    line->vowels.reserve(classes.size());
    for (float c : classes)
        line->vowels.push_back(std::isfinite(c) ? static_cast<uint8_t>(std::clamp(c, 0.0f, 5.0f)) : 0);
    return line;
}

/** The companion's clip-list signature: exactly 64 lower-case hex digits. */
bool isLinkSignature(const juce::String& text)
{
    return text.length() == 64 && text.containsOnly("0123456789abcdef");
}

// --- the transcription block -------------------------------------------------

/** The breath frames' count and runs as stored. */
struct BreathRuns
{
    int64_t frames = 0;
    std::vector<float> runs;
};

/** Everything the transcription part of a state held, before validation. */
struct Transcription
{
    std::shared_ptr<AnalysisResult> result = std::make_shared<AnalysisResult>();
    std::shared_ptr<Syllables> syllables;
    std::shared_ptr<voice::retune::NoisePhones> noise;
    std::shared_ptr<TakePhoneLine> phoneLine;
    std::map<int, NoteEdit> edits;
    BreathRuns breaths;
    const uint8_t* takeBytes = nullptr; ///< the embedded take's FLAC stream, inside the state
    size_t takeSize = 0;
    float takeScale = 1.0f;
    bool takeCut = false; ///< the state ends inside the stream: takeBytes is what came before the cut
    bool scaleCut = false; ///< the state ends before the take's scale
};

/** What a state cut short held of the records it was cut in, to say what is
    missing. */
struct CutAccount
{
    int64_t notesStored = -1; ///< the note count the state gave; -1 not reached
    size_t notesRead = 0;
    int64_t editsStored = -1; ///< the edit count the state gave; -1 not reached
    size_t editsRead = 0;
    size_t editsOffNotes = 0; ///< edit records read whose note is not among those read
    juce::String take;        ///< what of the take's audio the cut took, for the user

    /** Every edit record the state gave was read, undamaged, onto a note. */
    bool editsWhole(const Parts& parts) const
    {
        return editsStored >= 0 && editsRead == static_cast<size_t>(editsStored) && editsOffNotes == 0 &&
               !parts.damaged(stateindex::edits);
    }
};

void readNotesAndPictures(ByteReader& in, int32_t version, AnalysisResult& r, int64_t& storedNoteCount, Parts& parts,
                          juce::String& countNotice)
{
    parts.enter(in, stateindex::takeTimes);
    r.offset = in.readFloat64();
    r.length = in.readFloat64();
    r.transcribeSeconds = in.readFloat64();
    r.name = in.readString().toStdString();
    if (version >= 3)
        r.soloVoriz = in.readFlag();
    if (in.readFlag())
    {
        r.tempo.bpm = in.readFloat64();
        r.tempo.beatsInBar = in.readInt32();
        r.tempo.beatUnit = in.readInt32();
        r.tempo.downbeat = in.readFloat64();
        r.tempo.found = true;
    }
    if (in.readFlag())
    {
        r.key.root = in.readInt32();
        r.key.minor = in.readFlag();
        r.keyFound = true;
    }

    parts.enter(in, stateindex::notes);
    const int32_t storedNotes = in.readInt32();
    const auto notes = static_cast<int32_t>(std::min<int64_t>(
        parts.recordsIn(stateindex::notes, in.position(), noteBytes, storedNotes), INT32_MAX));
    // A count the take cannot hold, read in order, is damage (bytes put in
    // or taken out before it, a changed byte): the bytes after it are read
    // as notes only while they are notes, and it is never said as the
    // number of notes the track had.
    const bool countDamaged = !parts.damaged(stateindex::notes) && (notes < 0 || notes > mostNotesIn(r.length));
    if (countDamaged)
        countNotice = juce::String::formatted("project: the note count is damaged (%d, more than a take of this "
                                              "length holds); the notes were read while they were notes",
                                              static_cast<int>(notes));
    storedNoteCount = notes;
    r.notes.reserve(boundedCount(countDamaged ? 0 : notes, in.remaining(), noteBytes));
    const double lengthForNotes = withinZeroTo(r.length, longestTakeSeconds) ? r.length : longestTakeSeconds;
    // A record cut short is not read: its zeros would be a note.
    for (int32_t i = 0; (countDamaged || i < notes) && in.has(noteBytes); ++i)
    {
        voice::Note n;
        n.kind = 1; // what a note read back stands for: a later voiced run
        n.start = in.readFloat64();
        n.length = in.readFloat64();
        n.key = in.readInt32();
        n.velocity = in.readInt32();
        n.pitch = in.readFloat64();
        if (countDamaged && !isValidNote(n, lengthForNotes))
            break;
        r.notes.push_back(n);
    }
    if (countDamaged)
        storedNoteCount = static_cast<int64_t>(r.notes.size());

    parts.enter(in, stateindex::pictures);
    const int32_t runs = in.readInt32();
    r.pitchRuns.reserve(boundedCount(runs, in.remaining(), 4));
    for (int32_t i = 0; i < runs && in.dataRemains(); ++i)
    {
        const int32_t values = in.readInt32();
        std::vector<double> run;
        run.reserve(boundedCount(values, in.remaining(), 4));
        for (int32_t j = 0; j < values && in.dataRemains(); ++j)
            run.push_back(in.readFloat32());
        r.pitchRuns.push_back(std::move(run));
    }

    r.f0 = in.readFloatList();
    r.f0Start = in.readFloat64();
    r.f0Hop = in.readFloat64();
    r.overviewRate = in.readFloat64();
    r.overview64 = std::make_shared<std::vector<float>>(in.readFloatList());
    r.overview512 = std::make_shared<std::vector<float>>(in.readFloatList());

    if (version >= 5)
    {
        const int64_t n = in.readInt32();
        if (n >= 1 && n <= largestSpectrumBytes && static_cast<size_t>(n) <= in.remaining())
        {
            const uint8_t* bytes = in.take(static_cast<size_t>(n));
            // From version 7 the writer keeps every second frame; each frame
            // stands in for the one left out after it.
            if (version >= 7 && n % static_cast<int64_t>(projectSpectrumFrameBytes) == 0)
            {
                auto spectrum = std::make_shared<std::vector<uint8_t>>(2 * static_cast<size_t>(n));
                for (size_t f = 0; f < static_cast<size_t>(n) / projectSpectrumFrameBytes; ++f)
                    for (size_t copy = 0; copy < 2; ++copy)
                        std::memcpy(spectrum->data() + (2 * f + copy) * projectSpectrumFrameBytes,
                                    bytes + f * projectSpectrumFrameBytes, projectSpectrumFrameBytes);
                r.spectrum = std::move(spectrum);
            }
        }
    }
    if (version >= 8)
    {
        const int64_t n = in.readInt32();
        if (n >= 1 && n <= largestHarmonicsBytes && static_cast<size_t>(n) <= in.remaining())
        {
            const uint8_t* bytes = in.take(static_cast<size_t>(n));
            if (static_cast<size_t>(n) == harmonicsBytesPerFrame * r.f0.size())
                r.harmonics = std::make_shared<std::vector<uint8_t>>(bytes, bytes + n);
        }
    }

    // The finest overview (a pair per 8 samples) is not stored: each pair of
    // the 64-sample level stands in for its eight.
    const std::vector<float>& coarse = *r.overview64;
    if (coarse.size() >= 2)
    {
        auto fine = std::make_shared<std::vector<float>>();
        fine->reserve((coarse.size() / 2) * 16);
        for (size_t j = 1; j < coarse.size(); j += 2)
            for (int k = 0; k < 8; ++k)
            {
                fine->push_back(coarse[j - 1]);
                fine->push_back(coarse[j]);
            }
        r.overview8 = std::move(fine);
    }
}

void readLineFrames(ByteReader& in, AnalysisResult& r)
{
    r.segmenterProbs = in.readFloatList();
    r.line.hop = in.readFloat64();
    const double t0 = in.readFloat64();
    const std::vector<float> f0 = in.readFloatList();
    const std::vector<float> confidence = in.readFloatList();
    const std::vector<float> rms = in.readFloatList();
    const size_t frames = std::min({ f0.size(), confidence.size(), rms.size() });
    r.line.frames.resize(frames);
    for (size_t j = 0; j < frames; ++j)
        r.line.frames[j] = { std::fma(static_cast<double>(j), r.line.hop, t0), f0[j], confidence[j], rms[j] };

    for (double* v : { &r.decode.onset, &r.decode.inside, &r.decode.offset, &r.decode.min_note, &r.decode.settle,
                       &r.decode.min_gap, &r.decode.alpha, &r.decode.quantile, &r.decode.lo, &r.separation })
        *v = in.readFloat64();
    r.decode.adaptive = in.readFlag();
}

/** The breath frames as stored: their count and their runs, made into flags
    once the take's length is settled. */
void readBreaths(ByteReader& in, BreathRuns& b)
{
    b.frames = in.readInt32();
    b.runs = in.readFloatList();
}

/** The breath flags of the stored runs: as many as the count says when the
    take (its length already in range) has room for them, so a damaged count
    or length never sizes the flags beyond the longest take's. */
void makeBreathMask(const BreathRuns& b, AnalysisResult& r)
{
    const int64_t frames = b.frames;
    // NaN lengths fail the test, as they should.
    if (!(frames >= 1 && static_cast<double>(frames) <= std::trunc(r.length / breathFrameSeconds) + 16.0))
        return;
    r.breathMask.assign(static_cast<size_t>(frames), 0);
    const auto frameOf = [frames](float v) {
        return std::isfinite(v)
                   ? static_cast<int64_t>(std::clamp(static_cast<double>(v), 0.0, static_cast<double>(frames)))
                   : 0;
    };
    // The runs are filled in start order from where the previous ones
    // reached, so every flag is written once however the runs overlap.
    std::vector<std::pair<int64_t, int64_t>> spans;
    const std::vector<float>& runs = b.runs;
    for (size_t j = 0; j + 1 < runs.size() && static_cast<int64_t>(j) < 2 * frames; j += 2)
        spans.emplace_back(frameOf(runs[j]), frameOf(runs[j + 1]));
    std::sort(spans.begin(), spans.end());
    int64_t filledTo = 0;
    for (const auto& [first, end] : spans)
    {
        for (int64_t f = std::max(first, filledTo); f < end; ++f)
            r.breathMask[static_cast<size_t>(f)] = 1;
        filledTo = std::max(filledTo, end);
    }
}

/** The log line for a take that came back damaged, or empty. */
juce::String embeddedDamageNotice(const Embedded& e)
{
    if (e.damagedStretches == 0)
        return {};
    return juce::String::formatted("project: the take's audio in the project is damaged (%d stretch(es) failed their "
                                   "checksums): %.2f s of it from %.2f s on is silence, the rest of the take is kept",
                                   e.damagedStretches, static_cast<double>(e.lostSamples) / e.sampleRate,
                                   static_cast<double>(e.firstLostSample) / e.sampleRate);
}

/** The embedded take's FLAC bytes and scale, decoded once the take's length
    is settled. With a sound index the take's part says how many bytes the
    stream holds, whatever its byte count claims; in a state read in order
    a count that runs past the end is a state cut inside the take, whose
    stream is read up to the cut. A count that cannot be used is said. */
void readEmbeddedTake(ByteReader& in, int32_t version, Transcription& t, const Parts& parts,
                      juce::StringArray& notices, juce::StringArray& lost)
{
    const int64_t claimed = in.readInt32();
    const size_t scaleBytes = version >= 35 ? 4 : 0;
    int64_t size = claimed;
    if (const size_t end = parts.endOf(stateindex::embeddedTake);
        end != SIZE_MAX && end > in.position() + scaleBytes && !in.fellShort())
    {
        const auto room = static_cast<int64_t>(end - in.position() - scaleBytes);
        if (room != claimed)
        {
            notices.add(juce::String::formatted("project: the take's byte count in the project is damaged (it claims "
                                                "%lld bytes where the take's part holds %lld); the take is read from "
                                                "the bytes its part holds",
                                                static_cast<long long>(claimed), static_cast<long long>(room)));
            lost.add("the take's byte count (the take is read from the bytes the project holds)");
            size = room;
        }
    }
    if (size > 0 && static_cast<size_t>(size) <= in.remaining())
    {
        if (size > largestEmbeddedTakeBytes)
        {
            in.skip(static_cast<size_t>(size));
            notices.add(juce::String::formatted("project: the take's audio in the project holds %lld bytes, more than "
                                                "a project's take may; it is left out",
                                                static_cast<long long>(size)));
            lost.add("the take's audio (larger than a project's take may be)");
        }
        else
        {
            t.takeBytes = in.take(static_cast<size_t>(size));
            t.takeSize = static_cast<size_t>(size);
        }
    }
    else if (size > 0 && !parts.present() && in.dataRemains())
    {
        // The state ends inside the stream: what came before the cut is read.
        t.takeSize = in.remaining();
        t.takeBytes = in.take(t.takeSize);
        t.takeCut = true;
        in.has(static_cast<size_t>(size)); // the shortfall that marks the cut
    }
    else
    {
        if (!in.fellShort() && claimed != 0)
        {
            notices.add(juce::String::formatted("project: the take's byte count in the project is damaged (%lld, where "
                                                "%lld bytes are left); the take and what follows it cannot be read",
                                                static_cast<long long>(claimed),
                                                static_cast<long long>(in.remaining())));
            lost.add("the take's audio and what was saved after it (its byte count is damaged)");
        }
        in.skipToEnd();
    }

    float scale = 1.0f;
    if (version >= 35 && in.more())
        scale = in.readFloat32();
    t.scaleCut = version >= 35 && in.fellShort() && !parts.present();
    if (!std::isfinite(scale) || scale < 1.0f || scale > 1000000.0f)
        scale = 1.0f;
    t.takeScale = scale;
}

void decodeTake(const Transcription& t, ProjectState& state, juce::StringArray& notices, juce::StringArray& lost,
                CutAccount& cut)
{
    if (t.takeBytes == nullptr)
        return;
    state.embedded = decodeEmbeddedTake(t.takeBytes, t.takeSize, t.takeScale, t.result->length, t.takeCut);
    if (t.scaleCut && state.embedded != nullptr)
        cut.take = "the take's level (saved after its audio: a take louder than full scale sounds quieter now)";
    if (t.takeCut)
    {
        // Said once, with the rest of what the cut took.
        const Embedded* e = state.embedded.get();
        if (e == nullptr)
            cut.take = "the take's audio (what came before the cut could not be used)";
        else if (e->cutFrom >= 0)
            cut.take = juce::String::formatted("the take's audio from %.2f s on (of %.2f s; silence now), and its "
                                               "level, saved after it (a take louder than full scale sounds quieter)",
                                               static_cast<double>(e->cutFrom) / e->sampleRate,
                                               static_cast<double>(e->channel0.size()) / e->sampleRate);
        return;
    }
    if (state.embedded == nullptr)
    {
        notices.add("project: the take's audio in the project cannot be used (damaged, or not as long as the "
                    "take); it comes from the take cache or a new capture");
        lost.add("the take's audio (it comes back from this computer's take cache, or when the track plays "
                 "through once)");
    }
    else if (const auto notice = embeddedDamageNotice(*state.embedded); notice.isNotEmpty())
    {
        const Embedded& e = *state.embedded;
        notices.add(notice);
        lost.add(juce::String::formatted("%.2f s of the take's audio from %.2f s on (silence now)",
                                         static_cast<double>(e.lostSamples) / e.sampleRate,
                                         static_cast<double>(e.firstLostSample) / e.sampleRate));
    }
}

/** Seconds the embedded take lasts as its own frames tell, or -1. */
double embeddedSeconds(const Transcription& t)
{
    if (t.takeBytes == nullptr)
        return -1.0;
    const FlacLayout layout = scanFlacFrames(t.takeBytes, t.takeSize);
    const double rate = layout.info.sampleRate;
    if (!layout.readable || !(rate > 0.0 && rate < 1000000.0) || layout.totalSamples < 1)
        return -1.0;
    const double seconds = static_cast<double>(layout.totalSamples) / rate;
    return seconds <= longestTakeSeconds ? seconds : -1.0;
}

/** Brings the take's times into range where the state lost them, rather than
    giving up the transcription: a place that is not a number in range puts
    the take at the project's start; a length that is not one, or that leaves
    most notes outside the take, or that a damaged part held and the take's
    own audio disagrees with, is taken from that audio, else from where the
    notes and the pitch line end; a pitch line, waveform picture or line
    frames whose times are out of range are dropped alone. Says each in the
    log (`notices`) and to the user (`lost`). */
void settleTakeTimes(Transcription& t, const Parts& parts, juce::StringArray& notices, juce::StringArray& lost)
{
    AnalysisResult& r = *t.result;
    if (!(std::isfinite(r.offset) && std::abs(r.offset) <= 10000000.0))
    {
        r.offset = 0.0;
        notices.add("project: the take's place in the project is damaged; the take is put at the project's start");
        lost.add("the take's place in the project (it is put at the project's start)");
    }

    const bool inRange = withinZeroTo(r.length, longestTakeSeconds);
    const auto outside = std::count_if(r.notes.begin(), r.notes.end(), [&r](const voice::Note& n) {
        return std::isfinite(n.start) && !(n.start <= r.length + 1.0);
    });
    const bool doubtful = !inRange || outside * 2 > static_cast<std::ptrdiff_t>(r.notes.size());
    // The take's frames are walked only when the length is in doubt: a sound
    // state's take is walked once, by its decoding.
    const double audio = doubtful || parts.damaged(stateindex::takeTimes) ? embeddedSeconds(t) : -1.0;
    const bool audioDisagrees = audio >= 0.0 && !(std::abs(audio - r.length) <= 0.5);
    if (doubtful || audioDisagrees)
    {
        double length = audio;
        const char* from = "its audio";
        if (length < 0.0)
        {
            from = "its notes";
            length = 0.0;
            for (const auto& n : r.notes)
                if (isValidNote(n, longestTakeSeconds))
                    length = std::max(length, n.start + n.length);
            if (std::isfinite(r.f0Start) && withinZeroTo(r.f0Hop, 1.0))
                length = std::max(length, r.f0Start + static_cast<double>(r.f0.size()) * r.f0Hop);
            length = std::clamp(length, 0.0, longestTakeSeconds);
        }
        notices.add(juce::String::formatted("project: the take's length in the project is damaged; %.2f s is taken "
                                            "from %s",
                                            length, from));
        lost.add(juce::String("the take's length (taken from ") + from + ")");
        r.length = length;
    }

    if (!(std::isfinite(r.f0Start) && std::abs(r.f0Start) <= longestTakeSeconds && withinZeroTo(r.f0Hop, 1.0)))
    {
        r.f0.clear();
        r.harmonics = std::make_shared<std::vector<uint8_t>>();
        r.f0Start = 0.0;
        r.f0Hop = 0.0;
        notices.add("project: the pitch line's times are damaged; the pitch line is dropped");
        lost.add("the pitch line drawn behind the notes");
    }
    if (!withinZeroTo(r.overviewRate, 1000000.0))
    {
        r.overviewRate = 0.0;
        r.overview8 = std::make_shared<std::vector<float>>();
        r.overview64 = std::make_shared<std::vector<float>>();
        r.overview512 = std::make_shared<std::vector<float>>();
        notices.add("project: the waveform picture's rate is damaged; the picture is dropped");
        lost.add("the waveform picture");
    }
    if (!withinZeroTo(r.line.hop, 1.0) ||
        (!r.line.frames.empty() && !(std::abs(r.line.frames.front().time) <= longestTakeSeconds)))
    {
        r.line.hop = 0.0;
        r.line.frames.clear();
        notices.add("project: the line frames' times are damaged; the line frames are dropped");
        lost.add("the detailed pitch line");
    }
    for (auto& frame : r.line.frames)
    {
        frame.confidence = std::isfinite(frame.confidence) ? std::clamp(frame.confidence, 0.0, 1.0) : 0.0;
        frame.rms = std::isfinite(frame.rms) ? std::clamp(frame.rms, 0.0, 64.0) : 0.0;
    }

    // The pitch line drawn behind the notes: (time, MIDI pitch) pairs of
    // the take. A run holding a time outside the take or a pitch no voice
    // has is damage and is dropped whole.
    const double length = r.length;
    const auto badRun = [length](const std::vector<double>& run) {
        for (size_t i = 0; i + 1 < run.size(); i += 2)
            if (!(run[i] >= -1.0 && run[i] <= length + 1.0) || !withinZeroTo(run[i + 1], highestMidiPitch))
                return true;
        return false;
    };
    if (const auto dropped = std::erase_if(r.pitchRuns, badRun); dropped > 0)
    {
        notices.add(juce::String::formatted("project: %d run(s) of the pitch line hold times or pitches out of "
                                            "range; they are dropped",
                                            static_cast<int>(dropped)));
        lost.add(juce::String::formatted("%d stretch(es) of the pitch line drawn behind the notes",
                                         static_cast<int>(dropped)));
    }
    // The waveform picture: levels of samples, which louder than 64 are
    // silenced on reading a take.
    for (const auto& layer : { r.overview8, r.overview64, r.overview512 })
        if (layer != nullptr)
            for (float& v : *layer)
                v = std::isfinite(v) ? std::clamp(v, -64.0f, 64.0f) : 0.0f;
    const auto beatsBefore = r.beats.size();
    std::erase_if(r.beats, [length](double t) { return !(t >= -1.0 && t <= length + 1.0); });
    if (r.beats.size() != beatsBefore)
        notices.add(juce::String::formatted("project: %d beat time(s) out of the take dropped",
                                            static_cast<int>(beatsBefore - r.beats.size())));
}

bool allFinite(const std::vector<double>& values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

/** Keeps the entries of `values` at the positions `kept` names, in order. */
template <typename T>
std::vector<T> keptEntries(const std::vector<T>& values, const std::vector<size_t>& kept)
{
    std::vector<T> out;
    out.reserve(kept.size());
    for (size_t i : kept)
        out.push_back(values[i]);
    return out;
}

/** Drops the invalid notes and moves everything that refers to notes by
    their index (edits, sung times, per-note syllables) along with the notes
    that stay: one damaged note costs its own edit, never the others'. Says
    what it dropped in `notices`; `editsWhole`: every edit record the state
    gave was read onto a note. */
void dropInvalidNotes(Transcription& t, bool editsWhole, juce::StringArray& notices, juce::StringArray& lost)
{
    AnalysisResult& r = *t.result;
    std::vector<size_t> kept; // the stored index of each note that stays
    kept.reserve(r.notes.size());
    for (size_t i = 0; i < r.notes.size(); ++i)
        if (isValidNote(r.notes[i], r.length))
            kept.push_back(i);
    if (kept.size() == r.notes.size())
        return;

    const size_t dropped = r.notes.size() - kept.size();
    std::map<int, NoteEdit> edits;
    size_t editsDropped = 0;
    for (size_t now = 0; now < kept.size(); ++now)
        if (auto found = t.edits.find(static_cast<int>(kept[now])); found != t.edits.end())
            edits[static_cast<int>(now)] = std::move(found->second);
    editsDropped = t.edits.size() - edits.size();
    t.edits = std::move(edits);

    const size_t stored = r.notes.size();
    r.notes = keptEntries(r.notes, kept);
    if (r.sungStarts.size() == stored && r.sungEnds.size() == stored)
    {
        r.sungStarts = keptEntries(r.sungStarts, kept);
        r.sungEnds = keptEntries(r.sungEnds, kept);
    }
    else
    {
        r.sungStarts.clear();
        r.sungEnds.clear();
    }
    if (t.syllables != nullptr)
    {
        if (t.syllables->perNote.size() == stored)
        {
            t.syllables->perNote = keptEntries(t.syllables->perNote, kept);
            // The flags may be fewer than the notes (a missing one is 0).
            std::vector<bool> flags;
            for (size_t i : kept)
                flags.push_back(i < t.syllables->fromWords.size() && t.syllables->fromWords[i]);
            t.syllables->fromWords = std::move(flags);
        }
        else
        {
            t.syllables = nullptr; // which text belongs to which note is unknown
        }
    }
    // "Keep their edits" only where every edit record the state gave was
    // read onto a note: where some went with other damage (the edits' part,
    // or notes past those read), the others keep what is counted, no more.
    const juce::String others =
        editsWhole ? juce::String::formatted("the other %d note(s) keep their edits", static_cast<int>(kept.size()))
                   : juce::String::formatted("the other %d note(s) stay with the %d edit(s) of theirs that could be "
                                             "read",
                                             static_cast<int>(kept.size()), static_cast<int>(t.edits.size()));
    notices.add(juce::String::formatted("project: %d damaged note(s) dropped (a start, length, key or pitch out of "
                                        "range) with %d edit(s) of theirs; ",
                                        static_cast<int>(dropped), static_cast<int>(editsDropped)) +
                others);
    lost.add(juce::String::formatted("%d note(s) and %d edit(s) of theirs", static_cast<int>(dropped),
                                     static_cast<int>(editsDropped)));
}

/** Brings a transcription that passed validation into range. */
void settleTranscription(Transcription& t, bool editsWhole, juce::StringArray& notices, juce::StringArray& lost)
{
    AnalysisResult& r = *t.result;
    if (r.tempo.found)
        r.tempo.found = r.tempo.bpm >= 20.0 && r.tempo.bpm <= 400.0 && r.tempo.beatsInBar >= 1 &&
                        r.tempo.beatsInBar <= 32 && r.tempo.beatUnit >= 1 && r.tempo.beatUnit <= 32 &&
                        std::isfinite(r.tempo.downbeat);
    if (r.keyFound)
        r.keyFound = r.key.root >= 0 && r.key.root <= 11;

    if (!allFinite(r.sungStarts) || !allFinite(r.sungEnds))
    {
        r.sungStarts.clear();
        r.sungEnds.clear();
    }
    dropInvalidNotes(t, editsWhole, notices, lost);

    // A pitch is 0 (unvoiced) or a sung one: the analysis finds none below
    // about 31.7 Hz, so a value under 20 Hz (a tiny number where a byte of a
    // 0 changed, say) is damage, and its period of seconds to eons would make
    // every measure made over a pitch period run without end.
    constexpr double lowestPitchHz = 20.0, highestPitchHz = 20000.0;
    int damagedPitches = 0;
    const auto pitchOrZero = [&damagedPitches](double hz) {
        if (hz == 0.0 || (hz >= lowestPitchHz && hz <= highestPitchHz))
            return hz;
        ++damagedPitches;
        return 0.0;
    };
    for (float& hz : r.f0)
        hz = static_cast<float>(pitchOrZero(hz));
    for (auto& frame : r.line.frames)
        frame.f0 = pitchOrZero(frame.f0);
    if (damagedPitches > 0)
    {
        notices.add(juce::String::formatted("project: %d pitch value(s) of the pitch line out of range (not 0 nor "
                                            "%g..%g Hz); those frames are read as unvoiced",
                                            damagedPitches, lowestPitchHz, highestPitchHz));
        lost.add(juce::String::formatted("the pitch at %d frame(s) (read as unvoiced)", damagedPitches));
    }
}

/** Everything after the "a transcription follows" flag: the transcription,
    the edits, the take, the voices and the trailing identifiers, then the
    validation. The project flags that versions 13 to 26 kept after the edits
    go into out.state.values. */
void readTranscription(ByteReader& in, int32_t version, ProjectStateRead& out, Parts& parts, juce::StringArray& lost,
                       CutAccount& cut)
{
    Transcription t;
    AnalysisResult& r = *t.result;
    ProjectState& state = out.state;

    int64_t storedNoteCount = 0;
    juce::String countNotice;
    readNotesAndPictures(in, version, r, storedNoteCount, parts, countNotice);
    if (countNotice.isNotEmpty())
    {
        out.notices.add(countNotice);
        lost.add("the note count (damaged: the notes were read while they were notes)");
    }

    // Every item below is written by each version that has it: one the data
    // ends before (more() is false) was cut off.
    parts.enter(in, stateindex::syllables);
    if (in.more() && in.readFlag())
        t.syllables = readSyllables(in);
    parts.enter(in, stateindex::noisePhones);
    if (version >= 24 && in.more() && in.readFlag())
    {
        t.noise = std::make_shared<voice::retune::NoisePhones>();
        t.noise->sibilant = in.readFloatListAsDoubles();
        t.noise->noise = in.readFloatListAsDoubles();
    }

    parts.enter(in, stateindex::edits);
    if (version >= 11 && in.more())
    {
        const int32_t stored = in.readInt32();
        // A note has one edit record at most: a count above the notes' is
        // damage, never said as the edits the track had.
        cut.editsStored = stored <= storedNoteCount ? stored : -1;
        int32_t count = std::min(stored, mostEditRecords);
        // A damaged count: the records are read up to the part's end.
        const size_t end = parts.endOf(stateindex::edits);
        if (parts.damaged(stateindex::edits))
            count = mostEditRecords;
        for (int32_t i = 0; i < count && in.more() && in.position() < end; ++i)
        {
            int32_t index = 0;
            const size_t shortBefore = in.shortfalls();
            NoteEdit edit = readEditRecord(in, version, index);
            if (in.shortfalls() != shortBefore && !parts.present())
                break; // cut short: its missing fields would be zeros, not the user's values
            ++cut.editsRead;
            if (index >= 0 && index < storedNoteCount && static_cast<size_t>(index) < r.notes.size())
                t.edits[index] = std::move(edit);
            else
                ++cut.editsOffNotes;
        }
    }

    if (version >= 13 && version <= 26 && in.more())
    {
        state.values.spareViewFlag = in.readFlag();
        state.values.spectrumView = in.readFlag();
    }
    if (version >= 14 && version <= 26 && in.more())
        state.values.scale = in.readInt32();
    parts.enter(in, stateindex::sungTimes);
    if (version >= 15 && in.more())
    {
        std::vector<double> starts = in.readFloatListAsDoubles();
        std::vector<double> ends = in.readFloatListAsDoubles();
        if (static_cast<int64_t>(starts.size()) == storedNoteCount && ends.size() == starts.size())
        {
            r.sungStarts = std::move(starts);
            r.sungEnds = std::move(ends);
        }
    }
    parts.enter(in, stateindex::beats);
    if (version >= 18 && in.more())
        r.beats = in.readFloatListAsDoubles();
    parts.enter(in, stateindex::lineFrames);
    if (version >= 21 && in.more())
        readLineFrames(in, r);
    parts.enter(in, stateindex::breaths);
    if (version >= 26 && in.more())
        readBreaths(in, t.breaths);

    parts.enter(in, stateindex::embeddedTake);
    if (version >= 28 && in.more() && in.readFlag())
        readEmbeddedTake(in, version, t, parts, out.notices, lost);

    if (version >= 29)
    {
        parts.enter(in, stateindex::voices);
        if (in.more())
        {
            int32_t count = std::min(in.readInt32(), mostVoiceRecords);
            const size_t end = parts.endOf(stateindex::voices);
            if (parts.damaged(stateindex::voices))
                count = mostVoiceRecords; // read up to the part's end
            for (int32_t i = 0; i < count && in.more() && in.position() < end; ++i)
            {
                const size_t shortBefore = in.shortfalls();
                HarmonyVoice voice = readVoiceRecord(in, version);
                if (in.shortfalls() != shortBefore && !parts.present())
                    break; // cut short
                if (state.voices.size() < mostVoicesKept)
                    state.voices.push_back(std::move(voice));
            }
        }
        parts.enter(in, stateindex::intended);
        if (version >= 33 && in.more())
        {
            const std::vector<float> intended = in.readFloatList();
            r.intended.reserve(intended.size());
            // A key rounded (halves away from zero) into -1..199; anything
            // else is 0. The range is tested after rounding, so a key read
            // back is one that reads back again as itself.
            for (float x : intended)
            {
                const double key = std::isfinite(x) ? std::round(static_cast<double>(x)) : 0.0;
                r.intended.push_back(key > -2.0 && key < 200.0 ? static_cast<int32_t>(key) : 0);
            }
        }
        parts.enter(in, stateindex::phoneLine);
        if (version >= 34 && in.more() && in.readFlag())
            t.phoneLine = readPhoneLine(in);
        parts.enter(in, stateindex::identifiers);
        if (version >= 36 && in.more())
        {
            const juce::String signature = in.readString();
            if (isLinkSignature(signature))
                state.linkSignature = signature;
        }
        if (version >= 37 && in.more())
            r.notesEdited = in.readFlag();
        if (version >= 38 && in.more())
        {
            const auto fingerprint = static_cast<uint64_t>(in.readInt64());
            state.fileFingerprint = version >= 39 ? fingerprint : 0;
        }
    }

    parts.finish(in);
    cut.notesStored = storedNoteCount;
    cut.notesRead = r.notes.size();
    settleTakeTimes(t, parts, out.notices, lost);
    decodeTake(t, state, out.notices, lost, cut);
    makeBreathMask(t.breaths, r);
    // (Before version 11 a state held no edits: none could be lost.)
    settleTranscription(t, version < 11 || cut.editsWhole(parts), out.notices, lost);
    if (t.syllables != nullptr)
        t.syllables->result = t.result.get();
    out.result = t.result;
    out.syllables = t.syllables;
    state.result = t.result;
    state.syllables = t.syllables;
    state.phones.noise = t.noise;
    state.phones.line = t.phoneLine;
    state.edits = std::move(t.edits);
}
} // namespace

double convertOldRetuneSpeed(double v)
{
    static constexpr std::pair<double, double> points[] = { { 0, 0 },     { 46, 5 },    { 72, 10 },    { 122, 20 },
                                                            { 184, 35 },  { 222, 50 },  { 300, 75 },   { 368, 100 },
                                                            { 510, 150 }, { 614, 200 }, { 1000, 300 }, { 1343, 400 } };
    if (!(v > 0.0))
        return v;
    if (v > 1343.0)
        return (v - 1343.0) * 100.0 / 343.0 + 400.0;
    size_t hi = 1;
    while (points[hi].first < v)
        ++hi;
    const auto [oldLo, newLo] = points[hi - 1];
    const auto [oldHi, newHi] = points[hi];
    return newLo + (newHi - newLo) * (v - oldLo) / (oldHi - oldLo);
}

std::vector<voice::Note>::iterator keepValidNotes(std::vector<voice::Note>::iterator begin,
                                                  std::vector<voice::Note>::iterator end, const AnalysisResult& result)
{
    const double length = result.length;
    return std::remove_if(begin, end, [length](const voice::Note& n) { return !isValidNote(n, length); });
}

namespace
{
/** The parts whose checksums failed, in the log, and everything lost or
    repaired in one text for the user. */
/** Says what a state cut short inside `part` lost: in the log, and in
    `out.damage` for the user (tellDamage adds any other damage to it). */
void tellCut(int part, size_t size, bool transcription, const CutAccount& cut, ProjectStateRead& out)
{
    using namespace stateindex;
    out.cutShort = true;
    juce::StringArray missing;
    if (part <= transcriptionFlag)
    {
        missing.add(transcription ? "the transcription and everything saved with it"
                                  : "whatever was saved after the track's settings (the transcription with its notes, "
                                    "edits, take's audio and harmony voices, where the project held them)");
    }
    else
    {
        if (part == notes && cut.notesStored > static_cast<int64_t>(cut.notesRead))
            missing.add(juce::String::formatted("%d of its %d notes",
                                                static_cast<int>(cut.notesStored - static_cast<int64_t>(cut.notesRead)),
                                                static_cast<int>(cut.notesStored)));
        if (part == edits && cut.editsStored > static_cast<int64_t>(cut.editsRead))
            missing.add(juce::String::formatted("%d of its %d note edits",
                                                static_cast<int>(cut.editsStored - static_cast<int64_t>(cut.editsRead)),
                                                static_cast<int>(cut.editsStored)));
        if (cut.take.isNotEmpty())
            missing.add(cut.take);
        juce::StringArray after;
        for (int later : { notes, syllables, edits, embeddedTake, voices })
            if (later > part)
                after.add(partName(later));
        if (!after.isEmpty())
            missing.add("whatever was saved after it (" + after.joinIntoString(", ") + ", where the project held them)");
    }
    const juce::String where = part >= 0 ? juce::String(partName(part)) : juce::String("its first bytes");
    out.notices.add(juce::String::formatted("project: the state was cut short: it ends at byte %lld, inside ",
                                            static_cast<long long>(size)) +
                    where + "; missing: " + (missing.isEmpty() ? juce::String("nothing more") : missing.joinIntoString("; ")) +
                    "; everything before the cut was read");
    out.damage = "This track's saved project was cut short (a save that could not finish, or a copy cut off): it "
                 "ends inside " + where + ". Missing: " +
                 (missing.isEmpty() ? juce::String("nothing of the notes, edits, take or voices")
                                    : missing.joinIntoString("; ")) +
                 ". Everything before the cut is as it was saved.";
}

void tellDamage(const Parts& parts, ProjectStateRead& out, juce::StringArray& lost)
{
    juce::StringArray names;
    for (int part : parts.damagedParts)
        names.add(stateindex::partName(part));
    if (!names.isEmpty())
        out.notices.add("project: damaged (their checksums fail), read as far as they could be: " +
                        names.joinIntoString(", "));
    for (int part : parts.damagedParts)
    {
        // The take's own frames say what of it was lost.
        if (part == stateindex::embeddedTake && lost.joinIntoString(" ").contains("take's audio"))
            continue;
        lost.add(juce::String(stateindex::partName(part)) + " (damaged: what could be read of it is kept)");
    }
    if (lost.isEmpty())
        return;
    if (out.cutShort)
        out.damage += " Also damaged: " + lost.joinIntoString("; ") + ".";
    else
        out.damage = "Part of this track's saved project is damaged: " + lost.joinIntoString("; ") +
                     ". Everything else is as it was saved.";
}

/** `out` as a state that cannot be read at all, and why (said to the user
    and the log). The caller keeps the bytes. */
ProjectStateRead& cannotBeRead(ProjectStateRead& out, const juce::String& why)
{
    out.outcome = ProjectStateRead::Outcome::unreadable;
    out.damage = "This track's saved project could not be read: " + why + ".";
    out.notices.add("project: the saved project could not be read (" + why +
                    "); kept as it came, and saved back unchanged until new work starts on this track");
    return out;
}

/** The bytes a changed byte may have left in the magic, for the log: its
    letters, other bytes as \xHH. */
juce::String magicText(const uint8_t* bytes)
{
    juce::String text;
    for (int i = 0; i < 4; ++i)
        text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? juce::String::charToString(static_cast<char>(bytes[i]))
                                                    : "\\x" + juce::String::toHexString(bytes[i]).paddedLeft('0', 2);
    return text;
}

/** Reads the state. */
ProjectStateRead readState(const void* data, size_t size, const ProjectValues& current)
{
    ProjectStateRead out;
    out.state.values = current;
    if (data == nullptr || size == 0)
        return out;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size < 8)
        return cannotBeRead(out, juce::String::formatted("it holds %d bytes, fewer than any project state's",
                                                         static_cast<int>(size)));
    const char* const magic = "TVST";
    int magicBytesOff = 0;
    for (int i = 0; i < 4; ++i)
        magicBytesOff += bytes[i] != static_cast<uint8_t>(magic[i]) ? 1 : 0;
    if (magicBytesOff > 1)
        return cannotBeRead(out, "its first bytes are not a Sorvane Voriz project's");

    // A state with a sound index is read up to the index, each part from its
    // own start. Only this version writes one: an older version number with
    // an index is a damaged one.
    Parts parts(stateindex::findIndex(bytes, size));
    ByteReader in(data, parts.present() ? parts.stateEndOr(size) : size);
    if (!parts.present())
        in.endAtShortfall(); // what follows a cut is never read as other items
    in.skip(4);
    int32_t version = in.readInt32();
    if (magicBytesOff == 1)
    {
        // One changed byte in the magic (a disk's, a sync tool's) must not
        // cost the project: the state is ours when its index is sound (its
        // checksums cannot hold by chance), or, in a version before the
        // index, when its version number is one of ours. Anything else that
        // is one byte off is still no state this reader may guess at.
        const bool indexShowsIt = parts.present();
        if (!indexShowsIt && !(version >= 0 && version < ProjectState::currentVersion))
            return cannotBeRead(out, "its first bytes are not a Sorvane Voriz project's");
        out.notices.add("project: the state's first four bytes are damaged (\"" + magicText(bytes) +
                        "\" for \"TVST\"); read as a project state, which its " +
                        (indexShowsIt ? "index" : "version number") + " shows");
    }
    if (parts.present() && version < ProjectState::currentVersion)
    {
        out.notices.add(juce::String::formatted("project: the state's version is damaged (%d); read as version %d, "
                                                "which its index shows",
                                                version, ProjectState::currentVersion));
        version = ProjectState::currentVersion;
    }
    // A version of 41 or more is a newer release's, whatever its parts look
    // like: a newer release may keep the layout and change what a field
    // means (as version 32 did for the retune speeds), so reading it as
    // this version's would misread it and the next save would write it over
    // with this version's number. It is kept unread and given back whole.
    out.version = version;
    if (version >= firstNewerVersion)
    {
        out.outcome = ProjectStateRead::Outcome::newer;
        out.state.newerState = std::make_shared<const juce::MemoryBlock>(data, size);
        return out;
    }
    out.outcome = ProjectStateRead::Outcome::read;
    ProjectValues& values = out.state.values;

    parts.enter(in, stateindex::values);
    values.captureOn = in.readFlag();
    const bool singingHeard = in.readFlag();
    const bool guideHeard = in.readFlag();
    in.readByte();
    values.mix = guideHeard ? (singingHeard ? 0.5f : 1.0f) : 0.0f;
    if (version >= 4)
        values.spectrumShown = in.readFlag();
    if (version >= 7)
        values.stripHeight = in.readInt32();
    if (version >= 9)
    {
        values.mix = readMix(in.readFloat32());
        values.midiSnap = in.readFlag();
        values.midiBend = in.readFlag();
        values.midiVelocity = in.readFlag();
    }
    if (version >= 10)
        values.followPlayhead = in.readFlag();

    parts.enter(in, stateindex::tempoChanges);
    int tempoChangesDropped = 0;
    if (version >= 2)
    {
        out.tempoChangesRead = true;
        const int32_t stored = in.readInt32();
        const auto count = static_cast<int32_t>(std::min<int64_t>(
            parts.recordsIn(stateindex::tempoChanges, in.position(), tempoChangeBytes, stored), mostTempoChanges));
        out.state.tempoChanges.reserve(boundedCount(count, in.remaining(), tempoChangeBytes));
        for (int32_t i = 0; i < count && in.has(tempoChangeBytes); ++i)
            out.state.tempoChanges.push_back(readTempoChange(in));
        // A tempo change is at a time and quarter note of the project, at a
        // tempo a DAW plays, in a metre it writes; any other is damage.
        const auto before = out.state.tempoChanges.size();
        std::erase_if(out.state.tempoChanges, [](const TempoChange& t) {
            return !(std::abs(t.time) <= 1.0e7 && std::abs(t.ppq) <= 1.0e8 && t.bpm >= 1.0 && t.bpm <= 1000.0 &&
                     std::abs(t.barStart) <= 1.0e8 && t.numerator >= 1 && t.numerator <= 64 &&
                     t.denominator >= 1 && t.denominator <= 64);
        });
        tempoChangesDropped = static_cast<int>(before - out.state.tempoChanges.size());
        if (tempoChangesDropped > 0)
            out.notices.add(juce::String::formatted("project: %d damaged tempo change(s) dropped (a time, tempo or "
                                                    "metre out of range)",
                                                    static_cast<int>(before - out.state.tempoChanges.size())));
    }

    parts.enter(in, stateindex::settings);
    if (version >= 23)
    {
        const int32_t source = in.readInt32();
        values.tempoSource = source >= 0 && source <= 2 ? source : 0;
        values.fixedTempo = readFixedTempo(in.readFloat64());
        const int32_t beats = in.readInt32();
        values.beatsPerBar = beats >= 0 && beats <= 32 ? beats : 0;
    }
    if (version >= 27)
    {
        values.spareViewFlag = in.readFlag();
        values.spectrumView = in.readFlag();
        values.scale = in.readInt32();
    }
    if (version >= 40)
    {
        const int32_t pairing = in.readInt32();
        out.state.pairingNumber = pairing >= 1 && pairing <= ProjectState::largestPairingNumber ? pairing : 0;
    }

    parts.enter(in, stateindex::transcriptionFlag);
    out.hasTranscription = in.readFlag();
    // The index tells by its parts whether a transcription follows.
    if (parts.present())
        out.hasTranscription = parts.count() == static_cast<size_t>(stateindex::partCount);
    juce::StringArray lost;
    if (tempoChangesDropped > 0)
        lost.add(juce::String::formatted("%d of the DAW's tempo changes", tempoChangesDropped));
    CutAccount cut;
    if (out.hasTranscription)
        readTranscription(in, version, out, parts, lost, cut);
    else
        parts.finish(in);
    out.partsFit = parts.fitExactly();
    // Read in order, a state that ends before its last item was cut short
    // (a save that could not finish, a copy cut off): the index it ends
    // with is gone too.
    if (!parts.present() && in.fellShort())
        tellCut(parts.cutIn(), in.size(), out.hasTranscription, cut, out);
    else if (!parts.present() && version >= ProjectState::currentVersion)
        out.notices.add("project: the state's index is missing or damaged (its last bytes were cut off, or changed); "
                        "everything before it was read in order");
    tellDamage(parts, out, lost);
    return out;
}
} // namespace

ProjectStateRead readProjectState(const void* data, size_t size, const ProjectValues& current)
{
    try
    {
        ProjectStateRead out = readState(data, size, current);
        if (out.damage.isNotEmpty())
            out.damagedBytes = std::make_shared<const juce::MemoryBlock>(data, size);
        return out;
    }
    catch (const std::bad_alloc&)
    {
        // Every size is bounded by the state's own bytes, so this is a state
        // too large for the memory left: it is not read, and a DAW opening
        // the project goes on. Its bytes are kept to be given back when the
        // memory left holds them too.
        ProjectStateRead out;
        out.state.values = current;
        try
        {
            cannotBeRead(out, "it is larger than the memory left can hold");
            out.damagedBytes = std::make_shared<const juce::MemoryBlock>(data, size);
        }
        catch (const std::bad_alloc&)
        {
            out = ProjectStateRead();
            out.state.values = current;
        }
        return out;
    }
}
