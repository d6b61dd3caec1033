#pragma once

// Writes a tiny whisper.cpp model file with random weights, so that tests can
// drive the word recogniser end to end without a trained model. The words it
// "recognises" are meaningless; what it proves is that the file loads and every
// call of a run works. Layout as whisper.cpp reads it: "ggml" magic, the
// hyper-parameters, the mel filters (201 bins a band), a vocabulary, then one record
// per tensor (F32 for biases, norms and positions; the weight matrices in the
// model's weight type, F16 unless asked otherwise; the convolutions in F16, or
// F32 in an all-F32 model), each with the type whisper.cpp expects of it.

#include <string>

namespace svtest
{

struct TinyWhisperModel
{
    int textLayers = 4;          ///< the word-timing heads need at least 4
    int textHeads = 16;          ///< ... and at least 15 heads
    int state = 64;              ///< width of both encoder and decoder
    int audioCtx = 1500;         ///< encoder positions (every real model: 1500)
    int textCtx = 448;           ///< decoder positions (every real model: 448)
    int audioLayers = 2;         ///< encoder layers
    int audioHeads = 4;          ///< encoder heads
    int mels = 80;               ///< mel bands (80, or 128 in large-v3)
    int vocab = 51865;           ///< vocabulary size of the header (51864 English-only, 51865, 51866)
    int tokens = 50257;          ///< texts the vocabulary writes (the rest whisper.cpp names itself)
    int ftype = 1;               ///< ggml file type of the weight matrices: 0 all F32, 1 F16, 2 Q4_0 ...
    bool withWeights = true;     ///< false: header and vocabulary only
    bool withBlankToken = true;  ///< false: the vocabulary lacks the token " "
    bool omitLastTensor = false; ///< true: well-formed records, but one weight missing
    unsigned seed = 1;
};

/** Writes the model to path; false when the file cannot be written. */
bool writeTinyWhisperModel(const std::string& path, const TinyWhisperModel& model = {});

} // namespace svtest
