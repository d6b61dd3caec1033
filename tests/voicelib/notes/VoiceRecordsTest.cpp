/*
 * Pins the values that default-built records start with and the exception type that cancellation
 * depends on. The tests share no state: one reads a blank transcription, one throws through nested
 * handlers, and one compares a default analysis result with a second default and with a copy. The
 * last separates two kinds of ownership, since separate defaults must not share a buffer while a
 * copy does.
 */
#include "model/AnalysisResult.h"
#include "voicelib/notes/Cancelled.h"
#include "voicelib/notes/VoiceTypes.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(VoiceRecords, DefaultTranscriptionIsEmptyWithItsDefaults)
{
    const voice::Transcription t;
    EXPECT_EQ(t.line.hop, 0.01);
    EXPECT_TRUE(t.line.frames.empty() && t.notes.empty() && t.noteProbs.empty() && t.intended.empty());
    EXPECT_FALSE(t.key.has_value());
    EXPECT_FALSE(t.tempo.has_value());
    EXPECT_TRUE(t.summary.solo);
    EXPECT_EQ(t.summary.unvoicedShare, 0.0);
}

TEST(VoiceRecords, CancelledIsNotALibraryError)
{
    // Handlers of the library's failures catch std::runtime_error; a
    // cancellation must pass them by.
    bool asError = false, asCancel = false;
    // Handler order matters: the inner one sees the exception first. If the cancellation derived
    // from std::runtime_error, it would stop there and the outer handler would not run.
    try
    {
        try
        {
            throw voice::Cancelled {};
        }
        catch (const std::runtime_error&)
        {
            asError = true;
        }
    }
    catch (const voice::Cancelled&)
    {
        asCancel = true;
    }
    EXPECT_FALSE(asError);
    EXPECT_TRUE(asCancel);
}

TEST(VoiceRecords, AnalysisResultDefaultsAndSharedLayers)
{
    const AnalysisResult r;
    EXPECT_EQ(r.id, 0);
    EXPECT_TRUE(r.notes.empty() && r.sungStarts.empty() && r.breathMask.empty());
    EXPECT_TRUE(r.soloVoriz);
    EXPECT_EQ(r.line.hop, 0.01);
    EXPECT_EQ(r.f0Hop, 0.01);
    EXPECT_EQ(r.separation, 0.5);
    EXPECT_EQ(r.overviewRate, 44100.0);
    EXPECT_FALSE(r.tempo.found);
    EXPECT_FALSE(r.keyFound);
    EXPECT_EQ(r.decode.offset, 0.6);
    EXPECT_EQ(r.decode.min_note, 0.03);
    EXPECT_EQ(r.decode.alpha, 0.0);
    EXPECT_EQ(r.decode.lo, 0.03);
    for (const void* layer :
         { (const void*)r.overview8.get(), (const void*)r.overview64.get(), (const void*)r.overview512.get(),
           (const void*)r.spectrum.get(), (const void*)r.harmonics.get() })
        EXPECT_NE(layer, nullptr);
    // Each default result has buffers of its own.
    const AnalysisResult other;
    // Comparing the pointers compares addresses, so two equally empty buffers still count as
    // different.
    EXPECT_NE(other.overview8, r.overview8);

    // Copies share the drawing layers until one is replaced in the copy.
    AnalysisResult copy = r;
    EXPECT_EQ(copy.spectrum, r.spectrum);
    // Assigning a new pointer detaches only the copy. Writing through the old pointer would have
    // changed the buffer that r still holds.
    copy.spectrum = std::make_shared<std::vector<uint8_t>>(3, uint8_t { 7 });
    EXPECT_TRUE(r.spectrum->empty());
}
