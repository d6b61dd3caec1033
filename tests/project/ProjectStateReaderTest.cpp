#include "project/ProjectStateReader.h"

#include "project/ProjectStateWriter.h"
#include "project/StateIndex.h"

#include "StateFixture.h"
#include "tests/support/ProjectStateChecks.h"
#include "VersionedStateWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

ProjectStateRead read(const std::vector<uint8_t>& bytes, const ProjectValues& current = {})
{
    return readProjectState(bytes.data(), bytes.size(), current);
}

ProjectStateRead readVersion(int32_t version, const ProjectState& state, const ProjectValues& current = {})
{
    return read(writeStateOfVersion(version, state), current);
}

std::vector<uint8_t> writeCurrent(const ProjectState& state)
{
    EmbeddedTakeCache cache;
    const juce::MemoryBlock block = writeProjectState(state, cache);
    const auto* p = static_cast<const uint8_t*>(block.getData());
    return { p, p + block.getSize() };
}

/** The full fixture with a take embedded (1.5 s, peak 1.5, so its scale is
    not 1), as every version from 28 on can carry it. */
ProjectState corpusContent()
{
    ProjectState s = statefixture::fullState();
    const EncodedTake encoded = encodeTake(statefixture::sineTake(1.5, 8000.0, false, 1.5f));
    auto embedded = std::make_shared<Embedded>();
    embedded->flac = encoded.flac;
    embedded->scale = encoded.scale;
    embedded->sampleRate = 8000.0;
    embedded->channel0.resize(12000);
    s.embedded = embedded;
    return s;
}

/** Every value of a read edit record that a version stores, against what
    that version gives. */
void expectEdit(const NoteEdit& got, const NoteEdit& want)
{
    EXPECT_TRUE(got == want) << "cents " << got.cents << " correction " << got.correction << " scale " << got.scale
                             << " speed " << got.speed << " vibratoRate " << got.vibratoRate << " pen "
                             << got.penLine.size() << " speedLine " << got.speedLine.size() << " hardTune "
                             << got.hardTune;
}

/** The edit `full` as a state of `version` gives it back. */
NoteEdit asVersion(const NoteEdit& full, int32_t v)
{
    NoteEdit e;
    e.cents = full.cents;
    e.vibrato = full.vibrato;
    e.drift = full.drift;
    if (v >= 12)
        e.correction = full.correction;
    if (v >= 14)
    {
        e.scale = full.scale;
        e.formant = full.formant;
        e.level = full.level;
    }
    if (v >= 16)
    {
        e.speed = v <= 31 ? convertOldRetuneSpeed(full.speed) : full.speed;
        e.humanize = full.humanize;
        e.addVibrato = full.addVibrato;
        e.vibratoRate = full.vibratoRate;
    }
    if (v >= 17)
    {
        e.penStart = full.penStart;
        e.penLine = full.penLine;
    }
    if (v >= 19)
    {
        e.levelEven = full.levelEven;
        e.fadeIn = full.fadeIn;
        e.fadeOut = full.fadeOut;
    }
    if (v >= 20)
    {
        e.sibilants = full.sibilants;
        e.breaths = full.breaths;
    }
    if (v >= 22)
    {
        e.speedStart = full.speedStart;
        e.speedLine = full.speedLine;
        if (v <= 31)
            for (float& s : e.speedLine)
                s = static_cast<float>(convertOldRetuneSpeed(s));
    }
    e.hardTune = v >= 25
                     ? full.hardTune
                     : e.correction >= 0.999 && (v < 16 || full.speed <= 0.0) && e.penLine.empty() &&
                           std::all_of(e.speedLine.begin(), e.speedLine.end(), [](float x) { return std::isnan(x); });
    return e;
}
} // namespace

// One changed byte in the magic once lost the whole project, unsaid, and
// the next save wrote an empty state over it. A magic one byte off is read
// when the rest shows the state is ours (its index, or before the index
// its version number), and the log says so; anything else that is no state
// cannot be read, and its bytes are kept whole for the next save, with
// the reason for the user. No bytes at all change nothing.
TEST(ProjectStateReader, AMagicOneByteOffIsReadAndAnUnreadableStateIsKeptWhole)
{
    const auto withMagic = [](std::vector<uint8_t> bytes, const char* magic) {
        std::memcpy(bytes.data(), magic, 4);
        return bytes;
    };
    const std::vector<uint8_t> full = writeCurrent(statefixture::fullState());
    std::vector<uint8_t> cutIndex(full.begin(), full.end() - 1); // the index is no longer found
    const std::vector<uint8_t> old = writeStateOfVersion(39, statefixture::fullState());
    std::vector<uint8_t> notOurVersion = withMagic(old, "TVSt");
    notOurVersion[4] = 77; // version 77, and no index

    using Outcome = ProjectStateRead::Outcome;
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        Outcome outcome;
        const char* said; // in the notices
    };
    const Case cases[] = {
        { "the first byte, the index sound", withMagic(full, "UVST"), Outcome::read, "\"UVST\" for" },
        { "the second byte", withMagic(full, "T\x80ST"), Outcome::read, "\"T\\x80ST\" for" },
        { "the third byte", withMagic(full, "TV\0T"), Outcome::read, "\"TV\\x00T\" for" },
        { "the fourth byte", withMagic(full, "TVSS"), Outcome::read, "which its index shows" },
        { "a version before the index", withMagic(old, "TVSs"), Outcome::read, "which its version number shows" },
        { "two bytes changed", withMagic(full, "TWSS"), Outcome::unreadable, "the saved project could not be read" },
        { "one byte changed and the index cut", withMagic(cutIndex, "TVSS"), Outcome::unreadable,
          "its first bytes are not a Sorvane Voriz project's" },
        { "one byte changed and no version of ours", notOurVersion, Outcome::unreadable, "could not be read" },
        { "seven bytes", std::vector<uint8_t>(full.begin(), full.begin() + 7), Outcome::unreadable,
          "it holds 7 bytes" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto r = read(c.bytes, statefixture::unusualValues());
        ASSERT_EQ(r.outcome, c.outcome);
        EXPECT_TRUE(r.notices.joinIntoString("\n").contains(c.said)) << r.notices.joinIntoString("\n");
        EXPECT_EQ(svtest::projectStateProblem(r), "");
        if (c.outcome == Outcome::read)
        {
            const auto sound = read(withMagic(c.bytes, "TVST"));
            ASSERT_NE(r.state.result, nullptr);
            EXPECT_EQ(r.state.result->notes.size(), sound.state.result->notes.size());
            EXPECT_EQ(r.state.edits, sound.state.edits);
            EXPECT_EQ(r.state.voices.size(), sound.state.voices.size());
            EXPECT_EQ(r.damage, "") << "nothing was lost";
            continue;
        }
        EXPECT_EQ(r.state.values.stripHeight, 321) << "the current values stand";
        EXPECT_EQ(r.state.result, nullptr);
        EXPECT_TRUE(r.damage.startsWith("This track's saved project could not be read: ")) << r.damage;
        ASSERT_NE(r.damagedBytes, nullptr);
        EXPECT_EQ(*r.damagedBytes, juce::MemoryBlock(c.bytes.data(), c.bytes.size())) << "kept whole";
    }
    EXPECT_EQ(read({}).outcome, Outcome::ignored);
    EXPECT_EQ(readProjectState(nullptr, 100, {}).outcome, Outcome::ignored);
}

// One state of each version that changed the layout, written the way that
// version wrote it, read back: what the version holds comes back, what it
// lacks keeps the current value or a new record's default.
TEST(ProjectStateReader, EveryVersionReadsWhatItHolds)
{
    const ProjectState content = corpusContent();
    const AnalysisResult& want = *content.result;
    const ProjectValues current; // a new instance's values
    const ProjectValues unusual = statefixture::unusualValues();

    for (int32_t v : { 0, 2, 9, 13, 20, 26, 27, 31, 32, 38, 39, 40 })
    {
        SCOPED_TRACE("version " + std::to_string(v));
        const auto r = readVersion(v, content, current);
        ASSERT_EQ(r.outcome, ProjectStateRead::Outcome::read);
        EXPECT_EQ(r.version, v);

        const ProjectValues& got = r.state.values;
        EXPECT_EQ(got.captureOn, unusual.captureOn);
        EXPECT_EQ(got.mix, v >= 9 ? 0.25f : 0.5f) << "before version 9 from the two switches (both on)";
        EXPECT_EQ(got.spectrumShown, v >= 4 ? unusual.spectrumShown : current.spectrumShown);
        EXPECT_EQ(got.stripHeight, v >= 7 ? unusual.stripHeight : current.stripHeight);
        EXPECT_EQ(got.midiSnap, v >= 9 ? unusual.midiSnap : current.midiSnap);
        EXPECT_EQ(got.midiVelocity, v >= 9 ? unusual.midiVelocity : current.midiVelocity);
        EXPECT_EQ(got.followPlayhead, v >= 10 ? unusual.followPlayhead : current.followPlayhead);
        EXPECT_EQ(r.tempoChangesRead, v >= 2);
        EXPECT_EQ(r.state.tempoChanges.size(), v >= 2 ? 2u : 0u);
        if (v >= 2)
        {
            EXPECT_EQ(r.state.tempoChanges[1].numerator, 6);
        }
        EXPECT_EQ(got.tempoSource, v >= 23 ? unusual.tempoSource : current.tempoSource);
        EXPECT_EQ(got.fixedTempo, v >= 23 ? unusual.fixedTempo : current.fixedTempo);
        EXPECT_EQ(got.beatsPerBar, v >= 23 ? unusual.beatsPerBar : current.beatsPerBar);
        EXPECT_EQ(got.spareViewFlag, v >= 13 ? unusual.spareViewFlag : current.spareViewFlag);
        EXPECT_EQ(got.spectrumView, v >= 13 ? unusual.spectrumView : current.spectrumView);
        EXPECT_EQ(got.scale, v >= 14 ? unusual.scale : current.scale);

        ASSERT_TRUE(r.hasTranscription);
        ASSERT_EQ(r.damage, "");
        ASSERT_NE(r.state.result, nullptr);
        EXPECT_EQ(r.result, r.state.result);
        const AnalysisResult& res = *r.state.result;
        EXPECT_EQ(res.id, 0) << "numbered when installed";
        EXPECT_EQ(res.offset, want.offset);
        EXPECT_EQ(res.length, want.length);
        EXPECT_EQ(res.transcribeSeconds, want.transcribeSeconds);
        EXPECT_EQ(res.name, want.name);
        EXPECT_EQ(res.soloVoriz, v >= 3 ? want.soloVoriz : true);
        EXPECT_TRUE(res.tempo.found);
        EXPECT_EQ(res.tempo.beatsInBar, 3);
        EXPECT_TRUE(res.keyFound);
        EXPECT_EQ(res.key.root, 9);
        EXPECT_TRUE(res.key.minor);
        ASSERT_EQ(res.notes.size(), 3u);
        EXPECT_EQ(res.notes[1].start, 0.6);
        EXPECT_EQ(res.notes[1].velocity, 100);
        EXPECT_EQ(res.notes[2].pitch, 64.3);
        EXPECT_EQ(res.notes[2].kind, 1);
        EXPECT_EQ(res.pitchRuns, want.pitchRuns);
        EXPECT_EQ(res.f0, want.f0);
        EXPECT_EQ(res.f0Start, want.f0Start);
        EXPECT_EQ(res.overviewRate, want.overviewRate);
        EXPECT_EQ(*res.overview64, *want.overview64);
        EXPECT_EQ(*res.overview512, *want.overview512);
        ASSERT_EQ(res.overview8->size(), 32u) << "each pair of the 64-sample level eight times";
        EXPECT_EQ((*res.overview8)[16], -0.25f);
        // Frames 0 and 2 were kept from version 7 on, each standing for two;
        // versions 5 and 6 stored whole frames, which are not used.
        ASSERT_EQ(res.spectrum->size(), v >= 7 ? 800u : 0u);
        if (v >= 7)
        {
            EXPECT_EQ((*res.spectrum)[200], (*res.spectrum)[0]);
        }
        if (v >= 7)
        {
            EXPECT_EQ((*res.spectrum)[400], (*want.spectrum)[400]);
        }
        EXPECT_EQ(*res.harmonics, v >= 8 ? *want.harmonics : std::vector<uint8_t> {});

        ASSERT_NE(r.state.syllables, nullptr);
        EXPECT_EQ(r.syllables, r.state.syllables);
        EXPECT_EQ(r.state.syllables->result, &res);
        EXPECT_EQ(r.state.syllables->perNote.size(), 3u);
        EXPECT_EQ(r.state.syllables->fromWords, (std::vector<bool> { true, false, false }));
        EXPECT_TRUE(r.state.syllables->final);
        EXPECT_EQ(r.state.phones.resultId, 0);
        EXPECT_EQ(r.state.phones.noise != nullptr, v >= 24);
        if (v >= 24)
        {
            EXPECT_EQ(r.state.phones.noise->noise, content.phones.noise->noise);
        }

        ASSERT_EQ(r.state.edits.size(), v >= 11 ? 3u : 0u);
        if (v >= 11)
            for (int index : { 0, 1, 2 })
            {
                SCOPED_TRACE("edit " + std::to_string(index));
                expectEdit(r.state.edits.at(index), asVersion(content.edits.at(index), v));
            }

        EXPECT_EQ(res.sungStarts, v >= 15 ? want.sungStarts : std::vector<double> {});
        EXPECT_EQ(res.beats, v >= 18 ? want.beats : std::vector<double> {});
        EXPECT_EQ(res.segmenterProbs, v >= 21 ? want.segmenterProbs : std::vector<float> {});
        ASSERT_EQ(res.line.frames.size(), v >= 21 ? 4u : 0u);
        if (v >= 21)
        {
            EXPECT_EQ(res.line.frames[2].time, std::fma(2.0, 0.01, 0.005));
            EXPECT_EQ(res.line.frames[2].f0, 221.5);
            EXPECT_EQ(res.line.frames[3].rms, 0.0625);
            EXPECT_EQ(res.decode.min_gap, 0.06);
            EXPECT_EQ(res.decode.lo, 0.02);
            EXPECT_TRUE(res.decode.adaptive);
            EXPECT_EQ(res.separation, 0.625);
        }
        ASSERT_EQ(res.breathMask.size(), v >= 26 ? 150u : 0u);
        if (v >= 26)
        {
            EXPECT_EQ(std::count(res.breathMask.begin(), res.breathMask.end(), 1), 15);
        }

        ASSERT_EQ(r.state.embedded != nullptr, v >= 28);
        if (v >= 28)
        {
            EXPECT_EQ(r.state.embedded->channel0.size(), 12000u);
            EXPECT_EQ(r.state.embedded->scale, v >= 35 ? content.embedded->scale : 1.0f);
        }
        ASSERT_EQ(r.state.voices.size(), v >= 29 ? 2u : 0u);
        if (v >= 29)
        {
            const HarmonyVoice& above = r.state.voices[0];
            EXPECT_EQ(above.level, -4.5);
            EXPECT_EQ(above.solo, v >= 30);
            EXPECT_EQ(above.pan, v >= 30 ? -0.5 : 0.0);
            EXPECT_EQ(above.formant, v >= 31 ? 1.0 : 0.0);
            EXPECT_EQ(above.spans, content.voices[0].spans);
            EXPECT_EQ(above.noteIntervals, content.voices[0].noteIntervals);
            EXPECT_EQ(above.takenOut, content.voices[0].takenOut);
            EXPECT_TRUE(r.state.voices[1].mute);
        }
        EXPECT_EQ(res.intended, v >= 33 ? want.intended : std::vector<int32_t> {});
        EXPECT_EQ(r.state.phones.line != nullptr, v >= 34);
        if (v >= 34)
        {
            EXPECT_EQ(r.state.phones.line->vowels, content.phones.line->vowels);
        }
        EXPECT_EQ(r.state.linkSignature, v >= 36 ? content.linkSignature : juce::String());
        EXPECT_EQ(res.notesEdited, v >= 37);
        EXPECT_EQ(r.state.fileFingerprint, v >= 39 ? content.fileFingerprint : 0u) << "read from 38, kept from 39";
        EXPECT_EQ(r.state.pairingNumber, v >= 40 ? content.pairingNumber : 0) << "kept from 40; before, none";
    }
}

// A newer release may keep this version's layout and change what a field
// means (as version 32 did for the retune speeds): a version field of 41 or
// more was once read as this version's when every part fitted, the user told
// the version number was damaged, and the next save wrote 40 over it. Such a
// state is kept unread and handed back byte for byte, however well its parts
// would fit.
TEST(ProjectStateReader, ANewerVersionIsKeptWhole)
{
    std::vector<uint8_t> olderLayout = writeStateOfVersion(41, {});
    olderLayout.insert(olderLayout.end(), { 0xFF, 0x00, 0x7F, 'x' });
    const std::vector<uint8_t> ours = writeCurrent(corpusContent());
    ASSERT_TRUE(read(ours).partsFit);
    std::vector<uint8_t> oursAt41 = ours;
    oursAt41[4] = 41;
    std::vector<uint8_t> oursAt168 = ours;
    oursAt168[4] ^= 0x80;
    // A newer layout: one more byte in the settings part, the index over it.
    std::vector<uint8_t> newerLayout;
    {
        const stateindex::Found at = stateindex::findIndex(ours.data(), ours.size());
        std::vector<uint8_t> grown(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(at.stateEnd));
        const size_t insertAt = at.starts[stateindex::transcriptionFlag];
        grown.insert(grown.begin() + static_cast<std::ptrdiff_t>(insertAt), 7);
        std::vector<uint32_t> starts = at.starts;
        for (auto& st : starts)
            st += st >= insertAt ? 1 : 0;
        const size_t stateBytes = grown.size();
        grown.resize(stateBytes + stateindex::indexBytes(starts.size()));
        stateindex::fillIndex(grown.data(), stateBytes, starts, grown.data() + stateBytes);
        grown[4] = 41;
        newerLayout = grown;
    }

    const struct
    {
        const char* name;
        const std::vector<uint8_t>& bytes;
        int32_t version;
    } cases[] = {
        { "version 41 in an older layout, bytes after it", olderLayout, 41 },
        { "version 41, every part fitting this version's", oursAt41, 41 },
        { "version 168, every part fitting this version's", oursAt168, 168 },
        { "version 41, a layout of its own", newerLayout, 41 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto r = read(c.bytes, statefixture::unusualValues());
        ASSERT_EQ(r.outcome, ProjectStateRead::Outcome::newer) << r.notices.joinIntoString("\n");
        EXPECT_EQ(r.version, c.version);
        ASSERT_NE(r.state.newerState, nullptr);
        EXPECT_EQ(*r.state.newerState, juce::MemoryBlock(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(r.state.values.stripHeight, 321) << "the project values keep theirs";
        EXPECT_FALSE(r.tempoChangesRead);
        EXPECT_EQ(r.state.result, nullptr);
        EXPECT_TRUE(r.state.edits.empty());
        EXPECT_TRUE(r.damage.isEmpty()) << "a newer release's state, not a damaged one: " << r.damage;

        // Written back unchanged, whatever else the record holds by then.
        ProjectState later = statefixture::fullState();
        later.newerState = r.state.newerState;
        EXPECT_EQ(writeCurrent(later), c.bytes);
    }
}

TEST(ProjectStateReader, OldVersionsConvertTheMixAndLeaveTheTempoMap)
{
    const struct
    {
        float mix;
        float read;
    } cases[] = { { 1.0f, 1.0f }, { 0.5f, 0.5f }, { 0.0f, 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mix);
        ProjectState s;
        s.values.mix = c.mix;
        s.values.captureOn = false;
        s.tempoChanges = statefixture::twoTempoChanges();
        const auto r = readVersion(0, s);
        EXPECT_EQ(r.state.values.mix, c.read);
        EXPECT_FALSE(r.state.values.captureOn);
        EXPECT_FALSE(r.tempoChangesRead);
        EXPECT_FALSE(r.hasTranscription);
    }
}

TEST(ProjectStateReader, TempoChangesStopAt108000)
{
    ProjectState s;
    s.tempoChanges.assign(108001, statefixture::twoTempoChanges()[1]);
    std::vector<uint8_t> bytes = writeStateOfVersion(2, s);
    // Claim 200,000 records; the 108,001st is there but must not be read.
    bytes[12] = static_cast<uint8_t>(200000 & 0xFF);
    bytes[13] = static_cast<uint8_t>((200000 >> 8) & 0xFF);
    bytes[14] = static_cast<uint8_t>(200000 >> 16);
    const auto r = read(bytes);
    EXPECT_EQ(r.state.tempoChanges.size(), 108000u);
    EXPECT_FALSE(r.hasTranscription) << "the byte after the 108,000th record is 0 (its time)";
}

TEST(ProjectStateReader, OldRetuneSpeedsAreConverted)
{
    const struct
    {
        double old, now;
    } table[] = {
        // Every point of the old scale's table, written out: an expectation
        // computed with the same function would follow a point that drifted.
        { 46, 5 }, { 72, 10 }, { 122, 20 }, { 184, 35 }, { 222, 50 }, { 300, 75 }, { 368, 100 }, { 510, 150 },
        { 614, 200 }, { 1000, 300 }, { 1343, 400 },
        // Between points, and past the last on its slope.
        { 23, 2.5 }, { 153, 27.5 }, { 203, 42.5 }, { 807, 250 }, { 1686, 500 },
        // Not above 0: unchanged.
        { 0, 0 }, { -5, -5 },
    };
    for (const auto& c : table)
    {
        EXPECT_DOUBLE_EQ(convertOldRetuneSpeed(c.old), c.now) << c.old;
    }
    EXPECT_TRUE(std::isnan(convertOldRetuneSpeed(kNaN)));

    // Through states: up to version 31 converted, from 32 as stored.
    const struct
    {
        int32_t version;
        double stored, read;
    } states[] = { { 31, 1686, 500 }, { 32, 1686, 1686 }, { 20, 46, 5 } };
    for (const auto& c : states)
    {
        SCOPED_TRACE(c.version);
        ProjectState s = statefixture::fullState();
        NoteEdit e;
        e.speed = c.stored;
        s.edits = { { 0, e } };
        EXPECT_DOUBLE_EQ(readVersion(c.version, s).state.edits.at(0).speed, c.read);
    }
}

TEST(ProjectStateReader, HardTuneOfOldEditRecords)
{
    const struct
    {
        const char* what;
        double correction, speed;
        bool pen;
        bool hardTune;
        double speedRead;
    } cases[] = {
        { "full correction at once", 1.0, 0.0, false, true, 0.0 },
        { "with a retune speed", 1.0, 46.0, false, false, 5.0 },
        { "with a pen line", 1.0, 0.0, true, false, 0.0 },
        { "not full", 0.99, 0.0, false, false, 0.0 },
        { "NaN speed fails the test (and is cleared)", 1.0, kNaN, false, false, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProjectState s = statefixture::fullState();
        NoteEdit e;
        e.correction = c.correction;
        e.speed = c.speed;
        if (c.pen)
            e.penLine = { 60.0f };
        s.edits = { { 1, e } };
        const NoteEdit got = readVersion(20, s).state.edits.at(1);
        EXPECT_EQ(got.hardTune, c.hardTune);
        EXPECT_EQ(got.speed, c.speedRead);
    }
}

TEST(ProjectStateReader, EditRecordsAreClampedAndMustNameANote)
{
    ProjectState s = statefixture::fullState(); // 3 notes
    NoteEdit wild;
    wild.vibratoRate = kInf;
    wild.cents = 9000.0;
    wild.scale = 0x2000000;
    wild.penLine = { 150.0f, 60.0f };
    s.edits = { { 2, wild }, { 3, NoteEdit {} }, { 12, NoteEdit {} }, { -1, NoteEdit {} } };
    const auto r = read(writeStateOfVersion(39, s));
    ASSERT_EQ(r.state.edits.size(), 1u);
    const NoteEdit& e = r.state.edits.at(2);
    EXPECT_EQ(e.vibratoRate, 5.5);
    EXPECT_EQ(e.cents, 4800.0);
    EXPECT_EQ(e.scale, -1);
    EXPECT_TRUE(std::isnan(e.penLine[0]));
    EXPECT_EQ(e.penLine[1], 60.0f);
}

TEST(ProjectStateReader, ValuesFromTheFileAreBroughtIntoRange)
{
    const struct
    {
        const char* what;
        float mix;
        double tempo;
        int32_t source, beats;
        float mixRead;
        double tempoRead;
        int32_t sourceRead, beatsRead;
    } cases[] = {
        { "in range", 0.75f, 133.0, 1, 3, 0.75f, 133.0, 1, 3 },
        { "mix above 1, tempo above 400", 1.5f, 1000.0, 2, 32, 1.0f, 400.0, 2, 32 },
        { "mix below 0, tempo below 20", -2.0f, 5.0, 0, 0, 0.0f, 20.0, 0, 0 },
        { "NaN mix and tempo", static_cast<float>(kNaN), kNaN, 0, 0, 0.0f, 120.0, 0, 0 },
        { "infinite mix and tempo", static_cast<float>(kInf), -kInf, 0, 0, 1.0f, 120.0, 0, 0 },
        { "negative tempo", 0.5f, -120.0, 0, 0, 0.5f, 20.0, 0, 0 },
        { "unknown tempo source, beats beyond a meter", 0.5f, 120.0, 7, 99, 0.5f, 120.0, 0, 0 },
        { "negative source and beats", 0.5f, 120.0, -1, -3, 0.5f, 120.0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProjectState s;
        s.values.mix = c.mix;
        s.values.fixedTempo = c.tempo;
        s.values.tempoSource = c.source;
        s.values.beatsPerBar = c.beats;
        const auto r = read(writeCurrent(s));
        EXPECT_EQ(r.state.values.mix, c.mixRead);
        EXPECT_EQ(r.state.values.fixedTempo, c.tempoRead);
        EXPECT_EQ(r.state.values.tempoSource, c.sourceRead);
        EXPECT_EQ(r.state.values.beatsPerBar, c.beatsRead);
    }
}

TEST(ProjectStateReader, Pictures)
{
    // 600 spectrum bytes kept by a version-39 writer are 3 frames, 6 read back.
    ProjectState s = statefixture::fullState();
    auto result = std::make_shared<AnalysisResult>(*s.result);
    result->spectrum = std::make_shared<std::vector<uint8_t>>(1200, 3);
    s.result = result;
    EXPECT_EQ(read(writeStateOfVersion(39, s)).state.result->spectrum->size(), 1200u);
    EXPECT_TRUE(read(writeStateOfVersion(6, s)).state.result->spectrum->empty());

    // Harmonics that do not hold 32 bytes per pitch value are skipped, and
    // the syllables after them are still read.
    result->harmonics = std::make_shared<std::vector<uint8_t>>(100, 1);
    const auto r = read(writeStateOfVersion(39, s));
    EXPECT_TRUE(r.state.result->harmonics->empty());
    ASSERT_NE(r.state.syllables, nullptr);
    EXPECT_EQ(r.state.syllables->text, "la la");
}

TEST(ProjectStateReader, VoiceRecords)
{
    ProjectState s = statefixture::fullState();
    HarmonyVoice odd;
    odd.level = kNaN;
    odd.pan = 3.0;
    odd.interval = 40;
    odd.character = kInf;
    odd.formant = -kInf;
    odd.spans = { { 0.5, 0.25 }, { 0.0, kNaN }, { 0.25, 0.5 } };
    odd.noteIntervals = { { 5, 99 } };
    s.voices = { odd, HarmonyVoice {}, HarmonyVoice {}, HarmonyVoice {}, HarmonyVoice {}, HarmonyVoice {} };
    s.voices[4].interval = 5;
    const auto r = read(writeStateOfVersion(39, s));
    ASSERT_EQ(r.state.voices.size(), 4u) << "six read, the first four kept";
    const HarmonyVoice& v = r.state.voices[0];
    EXPECT_EQ(v.level, -6.0);
    EXPECT_EQ(v.pan, 1.0);
    EXPECT_EQ(v.interval, 14);
    EXPECT_EQ(v.character, 0.4);
    EXPECT_EQ(v.formant, 0.0);
    EXPECT_EQ(v.spans, (std::vector<std::pair<double, double>> { { 0.25, 0.5 } }));
    EXPECT_EQ(v.noteIntervals.at(5), 14);
    // The records after the fourth were read through: what follows them is intact.
    EXPECT_EQ(r.state.linkSignature, s.linkSignature);
}

TEST(ProjectStateReader, TrailingIdentifiers)
{
    ProjectState s = statefixture::fullState();
    s.linkSignature = juce::String::repeatedString("A", 64);
    EXPECT_EQ(read(writeStateOfVersion(39, s)).state.linkSignature, "") << "upper case is not a signature";
    s.linkSignature = juce::String::repeatedString("a", 63);
    EXPECT_EQ(read(writeStateOfVersion(39, s)).state.linkSignature, "");
}

TEST(ProjectStateReader, AnEmbeddedTakeOfAnotherLengthIsNotInstalled)
{
    ProjectState s = corpusContent(); // a 1.5 s take
    auto result = std::make_shared<AnalysisResult>(*s.result);
    result->length = 2.1;
    s.result = result;
    const auto r = read(writeStateOfVersion(39, s));
    EXPECT_EQ(r.state.embedded, nullptr);
    EXPECT_EQ(r.state.voices.size(), 2u) << "what follows the take is still read";
}

// Take times out of range once cost the whole transcription (notes, edits
// and all); now each is put right or dropped alone, and said: a take length
// out of range is taken from where the notes and the pitch line end (or
// from the embedded take's own length), a place out of range puts the take
// at the project's start, and a picture whose times are out of range goes.
TEST(ProjectStateReader, TakeTimesOutOfRangeAreRepairedAndTheNotesAndEditsKept)
{
    const struct
    {
        const char* what;
        void (*spoil)(AnalysisResult&);
        const char* told;
        bool (*holds)(const AnalysisResult&);
    } cases[] = {
        { "take length 20,000 s", [](AnalysisResult& r) { r.length = 20000.0; }, "the take's length",
          [](const AnalysisResult& r) { return r.length > 0.0 && r.length <= 10.0; } },
        { "negative take length", [](AnalysisResult& r) { r.length = -1.0; }, "the take's length",
          [](const AnalysisResult& r) { return r.length > 0.0 && r.length <= 10.0; } },
        { "NaN offset", [](AnalysisResult& r) { r.offset = kNaN; }, "the take's place",
          [](const AnalysisResult& r) { return r.offset == 0.0; } },
        { "offset beyond 10,000,000 s", [](AnalysisResult& r) { r.offset = -2e7; }, "the take's place",
          [](const AnalysisResult& r) { return r.offset == 0.0; } },
        { "pitch line starting at 20,000 s", [](AnalysisResult& r) { r.f0Start = 20000.0; }, "the pitch line",
          [](const AnalysisResult& r) { return r.f0.empty() && r.f0Start == 0.0; } },
        { "pitch hop above 1 s", [](AnalysisResult& r) { r.f0Hop = 2.0; }, "the pitch line",
          [](const AnalysisResult& r) { return r.f0.empty(); } },
        { "infinite overview rate", [](AnalysisResult& r) { r.overviewRate = kInf; }, "the waveform picture",
          [](const AnalysisResult& r) { return r.overviewRate == 0.0 && r.overview64->empty(); } },
        { "negative line hop", [](AnalysisResult& r) { r.line.hop = -0.01; }, "the detailed pitch line",
          [](const AnalysisResult& r) { return r.line.frames.empty(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProjectState s = statefixture::fullState();
        auto result = std::make_shared<AnalysisResult>(*s.result);
        c.spoil(*result);
        s.result = result;
        const auto r = read(writeCurrent(s));
        EXPECT_TRUE(r.hasTranscription);
        ASSERT_NE(r.state.result, nullptr);
        EXPECT_EQ(r.result, r.state.result);
        EXPECT_TRUE(c.holds(*r.state.result));
        EXPECT_EQ(r.state.result->notes.size(), 3u);
        EXPECT_EQ(r.state.edits.size(), 2u);
        EXPECT_TRUE(r.damage.contains(c.told)) << r.damage;
        EXPECT_FALSE(r.notices.isEmpty());
        EXPECT_NE(r.damagedBytes, nullptr);
        EXPECT_EQ(svtest::projectStateProblem(r), "");
        EXPECT_EQ(svtest::projectStateRoundTripProblem(r), "");
        // The rest of the state stands.
        EXPECT_EQ(r.state.values.stripHeight, 321);
        EXPECT_EQ(r.state.tempoChanges.size(), 2u);
        EXPECT_EQ(r.state.voices.size(), 2u);
        EXPECT_EQ(r.state.linkSignature, s.linkSignature);
    }
}

// The take's length, lost, comes from the embedded take's own frames: the
// take stays in use.
TEST(ProjectStateReader, ATakeLengthLostComesFromTheEmbeddedTake)
{
    ProjectState s = statefixture::fullState();
    auto result = std::make_shared<AnalysisResult>(*s.result);
    result->length = kNaN;
    s.result = result;
    s.embedTake = statefixture::sineTake(1.2, 1000.0, false);
    const auto r = read(writeCurrent(s));
    ASSERT_NE(r.state.result, nullptr);
    EXPECT_DOUBLE_EQ(r.state.result->length, 1.2);
    EXPECT_NE(r.state.embedded, nullptr);
    EXPECT_TRUE(r.damage.contains("the take's length (taken from its audio)")) << r.damage;
}

// One damaged note value costs that note alone: the edits, sung times and
// syllables of the notes that stay move with them to their new indices (they
// once were all dropped, and the next save wrote no edits).
TEST(ProjectStateReader, InvalidNotesAreDroppedAloneAndTheOthersKeepTheirEdits)
{
    const struct
    {
        const char* what;
        size_t at;
        voice::Note note;
    } cases[] = {
        { "start beyond the take", 1, { .start = 2.6, .length = 0.1, .key = 60, .pitch = 60.0 } },
        { "start before -1 s", 1, { .start = -1.5, .length = 0.1, .key = 60, .pitch = 60.0 } },
        { "negative duration", 1, { .start = 0.5, .length = -0.1, .key = 60, .pitch = 60.0 } },
        { "key above 127", 1, { .start = 0.5, .length = 0.1, .key = 128, .pitch = 60.0 } },
        { "NaN pitch", 1, { .start = 0.5, .length = 0.1, .key = 60, .pitch = kNaN } },
        { "the first note's key", 0, { .start = 0.1, .length = 0.4, .key = -3, .pitch = 60.12 } },
        // What cannot be a note: it ends past the take, or its pitch is none
        // a voice has (136 is over 20 kHz).
        { "end 1 s past the take and a bit", 1, { .start = 1.0, .length = 1.51, .key = 60, .pitch = 60.0 } },
        { "pitch just above 136", 1, { .start = 0.5, .length = 0.1, .key = 60, .pitch = 136.01 } },
        { "pitch of 1e300", 1, { .start = 0.5, .length = 0.1, .key = 60, .pitch = 1e300 } },
        { "negative pitch", 1, { .start = 0.5, .length = 0.1, .key = 60, .pitch = -0.01 } },
    };
    const ProjectState full = statefixture::fullState();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProjectState s = statefixture::fullState();
        auto result = std::make_shared<AnalysisResult>(*s.result);
        result->notes[c.at] = c.note;
        s.result = result;
        auto syllables = std::make_shared<Syllables>(*s.syllables);
        syllables->result = result.get(); // written only with the result they belong to
        s.syllables = syllables;
        const auto r = read(writeCurrent(s));
        ASSERT_NE(r.state.result, nullptr);
        ASSERT_EQ(r.state.result->notes.size(), 2u);
        std::vector<size_t> stay; // the fixture's indices of the notes that stay
        for (size_t i = 0; i < 3; ++i)
            if (i != c.at)
                stay.push_back(i);
        ASSERT_NE(r.state.syllables, nullptr);
        for (size_t now = 0; now < stay.size(); ++now)
        {
            const size_t was = stay[now];
            EXPECT_EQ(r.state.result->notes[now].key, full.result->notes[was].key) << "order kept";
            EXPECT_EQ(r.state.result->sungStarts.at(now), full.result->sungStarts[was]);
            EXPECT_EQ(r.state.result->sungEnds.at(now), full.result->sungEnds[was]);
            EXPECT_EQ(r.state.syllables->perNote.at(now), full.syllables->perNote[was]);
            // Edit 1 equals the defaults but for its scale, so it is not written.
            const auto edit = r.state.edits.find(static_cast<int>(now));
            if (was == 1)
                EXPECT_EQ(edit, r.state.edits.end());
            else
                EXPECT_TRUE(edit != r.state.edits.end() &&
                            edit->second.hardTune == full.edits.at(static_cast<int>(was)).hardTune &&
                            edit->second.cents == full.edits.at(static_cast<int>(was)).cents)
                    << "note " << was << " keeps its edit as note " << now;
        }
        EXPECT_EQ(r.state.edits.size(), c.at == 1 ? 2u : 1u);
        ASSERT_EQ(r.notices.size(), 1);
        EXPECT_TRUE(r.notices[0].contains("1 damaged note(s) dropped")) << r.notices[0];
        EXPECT_TRUE(r.notices[0].contains("the other 2 note(s) keep their edits")) << r.notices[0];
    }

    // A note dropped where the edits went with other damage (the state cut
    // inside its first edit record): the notes that stay lost theirs too, and
    // are not said to keep them. (It was said they did.)
    {
        SCOPED_TRACE("cut inside the edits");
        ProjectState s = statefixture::fullState();
        auto result = std::make_shared<AnalysisResult>(*s.result);
        result->notes[1] = { .start = 2.6, .length = 0.1, .key = 60, .pitch = 60.0 };
        s.result = result;
        auto syllables = std::make_shared<Syllables>(*s.syllables);
        syllables->result = result.get();
        s.syllables = syllables;
        auto bytes = writeCurrent(s);
        const auto index = stateindex::findIndex(bytes.data(), bytes.size());
        ASSERT_TRUE(index.present);
        bytes.resize(index.starts[stateindex::edits] + 4 + 2); // the count, then 2 bytes of the first record
        const auto r = read(bytes);
        ASSERT_NE(r.state.result, nullptr);
        ASSERT_EQ(r.state.result->notes.size(), 2u);
        EXPECT_TRUE(r.state.edits.empty());
        const auto said = r.notices.joinIntoString(" / ");
        EXPECT_TRUE(said.contains("1 damaged note(s) dropped")) << said;
        EXPECT_FALSE(said.contains("keep their edits")) << said;
        EXPECT_TRUE(said.contains("the other 2 note(s) stay with the 0 edit(s) of theirs that could be read")) << said;
    }

    // With every note valid, a sung start that is not finite empties both lists.
    ProjectState s = statefixture::fullState();
    auto result = std::make_shared<AnalysisResult>(*s.result);
    result->sungEnds[0] = kInf;
    s.result = result;
    const auto r = read(writeCurrent(s));
    EXPECT_TRUE(r.state.result->sungStarts.empty());
    EXPECT_TRUE(r.state.result->sungEnds.empty());
    EXPECT_EQ(r.state.edits.size(), 2u);
}

TEST(ProjectStateReader, PitchValuesAndReadingsOutOfRange)
{
    ProjectState s = statefixture::fullState();
    auto result = std::make_shared<AnalysisResult>(*s.result);
    // The last two: a byte of a 0 changed (a denormal of 2.6e-43 Hz), and a
    // pitch no voice has; each as a period would take the traits of the
    // take out of bounds.
    result->f0 = { -1.0f, 25000.0f, static_cast<float>(kNaN), 440.0f, std::bit_cast<float>(uint32_t { 0xb7 }), 5.0f };
    result->line.frames[1].f0 = kInf;
    result->tempo.bpm = 500.0;
    result->key.root = 12;
    result->intended = { -2, 250, 61, -1 };
    s.result = result;
    s.phones.line->vowels = { 9, 0, 3 };
    std::vector<uint8_t> bytes = writeCurrent(s);
    // Stored keys are floats: halves round away from zero, and a key that
    // rounds outside -1..199 reads as 0. 61 becomes 60.5 and -1 becomes -1.5
    // in the bytes.
    const auto replaceFloat = [&bytes](float from, float to) {
        const auto f = std::bit_cast<std::array<uint8_t, 4>>(from);
        const auto t = std::bit_cast<std::array<uint8_t, 4>>(to);
        const auto at = std::find_end(bytes.begin(), bytes.end(), f.begin(), f.end());
        ASSERT_NE(at, bytes.end());
        std::copy(t.begin(), t.end(), at);
    };
    replaceFloat(61.0f, 60.5f);
    replaceFloat(-1.0f, -1.5f);
    const auto r = read(bytes);
    const AnalysisResult& got = *r.state.result;
    EXPECT_EQ(got.f0, (std::vector<float> { 0.0f, 0.0f, 0.0f, 440.0f, 0.0f, 0.0f }));
    EXPECT_EQ(got.line.frames[1].f0, 0.0);
    EXPECT_TRUE(r.notices.joinIntoString("\n").contains("6 pitch value(s)")) << r.notices.joinIntoString("\n");
    EXPECT_TRUE(r.damage.contains("the pitch at 6 frame(s)")) << r.damage;
    EXPECT_FALSE(got.tempo.found);
    EXPECT_FALSE(got.keyFound);
    EXPECT_EQ(got.intended, (std::vector<int32_t> { 0, 0, 61, 0 }));
    EXPECT_EQ(r.state.phones.line->vowels, (std::vector<uint8_t> { 5, 0, 3 }));
}

// Every value a view draws is a coordinate: a damaged project's pitch run
// at 1e30 or a line frame at a time of 1e300 s crashed the roll's paint at
// every start. What is out of range is dropped, and said; a row at each
// figure and one just past it.
TEST(ProjectStateReader, ValuesDrawnOutOfRangeAreDroppedAndSaid)
{
    const struct
    {
        const char* what;
        std::function<void(AnalysisResult&, ProjectState&)> change;
        const char* said; // in the log; empty: nothing dropped
        std::function<bool(const ProjectStateRead&)> holds;
    } cases[] = {
        { "a pitch run at 136", [](AnalysisResult& r, ProjectState&) { r.pitchRuns[1] = { 0.625, 136.0 }; }, "",
          [](const ProjectStateRead& r) { return r.state.result->pitchRuns.size() == 2; } },
        { "a pitch run just above 136", [](AnalysisResult& r, ProjectState&) { r.pitchRuns[1] = { 0.625, 136.5 }; },
          "1 run(s) of the pitch line",
          [](const ProjectStateRead& r) { return r.state.result->pitchRuns.size() == 1; } },
        { "a pitch run of 1e30", [](AnalysisResult& r, ProjectState&) { r.pitchRuns[0][3] = 1e30; },
          "1 run(s) of the pitch line",
          [](const ProjectStateRead& r) { return r.state.result->pitchRuns.size() == 1; } },
        { "a pitch run 1 s past the take", [](AnalysisResult& r, ProjectState&) { r.pitchRuns[1] = { 2.5, 60.0 }; }, "",
          [](const ProjectStateRead& r) { return r.state.result->pitchRuns.size() == 2; } },
        { "a pitch run further past the take", [](AnalysisResult& r, ProjectState&) { r.pitchRuns[1] = { 2.75, 60.0 }; },
          "1 run(s) of the pitch line",
          [](const ProjectStateRead& r) { return r.state.result->pitchRuns.size() == 1; } },
        { "line frames from 1e30 s",
          [](AnalysisResult& r, ProjectState&) {
              for (auto& f : r.line.frames)
                  f.time += 1e30;
          },
          "the line frames' times are damaged", [](const ProjectStateRead& r) { return r.state.result->line.frames.empty(); } },
        { "a waveform level of 1e30", [](AnalysisResult& r, ProjectState&) { (*r.overview64)[1] = 1e30f; }, "",
          [](const ProjectStateRead& r) { return (*r.state.result->overview64)[1] == 64.0f; } },
        { "a tempo change at 0 bpm", [](AnalysisResult&, ProjectState& s) { s.tempoChanges[1].bpm = 0.0; },
          "1 damaged tempo change(s) dropped", [](const ProjectStateRead& r) { return r.state.tempoChanges.size() == 1; } },
        { "a tempo change at 1,000 bpm", [](AnalysisResult&, ProjectState& s) { s.tempoChanges[1].bpm = 1000.0; }, "",
          [](const ProjectStateRead& r) { return r.state.tempoChanges.size() == 2; } },
        { "a tempo change in 0/4", [](AnalysisResult&, ProjectState& s) { s.tempoChanges[0].numerator = 0; },
          "1 damaged tempo change(s) dropped", [](const ProjectStateRead& r) { return r.state.tempoChanges.size() == 1; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProjectState s = statefixture::fullState();
        s.tempoChanges = statefixture::twoTempoChanges();
        auto result = std::make_shared<AnalysisResult>(*s.result);
        result->overview64 = std::make_shared<std::vector<float>>(*result->overview64);
        c.change(*result, s);
        s.result = result;
        const auto r = read(writeCurrent(s));
        ASSERT_NE(r.state.result, nullptr);
        EXPECT_TRUE(c.holds(r));
        EXPECT_EQ(svtest::projectStateProblem(r), "");
        const auto log = r.notices.joinIntoString("\n");
        if (*c.said != 0)
            EXPECT_TRUE(log.contains(c.said)) << log;
        else
            EXPECT_EQ(log, "");
    }
}

// 13 bytes taken out of a state read in order made its note count
// 1,546,125,339: the window showed 487 notes of a 27-note take, and said
// "Missing: 1546123737 of its 1546125339 notes". A count the take cannot
// hold is damage: the notes are read while they are notes, and the count is
// never said.
TEST(ProjectStateReader, ANoteCountTheTakeCannotHoldIsDamageAndNeverSaid)
{
    const ProjectState s = statefixture::fullState();
    std::vector<uint8_t> bytes = writeCurrent(s);
    const stateindex::Found index = stateindex::findIndex(bytes.data(), bytes.size());
    ASSERT_TRUE(index.present);
    const size_t countAt = index.starts[stateindex::notes];
    bytes.resize(index.stateEnd); // read in order, as a state whose index was lost
    for (const int32_t count : { 3, 139, 140, 1546125339 }) // a 1.5 s take holds 139 notes at most
    {
        SCOPED_TRACE(count);
        std::vector<uint8_t> damaged = bytes;
        std::memcpy(damaged.data() + countAt, &count, 4);
        damaged.resize(countAt + 4 + 2 * 32 + 7); // cut inside the third note
        const auto r = read(damaged);
        ASSERT_NE(r.state.result, nullptr);
        EXPECT_EQ(r.state.result->notes.size(), 2u);
        EXPECT_EQ(svtest::projectStateProblem(r), "");
        if (count <= 139)
            EXPECT_TRUE(r.damage.contains(juce::String(count - 2) + " of its " + juce::String(count) + " notes"))
                << r.damage;
        else
        {
            EXPECT_FALSE(r.damage.contains(juce::String(count))) << r.damage;
            EXPECT_TRUE(r.damage.contains("the note count (damaged")) << r.damage;
        }
    }
}

TEST(ProjectStateReader, AStateWithoutTranscription)
{
    ProjectState s;
    s.values = statefixture::unusualValues();
    s.voices = { HarmonyVoice {} }; // never written without a transcription
    s.pairingNumber = 31;
    const auto r = read(writeCurrent(s));
    EXPECT_EQ(r.outcome, ProjectStateRead::Outcome::read);
    EXPECT_FALSE(r.hasTranscription);
    EXPECT_EQ(r.state.result, nullptr);
    EXPECT_TRUE(r.state.voices.empty());
    EXPECT_EQ(r.state.values.scale, 21);
    EXPECT_EQ(r.state.pairingNumber, 31) << "kept with or without a transcription";
}

// A pairing number only where the parameter could carry it (1 .. 100,000);
// anything else in the field is no number at all.
TEST(ProjectStateReader, APairingNumberOutOfRangeIsNone)
{
    const struct
    {
        int32_t stored, read;
    } cases[] = { { 1, 1 },  { 100000, 100000 }, { 0, 0 },
                  { -5, 0 }, { 100001, 0 },      { std::numeric_limits<int32_t>::min(), 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        ProjectState s = statefixture::fullState();
        s.pairingNumber = c.stored;
        const auto r = read(writeCurrent(s));
        EXPECT_EQ(r.state.pairingNumber, c.read);
        EXPECT_EQ(r.state.linkSignature, s.linkSignature) << "what follows is read in its place";
    }
}

// Breath runs may overlap however a damaged state lays them; each flag is set
// once, so 200,000 runs over 200,000 frames read in a moment rather than
// 4e10 stores.
TEST(ProjectStateReader, OverlappingBreathRunsAreFilledOnce)
{
    ProjectState s = statefixture::fullState();
    auto result = std::make_shared<AnalysisResult>(*s.result);
    result->length = 2000.0;
    result->breathMask.clear();
    s.result = result;
    std::vector<uint8_t> bytes = writeCurrent(s);

    // Replace the breath item (F = 0, no runs), which follows the decoding
    // parameters (their last value, 0.625, then the flag 1), by F = 200,000
    // and 200,000 runs that each cover every frame.
    constexpr int32_t frames = 200000;
    TestBytes breaths;
    breaths.i32(frames);
    std::vector<float> runs(2 * frames, 0.0f);
    for (size_t j = 1; j < runs.size(); j += 2)
        runs[j] = static_cast<float>(frames);
    breaths.floats(runs);
    TestBytes decodeEnd;
    decodeEnd.f64(0.625);
    decodeEnd.u8(1);
    const auto at = std::search(bytes.begin(), bytes.end(), decodeEnd.bytes.begin(), decodeEnd.bytes.end());
    ASSERT_NE(at, bytes.end());
    const auto item = (at - bytes.begin()) + 9;
    ASSERT_EQ(std::vector<uint8_t>(bytes.begin() + item, bytes.begin() + item + 8), std::vector<uint8_t>(8, 0));
    bytes.erase(bytes.begin() + item, bytes.begin() + item + 8);
    bytes.insert(bytes.begin() + item, breaths.bytes.begin(), breaths.bytes.end());

    const auto r = read(bytes);
    ASSERT_NE(r.state.result, nullptr);
    ASSERT_EQ(r.state.result->breathMask.size(), static_cast<size_t>(frames));
    EXPECT_EQ(std::count(r.state.result->breathMask.begin(), r.state.result->breathMask.end(), 1), frames);
    EXPECT_EQ(r.state.voices.size(), 2u) << "what follows is still in place";
}

TEST(ProjectStateReader, ATakeNameHoldingANulIsCutThereAndTheStateStaysReadable)
{
    ProjectState s = statefixture::fullState();
    auto result = std::make_shared<AnalysisResult>(*s.result);
    result->name = std::string("Take\0 two", 9);
    s.result = result;
    const auto r = read(writeCurrent(s));
    ASSERT_NE(r.state.result, nullptr);
    EXPECT_EQ(r.state.result->name, "Take");
    EXPECT_EQ(r.state.result->notes.size(), 3u);
    EXPECT_EQ(r.state.linkSignature, s.linkSignature);
}

TEST(ProjectStateReader, KeepValidNotesBounds)
{
    AnalysisResult result;
    result.length = 10859.0;
    const struct
    {
        const char* what;
        voice::Note note;
        bool valid;
    } cases[] = {
        { "start at -1 s", { .start = -1.0, .length = 0.1, .key = 60, .pitch = 60.0 }, true },
        { "start before -1 s", { .start = -1.001, .length = 0.1, .key = 60, .pitch = 60.0 }, false },
        { "start at length + 1 s", { .start = 10860.0, .length = 0.0, .key = 60, .pitch = 60.0 }, true },
        { "start after length + 1 s", { .start = 10860.001, .length = 0.0, .key = 60, .pitch = 60.0 }, false },
        { "end at length + 1 s", { .start = 10859.5, .length = 0.5, .key = 60, .pitch = 60.0 }, true },
        { "end after length + 1 s", { .start = 10859.5, .length = 0.501, .key = 60, .pitch = 60.0 }, false },
        { "duration 0", { .start = 1.0, .length = 0.0, .key = 60, .pitch = 60.0 }, true },
        { "duration 10,860 s", { .start = -1.0, .length = 10860.0, .key = 60, .pitch = 60.0 }, true },
        { "duration above 10,860 s", { .start = -1.0, .length = 10860.5, .key = 60, .pitch = 60.0 }, false },
        { "key 0 and a pitch far from it, 136", { .start = 1.0, .length = 0.1, .key = 0, .pitch = 136.0 }, true },
        { "a pitch above 136", { .start = 1.0, .length = 0.1, .key = 0, .pitch = 136.001 }, false },
        { "pitch 0", { .start = 1.0, .length = 0.1, .key = 60, .pitch = 0.0 }, true },
        { "a pitch below 0", { .start = 1.0, .length = 0.1, .key = 60, .pitch = -0.001 }, false },
        { "key 127", { .start = 1.0, .length = 0.1, .key = 127, .pitch = 60.0 }, true },
        { "key -1", { .start = 1.0, .length = 0.1, .key = -1, .pitch = 60.0 }, false },
        { "infinite pitch", { .start = 1.0, .length = 0.1, .key = 60, .pitch = kInf }, false },
        { "NaN start", { .start = kNaN, .length = 0.1, .key = 60, .pitch = 60.0 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<voice::Note> notes = { c.note, { .start = 2.0, .length = 0.5, .key = 62, .pitch = 62.0 } };
        notes.erase(keepValidNotes(notes.begin(), notes.end(), result), notes.end());
        ASSERT_EQ(notes.size(), c.valid ? 2u : 1u);
        EXPECT_EQ(notes.back().key, 62);
    }
}

// A state cut short anywhere (a disk that filled during the save, a copy cut
// off) once lost the take whole where half of it was there, a cut edit read
// as zeros, and nothing was said. Every cut before the index is said (what
// is missing, with the bytes kept to be given back), reads no record the
// cut reached into, and keeps every note, edit and take sample before the
// cut; a cut inside the index loses nothing and says so only in the log.
TEST(ProjectStateReader, EveryCutOfAStateIsSaidAndKeepsWhatCameBeforeIt)
{
    const std::vector<uint8_t> full = writeCurrent(corpusContent());
    const stateindex::Found index = stateindex::findIndex(full.data(), full.size());
    ASSERT_TRUE(index.present);
    const auto whole = read(full);
    ASSERT_NE(whole.state.embedded, nullptr);
    const size_t takeStart = index.starts[stateindex::embeddedTake];
    const size_t takeEnd = index.starts[stateindex::voices];
    // Every cut outside the take's audio, and one in every 7 bytes of it
    // (each of those decodes the take).
    for (size_t size = 8; size < full.size(); size += size > takeStart + 16 && size < takeEnd - 16 ? 7 : 1)
    {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
        const auto r = read(cut);
        ASSERT_EQ(r.outcome, ProjectStateRead::Outcome::read);
        if (size >= index.stateEnd)
        {
            EXPECT_FALSE(r.cutShort);
            EXPECT_EQ(r.damage, "");
            EXPECT_TRUE(r.notices.joinIntoString("\n").contains("index is missing")) << r.notices.joinIntoString("\n");
            ASSERT_NE(r.state.result, nullptr);
            EXPECT_EQ(r.state.edits, whole.state.edits);
            continue;
        }
        ASSERT_TRUE(r.cutShort);
        ASSERT_TRUE(r.damage.startsWith("This track's saved project was cut short")) << r.damage;
        ASSERT_NE(r.damagedBytes, nullptr);
        EXPECT_EQ(r.damagedBytes->getSize(), size) << "kept as it came";
        if (r.state.result == nullptr)
            continue;
        for (size_t i = 0; i < r.state.result->notes.size(); ++i)
            EXPECT_EQ(r.state.result->notes[i].start, whole.state.result->notes[i].start);
        for (const auto& [note, edit] : r.state.edits)
            expectEdit(edit, whole.state.edits.at(note));
        if (size >= takeEnd)
        {
            EXPECT_EQ(r.state.edits, whole.state.edits);
            ASSERT_NE(r.state.embedded, nullptr);
        }
        if (size > takeStart && size < takeEnd - 4)
        {
            // The take up to the cut, silence after it, as long as the take;
            // its scale, saved after the stream, is lost with the cut.
            EXPECT_TRUE(r.damage.contains("the take's audio")) << r.damage;
            if (size > takeStart + (takeEnd - takeStart) * 3 / 4)
                ASSERT_NE(r.state.embedded, nullptr) << r.damage;
            if (r.state.embedded == nullptr)
                continue;
            const Embedded& e = *r.state.embedded;
            const Embedded& w = *whole.state.embedded;
            ASSERT_EQ(e.channel0.size(), w.channel0.size());
            ASSERT_GT(e.cutFrom, 0);
            for (size_t i = 0; i < w.channel0.size(); ++i)
                ASSERT_NEAR(e.channel0[i], static_cast<int64_t>(i) < e.cutFrom ? w.channel0[i] / w.scale : 0.0f, 1e-5f)
                    << i;
        }
    }
}

// A take's byte count claiming 2 GB while every checksum of the index holds
// (crafted, or damaged and the index written again) once dropped the take
// unsaid; the take's part says how many bytes the stream holds, and the log
// and the user are told. (A version field claiming a newer version is no
// damage the index could disprove: ANewerVersionIsKeptWhole.)
TEST(ProjectStateReader, ATakeCountTheIndexDisprovesIsReadAndSaid)
{
    const std::vector<uint8_t> full = writeCurrent(corpusContent());
    const stateindex::Found index = stateindex::findIndex(full.data(), full.size());
    ASSERT_TRUE(index.present);
    const auto whole = read(full);

    std::vector<uint8_t> claims2GB = full;
    const size_t count = index.starts[stateindex::embeddedTake] + 1;
    const uint8_t claim[4] = { 0xFF, 0xFF, 0xFF, 0x7F };
    std::memcpy(claims2GB.data() + count, claim, 4);
    stateindex::fillIndex(claims2GB.data(), index.stateEnd, index.starts, claims2GB.data() + index.stateEnd);

    const auto r = read(claims2GB);
    ASSERT_EQ(r.outcome, ProjectStateRead::Outcome::read);
    EXPECT_TRUE(r.notices.joinIntoString("\n").contains(
        "the take's byte count in the project is damaged (it claims 2147483647 bytes"))
        << r.notices.joinIntoString("\n");
    EXPECT_TRUE(r.damage.contains("the take's byte count")) << r.damage;
    EXPECT_EQ(r.version, ProjectState::currentVersion);
    ASSERT_NE(r.state.result, nullptr);
    EXPECT_EQ(r.state.result->notes.size(), whole.state.result->notes.size());
    EXPECT_EQ(r.state.edits, whole.state.edits);
    EXPECT_EQ(r.state.voices.size(), whole.state.voices.size());
    ASSERT_NE(r.state.embedded, nullptr);
    EXPECT_EQ(r.state.embedded->channel0, whole.state.embedded->channel0);
    ASSERT_NE(r.damagedBytes, nullptr);
}
