// The app's quit while a take is being transcribed: the time from SIGTERM
// (a desktop's logout, a terminal's Ctrl+C) to the end of the process, as a
// desktop waits for it before it kills the app. Each run starts the
// "Sorvane Voriz" executable as a desktop starts it, in a home of its own
// with the build's models, on a take of three minutes (a real sung take
// repeated, so its transcription runs long past the quit), sends SIGTERM a
// given time after the start (the models loading, then the notes being
// transcribed) and waits for the end; the kept tracks' file is checked to
// hold the take. Prints min / mean / max per moment and the machine.
// Run on a display: tests/support/with-xvfb app_quit_bench [runs, default 5] [the app, default this build's]
#include "bench/project/BenchFigures.h"
#include "project/AudioExport.h"
#include "project/SessionFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
/** A real sung take repeated to three minutes, written as `file`. */
bool writeLongTake(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(
        formats.createReaderFor(juce::File(SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav")));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return false;
    const auto length = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> take(1, length);
    reader->read(&take, 0, length, 0, true, false);
    const int total = static_cast<int>(180.0 * reader->sampleRate);
    juce::AudioBuffer<float> out(1, total);
    for (int at = 0; at < total; at += length)
        out.copyFrom(0, at, take, 0, 0, std::min(length, total - at));
    return writeWav(file, out, reader->sampleRate).wasOk();
}

/** One run: the ms from SIGTERM to the end, sent `afterMs` after the start;
    negative when the run failed. */
double oneQuit(const std::string& app, const juce::File& take, double afterMs)
{
    const auto home = juce::File::createTempFile("app-quit-bench");
    home.createDirectory();
    const auto models = home.getChildFile("xdg-data/Sorvane Voriz/Models");
    models.getParentDirectory().createDirectory();
    std::error_code ignored;
    std::filesystem::create_directory_symlink(SV_MODELS_DIR, models.getFullPathName().toStdString(), ignored);
    std::vector<std::string> env;
    const char* ours[] = { "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "XDG_STATE_HOME=",
                           "SORVANE_LINK_FOLDER=" };
    for (char** e = environ; *e != nullptr; ++e)
        if (std::none_of(std::begin(ours), std::end(ours),
                         [&](const char* name) { return std::string(*e).rfind(name, 0) == 0; }))
            env.emplace_back(*e);
    const auto path = home.getFullPathName().toStdString();
    env.push_back("HOME=" + path);
    env.push_back("XDG_CONFIG_HOME=" + path + "/xdg-config");
    env.push_back("XDG_DATA_HOME=" + path + "/xdg-data");
    env.push_back("XDG_CACHE_HOME=" + path + "/xdg-cache");
    env.push_back("XDG_STATE_HOME=" + path + "/xdg-state");
    env.push_back("SORVANE_LINK_FOLDER=" + path + "/link");
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string takePath = take.getFullPathName().toStdString();
    std::vector<char*> argv { const_cast<char*>(app.c_str()), takePath.data(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto output = home.getChildFile("app-output.txt").getFullPathName().toStdString();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, app.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned)
        return -1.0;
    // (A benchmark may wait on the clock: the moment of the quit is what
    // it varies.)
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(afterMs * 1000.0)));
    const double sent = benchproject::monotonicMs();
    ::kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    const double took = benchproject::monotonicMs() - sent;
    juce::FileInputStream in(home.getChildFile("xdg-config/Sorvane Voriz/App.state"));
    const auto kept = in.openedOk() ? readSessionContents(in) : SessionContents {};
    const bool keptTake = kept.valid && !kept.records.empty() && kept.records.front().path == take.getFullPathName();
    home.deleteRecursively();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !keptTake)
    {
        std::fprintf(stderr, "app_quit_bench: the app %s\n",
                     !WIFEXITED(status) ? "was killed" : keptTake ? "failed" : "did not keep the take");
        return -1.0;
    }
    return took;
}
} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string app = argc > 2 ? argv[2] : SV_APP;
    const auto folder = juce::File::createTempFile("app-quit-take");
    folder.createDirectory();
    const auto take = folder.getChildFile("Three minutes.wav");
    if (!writeLongTake(take))
    {
        std::fprintf(stderr, "app_quit_bench: no take at %s\n", SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav");
        return 1;
    }
    std::printf("app quit (SIGTERM to exit) while a 3-minute take is transcribed, %d runs each; %s\n%s\n", runs,
                benchproject::machineLine().c_str(), app.c_str());
    int failed = 0;
    for (const double afterMs : { 1500.0, 4000.0, 8000.0 })
    {
        std::vector<double> ms;
        for (int run = 0; run < runs; ++run)
            if (const double t = oneQuit(app, take, afterMs); t >= 0.0)
                ms.push_back(t);
            else
                ++failed;
        if (ms.empty())
            continue;
        double sum = 0.0;
        for (const double t : ms)
            sum += t;
        std::printf("SIGTERM %.1f s after the start: min %.0f ms, mean %.0f ms, max %.0f ms (%zu runs)\n",
                    afterMs / 1000.0, *std::min_element(ms.begin(), ms.end()), sum / static_cast<double>(ms.size()),
                    *std::max_element(ms.begin(), ms.end()), ms.size());
    }
    folder.deleteRecursively();
    return failed == 0 ? 0 : 1;
}
