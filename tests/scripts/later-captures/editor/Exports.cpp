// What the check must catch (marked BAD) and let through.
void Exports::save(TrackDoor& track, const juce::File& file)
{
    auto* saved = &track;
    dialogs.choose(Dialogs::Choose::fileToSave, "Save", file, "*.wav", [this, saved](const juce::File& f) { // BAD
        saved->renderEditedTake(false, f);
    });
    ExportWaiter::Calls calls;
    calls.ready = [saved] { return saved->exportRendered(false); }; // BAD
    calls.write = [this, named = nameTrack(track)] { write(named); };
    juce::MessageManager::callAsync([&track] { track.transcribe(); }); // BAD
    juce::Timer::callAfterDelay(50, [&] { track.transcribe(); }); // BAD
    // "callAsync([saved]" in a comment or a text is no call.
    log("callAsync([saved] {})");
}

void Exports::later(TrackDoor* door, std::shared_ptr<const AnalysisResult> result)
{
    menushow::showAsync(menu, options, nullptr, [door](int id) { door->transcribe(); }); // BAD
    menushow::showAsync(menu, options, nullptr, [raw = result.get()](int) { use(raw); }); // BAD
    menushow::showAsync(menu, options, nullptr, [result, id = result->id](int) { use(result, id); });
    menushow::showAsync(menu, options, nullptr, [safe = juce::Component::SafePointer<Exports>(this)](int) {});
}
