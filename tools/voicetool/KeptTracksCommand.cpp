// kept-tracks: the app's kept tracks (its state file, a session) opened by
// the app's own start and saved again by its quit, as scripts/session-sweep
// runs it on damaged copies. With --make FILE ... it first makes them: the
// files opened as the command line opens them, each transcribed with the
// models folder's models, every note corrected onto its key, the tracks
// named "Track 1", "Track 2", ... and the last at -3 dB.
//
// Prints, one line each: what the window said ("said: TITLE | MESSAGE" for
// a dialog, "notice: TITLE | TEXT" over the roll, "roll: TITLE" for the
// roll's own line when a track waits for its file), every open track
// ("open: PATH | NAME | LEVEL | NOTES | EDITS"), and after the quit every
// record of the saved file ("kept: PATH | NAME | LEVEL | NOTES | EDITS |
// PROBLEM"), then "set-aside: NAME" for a file kept beside it.
#include "tools/voicetool/Commands.h"

#include "app/AppInstance.h"
#include "editor/Dialogs.h"
#include "editor/SorvaneVorizEditor.h"
#include "plugin/TrackDoor.h"
#include "project/ProjectStateReader.h"
#include "project/SessionFile.h"
#include "tests/plugin/NullAudioDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace voicetool
{
namespace
{
/** Dialogs that answer nothing and print what they were told. */
class PrintedDialogs : public Dialogs
{
public:
    void tell(const juce::String& title, const juce::String& message, bool) override
    {
        std::printf("said: %s | %s\n", title.toRawUTF8(), message.replace("\n", " / ").toRawUTF8());
    }
    void ask(const juce::String& title, const juce::String&, const juce::StringArray&,
             std::function<void(int)> answer) override
    {
        std::printf("asked: %s\n", title.toRawUTF8());
        if (answer)
            answer(0);
    }
    void choose(Choose, const juce::String&, const juce::File&, const juce::String&,
                std::function<void(const juce::File&)> chosen) override
    {
        if (chosen)
            chosen({});
    }
};

juce::String one(const juce::String& s)
{
    return s.replace("\n", " / ").replace("|", "/");
}

void printTrack(const char* what, const juce::String& path, const juce::String& name, float level, int notes,
                int edits, const juce::String& problem = {})
{
    std::printf("%s: %s | %s | %.2f | %d | %d | %s\n", what, one(path).toRawUTF8(), one(name).toRawUTF8(),
                static_cast<double>(level), notes, edits, one(problem).toRawUTF8());
}
} // namespace

int runKeptTracks(const Args& given)
{
    Args args = given;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const juce::File state = cwd.getChildFile(juce::String(takeOption(args, "--state", "")));
    const bool make = takeFlag(args, "--make");
    if (state == cwd)
    {
        std::fprintf(stderr, "voicetool kept-tracks: --state FILE is needed\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    auto* messages = juce::MessageManager::getInstance();
    const auto until = [messages](auto&& done, int seconds) {
        for (int turn = 0; turn < seconds * 100 && !done(); ++turn)
            messages->runDispatchLoopUntil(10);
        return done();
    };

    AppInstance::Options options;
    options.stateFile = state;
    for (const auto& a : args)
        options.files.add(juce::String::fromUTF8(a.c_str()));
    options.deviceTypes = [](juce::AudioDeviceManager& m) {
        m.addAudioDeviceType(std::make_unique<NullAudioDeviceType>(
            std::vector<NullAudioDeviceType::Device> { { "Silent output", {} } }));
    };
    auto app = std::make_unique<AppInstance>(std::move(options));
    auto* window = dynamic_cast<SorvaneVorizEditor*>(app->window().editor());
    if (window == nullptr)
        return 1;
    window->setDialogs(std::make_unique<PrintedDialogs>());
    if (!until([&] { return app->started(); }, 60))
    {
        std::fprintf(stderr, "voicetool kept-tracks: the window was not painted in 60 s (no display?)\n");
        return 1;
    }

    auto tracks = app->track().tracks();
    if (make)
    {
        if (!until(
                [&] {
                    for (auto* t : tracks)
                        if (t->leadResult() == nullptr || t->leadResult() != t->currentResult())
                            return false;
                    return true;
                },
                600))
        {
            std::fprintf(stderr, "voicetool kept-tracks: the takes were not transcribed in 600 s\n");
            return 1;
        }
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            tracks[i]->setLeadEdits(correctAll(*tracks[i]->leadResult()));
            tracks[i]->setTrackName("Track " + juce::String(static_cast<int>(i) + 1));
        }
        if (!tracks.empty())
            tracks.back()->setTrackMix({ -3.0f, false });
    }

    // A few of the window's ticks: the notice follows the readings.
    messages->runDispatchLoopUntil(300);
    auto& notice = window->headerArea().notice();
    if (notice.isVisible())
        std::printf("notice: %s | %s\n", one(notice.title).toRawUTF8(), one(notice.text).toRawUTF8());
    for (auto* t : tracks)
    {
        const auto result = t->currentResult();
        if (t->openedFilePath().isEmpty() && result != nullptr)
            std::printf("roll: %s\n", one(window->timerSteps().placeholder().title).toRawUTF8());
        printTrack("open", t->openedFilePath(), t->getTrackName(), t->trackMix().levelDb,
                   result != nullptr ? static_cast<int>(result->notes.size()) : 0,
                   static_cast<int>(t->leadEdits().size()));
    }
    app.reset(); // the quit saves

    juce::MemoryBlock bytes;
    if (!state.loadFileAsData(bytes))
        std::printf("kept: none\n");
    const auto kept = readSessionContents(bytes.getData(), bytes.getSize());
    for (const auto& r : kept.records)
    {
        const auto read = readProjectState(r.state.getData(), r.state.getSize(), ProjectValues {});
        const bool ok = read.outcome == ProjectStateRead::Outcome::read;
        printTrack("kept", r.path, r.name, r.levelDb,
                   ok && read.state.result != nullptr ? static_cast<int>(read.state.result->notes.size()) : 0,
                   ok ? static_cast<int>(read.state.edits.size()) : 0, read.damage);
    }
    for (const auto& f : state.getParentDirectory().findChildFiles(juce::File::findFiles, false, "*.set-aside*"))
        std::printf("set-aside: %s\n", f.getFileName().toRawUTF8());
    return 0;
}
} // namespace voicetool
