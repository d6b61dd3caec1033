#pragma once

/*
    Process-wide facts the model loaders share.

    The ONNX Runtime library is opened at run time (so the plug-in loads on a
    machine without it). Whether that worked is decided once per process, the
    first time it is asked, before any model is made; when it did not, every
    loader of an ONNX model reports "ONNX Runtime could not be loaded" in
    place of loading.

    Threads: [[ any_thread ]].
*/

/** True when the ONNX Runtime library opened; decided on the first call. */
bool onnxRuntimeAvailable();

/** Intra-op threads of every ONNX model and the word recogniser's threads:
    max(1, cores this process may use / 2). */
int modelThreads();

/** An environment switch counts as set only when its value begins with "1". */
bool environmentSwitch(const char* name);
