/*
 * Compares edit records and brings their values into range. clampNoteEdit works on a copy and
 * takes the three pitch values from clampPitchEdit, so a reader of the pitch alone and a reader of
 * the whole record get the same numbers. Scalars out of range move to the nearest bound, while
 * curve samples become NaN, the mark that sameCurve then treats as equal to itself. The defaults
 * tested in isDefault and the fallbacks used in clamping repeat the field initialisers, so they
 * must change together.
 */
#include "model/NoteEdit.h"

#include <algorithm>
#include <cmath>

namespace
{
bool sameCurve(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const bool nanA = std::isnan(a[i]);
        const bool nanB = std::isnan(b[i]);
        // NaN never equals NaN, so a plain vector comparison would find a partly drawn curve
        // different from its own copy.
        if (nanA != nanB || (!nanA && a[i] != b[i]))
            return false;
    }
    return true;
}

// The finite test comes first: 5000 cents gives 4800, but infinity gives the fallback 0, not the
// bound.
double clampOr(double value, double lo, double hi, double fallback)
{
    return std::isfinite(value) ? std::clamp(value, lo, hi) : fallback;
}

// Samples are blanked, not removed, so the later ones keep their frames: a pen value of 150
// becomes NaN, not 140.
void clampCurve(std::vector<float>& curve, float lo, float hi)
{
    for (float& v : curve)
        if (!std::isnan(v) && (std::isinf(v) || v < lo || v > hi))
            v = std::nanf("");
}
} // namespace

// Curves count by length alone, so a line holding nothing but NaN still makes the record
// non-default.
bool NoteEdit::isDefault() const
{
    return cents == 0.0 && vibrato == 1.0 && drift == 1.0 && correction == 0.0 && formant == 0.0 && level == 0.0 &&
           speed == 0.0 && humanize == 0.0 && addVibrato == 0.0 && vibratoRate == 5.5 && levelEven == 0.0 &&
           sibilants == 0.0 && breaths == 0.0 && fadeIn == 0.0 && fadeOut == 0.0 && penLine.empty() &&
           speedLine.empty() && !hardTune;
}

bool NoteEdit::operator==(const NoteEdit& o) const
{
    return cents == o.cents && vibrato == o.vibrato && drift == o.drift && correction == o.correction &&
           scale == o.scale && formant == o.formant && level == o.level && speed == o.speed && humanize == o.humanize &&
           addVibrato == o.addVibrato && vibratoRate == o.vibratoRate && levelEven == o.levelEven &&
           sibilants == o.sibilants && breaths == o.breaths && fadeIn == o.fadeIn && fadeOut == o.fadeOut &&
           marginBefore == o.marginBefore && marginAfter == o.marginAfter && sameCurve(penLine, o.penLine) &&
           penStart == o.penStart && sameCurve(speedLine, o.speedLine) && speedStart == o.speedStart &&
           hardTune == o.hardTune;
}

NotePitchEdit clampPitchEdit(const NoteEdit& edit)
{
    NotePitchEdit p;
    p.cents = clampOr(edit.cents, -4800.0, 4800.0, 0.0);
    p.correction = clampOr(edit.correction, 0.0, 1.0, 0.0);
    // A code past either end becomes -1 instead of the nearest bound: 0x2000000 gives -1, not
    // 0x1FFFFFF.
    p.scale = edit.scale < -1 || edit.scale > 0x1FFFFFF ? -1 : edit.scale;
    return p;
}

NoteEdit clampNoteEdit(const NoteEdit& edit)
{
    NoteEdit e = edit;
    const NotePitchEdit pitch = clampPitchEdit(edit);
    e.cents = pitch.cents;
    e.correction = pitch.correction;
    e.scale = pitch.scale;
    e.vibrato = clampOr(e.vibrato, 0.0, 4.0, 1.0);
    e.drift = clampOr(e.drift, 0.0, 4.0, 1.0);
    e.formant = clampOr(e.formant, -12.0, 12.0, 0.0);
    e.level = clampOr(e.level, -60.0, 24.0, 0.0);
    e.speed = clampOr(e.speed, 0.0, 2000.0, 0.0);
    e.humanize = clampOr(e.humanize, 0.0, 1.0, 0.0);
    e.addVibrato = clampOr(e.addVibrato, 0.0, 400.0, 0.0);
    e.vibratoRate = clampOr(e.vibratoRate, 0.5, 20.0, 5.5);
    e.levelEven = clampOr(e.levelEven, 0.0, 1.0, 0.0);
    e.sibilants = clampOr(e.sibilants, -60.0, 24.0, 0.0);
    e.breaths = clampOr(e.breaths, -60.0, 24.0, 0.0);
    e.fadeIn = clampOr(e.fadeIn, 0.0, 10000.0, 0.0);
    e.fadeOut = clampOr(e.fadeOut, 0.0, 10000.0, 0.0);
    e.marginBefore = clampOr(e.marginBefore, 0.0, 0.5, 0.0);
    e.marginAfter = clampOr(e.marginAfter, 0.0, 0.5, 0.0);
    clampCurve(e.penLine, 0.0f, 140.0f);
    clampCurve(e.speedLine, 0.0f, 2000.0f);
    return e;
}
