#!/usr/bin/python3
"""Our own model files for the voice library, written at build time.

    make_models.py OUTPUT_FOLDER [--cmudict PATH_TO_cmudict.0.7a]

Run with Debian's /usr/bin/python3 (python3-onnx, python3-numpy). Every model
is built from standard ONNX operators with fixed weights computed here, so the
files come out the same on every run. They honour the tensor names, shapes and
meanings the library expects of its models; what each computes is a plain
signal-processing rule, not a trained network. See README.md beside this file.

Shared ground: the log-mel of the front end (128 bands, HTK mel scale from 30
to 8000 Hz, natural log of band magnitudes, floor 1e-5, 10 ms frames at
16 kHz) and the pitch-bin scale (bin b = 20 b + 1997.38 cents above 10 Hz).
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13
BANDS = 128
BINS = 360
CTX_FRAMES = 2048
LOG_FLOOR = float(np.log(1e-5))

# ---------------------------------------------------------------------------
# Geometry of the log-mel and the pitch bins


def hz_to_mel(hz):
    return 2595.0 * np.log10(1.0 + np.asarray(hz, dtype=np.float64) / 700.0)


MEL_POINTS = np.linspace(hz_to_mel(30.0), hz_to_mel(8000.0), BANDS + 2)
MEL_STEP = MEL_POINTS[1] - MEL_POINTS[0]
BAND_HZ = 700.0 * (10.0 ** (MEL_POINTS[1:-1] / 2595.0) - 1.0)  # band centres
BIN_CENTS = 20.0 * np.arange(BINS) + 1997.3794084376191
BIN_HZ = 10.0 * 2.0 ** (BIN_CENTS / 1200.0)
BIN_MIDI = (BIN_CENTS - 6551.317942364757) / 100.0 + 69.0


def band_position(hz):
    """Fractional band index of a frequency (band b is centred on point b + 1)."""
    return (hz_to_mel(hz) - MEL_POINTS[0]) / MEL_STEP - 1.0


def spread_on_bands(hz, weight, row):
    """Adds `weight` at frequency `hz` to `row`, shared linearly between the
    two nearest band centres."""
    pos = band_position(hz)
    if pos < 0.0 or pos > BANDS - 1:
        return
    i = int(np.floor(pos))
    a = pos - i
    row[i] += weight * (1.0 - a)
    if i + 1 < BANDS:
        row[i + 1] += weight * a


# ---------------------------------------------------------------------------
# Pitch salience (the pitch model and the context model's "pitch" head)
#
# 1. Whitening: each band minus the mean of the 9 bands around it, kept where
#    positive. What is left are the peaks of the spectrum, independent of the
#    level and of the vowel's broad colour.
# 2. Harmonic sum: the salience of pitch bin j is the weighted sum of the
#    whitened spectrum at the first harmonics of its frequency (weights 0.85^k)
#    minus 0.6 of the same sum half-way between them. The half-way term keeps
#    the octave above the true pitch down (its half-way points are the true
#    odd harmonics); the octave below collects only every other harmonic and
#    the lower weights of the later ones.
# 3. Voicing gate: a sigmoid of the peak salience (how much harmonic structure
#    there is), times one of the harmonic share (peak salience over all the
#    whitened energy: low for noise, breaths and consonants), times one that
#    falls when most of the energy lies above 3.5 kHz (sibilants).
# 4. Posterior: gate x exp(-15 max(0, 0.92 - S / max S)), a peak of height
#    gate over the bins within 8 % of the best salience, falling fast outside.
#    The flat top keeps the confidence at the decoder's path bin at the gate
#    when the sung pitch lies between two bins (or the path lags a vibrato by
#    a bin); the decoder's centre of mass over nine bins still lands between
#    bins, since the peak's shape follows the salience.

HARMONICS = 10
HARMONIC_DECAY = 0.85
HALFWAY_WEIGHT = 0.6
HARMONIC_MAX_HZ = 7000.0
WHITEN_BANDS = 9
PEAK_SHARPNESS = 15.0
PEAK_TOP = 0.08
GATE_SALIENCE = (3.5, 2.0)     # centre, slope
GATE_SHARE = (0.12, 70.0)
GATE_HIGH = (0.35, 20.0)        # falls as the share above 3.5 kHz passes 0.35
HIGH_FROM_HZ = 3500.0


def harmonic_matrix():
    matrix = np.zeros((BANDS, BINS))
    for j in range(BINS):
        f = BIN_HZ[j]
        for k in range(1, HARMONICS + 1):
            w = HARMONIC_DECAY ** (k - 1)
            if k * f < HARMONIC_MAX_HZ:
                spread_on_bands(k * f, w, matrix[:, j])
            between = (k - 0.5) * f
            if 30.0 < between < HARMONIC_MAX_HZ:
                spread_on_bands(between, -HALFWAY_WEIGHT * w, matrix[:, j])
    return matrix.astype(np.float32)


def local_mean_matrix():
    matrix = np.zeros((BANDS, BANDS))
    for b in range(BANDS):
        lo, hi = max(0, b - WHITEN_BANDS // 2), min(BANDS, b + WHITEN_BANDS // 2 + 1)
        matrix[lo:hi, b] = 1.0 / (hi - lo)
    # x - x . mean as one product: x . (I - mean)
    return (np.eye(BANDS) - matrix).astype(np.float32)


def note_membership():
    """[360, 89]: how much pitch bin j belongs to class c (c = 1..88 is MIDI
    c + 20; triangular, so each bin is shared between its two nearest notes).
    Class 0 (no note) takes nothing here."""
    matrix = np.zeros((BINS, 89))
    for c in range(1, 89):
        matrix[:, c] = np.maximum(0.0, 1.0 - np.abs(BIN_MIDI - (c + 20)))
    return matrix.astype(np.float32)


class Graph:
    """A small helper that names nodes and constants."""

    def __init__(self, prefix):
        self.prefix = prefix
        self.nodes = []
        self.initializers = []
        self.count = 0

    def name(self, hint):
        self.count += 1
        return f"{self.prefix}{hint}_{self.count}"

    def const(self, value, hint="c", dtype=np.float32):
        name = self.name(hint)
        self.initializers.append(numpy_helper.from_array(np.asarray(value, dtype=dtype), name))
        return name

    def op(self, op_type, inputs, hint=None, output=None, **attrs):
        out = output or self.name(hint or op_type.lower())
        self.nodes.append(helper.make_node(op_type, inputs, [out], **attrs))
        return out

    def sigmoid(self, x, centre, slope):
        """sigmoid(slope (x - centre))"""
        shifted = self.op("Sub", [x, self.const(centre)])
        return self.op("Sigmoid", [self.op("Mul", [shifted, self.const(slope)])])

    def model(self, inputs, outputs):
        graph = helper.make_graph(self.nodes, "sorvane", inputs, outputs, initializer=self.initializers)
        model = helper.make_model(graph, producer_name="sorvane-models",
                                  opset_imports=[helper.make_opsetid("", OPSET)])
        model.ir_version = 8
        onnx.checker.check_model(model)
        return model


def pitch_posterior(g, frames_by_bands):
    """Nodes from a [1, F, 128] log-mel to the posterior [1, F, 360] and the
    voicing gate [1, F, 1]."""
    whitened = g.op("Relu", [g.op("MatMul", [frames_by_bands, g.const(local_mean_matrix(), "whiten")])])
    salience = g.op("MatMul", [whitened, g.const(harmonic_matrix(), "harmonics")], "salience")
    peak = g.op("ReduceMax", [salience], "peak", axes=[2], keepdims=1)
    ones = g.const(np.ones((BANDS, 1)), "ones")
    whitened_sum = g.op("MatMul", [whitened, ones])
    share = g.op("Div", [peak, g.op("Add", [whitened_sum, g.const(1.0)])], "share")
    energy = g.op("Exp", [frames_by_bands])
    total = g.op("MatMul", [energy, ones])
    high_mask = (BAND_HZ >= HIGH_FROM_HZ).astype(np.float32).reshape(BANDS, 1)
    high = g.op("MatMul", [energy, g.const(high_mask, "high")])
    high_share = g.op("Div", [high, g.op("Add", [total, g.const(1e-9)])])
    gate = g.op("Mul", [g.op("Mul", [g.sigmoid(peak, *GATE_SALIENCE), g.sigmoid(share, *GATE_SHARE)]),
                        g.sigmoid(g.op("Neg", [high_share]), -GATE_HIGH[0], GATE_HIGH[1])], "gate")
    relative = g.op("Div", [salience, g.op("Max", [peak, g.const(1e-3)])])
    below_top = g.op("Relu", [g.op("Sub", [g.const(1.0 - PEAK_TOP), relative])])
    shape = g.op("Exp", [g.op("Mul", [below_top, g.const(-PEAK_SHARPNESS)])])
    posterior = g.op("Mul", [shape, gate], "posterior")
    return posterior, gate


def rmvpe_model():
    g = Graph("p_")
    frames = g.op("Transpose", ["input"], "frames", perm=[0, 2, 1])
    posterior, _ = pitch_posterior(g, frames)
    g.op("Identity", [posterior], output="output")
    return g.model([helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, BANDS, "frames"])],
                   [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, "frames", BINS])])


def shifted(g, series, frames_back):
    """series [1, F, 1] delayed by `frames_back` frames (zeros shifted in)."""
    pads = g.const([0, frames_back, 0, 0, 0, 0], "pads", np.int64)
    padded = g.op("Pad", [series, pads, g.const(0.0)], mode="constant")
    return g.op("Slice", [padded, g.const([0], "s", np.int64), g.const([-frames_back], "e", np.int64),
                          g.const([1], "ax", np.int64)])


def channel(g, x, index):
    return g.op("Slice", [x, g.const([index], "s", np.int64), g.const([index + 1], "e", np.int64),
                          g.const([2], "ax", np.int64)], f"ch{index}")


# The context model's heads.
#   "pitch":    the posterior above, over the 2048 frames of the chunk.
#   "intended": the posterior folded onto the 88 piano keys (each pitch bin
#               shared between its two nearest keys), as shares of the
#               posterior's mass, times the voicing gate; class 0 (no note)
#               takes 1 - gate.
#   "notes":    onset = rise of the gate over 30 ms, offset = its fall, inside
#               = the gate.
ONSET_SPAN_FRAMES = 3


def ctx_model():
    g = Graph("c_")
    posterior, gate = pitch_posterior(g, "mel")
    g.op("Identity", [posterior], output="pitch")
    mass = g.op("MatMul", [posterior, g.const(note_membership(), "keys")])
    total = g.op("MatMul", [posterior, g.const(np.ones((BINS, 1)), "ones360")])
    shares = g.op("Div", [mass, g.op("Add", [total, g.const(1e-6)])])
    no_note = np.zeros(89, dtype=np.float32)
    no_note[0] = 1.0
    g.op("Add", [g.op("Mul", [shares, gate]),
                 g.op("Mul", [g.op("Sub", [g.const(1.0), gate]), g.const(no_note, "none")])], output="intended")
    before = shifted(g, gate, ONSET_SPAN_FRAMES)
    onset = g.op("Relu", [g.op("Sub", [gate, before])])
    offset = g.op("Relu", [g.op("Sub", [before, gate])])
    g.op("Concat", [onset, offset, gate], output="notes", axis=2)
    return g.model([helper.make_tensor_value_info("mel", TensorProto.FLOAT, [1, CTX_FRAMES, BANDS])],
                   [helper.make_tensor_value_info("pitch", TensorProto.FLOAT, [1, CTX_FRAMES, BINS]),
                    helper.make_tensor_value_info("notes", TensorProto.FLOAT, [1, CTX_FRAMES, 3]),
                    helper.make_tensor_value_info("intended", TensorProto.FLOAT, [1, CTX_FRAMES, 89])])


# The note segmenters read the rule segmenter's notes from the features and
# turn them into probabilities:
#   onset  = the onset strength (sigmoid of channel 133, 0..1) on frames from
#            40 ms before to 20 ms after a rule start, so a start lands on the
#            burst or level rise that opened the note where the rule segmenter
#            placed it a few frames late (after a scoop or a consonant, say); at
#            least 0.3 on the rule start itself, so every rule start stays a
#            candidate; plus a weak share of the onset strength; and nothing
#            outside notes.
#            The "Separation" control scales the onset threshold, so its low end
#            drops the weakest starts first and its high end adds strong onsets
#            inside held notes;
#   inside = the rule inside mark, reaching back to a clear onset up to 40 ms
#            before a rule start, so a note that starts early does not end at
#            once;
#   offset = the first frame after a note (the inside mark falls).
# Channels 133 (log1p of the onset strength), 134 (start mark) and 135
# (inside mark) are the same in the 136- and 143-channel rows.
STRENGTH = (0.6, 4.0)        # centre and slope of the sigmoid of log1p(onset strength)
START_FLOOR = 0.3
START_EARLY_FRAMES = 4
START_LATE_FRAMES = 2
INSIDE_ONSET_SHARE = 0.12


def window_max(g, series, before, after):
    """The largest value of series [1, F, 1] over frames t - before .. t + after."""
    across = g.op("Transpose", [series], perm=[0, 2, 1])
    pooled = g.op("MaxPool", [across], kernel_shape=[before + after + 1], pads=[before, after], strides=[1])
    return g.op("Transpose", [pooled], perm=[0, 2, 1])


def segmenter_model(channels):
    g = Graph("s_")
    strength = g.sigmoid(channel(g, "x", 133), *STRENGTH)
    mark = channel(g, "x", 134)
    rule_inside = channel(g, "x", 135)
    start = g.op("Mul", [g.op("Relu", [g.op("Sub", [mark, g.const(0.99)])]), g.const(100.0)])  # 1 on a start
    near_start = window_max(g, start, START_LATE_FRAMES, START_EARLY_FRAMES)
    # Frames up to 40 ms before a rule start that already carry a clear onset,
    # and every frame from there to the start, join the note.
    early = g.op("Mul", [window_max(g, start, 0, START_EARLY_FRAMES), g.sigmoid(strength, 0.5, 50.0)])
    inside = g.op("Max", [rule_inside, window_max(g, early, START_EARLY_FRAMES, 0)])
    at_start = g.op("Max", [g.op("Mul", [near_start, strength]), g.op("Mul", [mark, g.const(START_FLOOR)])])
    # Only frames inside a note may start one: a start on a frame that is not
    # would end at once and hide the note's real start.
    onset = g.op("Mul", [g.op("Add", [at_start, g.op("Mul", [strength, g.const(INSIDE_ONSET_SHARE)])]), inside])
    offset = g.op("Relu", [g.op("Sub", [shifted(g, inside, 1), inside])])
    g.op("Concat", [onset, offset, inside], output="prob", axis=2)
    return g.model([helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, "frames", channels])],
                   [helper.make_tensor_value_info("prob", TensorProto.FLOAT, [1, "frames", 3])])


SEGMENTER_DECODE = {
    "decode": {"onset": 0.25, "inside": 0.5, "offset": 0.5, "min_note": 0.06, "settle": 0.05, "min_gap": 0.05},
    "adaptive": {"alpha": 0.5, "quantile": 0.5, "lo": 0.15},
}


# The breath model scores each frame from the breath rows (135 channels:
# channels 0..133 as the segmenters', 134 = the level relative to the take's
# loud frames, dB / 20). A breath is unvoiced (low confidence, channel 128),
# well below the sung level yet clearly above silence (-45 .. -8 dB), and
# noise spread over the middle of the spectrum rather than heaped above
# 3.5 kHz as in "s" and "sh". The score is the product of the three.
BREATH_UNVOICED = (0.3, 20.0)           # confidence centre, slope (falling)
BREATH_LEVEL_DB = (-45.0, -8.0, 3.0)    # lower and upper level edges, dB; width
BREATH_HIGH_SHARE = (0.5, 10.0)         # share of energy above 3.5 kHz, centre, slope (falling)

BREATH_SETUP = {
    "threshold": 0.5,
    "shortest_frames": 8,
    "gap_frames": 3,
    "gate": {"voiced_share": 0.5, "over_db": -15.0, "under_db": -55.0},
}


def breath_model():
    g = Graph("b_")
    mel = g.op("Slice", ["x", g.const([0], "s", np.int64), g.const([BANDS], "e", np.int64),
                         g.const([2], "ax", np.int64)], "mel")
    unvoiced = g.sigmoid(g.op("Neg", [channel(g, "x", 128)]), -BREATH_UNVOICED[0], BREATH_UNVOICED[1])
    level_db = g.op("Mul", [channel(g, "x", 134), g.const(20.0)])
    low, high, width = BREATH_LEVEL_DB
    level = g.op("Mul", [g.sigmoid(level_db, low, 1.0 / width),
                         g.sigmoid(g.op("Neg", [level_db]), -high, 1.0 / width)])
    energy = g.op("Exp", [mel])
    total = g.op("MatMul", [energy, g.const(np.ones((BANDS, 1)), "ones")])
    high_mask = (BAND_HZ >= HIGH_FROM_HZ).astype(np.float32).reshape(BANDS, 1)
    high_share = g.op("Div", [g.op("MatMul", [energy, g.const(high_mask, "high")]),
                              g.op("Add", [total, g.const(1e-9)])])
    spread = g.sigmoid(g.op("Neg", [high_share]), -BREATH_HIGH_SHARE[0], BREATH_HIGH_SHARE[1])
    g.op("Mul", [g.op("Mul", [unvoiced, level]), spread], output="prob")
    return g.model([helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, "frames", 135])],
                   [helper.make_tensor_value_info("prob", TensorProto.FLOAT, [1, "frames", 1])])


# The phone recogniser hears six phones in each 20 ms frame of its window
# (normalised to unit variance): the blank (nothing heard: a quiet frame),
# the vowel "a" (loud, energy low in the spectrum), the sibilants "s" (noise
# heaped at the top, sample-to-sample change above the signal's own power) and
# "ʃ" (noise in the upper middle), "h" (quieter noise spread wide: breaths and
# aspiration) and "t" (a noisy burst where the level jumps). Two measures a
# frame decide: the log power le and the change share hf = mean of the squared
# sample-to-sample differences over twice the power (about 0 for low tones, 1
# for white noise, up to 2 near the Nyquist frequency); and the rise of le
# from the frame before. Each phone's score is a linear rule in these; the
# highest score wins.
PHONES = ["<blank>", "a", "s", "ʃ", "h", "t"]
PHONE_BLANK = 0
FRAME_SAMPLES = 320


def phones_model():
    g = Graph("ph_")
    shape = g.op("Shape", ["audio"])
    samples = g.op("Gather", [shape, g.const(1, "one", np.int64)], axis=0)
    count = g.op("Div", [samples, g.const(FRAME_SAMPLES, "hop", np.int64)])
    kept = g.op("Mul", [count, g.const(FRAME_SAMPLES, "hop", np.int64)])
    trimmed = g.op("Slice", ["audio", g.const([0], "s", np.int64),
                             g.op("Unsqueeze", [kept, g.const([0], "ax", np.int64)]), g.const([1], "ax", np.int64)])
    frames = g.op("Reshape", [trimmed, g.const([-1, FRAME_SAMPLES], "shape", np.int64)])
    power = g.op("ReduceMean", [g.op("Mul", [frames, frames])], axes=[1], keepdims=0)
    le = g.op("Log", [g.op("Add", [power, g.const(1e-6)])], "le")

    def columns(start, end):
        return g.op("Slice", [frames, g.const([start], "s", np.int64), g.const([end], "e", np.int64),
                              g.const([1], "ax", np.int64)])
    step = g.op("Sub", [columns(1, FRAME_SAMPLES), columns(0, FRAME_SAMPLES - 1)])
    change = g.op("ReduceMean", [g.op("Mul", [step, step])], axes=[1], keepdims=0)
    hf = g.op("Div", [change, g.op("Add", [g.op("Mul", [power, g.const(2.0)]), g.const(1e-6)])], "hf")
    first = g.op("Slice", [le, g.const([0], "s", np.int64), g.const([1], "e", np.int64), g.const([0], "ax", np.int64)])
    rest = g.op("Slice", [le, g.const([0], "s", np.int64), g.const([-1], "e", np.int64), g.const([0], "ax", np.int64)])
    rise = g.op("Sub", [le, g.op("Concat", [first, rest], axis=0)], "rise")

    def affine(x, scale, offset):
        return g.op("Mul", [g.op("Add", [x, g.const(offset)]), g.const(scale)])

    def plus(*xs):
        total = xs[0]
        for x in xs[1:]:
            total = g.op("Add", [total, x])
        return total

    def band(x, lo, hi):  # rises with x above lo, falls above hi
        return g.op("Min", [affine(x, 1.0, -lo), g.op("Neg", [affine(x, 1.0, -hi)])])

    audible = affine(le, 2.0, 5.0)
    scores = [
        affine(le, -3.0, 5.5),                                                            # <blank>
        plus(affine(le, 2.0, 4.0), affine(hf, -20.0, -0.3)),                              # a
        plus(audible, affine(hf, 6.0, -1.15)),                                            # s
        plus(audible, g.op("Mul", [band(hf, 0.5, 1.15), g.const(6.0)])),                  # ʃ
        plus(affine(le, 2.0, 6.0), g.op("Mul", [band(hf, 0.3, 0.9), g.const(20.0)]),
             g.op("Mul", [g.op("Relu", [affine(le, 1.0, 2.5)]), g.const(-3.0)])),         # h
        plus(affine(rise, 2.0, -2.5), affine(hf, 6.0, -0.5)),                             # t
    ]
    stacked = g.op("Concat", [g.op("Unsqueeze", [x, g.const([1], "ax", np.int64)]) for x in scores], axis=1)
    best = g.op("ArgMax", [stacked], axis=1, keepdims=0)
    g.op("Unsqueeze", [best, g.const([0], "ax", np.int64)], output="ids")
    return g.model([helper.make_tensor_value_info("audio", TensorProto.FLOAT, [1, "samples"])],
                   [helper.make_tensor_value_info("ids", TensorProto.INT64, [1, "frames"])])


def convert_cmudict(source, target):
    """cmudict.0.7a (upper-case words, ";;;" comments, Latin-1) to the
    dictionary format we read: lower-case words, "#" comments, UTF-8."""
    with open(source, "rb") as inp, open(target, "w", encoding="utf-8") as out:
        out.write("# The CMU Pronouncing Dictionary 0.7a (Carnegie Mellon University, BSD-style licence),\n")
        out.write("# converted: words in lower case, variants as word(n).\n")
        for raw in inp:
            line = raw.decode("latin-1").rstrip("\r\n")
            if not line.strip() or line.startswith(";;;"):
                continue
            word, _, phones = line.partition(" ")
            phones = phones.strip()
            if not phones:
                continue
            out.write(f"{word.lower()} {phones}\n")


def write_json(folder, name, value):
    with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
        json.dump(value, out, indent=2, ensure_ascii=False)
        out.write("\n")


def save(model, folder, name):
    onnx.save(model, os.path.join(folder, name))


def main():
    args = sys.argv[1:]
    cmudict = None
    if "--cmudict" in args:
        at = args.index("--cmudict")
        cmudict = args[at + 1]
        del args[at:at + 2]
    if len(args) != 1:
        sys.exit("usage: make_models.py OUTPUT_FOLDER [--cmudict PATH]")
    folder = args[0]
    os.makedirs(folder, exist_ok=True)
    save(rmvpe_model(), folder, "rmvpe.onnx")
    save(ctx_model(), folder, "ctx.onnx")
    save(segmenter_model(136), folder, "segmenter.onnx")
    save(segmenter_model(143), folder, "segmenter-ctx.onnx")
    write_json(folder, "segmenter.json", SEGMENTER_DECODE)
    write_json(folder, "segmenter-ctx.json", SEGMENTER_DECODE)
    save(breath_model(), folder, "breath.onnx")
    write_json(folder, "breath.json", BREATH_SETUP)
    save(phones_model(), folder, "phones.onnx")
    write_json(folder, "phones.json", {"vocab": {str(i): p for i, p in enumerate(PHONES)}, "blank": PHONE_BLANK})
    if cmudict:
        convert_cmudict(cmudict, os.path.join(folder, "cmudict.dict"))


if __name__ == "__main__":
    main()
