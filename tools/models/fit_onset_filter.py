#!/usr/bin/python3
"""Fits the onset filter of the generated note segmenters to annotated takes.

    fit_onset_filter.py OUT.json (--annotations FOLDER ROWS_FOLDER...)...
                        [--takes NAME,NAME,...]

Each --annotations FOLDER holds annotations, <take>.txt (onset, offset and
MIDI pitch per line, as `voicetool score` reads them); each ROWS_FOLDER after
it the segmenter rows of those takes, <take>.rows, as `voicetool score --rows`
writes them (136 float32 channels a frame). Give the rows of both pipelines (a
run with and one without --ctx) so that one filter serves both segmenters,
and give real annotated takes beside synthetic ones (`voicetool synth
--seed`), whose onsets are exact: the real takes teach how sung notes start,
the synthetic ones keep the onsets where the sound starts. --takes fits to
the named takes only (to check the filter on the others).

Run with Debian's /usr/bin/python3 (python3-numpy).
"""
import json
import os
import sys

import numpy as np

CHANNELS = 136
TAPS = 6                 # frames either side
LABEL_FRAMES = 3         # a frame within this many of an annotated onset is an onset
L2 = 1e-4
ITERATIONS = 15

# Bands of the log-mel (128 bands, 30..8000 Hz on the HTK mel scale).
HIGH_BANDS = (40, 96)    # about 0.9 to 4 kHz: consonants, the vowel's upper formants
BAND_GROUPS = [(0, 16), (16, 32), (32, 48), (48, 64), (64, 80), (80, 96), (96, 128)]
LN10 = 2.3               # natural-log units to tenths of a bel (near enough)

SIGNALS = (["voiced", "confidence", "level", "strength", "rule_start", "rule_inside", "pitch_change", "pitch_step",
            "flux", "level_rise", "level_dip", "brightness", "high_dip", "brightness_dip", "high_rise"] +
           [f"band_dip_{i}" for i in range(len(BAND_GROUPS))] + [f"band_rise_{i}" for i in range(len(BAND_GROUPS))])


def shifted(x, offset):
    """y[t] = x[t + offset], zero outside."""
    y = np.zeros_like(x)
    n = len(x)
    if offset >= 0:
        y[:n - offset] = x[offset:]
    else:
        y[-offset:] = x[:n + offset]
    return y


def window_mean(x, a, b):
    """Mean of x over t + a .. t + b, zeros outside the take."""
    return sum(shifted(x, o) for o in range(a, b + 1)) / (b - a + 1)


def window_max(x, a, b):
    """Largest x over t + a .. t + b inside the take (-inf when none)."""
    n = len(x)
    out = np.full(n, -np.inf)
    for o in range(a, b + 1):
        s = np.full(n, -np.inf)
        if o >= 0:
            s[:n - o] = x[o:]
        else:
            s[-o:] = x[:n + o]
        out = np.maximum(out, s)
    return out


def rise(x):
    """How much x rises into the frame: mean of the next 4 frames less the last 4."""
    return np.maximum(window_mean(x, 0, 3) - window_mean(x, -4, -1), 0.0)


def dip(x):
    """How deep the frame's valley is: the lower of the peaks 20..120 ms before
    and after, less the least value near the frame."""
    peaks = np.minimum(window_max(x, -12, -2), window_max(x, 2, 12))
    return np.maximum(peaks + window_max(-x, -3, 1), 0.0)


def signals(rows):
    """The measures of each frame of segmenter rows [frames, >= 136], by name."""
    rows = rows.astype(np.float64)
    mel = rows[:, :128]
    voiced = rows[:, 129]
    pitch = rows[:, 130] * 12.0
    level = rows[:, 132] * 4.0
    out = {"voiced": voiced, "confidence": rows[:, 128], "level": level, "strength": rows[:, 133],
           "rule_start": rows[:, 134], "rule_inside": rows[:, 135], "pitch_step": np.abs(rows[:, 131])}

    def voiced_mean(a, b):
        share = window_mean(voiced, a, b)
        return window_mean(pitch * voiced, a, b) / np.maximum(share, 1e-3), share
    before, share_before = voiced_mean(-10, -3)
    after, share_after = voiced_mean(3, 10)
    out["pitch_change"] = np.minimum(np.abs(after - before) * np.minimum(share_before, share_after), 3.0)

    out["flux"] = np.concatenate([[0.0], np.maximum(mel[1:] - mel[:-1], 0.0).mean(axis=1)])
    out["level_rise"] = rise(level)
    out["level_dip"] = dip(level)
    energy = np.exp(mel)
    total = np.log(energy.sum(axis=1) + 1e-9)
    high = np.log(energy[:, HIGH_BANDS[0]:HIGH_BANDS[1]].sum(axis=1) + 1e-9)
    out["brightness"] = (high - total) / 4.0
    out["high_dip"] = dip(high / LN10)
    out["brightness_dip"] = dip((high - total) / LN10)
    out["high_rise"] = rise(high) / LN10
    for i, (a, b) in enumerate(BAND_GROUPS):
        band = np.log(energy[:, a:b].sum(axis=1) + 1e-9) / LN10
        out[f"band_dip_{i}"] = dip(band)
        out[f"band_rise_{i}"] = rise(band)
    return out


def design(rows):
    """Frames x (signals x taps + 1): each signal at offsets -TAPS..TAPS, then 1."""
    measures = signals(rows)
    columns = [shifted(measures[name], o) for name in SIGNALS for o in range(-TAPS, TAPS + 1)]
    columns.append(np.ones(len(rows)))
    return np.stack(columns, axis=1)


def labels(frames, onsets):
    y = np.zeros(frames)
    for onset in onsets:
        k = int(round(onset * 100.0))
        y[max(k - LABEL_FRAMES, 0):k + LABEL_FRAMES + 1] = 1.0
    return y


def read_onsets(path):
    """The onsets of an annotation: the first number of each line that is not
    empty or a "#" comment (fields split at blanks, tabs or commas)."""
    onsets = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.replace(",", " ").split()
            if fields and not fields[0].startswith("#"):
                onsets.append(float(fields[0]))
    return onsets


def fit(x, y):
    w = np.zeros(x.shape[1])
    for _ in range(ITERATIONS):
        p = 1.0 / (1.0 + np.exp(-(x @ w)))
        gradient = x.T @ (p - y) / len(y) + L2 * w
        hessian = (x * (p * (1.0 - p))[:, None]).T @ x / len(y) + L2 * np.eye(len(w))
        w -= np.linalg.solve(hessian, gradient)
    return w


def main():
    args = sys.argv[1:]
    chosen = None
    if "--takes" in args:
        at = args.index("--takes")
        chosen = set(args[at + 1].split(","))
        del args[at:at + 2]
    if len(args) < 4 or args[1] != "--annotations":
        sys.exit(__doc__)
    out = args[0]
    pairs, annotations = [], None
    for i, arg in enumerate(args[1:]):
        if arg == "--annotations":
            continue
        if args[i] == "--annotations":
            annotations = arg
        else:
            pairs.append((annotations, arg))
    xs, ys = [], []
    for annotations, folder in pairs:
        for name in sorted(os.listdir(folder)):
            take = name[:-len(".rows")]
            if not name.endswith(".rows") or (chosen is not None and take not in chosen):
                continue
            rows = np.fromfile(os.path.join(folder, name), dtype="<f4").reshape(-1, CHANNELS)
            onsets = read_onsets(os.path.join(annotations, take + ".txt"))
            xs.append(design(rows))
            ys.append(labels(len(rows), onsets))
    if not xs:
        sys.exit("fit_onset_filter: no rows to fit")
    w = fit(np.concatenate(xs), np.concatenate(ys))
    weights = w[:-1].reshape(len(SIGNALS), 2 * TAPS + 1)
    # One signal's taps to a line, so that the file reads as a table.
    rows = ",\n".join(f"  {json.dumps(name)}: [" + ", ".join(f"{v:.4g}" for v in row) + "]"
                      for name, row in zip(SIGNALS, weights))
    with open(out, "w", encoding="utf-8") as f:
        f.write("{\n")
        f.write(' "about": "Onset filter of the generated note segmenters, written by fit_onset_filter.py: '
                'logit(t) = bias + the sum over the signals s and j = -taps..taps of weights[s][j + taps] '
                'times s(t + j).",\n')
        f.write(f' "taps": {TAPS},\n "bias": {w[-1]:.4g},\n "weights": {{\n{rows}\n }}\n}}\n')
    print(f"fit_onset_filter: {sum(len(y) for y in ys)} frames of {len(xs)} takes -> {out}")


if __name__ == "__main__":
    main()
