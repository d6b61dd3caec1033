// Save and restore of the project state of a 10-minute take with the take
// embedded (the take's encoding and decoding spread over the processors the
// bench may use; "cpu" is the calling thread's time, "all" every thread's,
// user and system):
//
// - first save: the whole state with the take encoded (24-bit FLAC) by the
//   save itself; a fresh cache each run;
// - first save, take prepared: as the processor saves, its cache handed the
//   take as the take completed and the cache's worker encoded it before the
//   save (the worker's time printed apart): the save only copies it;
// - save as the take completes: the take handed over and saved at once, so
//   the save waits for the worker's encoding (the worst case of the above);
// - second save: the same take again, so the cache's encoding is reused;
// - restore: the state read back, the FLAC decoded and scaled.
//
// Once per take, the stream is checked to be the bytes JUCE's FLAC writer
// makes of the take on one thread, and the restored samples the ones JUCE's
// reader reads from the whole stream on one thread (the bench stops if not).
//
// The take is a real sung take of the fixtures folder repeated to 10 minutes
// at 44.1 kHz (each repeat at another gain), with noise at -96 dBFS filling
// the low bits as a real recording's floor does (FLAC gains nothing from
// empty low bits then). Mono (a vocal track's usual take) and stereo (a side
// signal worth keeping). The transcription is sized like a real one of that
// length: 60,000 frames of pitch line, line frames and segmenter output,
// 1,200 notes, 40 edits, two harmony voices.
//
// Then the checksum alone: the MD5 the stream header carries, over the
// stereo take's samples packed as the FLAC format hashes them (interleaved
// 24-bit, least significant byte first), in MB/s: by our own MD5, by
// juce::MD5 over the same bytes in memory, and by juce::MD5 reading them
// through a stream (512 bytes a read, as it reads any stream).
//
// Prints min / mean / max over the runs with the build type and the state's
// size. Run: project_state_bench [runs, default 5]
#include "project/Md5.h"
#include "project/ProjectStateReader.h"
#include "project/ProjectStateWriter.h"

#include "bench/project/BenchFigures.h"
#include "tests/support/WavFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <time.h>

namespace
{
constexpr double takeSeconds = 600.0;

std::vector<float> tenMinutes(const svtest::WavData& wav, unsigned seed)
{
    const auto n = static_cast<size_t>(takeSeconds * wav.sampleRate);
    std::vector<float> out(n);
    std::mt19937 random(seed);
    std::normal_distribution<float> floor(0.0f, 1.0f / 65536.0f);
    for (size_t i = 0; i < n; ++i)
    {
        const size_t repeat = i / wav.samples.size();
        const float gain = 0.6f + 0.1f * static_cast<float>(repeat % 5);
        out[i] = gain * wav.samples[i % wav.samples.size()] + floor(random);
    }
    return out;
}

std::shared_ptr<AnalysisResult> tenMinuteResult()
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = 1;
    r->length = takeSeconds;
    r->name = "Lead vocal";
    const size_t frames = static_cast<size_t>(takeSeconds / 0.01);
    for (size_t i = 0; i < 1200; ++i)
        r->notes.push_back({ .start = 0.5 * static_cast<double>(i),
                             .length = 0.4,
                             .key = 60 + static_cast<int>(i % 12),
                             .velocity = 90,
                             .pitch = 60.0 + static_cast<double>(i % 12) + 0.1 });
    for (size_t i = 0; i < 1200; ++i)
        r->pitchRuns.push_back(std::vector<double>(80, 60.5));
    r->f0.assign(frames, 220.0f);
    r->segmenterProbs.assign(3 * frames, 0.25f);
    r->intended.assign(frames, 60);
    r->breathMask.assign(frames, 0);
    r->line.frames.resize(frames);
    for (size_t j = 0; j < frames; ++j)
        r->line.frames[j] = { 0.01 * static_cast<double>(j), 220.0, 0.9, 0.05 };
    r->beats.assign(1200, 0.5);
    r->overview64 = std::make_shared<std::vector<float>>(2 * static_cast<size_t>(takeSeconds * 44100.0 / 64), 0.1f);
    r->overview512 = std::make_shared<std::vector<float>>(2 * static_cast<size_t>(takeSeconds * 44100.0 / 512), 0.1f);
    return r;
}

ProjectState tenMinuteState(const TakeAudio& take)
{
    ProjectState s;
    s.result = tenMinuteResult();
    for (int i = 0; i < 40; ++i)
    {
        NoteEdit e;
        e.correction = 1.0;
        e.cents = 10.0 * i;
        if (i % 4 == 0)
        {
            e.penStart = 50 * i;
            e.penLine.assign(40, 61.0f);
        }
        s.edits[i * 30] = e;
    }
    s.voices.resize(2);
    s.embedTake = take;
    return s;
}

using benchproject::Figures;

/** The take's stream as JUCE's FLAC writer makes it on one thread (24 bits,
    quality option 1, the samples divided by `scale` and rounded as a save
    rounds them): what a save wrote before the encoding was spread over the
    cores. */
juce::MemoryBlock oneWriter(const TakeAudio& take, float scale)
{
    juce::MemoryBlock bytes;
    const int channels = take.channel1 != nullptr ? 2 : 1;
    const size_t length = take.channel0->size();
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer(flac.createWriterFor(
        new juce::MemoryOutputStream(bytes, false), take.sampleRate, static_cast<unsigned int>(channels), 24, {}, 1));
    const float toInteger = 8388608.0f / scale;
    std::vector<int> values[2];
    for (int c = 0; c < channels; ++c)
        for (const float x : c == 0 ? *take.channel0 : *take.channel1)
        {
            const float level = std::isfinite(x) ? x * toInteger : 0.0f;
            const float v = std::clamp(level, -8388607.0f, 8388607.0f);
            values[c].push_back(static_cast<int>(v + std::copysign(0.5f, v)) * 256);
        }
    const int* pointers[2] = { values[0].data(), channels == 2 ? values[1].data() : nullptr };
    writer->write(pointers, static_cast<int>(length));
    writer.reset();
    return bytes;
}

/** Whether `back` holds, to the bit, what JUCE's FLAC reader reads from the
    whole stream on one thread, times its scale. */
bool sameAsOneReader(const Embedded& back)
{
    juce::FlacAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::MemoryInputStream(*back.flac, false), true));
    const int channels = back.channel1.empty() ? 1 : 2;
    if (reader == nullptr || reader->lengthInSamples != static_cast<juce::int64>(back.channel0.size()))
        return false;
    std::vector<float> whole[2];
    for (int c = 0; c < channels; ++c)
        whole[c].resize(back.channel0.size());
    float* dest[2] = { whole[0].data(), channels == 2 ? whole[1].data() : nullptr };
    reader->read(dest, channels, 0, static_cast<int>(back.channel0.size()));
    for (int c = 0; c < channels; ++c)
        for (float& x : whole[c])
            x *= back.scale;
    return whole[0] == back.channel0 && (channels == 1 || whole[1] == back.channel1);
}

void run(const char* title, const TakeAudio& take, int runs)
{
    const ProjectState state = tenMinuteState(take);
    Figures first, prepared, worker, atOnce, second, secondSameBlock, restore;
    size_t stateBytes = 0;
    size_t flacBytes = 0;
    for (int i = 0; i < runs; ++i)
    {
        EmbeddedTakeCache cache;
        juce::MemoryBlock out;
        first.time([&] { writeProjectState(state, cache, out); });
        {
            EmbeddedTakeCache ahead;
            const auto t0 = std::chrono::steady_clock::now();
            ahead.prepare(take);
            while (ahead.encodings() == 0) // the bench's own wait, not the message thread's
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            worker.wall.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            juce::MemoryBlock bytes;
            prepared.time([&] { writeProjectState(state, ahead, bytes); });
            if (bytes != out)
            {
                std::fprintf(stderr, "the prepared save wrote other bytes\n");
                std::exit(1);
            }
        }
        {
            EmbeddedTakeCache ahead;
            juce::MemoryBlock bytes;
            atOnce.time([&] {
                ahead.prepare(take);
                writeProjectState(state, ahead, bytes);
            });
            if (bytes != out || ahead.encodings() != 1)
            {
                std::fprintf(stderr, "the save during the encoding wrote other bytes or encoded twice\n");
                std::exit(1);
            }
        }
        // A host hands a new block to every save.
        juce::MemoryBlock fresh;
        second.time([&] { writeProjectState(state, cache, fresh); });
        secondSameBlock.time([&] { writeProjectState(state, cache, out); });
        stateBytes = out.getSize();

        ProjectStateRead read;
        restore.time([&] { read = readProjectState(out.getData(), out.getSize(), ProjectValues {}); });
        if (read.state.embedded == nullptr || read.state.embedded->channel0.size() != take.channel0->size())
        {
            std::fprintf(stderr, "the take did not come back\n");
            std::exit(1);
        }
        flacBytes = read.state.embedded->flac->getSize();
        if (i == 0)
        {
            // The outputs against the one writer and the one reader, once.
            const bool sameBytes = *read.state.embedded->flac == oneWriter(take, read.state.embedded->scale);
            const bool sameSamples = sameAsOneReader(*read.state.embedded);
            std::printf("%s: the stream %s JUCE's one writer's bytes; the restored samples %s JUCE's one reader's\n",
                        title, sameBytes ? "is" : "is NOT", sameSamples ? "are" : "are NOT");
            if (!sameBytes || !sameSamples)
                std::exit(1);
        }
    }
    std::printf("%s: state %.1f MB, of it FLAC %.1f MB (%.0f %% of the 24-bit samples)\n", title, stateBytes / 1e6,
                flacBytes / 1e6,
                100.0 * static_cast<double>(flacBytes) /
                    (3.0 * static_cast<double>(take.channel0->size()) * (take.channel1 != nullptr ? 2 : 1)));
    first.print("first save (encodes the take)");
    prepared.print("first save, take prepared as it completed");
    Figures::line("  (the worker's encoding before it)", "wall", worker.wall);
    atOnce.print("save as the take completes (waits)");
    second.print("second save, cache reused, new block");
    secondSameBlock.print("second save into the block of the first");
    restore.print("restore (decodes the take)");
}
/** The MD5 of the take's samples alone, by ours and by juce::MD5, over
    the samples packed once beforehand. */
void checksumAlone(const TakeAudio& take, int runs)
{
    std::vector<uint8_t> packed;
    packed.reserve(take.channel0->size() * 6);
    for (size_t i = 0; i < take.channel0->size(); ++i)
        for (const auto* channel : { take.channel0.get(), take.channel1.get() })
        {
            const auto v = static_cast<uint32_t>(std::lround(std::clamp((*channel)[i], -1.0f, 1.0f) * 8388607.0f));
            packed.insert(packed.end(), { static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                          static_cast<uint8_t>(v >> 16) });
        }
    Figures ours, juces, juceStream;
    std::array<uint8_t, 16> digest {};
    juce::MemoryBlock reference;
    for (int i = 0; i < runs; ++i)
    {
        ours.time([&] {
            Md5 sum;
            sum.add(packed.data(), packed.size());
            digest = sum.finish();
        });
        juces.time([&] { reference = juce::MD5(packed.data(), packed.size()).getRawChecksumData(); });
        juceStream.time([&] {
            juce::MemoryInputStream stream(packed.data(), packed.size(), false);
            const juce::MD5 sum(stream, static_cast<juce::int64>(packed.size()));
            if (sum.getRawChecksumData() != reference)
            {
                std::fprintf(stderr, "juce::MD5 through a stream differs\n");
                std::exit(1);
            }
        });
    }
    if (reference.getSize() != 16 || std::memcmp(reference.getData(), digest.data(), 16) != 0)
    {
        std::fprintf(stderr, "our MD5 differs from juce::MD5\n");
        std::exit(1);
    }
    const auto rate = [&](const Figures& f, const char* who) {
        const double fastest = *std::min_element(f.wall.begin(), f.wall.end());
        std::printf("  %-44s %.1f MB in min %.1f ms, mean %.1f ms: %.0f MB/s at best, %.0f MB/s on the mean\n", who,
                    static_cast<double>(packed.size()) / 1e6, fastest, f.meanWall(),
                    static_cast<double>(packed.size()) / 1e3 / fastest,
                    static_cast<double>(packed.size()) / 1e3 / f.meanWall());
    };
    std::printf("the checksum alone (stereo take's 24-bit samples, packed beforehand):\n");
    rate(ours, "our MD5");
    rate(juces, "juce::MD5 over the same bytes");
    rate(juceStream, "juce::MD5 reading them through a stream");
}
} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string path = std::string(SV_SHARED_DIR) + "/fixtures/takes/vocadito_14.wav";
    svtest::WavData wav;
    std::string error;
    if (!svtest::readWav(path, wav, &error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("project state of a 10-minute take, %d runs, %s\n", runs, benchproject::machineLine().c_str());

    TakeAudio mono;
    mono.channel0 = std::make_shared<const std::vector<float>>(tenMinutes(wav, 1));
    mono.sampleRate = wav.sampleRate;
    run("mono take", mono, runs);

    TakeAudio stereo = mono;
    std::vector<float> side = tenMinutes(wav, 2);
    for (float& s : side)
        s *= 0.2f;
    stereo.channel1 = std::make_shared<const std::vector<float>>(std::move(side));
    run("stereo take", stereo, runs);
    checksumAlone(stereo, runs);
    return 0;
}
