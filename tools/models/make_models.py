#!/usr/bin/python3
"""Our own model files for the voice library, written at build time.

    make_models.py OUTPUT_FOLDER [--cmudict PATH_TO_cmudict.0.7a] [--onset-filter FILE.json]

Run with Debian's /usr/bin/python3 (python3-onnx, python3-numpy). Every model
is built from standard ONNX operators with fixed weights computed here, so the
files come out the same on every run. They honour the tensor names, shapes and
meanings the library expects of its models; what each computes is a plain
signal-processing rule, not a trained network (the one set of fitted numbers,
the weights of the segmenters' onset filter, is read from onset_filter.json,
which fit_onset_filter.py writes). See README.md beside this file.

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


# The note segmenters turn the feature rows into probabilities:
#   onset  = the onset filter: a logistic function of a few measures of each
#            frame, each seen from 60 ms before to 60 ms after it, whose weights
#            fit_onset_filter.py fitted to annotated sung takes and exact
#            synthetic ones and wrote to onset_filter.json. The measures: the frame's voicing, confidence,
#            level and onset strength; the rule segmenter's start and inside
#            marks; how far the sung pitch moves across the frame (the voiced
#            mean 30..100 ms after less the one before) and from the frame
#            before; the spectral flux; rises and dips of the level, of the
#            energy from 0.9 to 4 kHz, of the share of that energy in the whole
#            (the voiced consonants that part two notes of one pitch darken
#            the sound) and of seven bands of the log-mel. Only frames inside
#            a note may start one.
#            The "Separation" control scales the onset threshold, so its low end
#            drops the weakest starts first and its high end adds weaker onsets;
#   inside = the rule inside mark, reaching back to a clear onset up to 40 ms
#            before a rule start (so a note that starts early does not end at
#            once), with gaps of up to 60 ms closed: a consonant or a crack in
#            the voicing inside a phrase neither ends a note nor starts one;
#   offset = the first frame after a note (the inside mark falls).
# The 136- and 143-channel rows share channels 0..135, and both segmenters use
# only those: the context model's channels add nothing the filter needs.
STRENGTH = (0.6, 4.0)        # centre and slope of the sigmoid of log1p(onset strength)
START_EARLY_FRAMES = 4
INSIDE_CLOSING_FRAMES = 3
# The annotators of the real takes mark a note where its harmonics have
# appeared, a little after the sound starts; fitted to them, the filter places
# the starts of synthetic notes, whose onsets are exact, 10 to 30 ms late. Its
# logit is taken half a frame on (the mean of frames t and t + 1), which puts
# those starts 0 to 20 ms after the true ones and costs the real takes little.
ONSET_LEAD = 0.5
ONSET_FILTER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "onset_filter.json")
# Bands of the onset filter's measures (see fit_onset_filter.py, which holds
# the same measures in numpy).
HIGH_BANDS = (40, 96)
BAND_GROUPS = [(0, 16), (16, 32), (32, 48), (48, 64), (64, 80), (80, 96), (96, 128)]
LN10 = 2.3


def window_max(g, series, before, after):
    """The largest value of series [1, F, 1] over frames t - before .. t + after."""
    across = g.op("Transpose", [series], perm=[0, 2, 1])
    pooled = g.op("MaxPool", [across], kernel_shape=[before + after + 1], pads=[before, after], strides=[1])
    return g.op("Transpose", [pooled], perm=[0, 2, 1])


class Series:
    """Operators on time series laid out [1, 1, F] (frames along the last axis)."""

    def __init__(self, g):
        self.g = g

    def taps(self, series, weights):
        """sum over offsets o of weights[o] x series[t + o] (zeros outside the take)."""
        reach = max(abs(o) for o in weights)
        kernel = np.zeros((1, 1, 2 * reach + 1), dtype=np.float32)
        for o, w in weights.items():
            kernel[0, 0, o + reach] = w
        return self.g.op("Conv", [series, self.g.const(kernel, "kernel")], pads=[reach, reach])

    def mean(self, series, a, b):
        """Mean over frames t + a .. t + b, zeros outside the take."""
        return self.taps(series, {o: 1.0 / (b - a + 1) for o in range(a, b + 1)})

    def max(self, series, a, b):
        """Largest value over frames t + a .. t + b inside the take."""
        # Padded by hand: the pooling operator wants pads shorter than its
        # window, and a window that lies wholly before or after the frame
        # needs longer ones. Frames outside the take count as -3e38.
        pads = self.g.const([0, 0, max(-a, 0), 0, 0, max(b, 0)], "pads", np.int64)
        padded = self.g.op("Pad", [series, pads, self.g.const(-3e38)], mode="constant")
        pooled = self.g.op("MaxPool", [padded], kernel_shape=[b - a + 1], strides=[1])
        end = b if b < 0 else np.iinfo(np.int64).max
        return self.g.op("Slice", [pooled, self.g.const([max(a, 0)], "s", np.int64),
                                   self.g.const([end], "e", np.int64), self.g.const([2], "ax", np.int64)])

    def relu(self, x):
        return self.g.op("Relu", [x])

    def rise(self, series):
        """Mean of the next 4 frames less the last 4, where positive."""
        weights = {o: 0.25 for o in range(0, 4)}
        weights.update({o: -0.25 for o in range(-4, 0)})
        return self.relu(self.taps(series, weights))

    def dip(self, series):
        """The lower of the peaks 20..120 ms before and after, less the least
        value near the frame, where positive."""
        g = self.g
        peaks = g.op("Min", [self.max(series, -12, -2), self.max(series, 2, 12)])
        least = self.max(g.op("Neg", [series]), -3, 1)
        return self.relu(g.op("Add", [peaks, least]))

    def scaled(self, x, factor):
        return self.g.op("Mul", [x, self.g.const(factor)])


def onset_logit(g, x):
    """The onset filter's logit [1, 1, F] of the rows x [1, F, channels]."""
    with open(ONSET_FILTER, encoding="utf-8") as f:
        spec = json.load(f)
    taps, weights = spec["taps"], spec["weights"]
    s = Series(g)
    across = g.op("Transpose", [x], "across", perm=[0, 2, 1])       # [1, C, F]

    def rows(first, count):
        return g.op("Slice", [across, g.const([first], "s", np.int64), g.const([first + count], "e", np.int64),
                              g.const([1], "ax", np.int64)])
    voiced = rows(129, 1)
    pitch = s.scaled(rows(130, 1), 12.0)
    level = s.scaled(rows(132, 1), 4.0)
    measures = {"voiced": voiced, "confidence": rows(128, 1), "level": level, "strength": rows(133, 1),
                "rule_start": rows(134, 1), "rule_inside": rows(135, 1), "pitch_step": g.op("Abs", [rows(131, 1)])}

    voiced_pitch = g.op("Mul", [pitch, voiced])

    def voiced_mean(a, b):
        share = s.mean(voiced, a, b)
        return g.op("Div", [s.mean(voiced_pitch, a, b), g.op("Max", [share, g.const(1e-3)])]), share
    before, share_before = voiced_mean(-10, -3)
    after, share_after = voiced_mean(3, 10)
    change = g.op("Mul", [g.op("Abs", [g.op("Sub", [after, before])]), g.op("Min", [share_before, share_after])])
    measures["pitch_change"] = g.op("Min", [change, g.const(3.0)])

    mel = rows(0, BANDS)
    later = g.op("Slice", [mel, g.const([1], "s", np.int64), g.const([np.iinfo(np.int64).max], "e", np.int64),
                           g.const([2], "ax", np.int64)])
    earlier = g.op("Slice", [mel, g.const([0], "s", np.int64), g.const([-1], "e", np.int64),
                             g.const([2], "ax", np.int64)])
    flux = g.op("ReduceMean", [s.relu(g.op("Sub", [later, earlier]))], axes=[1], keepdims=1)
    measures["flux"] = g.op("Pad", [flux, g.const([0, 0, 1, 0, 0, 0], "pads", np.int64), g.const(0.0)],
                            mode="constant")
    measures["level_rise"] = s.rise(level)
    measures["level_dip"] = s.dip(level)

    # Log energies [1, 1, F] of the high bands, of all bands and of each group.
    sums = np.zeros((2 + len(BAND_GROUPS), BANDS), dtype=np.float32)
    sums[0, HIGH_BANDS[0]:HIGH_BANDS[1]] = 1.0
    sums[1, :] = 1.0
    for i, (a, b) in enumerate(BAND_GROUPS):
        sums[2 + i, a:b] = 1.0
    energies = g.op("Log", [g.op("Add", [g.op("MatMul", [g.const(sums, "bandsums"), g.op("Exp", [mel])]),
                                         g.const(1e-9)])])

    def energy(i):
        return g.op("Slice", [energies, g.const([i], "s", np.int64), g.const([i + 1], "e", np.int64),
                              g.const([1], "ax", np.int64)])
    high, total = energy(0), energy(1)
    brightness = g.op("Sub", [high, total])
    measures["brightness"] = s.scaled(brightness, 0.25)
    measures["high_dip"] = s.dip(s.scaled(high, 1.0 / LN10))
    measures["brightness_dip"] = s.dip(s.scaled(brightness, 1.0 / LN10))
    measures["high_rise"] = s.scaled(s.rise(high), 1.0 / LN10)
    for i in range(len(BAND_GROUPS)):
        band = s.scaled(energy(2 + i), 1.0 / LN10)
        measures[f"band_dip_{i}"] = s.dip(band)
        measures[f"band_rise_{i}"] = s.rise(band)

    names = list(weights)
    missing = [name for name in names if name not in measures]
    if missing or any(len(weights[name]) != 2 * taps + 1 for name in names):
        sys.exit(f"make_models: {ONSET_FILTER} names unknown measures or has rows of the wrong length: {missing}")
    stacked = g.op("Concat", [measures[name] for name in names], axis=1)   # [1, S, F]
    # The filter's taps, and the same taps a frame later, mixed so that the
    # logit of frame t is the fitted one half a frame on (see ONSET_LEAD).
    taps_now = np.array([weights[name] for name in names], dtype=np.float64)
    kernel = np.zeros((1, len(names), 2 * taps + 2), dtype=np.float32)
    kernel[0, :, :-1] += (1.0 - ONSET_LEAD) * taps_now
    kernel[0, :, 1:] += ONSET_LEAD * taps_now
    return g.op("Conv", [stacked, g.const(kernel, "filter"), g.const([spec["bias"]], "bias")], pads=[taps, taps + 1])


def segmenter_model(channels):
    g = Graph("s_")
    strength = g.sigmoid(channel(g, "x", 133), *STRENGTH)
    mark = channel(g, "x", 134)
    rule_inside = channel(g, "x", 135)
    start = g.op("Mul", [g.op("Relu", [g.op("Sub", [mark, g.const(0.99)])]), g.const(100.0)])  # 1 on a start
    # Frames up to 40 ms before a rule start that already carry a clear onset,
    # and every frame from there to the start, join the note.
    early = g.op("Mul", [window_max(g, start, 0, START_EARLY_FRAMES), g.sigmoid(strength, 0.5, 50.0)])
    inside = g.op("Max", [rule_inside, window_max(g, early, START_EARLY_FRAMES, 0)])
    reach = INSIDE_CLOSING_FRAMES
    closed = g.op("Neg", [window_max(g, g.op("Neg", [window_max(g, inside, reach, reach)]), reach, reach)])
    inside = g.op("Max", [inside, closed])
    onset = g.op("Transpose", [g.op("Sigmoid", [onset_logit(g, "x")])], perm=[0, 2, 1])
    onset = g.op("Mul", [onset, inside])
    offset = g.op("Relu", [g.op("Sub", [shifted(g, inside, 1), inside])])
    g.op("Concat", [onset, offset, inside], output="prob", axis=2)
    return g.model([helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, "frames", channels])],
                   [helper.make_tensor_value_info("prob", TensorProto.FLOAT, [1, "frames", 3])])


SEGMENTER_DECODE = {
    "decode": {"onset": 0.3, "inside": 0.5, "offset": 0.5, "min_note": 0.06, "settle": 0.0, "min_gap": 0.1},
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
    global ONSET_FILTER
    args = sys.argv[1:]
    if "--onset-filter" in args:
        at = args.index("--onset-filter")
        ONSET_FILTER = args[at + 1]
        del args[at:at + 2]
    cmudict = None
    if "--cmudict" in args:
        at = args.index("--cmudict")
        cmudict = args[at + 1]
        del args[at:at + 2]
    if len(args) != 1:
        sys.exit("usage: make_models.py OUTPUT_FOLDER [--cmudict PATH] [--onset-filter FILE.json]")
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
