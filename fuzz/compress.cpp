// Compresses arbitrary samples into a buffer of exactly the capacity (so a
// write past it is caught) and checks the stream: magic, length field and
// reported size agree, nothing past the reported size is touched, and the
// stream decodes back to the samples (all of them, or the ones before the
// step that did not fit).
//
// Input: a 16-bit capacity selector, a repeat count, then the samples
// (16-bit little-endian), repeated to reach arrays longer than the stream
// can describe.
#include <cstdint>
#include <memory>
#include <vector>

#include "dorovodoz/compress/compress.h"
#include "fuzz_support.h"

namespace {

using dz::fuzz::Require;

constexpr uint8_t kCanary = 0x5A;
constexpr int32_t kHeader = 8;

int16_t Big16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1])); }

// Decodes a stream of `length` bytes; false when it is malformed.
bool Decode(const uint8_t* s, int32_t length, std::vector<int16_t>* samples) {
    if (length < kHeader || s[0] != 'K' || s[1] != 'W' || s[2] != 'd' || s[3] != '1') return false;
    int16_t value = Big16(s + 6);
    samples->assign(1, value);
    bool wordMode = true;
    int balance = 0;
    for (int32_t at = kHeader; at < length;) {
        if (balance <= -5) wordMode = false;
        if (balance >= 5) wordMode = true;
        int16_t d;
        if (wordMode) {
            if (length - at < 2) return false;
            d = Big16(s + at);
            at += 2;
        } else if (s[at] == 0x81) {
            if (length - at < 3) return false;
            d = Big16(s + at + 1);
            at += 3;
            if (d >= -126 && d <= 127) return false;  // a small step is one byte
        } else if (s[at] == 0x80) {
            return false;  // never written
        } else {
            d = static_cast<int8_t>(s[at]);
            at += 1;
        }
        bool small = d >= -126 && d <= 127;
        value = static_cast<int16_t>(static_cast<uint16_t>(value) + static_cast<uint16_t>(d));
        samples->push_back(value);
        if (small && balance > -5) --balance;
        if (!small && balance < 5) ++balance;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dz::fuzz::ByteReader in(data, size);
    const uint16_t selector = in.U16();
    const int repeat = in.U8() % 17 + 1;
    std::vector<uint8_t> raw = in.Rest();
    std::vector<int16_t> samples;
    for (int r = 0; r < repeat; ++r)
        for (size_t i = 0; i + 1 < raw.size(); i += 2)
            samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(raw[i] | (raw[i + 1] << 8))));
    const auto count = static_cast<int32_t>(samples.size());

    // The capacity: what the trace-file class passes (twice the count), the
    // first bound and a little around it, or any value at all.
    const int32_t low = selector & 0x3FFF;
    int32_t capacity;
    switch (selector >> 14) {
        case 0: capacity = 2 * count; break;
        case 1: capacity = count / 2 + kHeader + low % 64 - 32; break;
        case 2: capacity = low - 64; break;
        default: capacity = 3 * count + kHeader; break;
    }
    const size_t allocated = capacity > 0 ? static_cast<size_t>(capacity) : 0;
    std::unique_ptr<uint8_t[]> out(new uint8_t[allocated]);
    for (size_t i = 0; i < allocated; ++i) out[i] = kCanary;

    int32_t written = capacity;
    const int16_t* source = samples.empty() ? reinterpret_cast<const int16_t*>(&selector) : samples.data();
    const int16_t status = CompressShortArray(source, count, out.get(), &written);

    Require(status == 0 || status == -11, "status is 0 or -11");
    Require(written >= 0 && written <= (capacity > 0 ? capacity : 0), "size within the capacity");
    for (size_t i = static_cast<size_t>(written); i < allocated; ++i)
        Require(out[i] == kCanary, "nothing written past the reported size");
    const bool refused = capacity < count / 2 + kHeader || count > 32767;
    if (refused) {
        Require(status == -11 && written == 0, "a capacity below the first bound or too many samples is refused");
        return 0;
    }
    Require(written >= kHeader, "a header at least");
    Require((static_cast<uint16_t>(out[4] << 8) | out[5]) == written, "length field equals the size");
    std::vector<int16_t> decoded;
    Require(Decode(out.get(), written, &decoded), "the stream decodes");
    if (count == 0) {
        Require(written == kHeader && decoded.size() == 1 && decoded[0] == 0, "no samples: a header with 0");
        return 0;
    }
    Require(decoded.size() <= samples.size(), "no more samples than given");
    for (size_t i = 0; i < decoded.size(); ++i) Require(decoded[i] == samples[i], "decoded samples match");
    if (status == 0) {
        Require(decoded.size() == samples.size(), "every sample is in the stream");
    } else {
        // Stopped part-way: the next step needs more room than is left, or
        // would push the length beyond its 16 bits.
        Require(capacity - written < 3 || written > 65535 - 3, "stopped only when out of room");
    }
    return 0;
}
