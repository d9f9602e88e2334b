// Short-array delta compression: exact streams, limits and round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "dorovodoz/compress/compress.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Reference decoder: follows the same small/large counter as the encoder to
// know whether each step is one-byte or two-byte coded. Returns nothing for
// a malformed stream.
std::optional<Samples> Decode(const Bytes& stream) {
    if (stream.size() < 8 || stream[0] != 0x4B || stream[1] != 0x57 || stream[2] != 0x64 || stream[3] != 0x31)
        return std::nullopt;
    if (Big16(&stream[4]) != stream.size()) return std::nullopt;
    Samples out{static_cast<int16_t>(Big16(&stream[6]))};
    size_t pos = 8;
    bool word = true;
    int k = 0;
    while (pos < stream.size()) {
        if (k <= -5)
            word = false;
        else if (k >= 5)
            word = true;
        int16_t d;
        if (word) {
            if (pos + 2 > stream.size()) return std::nullopt;
            d = static_cast<int16_t>(Big16(&stream[pos]));
            pos += 2;
        } else if (stream[pos] == 0x81) {
            if (pos + 3 > stream.size()) return std::nullopt;
            d = static_cast<int16_t>(Big16(&stream[pos + 1]));
            if (d >= -126 && d <= 127) return std::nullopt;  // a small step is never escaped
            pos += 3;
        } else if (stream[pos] == 0x80) {
            return std::nullopt;
        } else {
            d = static_cast<int8_t>(stream[pos]);
            pos += 1;
        }
        bool small = d >= -126 && d <= 127;
        k = small ? std::max(k - 1, -5) : std::min(k + 1, 5);
        out.push_back(static_cast<int16_t>(static_cast<uint16_t>(out.back()) + static_cast<uint16_t>(d)));
    }
    return out;
}

struct Result {
    int16_t status;
    Bytes bytes;  // the part of the buffer reported as written
};

Result Compress(const Samples& samples, int32_t capacity) {
    Bytes buffer(static_cast<size_t>(capacity) + 16, 0xEE);
    int32_t size = capacity;
    // An empty array still gets a real (zero-length) block, so any read of
    // it is caught by the address sanitizer.
    std::unique_ptr<int16_t[]> none(new int16_t[0]);
    int16_t status = CompressShortArray(samples.empty() ? none.get() : samples.data(),
                                        static_cast<int32_t>(samples.size()), buffer.data(), &size);
    EXPECT_GE(size, 0);
    EXPECT_LE(size, capacity);
    for (size_t i = static_cast<size_t>(capacity); i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xEE) << "written past the capacity at " << i;
    buffer.resize(static_cast<size_t>(std::max(size, 0)));
    return {status, buffer};
}

Bytes Header(uint16_t length, int16_t first) {
    return {0x4B,
            0x57,
            0x64,
            0x31,
            static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length),
            static_cast<uint8_t>(static_cast<uint16_t>(first) >> 8),
            static_cast<uint8_t>(first)};
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CompressShortArray, ExactStreams) {
    const struct {
        const char* name;
        Samples samples;
        Bytes expected;
    } cases[] = {
        {"first steps are two bytes",
         {100, 101, 99, 1000},
         Concat(Header(14, 100), {0x00, 0x01, 0xFF, 0xFE, 0x03, 0x85})},
        {"five small steps switch to bytes",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         Concat(Header(23, 0),
                {0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01})},
        {"large steps escaped in byte mode",
         {0, 0, 0, 0, 0, 0, 300, 173, 173 - 126, 173 - 126 + 127},
         Concat(Header(26, 0), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x81, 0x01, 0x2C, 0x81,
                                0xFF, 0x81, 0x82, 0x7F})},
        {"ten more large steps switch back to words",
         {0, 0, 0, 0, 0, 0, 1000, 0, 1000, 0, 1000, 0, 1000, 0, 1000, 0, 1, 2},
         Concat(Header(52, 0),
                {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x81, 0x03, 0xE8, 0x81, 0xFC,
                 0x18, 0x81, 0x03, 0xE8, 0x81, 0xFC, 0x18, 0x81, 0x03, 0xE8, 0x81, 0xFC, 0x18, 0x81, 0x03,
                 0xE8, 0x81, 0xFC, 0x18, 0x81, 0x03, 0xE8, 0x81, 0xFC, 0x18, 0x00, 0x01, 0x00, 0x01})},
        {"16-bit wrap-around is a small step",
         {32767, -32768, 32767},
         Concat(Header(12, 32767), {0x00, 0x01, 0xFF, 0xFF})},
        {"one sample", {-2}, Header(8, -2)},
        {"no samples", {}, Header(8, 0)},
    };
    for (const auto& c : cases) {
        Result r = Compress(c.samples, 1000);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.bytes, c.expected) << c.name;
        if (!c.samples.empty()) {
            auto decoded = Decode(r.bytes);
            ASSERT_TRUE(decoded) << c.name;
            EXPECT_EQ(*decoded, c.samples) << c.name;
        }
    }
}

TEST(CompressShortArray, MissingArgumentsAreRefused) {
    Samples s = {1, 2, 3};
    uint8_t buffer[64];
    int32_t size = sizeof buffer;
    EXPECT_EQ(CompressShortArray(nullptr, 3, buffer, &size), -14);
    EXPECT_EQ(CompressShortArray(s.data(), 3, nullptr, &size), -14);
    EXPECT_EQ(CompressShortArray(s.data(), 3, buffer, nullptr), -14);
    EXPECT_EQ(CompressShortArray(s.data(), -1, buffer, &size), -14);
    EXPECT_EQ(size, static_cast<int32_t>(sizeof buffer));
}

TEST(CompressShortArray, SmallBuffersAreRefused) {
    // Below count / 2 + 8: refused before anything is written.
    Samples ten(10, 5);
    Result early = Compress(ten, 12);
    EXPECT_EQ(early.status, -11);
    EXPECT_TRUE(early.bytes.empty());
    EXPECT_EQ(Compress({7}, 7).status, -11);
    EXPECT_EQ(Compress({7}, 8).status, 0);
    Bytes b(8);
    int32_t negative = -1;
    EXPECT_EQ(CompressShortArray(ten.data(), 10, b.data(), &negative), -11);

    // 20 slowly changing samples pass the first bound with 18 bytes but need
    // 32; the stream stops when fewer than 3 bytes remain, and what was
    // written is a valid prefix.
    Samples slow;
    for (int i = 0; i < 20; ++i) slow.push_back(static_cast<int16_t>(1000 + i));
    Result full = Compress(slow, 40);
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(full.bytes.size(), 32u);

    Result cut = Compress(slow, 18);
    EXPECT_EQ(cut.status, -11);
    EXPECT_EQ(cut.bytes, Concat(Header(16, 1000), {0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01}));
    auto prefix = Decode(cut.bytes);
    ASSERT_TRUE(prefix);
    EXPECT_EQ(*prefix, Samples(slow.begin(), slow.begin() + 5));

    // The 3-byte margin also applies to one-byte steps.
    Result margin = Compress(slow, 31);
    EXPECT_EQ(margin.status, -11);
    EXPECT_EQ(margin.bytes.size(), 29u);
}

TEST(CompressShortArray, LimitsOfTheSixteenBitFormat) {
    // More samples than a 16-bit index can count.
    Samples many(32768, 0);
    Result tooMany = Compress(many, 1 << 17);
    EXPECT_EQ(tooMany.status, -11);
    EXPECT_TRUE(tooMany.bytes.empty());
    many.pop_back();
    Result most = Compress(many, 1 << 17);
    EXPECT_EQ(most.status, 0);
    ASSERT_EQ(most.bytes.size(), 8u + 10u + 32761u);
    EXPECT_EQ(Decode(most.bytes), many);

    // Alternating large steps stay two bytes each: 32764 samples need 65534
    // bytes and fit; 32766 would need 65538, past the 16-bit length field.
    Samples alternating;
    for (int i = 0; i < 32766; ++i) alternating.push_back(static_cast<int16_t>(i % 2 ? 20000 : -20000));
    Samples fits(alternating.begin(), alternating.begin() + 32764);
    Result ok = Compress(fits, 1 << 17);
    EXPECT_EQ(ok.status, 0);
    ASSERT_EQ(ok.bytes.size(), 65534u);
    EXPECT_EQ(Decode(ok.bytes), fits);

    Result over = Compress(alternating, 1 << 17);
    EXPECT_EQ(over.status, -11);
    ASSERT_EQ(over.bytes.size(), 65534u);
    auto prefix = Decode(over.bytes);
    ASSERT_TRUE(prefix);
    EXPECT_EQ(*prefix, fits);
}

// A trace channel: baseline with noise and drift, plus Gaussian peaks that
// rise steeply enough to force large steps and mode switches.
Samples TraceChannel(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 4.0);
    std::uniform_real_distribution<double> where(0.0, static_cast<double>(n));
    std::uniform_real_distribution<double> height(200.0, 30000.0);
    std::uniform_real_distribution<double> width(2.0, 12.0);
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = 300.0 + 50.0 * std::sin(static_cast<double>(i) / 2000.0) + noise(rng);
    for (int p = 0; p < static_cast<int>(n / 150); ++p) {
        double c = where(rng), h = height(rng), w = width(rng);
        for (size_t i = 0; i < n; ++i) {
            double x = (static_cast<double>(i) - c) / w;
            if (std::fabs(x) < 8) v[i] += h * std::exp(-0.5 * x * x);
        }
    }
    Samples s(n);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(std::clamp(v[i], -32768.0, 32767.0));
    return s;
}

TEST(CompressShortArray, RoundTrips) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::uniform_int_distribution<int> len(0, 400);
    std::uniform_int_distribution<int> stepKind(0, 9);
    for (int trial = 0; trial < 200; ++trial) {
        Samples s(static_cast<size_t>(len(rng)));
        int16_t prev = static_cast<int16_t>(any(rng));
        for (auto& x : s) {
            // Mix of tiny, borderline and wild steps, in runs.
            int kind = stepKind(rng);
            int d = kind < 5 ? any(rng) % 8 : kind < 7 ? (any(rng) % 2 ? 127 : -126) + any(rng) % 3 : any(rng);
            x = prev = static_cast<int16_t>(static_cast<uint16_t>(prev) + static_cast<uint16_t>(d));
        }
        Result r = Compress(s, static_cast<int32_t>(3 * s.size() + 8));
        ASSERT_EQ(r.status, 0) << "trial " << trial;
        if (s.empty()) continue;
        auto decoded = Decode(r.bytes);
        ASSERT_TRUE(decoded) << "trial " << trial;
        EXPECT_EQ(*decoded, s) << "trial " << trial;
    }

    for (unsigned seed : {1u, 2u, 3u}) {
        Samples trace = TraceChannel(32000, seed);
        // The trace-file class offers twice the sample count.
        Result r = Compress(trace, 2 * 32000);
        ASSERT_EQ(r.status, 0) << "seed " << seed;
        // Well under the raw size: byte mode carries the baseline.
        EXPECT_LT(r.bytes.size(), trace.size() * 2 * 3 / 4) << "seed " << seed;
        EXPECT_EQ(Decode(r.bytes), trace) << "seed " << seed;
    }

    // Uniform random samples: every step large, stream twice the samples
    // plus the header, so the trace-file capacity is just too small.
    Samples noise(5000);
    for (auto& x : noise) x = static_cast<int16_t>(any(rng));
    Result tight = Compress(noise, 2 * 5000);
    EXPECT_EQ(tight.status, -11);
    EXPECT_EQ(Decode(tight.bytes).value_or(Samples{}),
              Samples(noise.begin(), noise.begin() + tight.bytes.size() / 2 - 3));
    Result roomy = Compress(noise, 2 * 5000 + 8);
    EXPECT_EQ(roomy.status, 0);
    EXPECT_EQ(Decode(roomy.bytes), noise);
}

}  // namespace
