#!/usr/bin/python3
"""Tiny ONNX models that prove our ONNX Runtime bindings, written at build time.

Run with Debian's /usr/bin/python3 (python3-onnx, python3-numpy). Standard
ONNX operators only; the weights are fixed, so the files are the same on
every run and the tests can check the numbers exactly.

    make_test_models.py OUTPUT_FOLDER

affine.onnx
    inputs  "x" float [n, 3] and "y" float [n, 2] (n is free)
    outputs "z" float [n, 2] = x . W + b + y
            "best" int64 [n] = the index of the larger value of each row of z
    with W = [[1, 2], [3, 4], [5, 6]] and b = [0.5, -1].

The model wrappers' own tensor names and shapes, with outputs that show how
the wrappers laid out their inputs:

pitch.onnx      "input" [1, 128, frames] -> "output" [1, frames, 360],
                output[t][j] = input[j mod 128][t]
ctx.onnx        "mel" [1, 2048, 128] -> "pitch" [1, 2048, 360] as above
                (mel[t][j mod 128]), "notes" = the first 3 bands + 1,
                "intended" = the first 89 bands x 2
segmenter.onnx  "x" [1, frames, 136] -> "prob" [1, frames, 3] = the first
                3 channels x 2
phones.onnx     "audio" [1, samples] -> "ids" int64 [1, samples / 320]:
                id i = i + 10000 x round(mean of audio^2), so the ids count
                the frames of the window and say whether the samples arrived
                normalised (mean square 1)
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13

WEIGHTS = np.array([[1, 2], [3, 4], [5, 6]], dtype=np.float32)
BIAS = np.array([0.5, -1.0], dtype=np.float32)


def affine_model():
    graph = helper.make_graph(
        nodes=[
            helper.make_node("MatMul", ["x", "W"], ["xw"]),
            helper.make_node("Add", ["xw", "b"], ["xwb"]),
            helper.make_node("Add", ["xwb", "y"], ["z"]),
            helper.make_node("ArgMax", ["z"], ["best"], axis=1, keepdims=0),
        ],
        name="affine",
        inputs=[
            helper.make_tensor_value_info("x", TensorProto.FLOAT, ["n", 3]),
            helper.make_tensor_value_info("y", TensorProto.FLOAT, ["n", 2]),
        ],
        outputs=[
            helper.make_tensor_value_info("z", TensorProto.FLOAT, ["n", 2]),
            helper.make_tensor_value_info("best", TensorProto.INT64, ["n"]),
        ],
        initializer=[numpy_helper.from_array(WEIGHTS, "W"), numpy_helper.from_array(BIAS, "b")],
    )
    model = helper.make_model(graph, producer_name="sorvane-test-models",
                              opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def save(model, folder, name):
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(folder, name))


def make(nodes, inputs, outputs, initializers=()):
    graph = helper.make_graph(nodes, "test", inputs, outputs, initializer=list(initializers))
    return helper.make_model(graph, producer_name="sorvane-test-models",
                             opset_imports=[helper.make_opsetid("", OPSET)])


def band_copy():
    """[128, 360]: column j picks band j mod 128."""
    matrix = np.zeros((128, 360), dtype=np.float32)
    for j in range(360):
        matrix[j % 128, j] = 1.0
    return numpy_helper.from_array(matrix, "copy")


def const_i64(name, values):
    return numpy_helper.from_array(np.array(values, dtype=np.int64), name)


def pitch_model():
    return make(
        [helper.make_node("Transpose", ["input"], ["frames"], perm=[0, 2, 1]),
         helper.make_node("MatMul", ["frames", "copy"], ["output"])],
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 128, "frames"])],
        [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, "frames", 360])],
        [band_copy()])


def ctx_model():
    return make(
        [helper.make_node("MatMul", ["mel", "copy"], ["pitch"]),
         helper.make_node("Slice", ["mel", "zero", "three", "last"], ["first3"]),
         helper.make_node("Add", ["first3", "one"], ["notes"]),
         helper.make_node("Slice", ["mel", "zero", "eightynine", "last"], ["first89"]),
         helper.make_node("Mul", ["first89", "two"], ["intended"])],
        [helper.make_tensor_value_info("mel", TensorProto.FLOAT, [1, 2048, 128])],
        [helper.make_tensor_value_info("pitch", TensorProto.FLOAT, [1, 2048, 360]),
         helper.make_tensor_value_info("notes", TensorProto.FLOAT, [1, 2048, 3]),
         helper.make_tensor_value_info("intended", TensorProto.FLOAT, [1, 2048, 89])],
        [band_copy(), const_i64("zero", [0]), const_i64("three", [3]), const_i64("eightynine", [89]),
         const_i64("last", [2]), numpy_helper.from_array(np.array(1, dtype=np.float32), "one"),
         numpy_helper.from_array(np.array(2, dtype=np.float32), "two")])


def segmenter_model():
    return make(
        [helper.make_node("Slice", ["x", "zero", "three", "last"], ["first3"]),
         helper.make_node("Mul", ["first3", "two"], ["prob"])],
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, "frames", 136])],
        [helper.make_tensor_value_info("prob", TensorProto.FLOAT, [1, "frames", 3])],
        [const_i64("zero", [0]), const_i64("three", [3]), const_i64("last", [2]),
         numpy_helper.from_array(np.array(2, dtype=np.float32), "two")])


def phones_model():
    return make(
        [helper.make_node("Shape", ["audio"], ["shape"]),
         helper.make_node("Gather", ["shape", "one"], ["samples"], axis=0),
         helper.make_node("Div", ["samples", "hop"], ["count"]),
         helper.make_node("Range", ["zero", "count", "one"], ["frame"]),
         helper.make_node("Mul", ["audio", "audio"], ["square"]),
         helper.make_node("ReduceMean", ["square"], ["meanSquare"], keepdims=0),
         helper.make_node("Round", ["meanSquare"], ["rounded"]),
         helper.make_node("Cast", ["rounded"], ["flag"], to=TensorProto.INT64),
         helper.make_node("Mul", ["flag", "marker"], ["offset"]),
         helper.make_node("Add", ["frame", "offset"], ["flat"]),
         helper.make_node("Unsqueeze", ["flat", "axis0"], ["ids"])],
        [helper.make_tensor_value_info("audio", TensorProto.FLOAT, [1, "samples"])],
        [helper.make_tensor_value_info("ids", TensorProto.INT64, [1, "frames"])],
        [numpy_helper.from_array(np.array(0, dtype=np.int64), "zero"),
         numpy_helper.from_array(np.array(1, dtype=np.int64), "one"),
         numpy_helper.from_array(np.array(320, dtype=np.int64), "hop"),
         numpy_helper.from_array(np.array(10000, dtype=np.int64), "marker"),
         const_i64("axis0", [0])])


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_test_models.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    onnx.save(affine_model(), os.path.join(folder, "affine.onnx"))
    save(pitch_model(), folder, "pitch.onnx")
    save(ctx_model(), folder, "ctx.onnx")
    save(segmenter_model(), folder, "segmenter.onnx")
    save(phones_model(), folder, "phones.onnx")


if __name__ == "__main__":
    main()
