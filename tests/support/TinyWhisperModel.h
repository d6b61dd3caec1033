#pragma once

// Writes a tiny whisper.cpp model file with random weights, so that tests can
// drive the word recogniser end to end without a trained model. The words it
// "recognises" are meaningless; what it proves is that the file loads and every
// call of a run works. Layout as whisper.cpp reads it: "ggml" magic, the
// hyper-parameters, 80 mel filters of 201 bins, a vocabulary, then one record
// per tensor (F32 for biases, norms and positions, F16 for the weight
// matrices).

#include <string>

namespace svtest
{

struct TinyWhisperModel
{
    int textLayers = 4;          ///< the word-timing heads need at least 4
    int textHeads = 16;          ///< ... and at least 15 heads
    int state = 64;              ///< width of both encoder and decoder
    bool withWeights = true;     ///< false: header and vocabulary only
    bool withBlankToken = true;  ///< false: the vocabulary lacks the token " "
    bool omitLastTensor = false; ///< true: well-formed records, but one weight missing
    unsigned seed = 1;
};

/** Writes the model to path; false when the file cannot be written. */
bool writeTinyWhisperModel(const std::string& path, const TinyWhisperModel& model = {});

} // namespace svtest
