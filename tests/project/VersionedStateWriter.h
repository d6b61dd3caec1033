#pragma once

// A test-side writer of project states of any version 0 to 40 (and a bare
// header for newer ones), written apart from the product's writer from the
// version history of the format: which items each version holds and where.
// It lets the reader be tested on states the product no longer writes.
//
// It writes what `state` holds, the way that version stored it: every edit
// record given (defaults too), the spectrum as whole frames before version 7
// and every second frame from 7 on, the take embedded from `state.embedded`'s
// FLAC bytes (with its scale from version 35 on), and the file fingerprint
// from version 38 on, the pairing number from version 40 on.

#include "project/ProjectState.h"

#include <cstdint>
#include <vector>

std::vector<uint8_t> writeStateOfVersion(int32_t version, const ProjectState& state);

/** Little-endian appends, for tests that build states by hand. */
struct TestBytes
{
    std::vector<uint8_t> bytes;

    void u8(uint8_t v) { bytes.push_back(v); }
    void i32(int32_t v);
    void i64(int64_t v);
    void f32(float v);
    void f64(double v);
    void text(const std::string& utf8);
    void raw(const void* data, size_t size);
    template <typename Values>
    void floats(const Values& values)
    {
        i32(static_cast<int32_t>(values.size()));
        for (const auto& v : values)
            f32(static_cast<float>(v));
    }
};
