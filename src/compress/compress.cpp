// Delta compression of 16-bit sample arrays: one byte per small step, two
// or three for large ones, switching to two-byte steps while large steps
// dominate.
#include "dorovodoz/compress/compress.h"

namespace {

constexpr int16_t kMissingArgument = -14;
constexpr int16_t kBufferTooSmall = -11;

constexpr int32_t kHeaderSize = 8;
constexpr int32_t kMaxSamples = 32767;       // samples are indexed by 16 bits
constexpr int32_t kMaxStreamLength = 65535;  // the length field is 16 bits
constexpr int kModeLimit = 5;
constexpr uint8_t kLargeStepMarker = 0x81;

inline void PutBig16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v & 0xFF);
}

}  // namespace

// Returns 0 on success. A null pointer or a negative count returns -14. Running out of room
// returns -11, and when that happens inside the loop, *outSize still holds the bytes written so
// far.
int16_t CompressShortArray(const int16_t* samples, int32_t count, uint8_t* out, int32_t* outSize) {
    if (!samples || !out || !outSize || count < 0) return kMissingArgument;
    const int32_t capacity = *outSize;
    // Before any step is written, the capacity must cover the header plus half the samples. For
    // example, 100 samples need a capacity of at least 58.
    if (capacity < count / 2 + kHeaderSize || count > kMaxSamples) {
        *outSize = 0;
        return kBufferTooSmall;
    }

    out[0] = 0x4B;  // "KWd1"
    out[1] = 0x57;
    out[2] = 0x64;
    out[3] = 0x31;
    // Bytes 4-5 hold the stream length, big-endian, and are rewritten after every step. Bytes 6-7
    // hold the first sample.
    PutBig16(out + 4, kHeaderSize);
    PutBig16(out + 6, static_cast<uint16_t>(count > 0 ? samples[0] : 0));
    int32_t length = kHeaderSize;
    *outSize = length;

    // Coding starts with two-byte steps. Switching to one-byte coding needs balance at -5, so
    // after five small steps in a row, the sixth is the first written in one byte.
    bool wordMode = true;
    int balance = 0;  // small steps lower it, large steps raise it
    for (int32_t i = 1; i < count; ++i) {
        // Three bytes is the largest a step can take, so this check keeps every write below inside
        // out.
        if (capacity - length < 3) return kBufferTooSmall;
        if (balance <= -kModeLimit)
            wordMode = false;
        else if (balance >= kModeLimit)
            wordMode = true;

        // The subtraction wraps in unsigned 16-bit arithmetic, so going from 32767 to -32768 is a
        // step of 1.
        const uint16_t step =
            static_cast<uint16_t>(static_cast<uint16_t>(samples[i]) - static_cast<uint16_t>(samples[i - 1]));
        const int16_t d = static_cast<int16_t>(step);
        // -127 is left out of the small range, so a one-byte step never equals the 0x81 marker,
        // which reads as -127 in a signed byte.
        const bool small = d >= -126 && d <= 127;
        const int32_t size = wordMode ? 2 : (small ? 1 : 3);
        if (length + size > kMaxStreamLength) return kBufferTooSmall;

        uint8_t* p = out + length;
        if (wordMode) {
            PutBig16(p, step);
        } else if (small) {
            p[0] = static_cast<uint8_t>(step & 0xFF);
        } else {
            p[0] = kLargeStepMarker;
            PutBig16(p + 1, step);
        }
        length += size;
        PutBig16(out + 4, static_cast<uint16_t>(length));
        *outSize = length;

        // balance is clamped to the range -5..5, so after a long run of one kind, at most ten
        // steps of the other kind are needed to switch mode.
        if (small) {
            if (balance > -kModeLimit) --balance;
        } else if (balance < kModeLimit) {
            ++balance;
        }
    }
    return 0;
}
