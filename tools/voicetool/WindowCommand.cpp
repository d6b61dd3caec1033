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
// 620), "size W H" (the host resizes it), "spectrum" (the Spectrum button:
// the lanes and the spectrum strip under the roll, once the lead has
// measured the take's traits), "harmonics" / "envelope" (the strip's view),
// "tone" (its Tone view with the tone card; the setting is put back at the
// end), "words" (the words panel beside the roll).

#include "tools/voicetool/AnalysisRun.h"
#include "tools/voicetool/Commands.h"

#include "base/Settings.h"
#include "editor/SorvaneVorizEditor.h"
#include "plugin/SorvaneVorizProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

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
} // namespace

int runWindow(const Args& given)
{
    // The pictures are painted into images: no X display is reached (one
    // that goes away mid-run would take the tool with it).
    ::setenv("DISPLAY", "none", 1);
    Args args = given;
    const juce::File out =
        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(takeOption(args, "--out", ".")));
    const juce::String script =
        takeOption(args, "--script", "open; size 960 480; size 1600 900; size 1100 620; spectrum; words; size 960 480");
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
    // The user's "spectrumTone", put back however the run ends.
    struct ToneBack
    {
        std::optional<bool> before;
        ~ToneBack()
        {
            if (before.has_value())
                Settings::instance().set("spectrumTone", *before);
        }
    } toneBack;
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
        else if (auto* editor = dynamic_cast<SorvaneVorizEditor*>(window.get());
                 editor != nullptr && (words[0] == "spectrum" || words[0] == "harmonics" || words[0] == "envelope"))
        {
            auto values = p.currentValues();
            values.spectrumShown = true;
            values.spectrumView = words[0] == "envelope" || (words[0] == "spectrum" && values.spectrumView);
            p.setValues(values);
            // The Air lane and the card's traits come from the lead's render.
            // The spectrum and harmonics layers follow the notes.
            const auto ready = [&] {
                const auto r = p.currentResult();
                return p.traits() != nullptr && r != nullptr && !r->harmonics->empty();
            };
            for (int waited = 0; !ready() && waited < 60000; waited += 10)
                juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
            editor->resized();
            editor->timerCallback();
            name = words[0];
        }
        else if (words[0] == "tone")
        {
            if (!toneBack.before.has_value())
                toneBack.before = Settings::instance().file->getBoolValue("spectrumTone", false);
            Settings::instance().set("spectrumTone", true);
            if (auto* toneEditor = dynamic_cast<SorvaneVorizEditor*>(window.get()))
                toneEditor->timerCallback();
            name = "tone";
        }
        else if (auto* wordsEditor = dynamic_cast<SorvaneVorizEditor*>(window.get());
                 wordsEditor != nullptr && words[0] == "words")
        {
            wordsEditor->showWordsPanel(true);
            wordsEditor->timerCallback();
            // The toggles ease to their new state once painted: let them.
            window->createComponentSnapshot(window->getLocalBounds());
            juce::MessageManager::getInstance()->runDispatchLoopUntil(400);
            name = "words";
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
    window.reset();
    p.releaseResources();
    return 0;
}

} // namespace voicetool
