// window: the plug-in's window over a take, as the app shows it: a file-mode
// processor opens the take, its analysis transcribes it with the models of
// the user's models folder (or of --models DIR), the window opens over it and
// a short script of user actions runs; after each action the whole window is
// painted headless (no display needed) into a PNG in the output folder: the
// first as editor.png, the others as editor-<n>-<action>.png. --regions
// outlines and names every child's bounds on a copy of each picture
// (<name>-regions.png), to check the layout by eye.
//
// Script: actions separated by ";": "open" (the window as it opens, 1100 x
// 620), "size W H" (the host resizes it), "pitch N CENTS" (note N, or the
// middle note when the take has fewer, moved by CENTS through the edit
// model, as the step panel would; the picture is taken once the render
// sings it).

#include "tools/voicetool/AnalysisRun.h"
#include "tools/voicetool/Commands.h"

#include "editing/EditModel.h"
#include "editor/DoorEditTrack.h"
#include "plugin/SorvaneVorizProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace voicetool
{
namespace
{
bool writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

juce::Image withRegions(const juce::Image& picture, juce::Component& window)
{
    auto image = picture.createCopy();
    juce::Graphics g(image);
    g.setFont(12.0f);
    for (auto* c : window.getChildren())
    {
        if (!c->isVisible() || c->getBounds().isEmpty())
            continue;
        g.setColour(juce::Colours::orange.withAlpha(0.8f));
        g.drawRect(c->getBounds(), 1);
        const auto name = c->getName().isNotEmpty() ? c->getName() : c->getTitle();
        g.drawText(name, c->getBounds().reduced(3), juce::Justification::topLeft, true);
    }
    return image;
}

/** Pumps the message loop until the analysis has ended its job and the
    processor has adopted what it published. */
void waitForTranscription(SorvaneVorizProcessor& p)
{
    auto* messages = juce::MessageManager::getInstance();
    while (p.analysis.jobsEnded.load() == 0 || p.analysis.busy.load())
        messages->runDispatchLoopUntil(5);
    messages->runDispatchLoopUntil(50);
}

/** Pumps the message loop until the lead's render sings its current edits
    (or a minute went by), then lets the window's timer feed the roll. */
void waitForRender(SorvaneVorizProcessor& p)
{
    auto* messages = juce::MessageManager::getInstance();
    for (int turn = 0; turn < 12000; ++turn)
    {
        const auto r = p.leadRender();
        if (r != nullptr && r->complete && r->edits == p.leadEdits())
            break;
        messages->runDispatchLoopUntil(5);
    }
    messages->runDispatchLoopUntil(100);
}
} // namespace

int runWindow(const Args& given)
{
    // The pictures are painted into images: no X display is reached (one
    // that goes away mid-run would take the tool with it).
    ::setenv("DISPLAY", "none", 1);
    Args args = given;
    const juce::File out =
        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(takeOption(args, "--out", ".")));
    const juce::String script = takeOption(args, "--script", "open; size 960 480; size 1600 900; pitch 5 200");
    const bool regions = takeFlag(args, "--regions");
    AnalysisSetUp setUp;
    if (const int code = setUp.open("window", args))
        return code;
    if (!out.createDirectory())
    {
        std::fprintf(stderr, "voicetool window: cannot make %s\n", out.getFullPathName().toRawUTF8());
        return 1;
    }

    // The app's instance: file mode, the take opened in it.
    SorvaneVorizProcessor p;
    p.fileMode = true;
    p.prepareToPlay(setUp.take.sampleRate, 512);
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(setUp.path);
    if (!p.loadAudioFile(file))
    {
        std::fprintf(stderr, "voicetool window: the processor could not open %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    waitForTranscription(p);
    if (const auto result = p.analysis.result())
        std::printf("notes: %zu\n", result->notes.size());

    std::unique_ptr<juce::AudioProcessorEditor> window(p.createEditor());
    DoorEditTrack track(p);
    EditModel model(&track);
    int step = 0;
    for (auto action : juce::StringArray::fromTokens(script, ";", {}))
    {
        action = action.trim();
        const auto words = juce::StringArray::fromTokens(action, " ", {});
        juce::String name;
        if (words[0] == "open")
            name = "open";
        else if (words[0] == "size" && words.size() == 3)
        {
            window->setSize(words[1].getIntValue(), words[2].getIntValue());
            name = words[1] + "x" + words[2];
        }
        else if (words[0] == "pitch" && words.size() == 3)
        {
            // A take with fewer notes (a short or synthetic one) moves its
            // middle note instead; one without notes has nothing to move.
            const auto shown = model.shownResult();
            const size_t count = shown != nullptr ? shown->notes.size() : 0;
            int note = words[1].getIntValue();
            if (count > 0 && (note < 0 || static_cast<size_t>(note) >= count))
            {
                note = static_cast<int>(count / 2);
                std::printf("the take has no note %s: note %d is moved\n", words[1].toRawUTF8(), note);
            }
            if (count > 0)
            {
                auto edits = model.edits();
                edits[note].cents = words[2].getDoubleValue();
                model.applyEdits(edits, true);
                waitForRender(p);
            }
            name = "pitch";
        }
        else
        {
            std::fprintf(stderr, "voicetool window: unknown action \"%s\"\n", action.toRawUTF8());
            return 2;
        }
        const auto base = step == 0 ? juce::String("editor") : "editor-" + juce::String(step + 1) + "-" + name;
        const auto picture = window->createComponentSnapshot(window->getLocalBounds());
        if (!writePng(picture, out.getChildFile(base + ".png")) ||
            (regions && !writePng(withRegions(picture, *window), out.getChildFile(base + "-regions.png"))))
        {
            std::fprintf(stderr, "voicetool window: cannot write %s\n", (base + ".png").toRawUTF8());
            return 1;
        }
        std::printf("%s: %s.png (%d x %d)\n", action.toRawUTF8(), base.toRawUTF8(), window->getWidth(),
                    window->getHeight());
        ++step;
    }
    model.setTrack(nullptr);
    window.reset();
    p.releaseResources();
    return 0;
}

} // namespace voicetool
