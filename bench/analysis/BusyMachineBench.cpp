// The learned models on a busy machine, as a user's machine is while a DAW
// and other plug-ins keep every core working: the bare transcription, the
// live line and the analysis service on a real sung take (the fixture takes
// end to end, repeated to 33 s), in rounds on the machine as it is ("quiet")
// and rounds while one busy process per core this process may run on spins
// at normal priority (started before and killed after each busy round by
// this program itself), the two kinds taking turns.
//
// Figures: per path the median quiet time, every busy run's time and the
// worst busy run against the quiet median. Aim: at most 3 times, every run.
// Spinning processes on every core cost the other engineers of a shared
// machine their share for the busy part (some ten seconds).
// Run: busymachinebench [runs, default 5]

#include "analysis/Analysis.h"
#include "analysis/LiveLine.h"
#include "bench/analysis/BenchSupport.h"
#include "tests/support/WavFile.h"
#include "voicelib/transcribe/Transcribe.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace benchanalysis;

namespace
{

constexpr double kTakeSeconds = 33.0;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/** The fixture takes end to end, again and again, cut at 33 s (44.1 kHz). */
bool realTake(std::vector<float>& samples, double& rate)
{
    std::vector<std::vector<float>> takes;
    for (const char* name : { "vocadito_14.wav", "vocadito_10.wav" })
    {
        svtest::WavData wav;
        std::string error;
        if (!svtest::readWav(std::string(SV_SHARED_DIR) + "/fixtures/takes/" + name, wav, &error))
        {
            std::printf("%s\n", error.c_str());
            return false;
        }
        rate = wav.sampleRate;
        takes.push_back(std::move(wav.samples));
    }
    const auto wanted = static_cast<size_t>(kTakeSeconds * rate);
    for (size_t i = 0; samples.size() < wanted; ++i)
    {
        const auto& take = takes[i % takes.size()];
        samples.insert(samples.end(), take.begin(),
                       take.begin() + std::ptrdiff_t(std::min(take.size(), wanted - samples.size())));
    }
    return true;
}

/** `count` spinning processes while alive: shells in an endless loop,
    started with posix_spawn, so they share no memory with this process (a
    forked copy would make every page this process writes afterwards a
    copy-on-write fault, charged to the runs being measured). Killed and
    reaped on destruction. */
class BusyCores
{
public:
    explicit BusyCores(unsigned count)
    {
        char shell[] = "/bin/sh", flag[] = "-c", loop[] = "while :; do :; done";
        char* const arguments[] = { shell, flag, loop, nullptr };
        for (unsigned i = 0; i < count; ++i)
        {
            pid_t child = 0;
            if (posix_spawn(&child, shell, nullptr, nullptr, arguments, environ) == 0)
                children_.push_back(child);
        }
    }
    ~BusyCores()
    {
        for (pid_t child : children_)
            kill(child, SIGKILL);
        for (pid_t child : children_)
            waitpid(child, nullptr, 0);
    }
    size_t size() const { return children_.size(); }

private:
    std::vector<pid_t> children_;
};

struct Paths
{
    Analysis& analysis;
    LiveLine& line;
    std::shared_ptr<const std::vector<float>> audio;
    double rate = 0.0;

    double bare() const
    {
        const voice::BreathModel* breath = analysis.breathNet != nullptr ? &analysis.breathModel : nullptr;
        const auto start = Clock::now();
        const auto t = voice::transcribeCtx(*audio, rate, *analysis.contextModel, *analysis.segmenter,
                                            analysis.learnedDecode, {}, breath);
        const double seconds = secondsSince(start);
        if (t.notes.empty())
            std::printf("(the bare transcription found no notes)\n");
        return seconds;
    }

    /** A 14 s chunk as the processor cuts it (13 s before the span, 0.64 s
        of span, 0.32 s after), ending `run` spans into the take. */
    double liveLine(int run) const
    {
        const double from = 13.0 + 0.64 * (run % 20), until = from + 0.64;
        const auto first = static_cast<size_t>((from - 13.0) * rate);
        const auto end = std::min(audio->size(), static_cast<size_t>((until + 0.32) * rate));
        LiveLine::Chunk chunk;
        chunk.samples.assign(audio->begin() + std::ptrdiff_t(first), audio->begin() + std::ptrdiff_t(end));
        chunk.sampleRate = rate;
        chunk.start = static_cast<double>(first) / rate;
        chunk.from = from;
        chunk.until = until;
        const int32_t generation = line.generation.load();
        const auto start = Clock::now();
        line.push(std::move(chunk));
        line.generation.wait(generation);
        return secondsSince(start);
    }

    double service() const
    {
        const auto before = analysis.result();
        const auto ended = analysis.jobsEnded.load();
        const auto start = Clock::now();
        analysis.analyse(audio, rate, 0.0, "bench");
        while (analysis.result() == before)
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // not a spin: it would take a core
        const double seconds = secondsSince(start);
        while (analysis.jobsEnded == ended)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        return seconds;
    }
};

struct Figures
{
    const char* name;
    std::vector<double> quiet, busy;
};

void runAll(const Paths& paths, int runs, std::vector<Figures>& figures, bool busy, int firstRun = 0)
{
    for (int run = firstRun; run < firstRun + runs; ++run)
    {
        // The three paths take turns, so that a change in the machine's own
        // load touches each alike.
        const double times[] = { paths.bare(), paths.liveLine(run), paths.service() };
        for (size_t i = 0; i < figures.size(); ++i)
            (busy ? figures[i].busy : figures[i].quiet).push_back(times[i]);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const juce::ScopedJuceInitialiser_GUI juce;
    ModelsHome home;
    ::setenv("SORVANE_NO_WORDS", "1", 1);

    cpu_set_t own;
    sched_getaffinity(0, sizeof own, &own);
    printMachine("as the service gives them (half the usable cores a model), unpinned");
    std::printf("this process may run on %d of the cores; load average before: ", CPU_COUNT(&own));
    if (FILE* load = std::fopen("/proc/loadavg", "r"))
    {
        char text[64] = {};
        if (std::fgets(text, sizeof text, load) != nullptr)
            std::printf("%s", text);
        std::fclose(load);
    }

    std::vector<float> samples;
    double rate = 0.0;
    if (!realTake(samples, rate))
        return 1;
    std::printf("take: the fixture takes end to end, %.1f s at %.0f Hz\n", samples.size() / rate, rate);

    Analysis analysis;
    if (!analysis.loadModels(true))
    {
        std::printf("models do not load: %s\n", analysis.status.toRawUTF8());
        return 1;
    }
    analysis.startThread(juce::Thread::Priority::low);
    LiveLine line;
    line.model = analysis.contextModel;

    const Paths paths { analysis, line, std::make_shared<const std::vector<float>>(std::move(samples)), rate };
    std::vector<Figures> figures { { "bare transcription", {}, {} },
                                   { "live line (14 s chunk to slots)", {}, {} },
                                   { "analyse to notes published", {}, {} } };
    std::vector<Figures> warmUp = figures;
    runAll(paths, 1, warmUp, false); // models, caches and heaps warmed up
    // Quiet and busy rounds alternate, so that the load others put on a
    // shared machine, which drifts over the minutes, weighs on both alike.
    for (int run = 0; run < runs; ++run)
    {
        runAll(paths, 1, figures, false, run);
        const BusyCores busy(static_cast<unsigned>(CPU_COUNT(&own)));
        // As a DAW's load is there before a transcription starts: the
        // spinners settled on their cores first.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (run == 0)
            std::printf("busy rounds: %zu spinning processes\n", busy.size());
        runAll(paths, 1, figures, true, run);
    }

    bool within = true;
    for (const auto& f : figures)
    {
        const double quiet = median(f.quiet);
        const double worst = *std::max_element(f.busy.begin(), f.busy.end());
        std::printf("%-32s quiet median %.3f s; busy", f.name, quiet);
        for (double b : f.busy)
            std::printf(" %.3f", b);
        std::printf(" s; worst busy / quiet %.2fx\n", worst / quiet);
        within = within && worst <= 3.0 * quiet;
    }
    std::printf("every busy run within 3x its quiet median: %s\n", within ? "yes" : "NO");
    return within ? 0 : 2;
}
