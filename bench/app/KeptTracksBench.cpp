// The app's start beside a damaged kept-tracks file whose index lists many
// tracks (or beside a long file of lines left to say): the time from making
// the app's window (AppInstance, as the "Sorvane Voriz" executable makes it)
// to its start being done, the index read and compared, every track named in
// the log and the first ones in the window. Each size is run in a fresh
// folder; what the start does besides (the window, the processor) is the
// figure for no index. Also the index read alone.
// Prints ms per size, and per 1,000 tracks, which stays about the same when
// the reading is in proportion to the index.
// Run on a display: tests/support/with-xvfb kept_tracks_bench [tracks, default 40000]
#include "app/AppInstance.h"
#include "app/KeptTracksFile.h"
#include "project/SessionFile.h"

#include "bench/project/BenchFigures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/** A kept-tracks file of three tracks (their files nowhere, so held), one
    byte of a name changed after it was written (its check fails), and
    beside it an index of that file listing `extra` tracks more. */
void makeFolder(const juce::File& state, int extra)
{
    std::vector<SessionTrack> records;
    for (int i = 1; i <= 3; ++i)
    {
        SessionTrack t;
        t.path = "/nowhere/Take " + juce::String(i) + ".wav";
        t.name = "Track " + juce::String(i);
        t.state.setSize(64);
        t.state.fillWith(static_cast<uint8_t>(i));
        records.push_back(t);
    }
    juce::MemoryOutputStream out;
    writeSessionContents(out, records, {});
    const auto written = out.getMemoryBlock();
    const KeptTracksFile kept(state);
    auto listed = records;
    for (int i = 1; i <= extra; ++i)
    {
        SessionTrack t;
        t.path = "/home/someone/Music/Sessions/Take " + juce::String(i) + ".wav";
        t.name = "Verse " + juce::String(i);
        listed.push_back(t);
    }
    kept.writeIndex(listed, written);
    auto damaged = written;
    static_cast<char*>(damaged.getData())[written.getSize() - 20] ^= 0x01;
    state.replaceWithData(damaged.getData(), damaged.getSize());
}

/** The message thread's processor time of the last start timed. */
double startProcessorMs = 0.0;

/** ms from making the app to its start being done. */
double timeStart(const juce::File& state)
{
    AppInstance::Options options;
    options.stateFile = state;
    // (No output device is opened: the figure is the start's.)
    options.deviceTypes = [](juce::AudioDeviceManager&) {};
    const double start = nowMs();
    const double processorStart = benchproject::threadMs();
    AppInstance app(std::move(options));
    auto* messages = juce::MessageManager::getInstance();
    for (int turn = 0; turn < 600000 && !app.started(); ++turn)
        messages->runDispatchLoopUntil(1);
    const double ms = nowMs() - start;
    startProcessorMs = benchproject::threadMs() - processorStart;
    return app.started() ? ms : -1.0;
}
} // namespace

int main(int argc, char** argv)
{
    const int most = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 40000;
    const juce::ScopedJuceInitialiser_GUI gui;
    std::printf("the app's start beside a damaged kept-tracks file and its index; %s\n",
                benchproject::machineLine().c_str());
    const auto root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("kept-tracks-bench-" + juce::String(juce::Time::currentTimeMillis()));
    int run = 0;
    for (const int tracks : { 0, most / 4, most / 2, most })
    {
        const auto folder = root.getChildFile(juce::String(run++));
        folder.createDirectory();
        const auto state = folder.getChildFile("App.state");
        makeFolder(state, tracks);
        const auto indexBytes = state.getSiblingFile("App.state.index").getSize();
        // (The least processor time of three reads: other work on the
        // machine does not count.)
        double readMs = 1e30;
        KeptTracksFile::IndexRead read;
        for (int again = 0; again < 3; ++again)
        {
            const double readStart = benchproject::threadMs();
            read = KeptTracksFile(state).readIndex();
            readMs = std::min(readMs, benchproject::threadMs() - readStart);
        }
        const double ms = timeStart(state);
        if (ms < 0.0 || static_cast<int>(read.index.tracks.size()) != tracks + 3)
        {
            std::fprintf(stderr, "kept_tracks_bench: the start with %d tracks failed (no display? run it under "
                                 "with-xvfb)\n",
                         tracks);
            root.deleteRecursively();
            return 1;
        }
        std::printf("%6d tracks (index %7lld bytes): index read %7.1f ms (processor), the start %8.1f ms (wall; "
                    "%7.1f ms of the message thread's processor time)%s\n",
                    tracks, static_cast<long long>(indexBytes), readMs, ms, startProcessorMs,
                    tracks > 0 ? (", " + juce::String(1000.0 * readMs / tracks, 2) + " ms read per 1,000 tracks")
                                     .toRawUTF8()
                               : "");
    }
    root.deleteRecursively();
    return 0;
}
