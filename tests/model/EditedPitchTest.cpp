/*
 * Runs a table of sung notes and edits through editedPitch and compares the cents, the scale note
 * and the final pitch it returns. The helpers build a note or an edit with just the fields that
 * matter to a row. The cents offset is added first, the scale note is looked up from that sum, and
 * the correction then pulls towards it by its share. Hard tune and a drawn line change that path,
 * and unusable values are replaced before it starts.
 */
#include "model/EditedPitch.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Bit 24 marks a scale code as custom. Alone it puts no class in the scale, so 61.25 stays put
// even at full correction.
constexpr int kCustom = 0x1000000;

voice::Note sungAt(double pitch, int key)
{
    voice::Note n;
    n.pitch = pitch;
    n.key = key;
    return n;
}

NoteEdit edit(double cents, double correction, int scale)
{
    NoteEdit e;
    e.cents = cents;
    e.correction = correction;
    e.scale = scale;
    return e;
}

// Takes its edit by value, so calls can be nested in the table. The line's height of 61 does not
// show in the expected pitch, 60.75: what counts there is that a line exists.
NoteEdit hardTuned(NoteEdit e, bool drawn)
{
    e.hardTune = true;
    if (drawn)
        e.penLine = { 61.0f };
    return e;
}
} // namespace

// Values chosen so every step is exact in binary: the expected pitches are
// compared for equality, as the render, the harmonies and the export must
// agree to the bit.
TEST(EditedPitch, NotesTimesEdits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // For "offset, then half the pull": 60.25 + 0.5 = 60.75, whose nearest semitone is 61; half of
    // the remaining 0.25 is 0.125, giving 60.875, or 62.5 cents above the sung pitch.
    const struct
    {
        const char* what;
        double sung;
        int key;
        bool edited;
        NoteEdit e;
        double cents, scaleNote, pitch;
    } cases[] = {
        { "no edit: as sung", 60.25, 60, false, {}, 0.0, 60.0, 60.25 },
        { "offset alone", 60.25, 60, true, edit(50.0, 0.0, -1), 50.0, 61.0, 60.75 },
        { "full correction in C major", 60.25, 60, true, edit(0.0, 1.0, 0), -25.0, 60.0, 60.0 },
        { "half correction in C major", 60.25, 60, true, edit(0.0, 0.5, 0), -12.5, 60.0, 60.125 },
        { "offset, then half the pull, chromatic", 60.25, 60, true, edit(50.0, 0.5, -1), 62.5, 61.0, 60.875 },
        { "half correction up to D", 61.75, 62, true, edit(0.0, 0.5, 0), 12.5, 62.0, 61.875 },
        { "C# ties down to C", 61.0, 61, true, edit(0.0, 1.0, 0), -100.0, 60.0, 60.0 },
        { "A minor pulls G# up", 68.5, 69, true, edit(0.0, 1.0, 21), 50.0, 69.0, 69.0 },
        { "a class left as sung is not pulled", 64.25, 64, true, edit(0.0, 1.0, kCustom | 1 | 1 << 4 | 1 << 16), 0.0,
          64.25, 64.25 },
        { "custom scale with no In class", 61.25, 61, true, edit(0.0, 1.0, kCustom), 0.0, 61.25, 61.25 },
        { "hard tune sounds at the scale note", 60.25, 60, true, hardTuned(edit(50.0, 0.0, 0), false), -25.0, 60.0,
          60.0 },
        { "hard tune with a drawn line: the line's frames", 60.25, 60, true, hardTuned(edit(50.0, 0.0, 0), true), 50.0,
          60.0, 60.75 },
        // Out of range or not a number: read as the render reads them.
        { "cents beyond four octaves", 60.0, 60, true, edit(6000.0, 0.0, -1), 4800.0, 108.0, 108.0 },
        { "cents not a number", 60.25, 60, true, edit(nan, 1.0, 0), -25.0, 60.0, 60.0 },
        { "cents infinite", 60.25, 60, true, edit(-inf, 0.0, 0), 0.0, 60.0, 60.25 },
        { "correction above one", 60.25, 60, true, edit(0.0, 2.0, 0), -25.0, 60.0, 60.0 },
        { "correction not a number", 60.25, 60, true, edit(0.0, nan, 0), 0.0, 60.0, 60.25 },
        { "scale code out of range is chromatic", 61.25, 61, true, edit(0.0, 1.0, 0x2000000), -25.0, 61.0, 61.0 },
        // A note with no sung pitch (0, as a project may store it) is taken
        // as sung on its key.
        { "no sung pitch: its key", 0.0, 61, true, edit(0.0, 1.0, 0), -100.0, 60.0, 60.0 },
        { "no sung pitch, no edit", 0.0, 61, false, {}, 0.0, 61.0, 61.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A null edit is a case of its own, apart from an edit full of defaults.
        const auto got = editedPitch(sungAt(c.sung, c.key), c.edited ? &c.e : nullptr);
        // The cents count from the sung pitch, or from the key when none was sung: key 61 pulled
        // to 60 gives -100.
        EXPECT_EQ(got.cents(), c.cents);
        EXPECT_EQ(got.scaleNote, c.scaleNote);
        EXPECT_EQ(got.pitch(), c.pitch);
    }
}
