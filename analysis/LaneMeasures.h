#pragma once

// What the lanes under the roll and the tone card measure and learn, apart
// from any drawing: the shown take's traits and the learnt voice profile. The
// window owns one, feeds it the shown result, the lead Retuner's trait curves
// and the phone line as each changes, and tells the views that read it to
// draw again; what the roll shows is no business of this class.
//
// Learning follows the setting "learnProfile" (on by default): each solo take
// of 5 s or more teaches the profile once, when its trait curves have been
// measured. The profile's file is read lazily, at the first learning attempt
// that gets past the take's own tests or before the first change from the
// tone card; every change is saved at once through VoiceProfileFile, which
// merges it into what other windows saved meanwhile.
//
// Threads: [[ message_thread ]] throughout.

#include "analysis/TakeTraits.h"
#include "analysis/VoiceProfile.h"
#include "analysis/VoiceProfileFile.h"
#include "model/RetunerTraits.h"

#include <functional>
#include <memory>

class LaneMeasures
{
public:
    /** Keeps the profile in `profileFile` (the support folder's by default);
        nothing is read yet. */
    explicit LaneMeasures(juce::File profileFile = VoiceProfileFile::defaultFile());

    TakeTraits take;      ///< the shown take's measures
    VoiceProfile profile; ///< this window's copy of the learnt profile

    /** A new shown result (called when it is another object than the one
        measured): measures it, tries to learn it. */
    void setResult(std::shared_ptr<const AnalysisResult> result);

    /** New trait curves from the lead Retuner (another object than the last):
        the Air lane, the traits when they belong to the result, learning. */
    void setTraits(std::shared_ptr<const RetunerTraits> traits);

    /** The phone line of the shown result (null when the Analysis holds
        none for it), when it is another object than the last: the vowels,
        learning them. */
    void setPhones(std::shared_ptr<const Analysis::PhoneLine> phones);

    /** The five traits, the jitters and the frame vibrato of the result. */
    void measureTake();

    /** The vowel of each note and the vowel ladders. */
    void resetMeasures();

    /** Learns the take's lane means, vibrato, card traits and ladder, once per
        result and once per take for good. */
    void learnProfile();

    /** Learns the take's vowel ladders once per take for good. */
    void learnVowels();

    /** The tone card's "Use this take as reference": the measured take
        becomes the reference the card compares with. Nothing while the take
        is not measured. */
    void useTakeAsReference();

    /** The tone card's choice: 0 the take alone, 1 the usual, 2 the reference. */
    void setCompare(int compare);

    /** Reads the file into the profile (once: marks it loaded first). */
    void loadVoiceProfile();

    /** Saves one change of the profile: applied to the file's latest profile
        under the lock and written back when `change` returns true; the
        profile becomes the file's. Returns what `change` returned. */
    bool saveVoiceProfile(const std::function<bool(VoiceProfile&)>& change);

    /** Deletes the profile's file and starts afresh (without reading the file
        again). */
    void forgetVoiceProfile();

    /** The number of takes learnt, as the file holds it now: the file is
        read again when asked (this window's copy becomes the file's), so a
        profile another window learnt or forgot since this one read it is
        what is answered, and what this window draws. */
    int hasVoiceProfile();

private:
    static bool learningOn();

    VoiceProfileFile profileFile_;
};
