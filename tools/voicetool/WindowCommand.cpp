// window: the plug-in's window over a take, as the app shows it: a file-mode
// processor opens the take, its analysis transcribes it with the models of
// the user's models folder (or of --models DIR), the window opens over it and
// a short script of user actions runs; after each action the whole window is
// painted headless (no display needed) into a PNG in the output folder: the
// first as editor.png, the others as editor-<n>-<action>.png. --regions
// outlines and names every child's bounds on a copy of each picture
// (<name>-regions.png), to check the layout by eye; --sheet NAME writes a
// contact sheet of the pictures, each captioned with its action and size.
// Every picture waits for the window's animations to settle. What the window
// would say in a dialog box (a file it cannot open, a question) is printed
// instead, a line "told: ..." or "asked: ...", and the run goes on: there is
// no display to show a box on.
//
// Script: actions separated by ";": "open" (the window as it opens, 1100 x
// 620), "size W H" (the host resizes it), "help" (the help sheet on its tab
// last chosen), "buttons" / "daw" (the help sheet on that tab), "guide N"
// (the step panel's explain callback for step N), "close" (the help sheet
// closed), "settings [N]" (the gear: the settings sheet opens, or closes;
// with N it opens on its N-th section).
// The step panel: "select N" (note N of the take selected, as on the roll),
// "step N" (the panel's step, 0 Pitch .. 4 Match), "level DB" (DB typed into
// the Level row), "notes" (the "Notes" pill clicked).
// "add FILE" (another file as a track of its own, transcribed before the
// picture), "tab N" (the window shows its N-th track, from 1), "mix" (the mix
// panel over the tab row's Mix button).
// "correct to scale" (every note corrected onto the track's scale, the take's
// key when it has none), "scale editor" (the scale editor opened at the scale
// chip).
// Each picture follows one tick of the window's timer, so the header's
// status text is current; with --models pointing at an empty folder the
// status line shows which model is missing.
// "pitch N CENTS" (note N, or the middle note when the take has fewer, moved
// by CENTS through the edit model, as the step panel would; the picture is
// taken once the render sings it).
// "harmony INTERVAL" (a harmony voice added at INTERVAL scale steps through
// the add menu, as the step panel's add button would; the picture is taken
// once the voice's notes are on the roll).
// "next to check" (the notes card's "Next note to check": the next note the
// roll marks selected and shown; the pointer then rests on it, so the
// picture shows its reason).
// "spectrum" (the Spectrum button: the lanes and the spectrum strip under
// the roll, once the lead has measured the take's traits), "harmonics" /
// "envelope" (the strip's view), "tone" (its Tone view with the tone card;
// the setting is put back at the end), "words" (the words panel beside the
// roll).
// The roll, by mouse and keys: "roll select N", "roll drag N" (a semitone
// up), "roll split N", "roll draw N" (a Pen stroke) and "undo"; each picture
// once the render sings the result.
// What the window tells: "warning KIND" (the notice over the roll: edits-off,
// warped, missing, bounce, newer; none takes it away), "help card" (the
// pointer on the spectrum strip's "?"), "overview" (the roll steered from
// the overview strip), "hover N" (the pointer on note N: the status line's
// readout). "empty app" / "empty daw": from then on the window of
// a new instance without a take, in the app or in a DAW (the empty roll's
// lines).
// The window's own keys and its file commands: "key K" (a key as "f",
// "ctrl+z", "shift+space", "escape", pressed on the window), "drop FILE" (a
// file dropped on it, as from the file manager), "choose FILE" (the next file
// chooser answers FILE, as a user picks it; "key ctrl+shift+o" then opens
// the session FILE), "find TEXT" (the find box).

#include "tools/voicetool/AnalysisRun.h"
#include "tools/voicetool/Commands.h"
#include "tools/voicetool/RollScript.h"
#include "tools/voicetool/WindowScenes.h"

#include "editor/Dialogs.h"
#include "editor/EditPanelBody.h"
#include "editor/HarmonyMenus.h"
#include "base/Settings.h"
#include "editor/SorvaneVorizEditor.h"
#include "plugin/SorvaneVorizProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>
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

/** The pictures side by side, three to a row, each 400 px wide with its
    caption under it; pictures of different sizes keep their proportions. */
juce::Image contactSheet(const std::vector<std::pair<juce::Image, juce::String>>& shots)
{
    constexpr int columns = 3, thumbWidth = 400, captionHeight = 20, gap = 8;
    std::vector<int> rowHeights;
    for (size_t i = 0; i < shots.size(); ++i)
    {
        const auto& picture = shots[i].first;
        const int h = picture.getHeight() * thumbWidth / std::max(1, picture.getWidth());
        if (i % columns == 0)
            rowHeights.push_back(0);
        rowHeights.back() = std::max(rowHeights.back(), h);
    }
    int height = gap;
    for (const int h : rowHeights)
        height += h + captionHeight + gap;
    const int count = static_cast<int>(std::min<size_t>(shots.size(), columns));
    juce::Image sheet(juce::Image::RGB, std::max(1, count * (thumbWidth + gap) + gap), std::max(1, height), true);
    juce::Graphics g(sheet);
    g.fillAll(juce::Colour(0xff101010));
    g.setFont(13.0f);
    int y = gap;
    for (size_t i = 0; i < shots.size(); ++i)
    {
        const int x = gap + static_cast<int>(i % columns) * (thumbWidth + gap);
        const auto& picture = shots[i].first;
        const int h = picture.getHeight() * thumbWidth / std::max(1, picture.getWidth());
        g.drawImageAt(picture.rescaled(thumbWidth, std::max(1, h), juce::Graphics::highResamplingQuality), x, y);
        g.setColour(juce::Colour(0xffd8d8d8));
        g.drawText(shots[i].second, x, y + rowHeights[i / columns], thumbWidth, captionHeight,
                   juce::Justification::centredLeft, true);
        if (i % columns == columns - 1)
            y += rowHeights[i / columns] + captionHeight + gap;
    }
    return sheet;
}

/** The window's dialogs in this tool, which paints the window with no display
    to show a dialog box on (JUCE sizes a box to the display it appears on,
    and there is none: building one ended the tool): each message is printed
    as a line "told: TITLE: MESSAGE", each question as "asked: TITLE:
    MESSAGE [BUTTONS]" and answered as cancelled (its last button, as
    Escape answers it), each file chooser as "chooser: TITLE" and answered
    as cancelled, or with the file the script chose for it ("chooser: TITLE:
    FILE"). The run goes on. */
class PrintedDialogs : public Dialogs
{
public:
    /** `next`: the file the next chooser answers with (emptied as it does;
        shared with the script). */
    explicit PrintedDialogs(std::shared_ptr<juce::File> next) : next(std::move(next)) {}

    void tell(const juce::String& title, const juce::String& message, bool) override
    {
        std::printf("told: %s: %s\n", title.toRawUTF8(), message.toRawUTF8());
    }
    void ask(const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
             std::function<void(int)> answer) override
    {
        std::printf("asked: %s: %s [%s]\n", title.toRawUTF8(), message.toRawUTF8(),
                    buttons.joinIntoString(" / ").toRawUTF8());
        if (answer)
            answer(0);
    }
    void choose(Choose, const juce::String& title, const juce::File&, const juce::String&,
                std::function<void(const juce::File&)> chosen) override
    {
        const auto answer = std::exchange(*next, juce::File());
        if (answer == juce::File())
            std::printf("chooser: %s\n", title.toRawUTF8());
        else
            std::printf("chooser: %s: %s\n", title.toRawUTF8(), answer.getFullPathName().toRawUTF8());
        if (chosen)
            chosen(answer);
    }
    void askText(const juce::String& title, const juce::String& message, const juce::String&,
                 const juce::StringArray& buttons, std::function<void(int, const juce::String&)> answer) override
    {
        std::printf("asked: %s: %s [%s]\n", title.toRawUTF8(), message.toRawUTF8(),
                    buttons.joinIntoString(" / ").toRawUTF8());
        if (answer)
            answer(0, {});
    }

private:
    std::shared_ptr<juce::File> next;
};

/** The processor's window as this tool shows it: with the printed dialogs,
    whose next chooser answers `nextChoice`. */
std::unique_ptr<juce::AudioProcessorEditor> openWindow(SorvaneVorizProcessor& processor,
                                                       const std::shared_ptr<juce::File>& nextChoice)
{
    std::unique_ptr<juce::AudioProcessorEditor> window(processor.createEditor());
    if (auto* editor = dynamic_cast<SorvaneVorizEditor*>(window.get()))
        editor->setDialogs(std::make_unique<PrintedDialogs>(nextChoice));
    return window;
}

/** Runs the message loop until the window's own animations (a toggle's
    fade, the roll's eased moves) have settled: pictures show where the
    window comes to rest, not a frame of a fade. */
void settle(juce::Component& window, SorvaneVorizEditor* editor)
{
    // A toggle's fade starts when it is first painted in its new state.
    window.createComponentSnapshot(window.getLocalBounds());
    for (int turn = 0; turn < 100; ++turn)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        const bool rollMoving = editor != nullptr && editor->noteView().geometry().animating();
        if (!rollMoving && turn >= 20) // the toggles' fades last under 400 ms
            break;
    }
    if (editor != nullptr)
        editor->timerCallback();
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

/** The roll's rows over the take's notes and every harmony voice's, as a
    user brings them into view: the rows were fitted to the take alone, so a
    voice an octave below sits under them (and more so once the window is
    smaller). The time axis stays. Nothing without voice notes on the roll. */
void showVoicesOnRoll(SorvaneVorizEditor& editor)
{
    auto& roll = editor.noteView();
    const auto& take = roll.result();
    const auto& voiceNotes = editor.harmonyArea().notesShown();
    if (take == nullptr || take->notes.empty() || voiceNotes.empty())
        return;
    double lo = 200.0, hi = -1.0;
    for (const auto& n : take->notes)
    {
        lo = std::min(lo, std::floor(n.pitch));
        hi = std::max(hi, std::ceil(n.pitch));
    }
    for (const auto& n : voiceNotes)
    {
        lo = std::min(lo, std::floor(n.pitch));
        hi = std::max(hi, std::ceil(n.pitch));
    }
    auto& geometry = roll.geometry();
    const float rows = geometry.height() - RollGeometry::rulerHeight;
    if (rows <= 0.0f)
        return;
    auto view = geometry.view();
    // Two rows spare above and below; no taller than the fitted take's rows.
    view.pxPerSemitone = std::clamp(rows / static_cast<float>(hi - lo + 5.0), RollGeometry::minPxPerSemitone, 22.0f);
    view.topPitch = (hi + lo) / 2.0 + 0.5 + static_cast<double>(rows / view.pxPerSemitone) / 2.0;
    geometry.setView(view);
    roll.repaint();
}

/** The step panel's actions; false for another action. */
bool stepPanelAction(SorvaneVorizEditor& editor, const juce::String& action, const juce::String& value)
{
    if (action == "select")
    {
        const auto& result = editor.edits().shownResult();
        const int count = result != nullptr ? static_cast<int>(result->notes.size()) : 0;
        editor.edits().setSelection(count > 0 ? std::vector<int> { juce::jlimit(0, count - 1, value.getIntValue()) }
                                              : std::vector<int> {});
        editor.refreshForSelection();
        return true;
    }
    if (action == "step")
    {
        editor.editPanel().setStep(value.getIntValue());
        return true;
    }
    if (action == "level")
    {
        auto& row = editor.editPanel().body().levelRow;
        row.beginTyping();
        row.textEditor()->setText(value, juce::dontSendNotification);
        row.parseTyped(true);
        return true;
    }
    return false;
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
    const juce::String script = takeOption(args, "--script",
                                           "open; size 960 480; size 1600 900; size 1100 620; select 8; correct to "
                                           "scale; pitch 5 200; spectrum; words; help; buttons; daw; close; settings 7");
    const bool regions = takeFlag(args, "--regions");
    const juce::String sheetName = takeOption(args, "--sheet", "");
    std::vector<std::pair<juce::Image, juce::String>> shots;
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

    std::unique_ptr<SorvaneVorizProcessor> empty; // the instance of "empty app" / "empty daw"
    const auto nextChoice = std::make_shared<juce::File>();
    auto window = openWindow(p, nextChoice);
    auto* editor = dynamic_cast<SorvaneVorizEditor*>(window.get());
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
    bool heldStill = false; // the picture of this step is taken without running the message loop
    for (auto action : juce::StringArray::fromTokens(script, ";", {}))
    {
        action = action.trim();
        const auto words = juce::StringArray::fromTokens(action, " ", {});
        juce::String name;
        if (words[0] == "open")
            name = "open";
        else if (editor != nullptr && sceneAction(*editor, words, name))
        {
        }
        else if (words[0] == "empty" && words.size() == 2 && (words[1] == "app" || words[1] == "daw"))
        {
            const auto size = window->getBounds();
            window.reset();
            empty = std::make_unique<SorvaneVorizProcessor>();
            empty->fileMode = words[1] == "app";
            window = openWindow(*empty, nextChoice);
            window->setSize(size.getWidth(), size.getHeight());
            editor = dynamic_cast<SorvaneVorizEditor*>(window.get());
            name = "empty-" + words[1];
        }
        else if (words[0] == "size" && words.size() == 3)
        {
            // Reaching for the window's edge is a click outside an open call-out.
            if (editor != nullptr)
                if (auto* box = dynamic_cast<juce::CallOutBox*>(editor->trackArea().openCallOutForTests()))
                {
                    box->dismiss();
                    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
                }
            window->setSize(words[1].getIntValue(), words[2].getIntValue());
            name = words[1] + "x" + words[2];
        }
        else if (auto* editor = dynamic_cast<SorvaneVorizEditor*>(window.get());
                 editor != nullptr && (words[0] == "help" || words[0] == "buttons" || words[0] == "daw"))
        {
            editor->showShortcutSheet();
            if (words[0] != "help")
                editor->shortcutSheet().showTab(words[0] == "buttons" ? 1 : 2);
            name = words[0];
        }
        else if (editor != nullptr && words[0] == "guide" && words.size() == 2)
        {
            editor->showGuideAt(words[1].getIntValue());
            name = "guide" + words[1];
        }
        else if (editor != nullptr && words[0] == "close")
        {
            editor->hideShortcutSheet();
            name = "close";
        }
        else if (editor != nullptr && words[0] == "settings" && words.size() <= 2)
        {
            auto& sheet = editor->settingsComponent();
            if (words.size() == 2)
            {
                if (!sheet.isVisible())
                    editor->toggleSettings();
                sheet.selectSection(words[1].getIntValue() - 1);
                name = "settings-" + words[1];
            }
            else
            {
                editor->toggleSettings();
                name = sheet.isVisible() ? "settings" : "settings-closed";
            }
        }
        else if (editor != nullptr && words.size() == 2 && stepPanelAction(*editor, words[0], words[1]))
            name = words[0] + words[1];
        else if (editor != nullptr && action == "notes")
        {
            editor->toggleNotesCard();
            name = "notes";
        }
        else if (editor != nullptr && action == "next to check")
        {
            editor->editPanel().notesCard().nextButton.onClick();
            editor->timerCallback();
            const auto& selected = editor->edits().selection();
            if (selected.size() == 1)
                editor->noteView().setHoveredNote(selected.front());
            name = "next-to-check";
        }
        else if (words[0] == "add" && words.size() >= 2)
        {
            const auto added = juce::File::getCurrentWorkingDirectory().getChildFile(
                action.fromFirstOccurrenceOf(" ", false, false).trim());
            auto* track = p.addFileTrack(added, nullptr);
            if (track == nullptr)
            {
                std::fprintf(stderr, "voicetool window: cannot add %s\n", added.getFullPathName().toRawUTF8());
                return 1;
            }
            waitForTranscription(*track);
            name = "add";
        }
        else if (words[0] == "tab" && words.size() == 2 && editor != nullptr)
        {
            const auto tracks = editor->trackArea().tracks();
            const int n = words[1].getIntValue();
            if (n < 1 || n > static_cast<int>(tracks.size()))
            {
                std::fprintf(stderr, "voicetool window: no tab %d\n", n);
                return 2;
            }
            editor->trackArea().showTrack(tracks[static_cast<size_t>(n - 1)]);
            name = "tab" + words[1];
        }
        else if (words[0] == "mix" && editor != nullptr)
        {
            // A press on the tab row's Mix button opens the panel in its
            // call-out. The call-out closes itself within 200 ms of message
            // loop in a process without a window in front (as this one,
            // painting headless): the picture is taken while it is up.
            editor->timerCallback();
            auto& tabs = editor->trackArea().tabs();
            const auto at = tabs.mixArea().getCentre().toFloat();
            const auto now = juce::Time::getCurrentTime();
            tabs.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f,
                                            0.0f, 0.0f, &tabs, &tabs, now, at, now, 1, false));
            if (editor->trackArea().openCallOutForTests() == nullptr)
            {
                std::fprintf(stderr, "voicetool window: the Mix button opened no panel\n");
                return 1;
            }
            heldStill = true;
            name = "mix";
        }
        else if (action == "correct to scale" && editor != nullptr)
        {
            // Every note: Ctrl+A on the window selects them all, as a user
            // would before correcting the take.
            editor->keyPressed(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 'a'));
            editor->edits().correctToScale();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
            name = "correct-to-scale";
        }
        else if (words[0] == "hard" && words.size() == 2 && editor != nullptr)
        {
            // Hard tune (1) or Natural (0) for the selected notes, as the
            // step panel's two buttons choose it; the picture waits for the
            // render to sing it.
            auto& body = editor->editPanel().body();
            auto& button = words[1].getIntValue() != 0 ? body.hardTuneButton : body.naturalButton;
            if (button.onClick)
                button.onClick();
            waitForRender(p);
            editor->refreshForSelection();
            name = "hard" + words[1];
        }
        else if (action == "scale editor" && editor != nullptr)
        {
            editor->showScaleEditor();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
            name = "scale-editor";
        }
        else if (words[0] == "pitch" && words.size() == 3 && editor != nullptr)
        {
            auto& model = editor->edits();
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
        else if (editor != nullptr && words[0] == "drop" && words.size() >= 2)
        {
            // A file dropped on the window, as from the file manager.
            const auto dropped = juce::File::getCurrentWorkingDirectory().getChildFile(
                action.fromFirstOccurrenceOf(" ", false, false).trim());
            editor->filesDropped({ dropped.getFullPathName() }, 0, 0);
            const auto transcribing = [editor] {
                for (auto* t : editor->trackArea().tracks())
                    if (t->isTranscribing())
                        return true;
                return false;
            };
            for (int wait = 0; wait < 1200 && transcribing(); ++wait) // at most two minutes
                juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
            name = "drop";
        }
        else if (words[0] == "choose" && words.size() >= 2)
        {
            // The file the next chooser answers with, as a user picks it.
            *nextChoice = juce::File::getCurrentWorkingDirectory().getChildFile(
                action.fromFirstOccurrenceOf(" ", false, false).trim());
            name = "choose";
        }
        else if (editor != nullptr && words[0] == "key" && words.size() == 2)
        {
            // A key as "f", "5", "?", "ctrl+z", "shift+space", "escape".
            auto text = words[1].toLowerCase();
            int mods = 0;
            for (const auto& [prefix, flag] : { std::pair { "ctrl+", juce::ModifierKeys::commandModifier },
                                                std::pair { "shift+", juce::ModifierKeys::shiftModifier } })
                if (text.startsWith(prefix))
                {
                    mods |= flag;
                    text = text.substring(juce::String(prefix).length());
                }
            int code = text == "space"    ? juce::KeyPress::spaceKey
                       : text == "escape" ? juce::KeyPress::escapeKey
                                          : static_cast<int>(juce::CharacterFunctions::toUpperCase(text[0]));
            const auto typed = text.length() == 1 ? text[0] : (code == juce::KeyPress::spaceKey ? ' ' : 0);
            std::printf("key %s: %s\n", words[1].toRawUTF8(),
                        editor->keyPressed(juce::KeyPress(code, juce::ModifierKeys(mods), typed)) ? "handled"
                                                                                                  : "declined");
            name = "key";
        }
        else if (editor != nullptr && words[0] == "find")
        {
            editor->findArea().box().setText(action.fromFirstOccurrenceOf(" ", false, false).trim(), false);
            editor->findArea().search();
            name = "find";
        }
        else if (words[0] == "harmony" && words.size() == 2 && editor != nullptr)
        {
            editor->harmonyArea().menuChosen(editor->harmonyArea().openMenu(-1, -1),
                                             harmonymenus::idOf(
                                                 { harmonymenus::Choice::Kind::interval, words[1].getIntValue() }));
            const auto voices = p.harmonyVoices().size();
            auto* messages = juce::MessageManager::getInstance();
            for (int turn = 0; turn < 12000; ++turn)
            {
                editor->timerCallback();
                std::set<int> shown;
                for (const auto& n : editor->harmonyArea().notesShown())
                    shown.insert(n.voice);
                if (shown.size() >= voices && p.harmoniesRendered())
                    break;
                messages->runDispatchLoopUntil(5);
            }
            showVoicesOnRoll(*editor);
            name = "harmony";
        }
        else if (editor != nullptr && (words[0] == "spectrum" || words[0] == "harmonics" || words[0] == "envelope"))
        {
            // The strips through the header's own Spectrum button, as a user
            // opens them (its light follows); the strip's view through its
            // own chips.
            if (!p.currentValues().spectrumShown)
                for (auto* child : editor->getChildren())
                    if (auto* button = dynamic_cast<juce::Button*>(child);
                        button != nullptr && button->getButtonText() == "Spectrum")
                    {
                        button->triggerClick();
                        for (int waited = 0; !button->getToggleState() && waited < 2000; waited += 10)
                            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
                    }
            if (words[0] != "spectrum")
            {
                auto values = p.currentValues();
                values.spectrumView = words[0] == "envelope";
                p.setValues(values);
            }
            // The Air lane and the card's traits come from the lead's render.
            // The spectrum and harmonics layers follow the notes.
            const auto ready = [&] {
                const auto r = p.currentResult();
                return p.traits() != nullptr && r != nullptr && !r->harmonics->empty();
            };
            for (int waited = 0; !ready() && waited < 60000; waited += 10)
                juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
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
        else if (editor != nullptr && rollAction(*editor, words, name))
            waitForRender(p);
        else
        {
            std::fprintf(stderr, "voicetool window: unknown action \"%s\"\n", action.toRawUTF8());
            return 2;
        }
        if (editor != nullptr)
            editor->timerCallback(); // the window follows what changed, as its timer would
        if (!heldStill)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(50); // the window's timer catches up
        const auto base = step == 0 ? juce::String("editor") : "editor-" + juce::String(step + 1) + "-" + name;
        // One tick of the window's timer first, as a shown window has had:
        // the header's status text and the widgets follow the track.
        if (auto* editor = dynamic_cast<SorvaneVorizEditor*>(window.get()))
            editor->timerCallback();
        if (!heldStill)
            settle(*window, editor);
        heldStill = false;
        const auto picture = window->createComponentSnapshot(window->getLocalBounds());
        shots.push_back({ picture, action + " (" + juce::String(window->getWidth()) + " x " +
                                       juce::String(window->getHeight()) + ")" });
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
    if (sheetName.isNotEmpty() && !writePng(contactSheet(shots), out.getChildFile(sheetName)))
    {
        std::fprintf(stderr, "voicetool window: cannot write the contact sheet %s\n", sheetName.toRawUTF8());
        return 1;
    }
    window.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50); // a call-out goes asynchronously
    empty.reset();
    p.closeFileTracks();
    p.releaseResources();
    return 0;
}

} // namespace voicetool
