#pragma once

// The track's scale as the window handles it: its display name, which codes
// are scales at all, the take's own key as a code, the notes that follow a
// scale change, the pitch classes of a key (the scale editor starts from
// them) and the scales other instances of the plug-in announce in their
// instance files.
//
// A ScaleCode (model/ScaleFunctions.h) is negative for chromatic, 0..11 a
// major key, 12..23 a natural minor key, or bit 24 set with the pitch classes
// "In" in bits 0..11 and those "left as sung" in bits 12..23. Every other
// number (24 and up without bit 24, any bit above 24) is no scale: it comes
// only from a damaged project or another process's file, and is refused.
//
// Pure functions on values; [[ any_thread ]].

#include "model/AnalysisResult.h"
#include "model/NoteEdit.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trackscale
{
constexpr int32_t kChromatic = -1;
constexpr int32_t kCustomBit = 1 << 24;
constexpr int kAllPitchClasses = 0xFFF;

/** Key names by pitch class, flats as a singer reads them ("Eb", "Bb"). */
extern const char* const kKeyNames[12];

/** A code the track may hold: negative, 0..23, or bit 24 set with no bit
    above it. */
bool isValidScaleCode(int64_t code);

/** The pitch classes (bits 0..11) of the major key `code` 0..11 or the natural
    minor key 12..23 on code mod 12. */
int keyPitchClasses(int code);

/** The display name: "Chromatic", "D major", "F# minor", a custom set named
    after the first key with exactly its "In" notes (majors first), else
    "Custom"; a custom code's "left as sung" notes add " +N left". */
juce::String scaleName(int code);

/** The take's detected key as a code (root + 12 when minor); none when the
    result found no key. */
std::optional<int32_t> takeKeyCode(const AnalysisResult* result);

/** The take's-key offer of the edit panel: "Use <key> (the take's key)" while
    the result has a key and a note and the track's scale is another; else
    empty (the panel hides the offer). */
juce::String takeKeyOffer(const AnalysisResult* result, int32_t trackScale);

/** The one-note summary: the pitch the note sounds at after its edit
    (editedPitch: Hard tune and the clamped values as the render reads them)
    with sharps and octave (MIDI 60 is C4), its deviation in cents from that
    pitch ("+12 c", "\u221230 c") and the note's length in ms, e.g.
    "A4  +12 c  ·  350 ms". */
juce::String noteSummary(const voice::Note& note, const NoteEdit& edit);

/** The summary of the one note selected (with its record, or a default
    one); empty unless exactly one note of `result` is selected. */
juce::String selectionSummary(const AnalysisResult* result, const std::vector<int>& selection,
                              const std::map<int, NoteEdit>& edits);

/** The edits after the scale changed from `oldScale` to `newScale`: every
    record tuned under the old scale (Correction above 0 or Hard tune, its
    scale the old one) is tuned under the new one; every other record keeps
    its scale. `changed` counts the records that moved. */
std::map<int, NoteEdit> followScale(const std::map<int, NoteEdit>& edits, int32_t oldScale, int32_t newScale,
                                    int& changed);

//==============================================================================
// Other instances' scales

/** What the link folder holds for one instance file. */
struct InstanceFile
{
    std::string name;                  ///< the file's name in the "instances" folder
    std::optional<int64_t> modifiedMs; ///< ms since 1970; none when it could not be read
    std::optional<std::string> text;   ///< its content; none when it was refused or unreadable
};

/** One "Like …" choice of the scale menu. */
struct OtherScale
{
    juce::String name; ///< the other track's name; may be empty
    int32_t scale = kChromatic;
};

constexpr int kMaxOtherScales = 15;
constexpr int64_t kInstanceFreshMs = 6000;

/** The scales of the other running instances, in the order of `files`: this
    instance's own file, files not "*.json", stale files (modified more than
    6 s before `nowMs`, or of unknown time), unreadable files, anything that
    is not a JSON object, and scales that are negative, no valid code, the
    track's own or already listed are skipped. At most 15. */
std::vector<OtherScale> otherScales(const std::vector<InstanceFile>& files, const std::string& ownFile, int64_t nowMs,
                                    int32_t trackScale);
} // namespace trackscale
