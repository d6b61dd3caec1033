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


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_test_models.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    onnx.save(affine_model(), os.path.join(folder, "affine.onnx"))


if __name__ == "__main__":
    main()
