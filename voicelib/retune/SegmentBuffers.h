#pragma once

// Segment-long working buffers kept between segment renders.
//
// A segment render holds a dozen buffers of a double per sample (phases,
// per-sample pitch, harmonics, residual, fades...). Freed at the end of every
// segment, their pages go back to the system and the next segment faults them
// in again, which on a virtual machine cost a quarter of the render. A render
// pass of many pieces therefore takes its buffers from this store and gives
// them back, so their pages are faulted in once per pass. The store keeps
// buffers only while some pass is open (a `SegmentBufferPass` lives) and
// frees them all when the last one closes, so nothing is held while nothing
// renders - unless someone keeps it warm (a `SegmentBufferWarmth` lives):
// the last pass then leaves its smallest buffers, at most kWarmSegmentBytes,
// for the first segment of the next pass. An edit's first sound is a short
// segment rendered at the start of a pass; with every buffer new, faulting
// its pages in took most of its time.
//
// Thread-safe: any thread may take, give back and open or close a pass; the
// store is process-wide and keeps at most kKeptSegmentBytes.

#include <cstddef>
#include <vector>

namespace voice::retune
{

/** The most the store keeps between renders (larger gifts are freed). */
constexpr size_t kKeptSegmentBytes = size_t { 256 } << 20;

/** The most a warm store keeps while no pass is open. */
constexpr size_t kWarmSegmentBytes = size_t { 32 } << 20;

/** A buffer of `count` values, all `fill`: one the store kept when one is
    large enough, else a new one (asked for in huge pages where it is 4 MB or
    more, so that filling it faults in a few large pages, not thousands). */
std::vector<double> takeSegmentBuffer(size_t count, double fill);

/** Hands a buffer back to the store for the next render (freed instead when
    no pass is open, the store is full or the buffer is small enough for the
    heap's own free lists). */
void giveBackSegmentBuffer(std::vector<double>&& buffer);

/** Frees every buffer the store keeps. */
void releaseSegmentBuffers();

/** A render pass of one or more segments: while one lives, buffers given
    back are kept for the next segment; the last one to end frees them. */
class SegmentBufferPass
{
public:
    SegmentBufferPass();
    ~SegmentBufferPass();
    SegmentBufferPass(const SegmentBufferPass&) = delete;
    SegmentBufferPass& operator=(const SegmentBufferPass&) = delete;
};

/** While one lives, the last pass to end keeps its smallest buffers, at most
    kWarmSegmentBytes, instead of freeing them all; the last one to end frees
    them when no pass is open. */
class SegmentBufferWarmth
{
public:
    SegmentBufferWarmth();
    ~SegmentBufferWarmth();
    SegmentBufferWarmth(const SegmentBufferWarmth&) = delete;
    SegmentBufferWarmth& operator=(const SegmentBufferWarmth&) = delete;
};

/** The bytes the store keeps now. */
size_t keptSegmentBufferBytes();

/** Gives a buffer back to the store when it goes out of scope; `values` is
    the buffer itself for the code in between. */
class KeptBuffer
{
public:
    KeptBuffer(size_t count, double fill) : values(takeSegmentBuffer(count, fill)) {}
    explicit KeptBuffer(std::vector<double>&& adopted) : values(std::move(adopted)) {}
    ~KeptBuffer() { giveBackSegmentBuffer(std::move(values)); }
    /** Gives the buffer back before the end of the scope, leaving `values`
        empty, so that buffers taken later in the scope can reuse it. */
    void giveBackNow() { giveBackSegmentBuffer(std::move(values)); }

    KeptBuffer(const KeptBuffer&) = delete;
    KeptBuffer& operator=(const KeptBuffer&) = delete;

    std::vector<double> values;
};

} // namespace voice::retune
