#include "tools/voicetool/SessionHands.h"

#include "editor/EditPanelBody.h"
#include "editor/HarmonyMenus.h"
#include "editor/ScaleMenu.h"

#include <cstdio>
#include <set>

namespace voicetool
{
void AnsweringDialogs::tell(const juce::String& title, const juce::String& message, bool)
{
    told.add(title + ": " + message);
}

void AnsweringDialogs::ask(const juce::String&, const juce::String&, const juce::StringArray&,
                           std::function<void(int)> answer)
{
    answer(1);
}

void AnsweringDialogs::choose(Choose, const juce::String&, const juce::File&, const juce::String&,
                              std::function<void(const juce::File&)> chosen)
{
    chosen(next);
}

bool pumpUntil(const std::function<bool()>& done)
{
    for (int turn = 0; turn < 40000 && !done(); ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    return done();
}

SessionHands::SessionHands(SorvaneVorizEditor& window, SorvaneVorizProcessor& processor) : w(window), p(processor)
{
    auto dialogs = std::make_unique<AnsweringDialogs>();
    scripted = dialogs.get();
    w.setDialogs(std::move(dialogs));
}

SessionHands::~SessionHands() = default;

bool SessionHands::saveSession(const juce::File& target)
{
    // Ctrl+Shift+S, as the user saves a session under a name of their own.
    scripted->next = target;
    const juce::ModifierKeys saveAs { juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier };
    if (!w.keyPressed(juce::KeyPress('S', saveAs, 'S')))
        return false;
    return target.existsAsFile();
}

bool SessionHands::openSession(const juce::File& file)
{
    // Ctrl+Shift+O, the window's key for opening a session.
    scripted->next = file;
    const juce::ModifierKeys open { juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier };
    if (!w.keyPressed(juce::KeyPress('O', open, 'O')))
        return false;
    return pumpUntil([this] { return p.openedFilePath().isNotEmpty(); });
}

bool SessionHands::waitUntilRendered()
{
    return pumpUntil([this] {
        const auto& r = w.edits().shownResult();
        return r != nullptr && !r->notes.empty() && p.leadResult() == r && p.leadRender() != nullptr &&
               p.retuner.rendersCurrentEdits();
    });
}

bool SessionHands::waitUntilEditsSung()
{
    const bool sung = pumpUntil([this] {
        const auto r = p.leadRender();
        return r != nullptr && r->complete && r->edits == p.leadEdits() && p.retuner.rendersCurrentEdits() &&
               p.harmoniesRendered();
    });
    settle();
    return sung;
}

void SessionHands::settle()
{
    // The window follows on its timer's tick, as a shown window does; on a
    // display its own timer runs for a moment too, as between a hand's moves.
    w.timerCallback();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(w.getPeer() != nullptr ? 100 : 20);
    w.timerCallback();
}

juce::MouseEvent SessionHands::mouseAt(juce::Component& c, juce::Point<float> at, juce::Point<float> downAt, int mods,
                                       bool dragged) const
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(mods),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &c, &c, now, downAt, now, 1, dragged);
}

void SessionHands::focusNote(int note)
{
    auto& roll = w.noteView();
    const auto& take = *w.edits().shownResult();
    const auto& n = take.notes[static_cast<size_t>(note)];
    auto v = roll.geometry().view();
    v.pxPerSec = 300.0;
    v.startSec = n.start + take.offset - 0.3;
    v.pxPerSemitone = 16.0f;
    v.topPitch = n.pitch + 0.5 * (roll.getHeight() - RollGeometry::rulerHeight) / v.pxPerSemitone;
    roll.geometry().setView(v);
}

void SessionHands::correctEveryNoteToTheScale()
{
    const auto source = w.scaleMenuSource();
    const auto choice = ScaleMenu::choose(source, ScaleMenu::takeKey);
    if (choice.kind == ScaleMenu::Choice::Kind::setScale)
        w.setScale(choice.scale);
    w.noteView().editKey(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 'a'));
    w.refreshForSelection();
    auto& panel = w.editPanel();
    panel.setStep(EditPanel::pitchStep);
    auto& row = panel.body().correctionRow;
    row.beginTyping();
    row.textEditor()->setText("100", juce::dontSendNotification);
    row.parseTyped(true);
    settle();
}

void SessionHands::stroke(juce::Component& c, std::vector<juce::Point<float>> path, int mods)
{
    if (auto* peer = c.getPeer())
    {
        // On a display: through the window's peer, as the system delivers a
        // hand's mouse, so that JUCE's own mouse source tracks the press and
        // the drag and finds the component under the pointer.
        auto& top = peer->getComponent();
        // A hand's separate clicks are further apart than a double-click.
        auto time = std::max(static_cast<juce::int64>(juce::Time::getMillisecondCounter()), lastEvent + 1000);
        const auto send = [&](juce::Point<float> at, int withMods) {
            // The keys held (Alt) as the system reports them: JUCE reads the
            // keyboard's modifiers from here, the buttons from the event.
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys(withMods).withoutMouseButtons();
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, top.getLocalPoint(&c, at),
                                   juce::ModifierKeys(withMods), juce::MouseInputSource::defaultPressure,
                                   juce::MouseInputSource::defaultOrientation, time += 40);
        };
        const int held = mods | juce::ModifierKeys::leftButtonModifier;
        send(path.front(), mods);
        for (const auto& at : path)
            send(at, held);
        send(path.back(), mods);
        send(path.back(), 0);
        lastEvent = time;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return;
    }
    // Headless: the events handed to the component itself.
    const auto from = path.front();
    const int held = mods | juce::ModifierKeys::leftButtonModifier;
    c.mouseMove(mouseAt(c, from, from, mods, false));
    c.mouseDown(mouseAt(c, from, from, held, false));
    for (size_t k = 1; k < path.size(); ++k)
        c.mouseDrag(mouseAt(c, path[k], from, held, true));
    c.mouseUp(mouseAt(c, path.back(), from, mods, path.size() > 1));
}

void SessionHands::clickNote(int note)
{
    auto& roll = w.noteView();
    roll.editKey(juce::KeyPress(juce::KeyPress::escapeKey)); // nothing selected, then the note alone
    focusNote(note);
    stroke(roll, { roll.noteRect(note).getCentre() }, 0);
    settle();
}

void SessionHands::dragNote(int note, int semitones)
{
    // A drag moves the whole selection: nothing is selected first, so the
    // press takes the note alone (a click first would make the press a
    // double-click, which puts the note onto the scale).
    auto& roll = w.noteView();
    roll.editKey(juce::KeyPress(juce::KeyPress::escapeKey));
    focusNote(note);
    const auto from = roll.noteRect(note).getCentre();
    const auto to = from.translated(0.0f, -roll.geometry().view().pxPerSemitone * static_cast<float>(semitones));
    // Half way first, as a hand moves, then the rest.
    stroke(roll, { from, (from + to) / 2.0f, to }, juce::ModifierKeys::altModifier);
    settle();
}

void SessionHands::splitNote(int note)
{
    auto& roll = w.noteView();
    focusNote(note);
    const auto centre = roll.noteRect(note).getCentre();
    if (auto* peer = roll.getPeer())
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                               peer->getComponent().getLocalPoint(&roll, centre), {},
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               static_cast<juce::int64>(juce::Time::getMillisecondCounter()));
    else
        roll.mouseMove(mouseAt(roll, centre, centre, 0, false));
    roll.editKey(juce::KeyPress('S', {}, 's'));
    settle();
}

void SessionHands::clickHardTune()
{
    auto& panel = w.editPanel();
    panel.setStep(EditPanel::pitchStep);
    panel.body().hardTuneButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20); // a click is delivered asynchronously
    settle();
}

void SessionHands::typeSpeed(double ms)
{
    auto& panel = w.editPanel();
    panel.setStep(EditPanel::pitchStep);
    auto& row = panel.body().speedRow;
    row.beginTyping();
    row.textEditor()->setText(juce::String(ms), juce::dontSendNotification);
    row.parseTyped(true);
    settle();
}

void SessionHands::typeVibrato(double percent)
{
    auto& panel = w.editPanel();
    panel.setStep(EditPanel::pitchStep);
    auto& row = panel.body().vibratoRow;
    row.beginTyping();
    row.textEditor()->setText(juce::String(percent), juce::dontSendNotification);
    row.parseTyped(true);
    settle();
}

void SessionHands::addHarmony(int steps)
{
    // Every note selected (Ctrl+A on the roll): the voice sings them all.
    w.noteView().editKey(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 'a'));
    w.refreshForSelection();
    w.editPanel().setStep(EditPanel::harmonyStep);
    w.harmonyArea().menuChosen(w.harmonyArea().openMenu(-1, -1),
                               harmonymenus::idOf({ harmonymenus::Choice::Kind::interval, steps }));
    settle();
}

void SessionHands::clickUndo()
{
    w.editPanel().undoButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    settle();
}

void SessionHands::clickRedo()
{
    w.editPanel().redoButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    settle();
}

bool SessionHands::exportAudio(ExportAction mode, const juce::File& target)
{
    w.headerArea().runExportAction(mode);
    scripted->next = target;
    w.headerArea().runExportAction(ExportAction::saveAudio);
    return pumpUntil([&] {
        // Each harmony alone goes into a folder of its own inside the one chosen.
        if (target.isDirectory())
            return !target.findChildFiles(juce::File::findFiles, true, "*.wav").isEmpty();
        return target.existsAsFile() && target.getSize() > 44;
    });
}

bool SessionHands::exportMidi(const juce::File& target)
{
    scripted->next = target;
    w.headerArea().runExportAction(ExportAction::saveMidi);
    return pumpUntil([&] { return target.existsAsFile(); });
}
} // namespace voicetool
