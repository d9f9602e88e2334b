// Simulated melt curves: the fluorescence of double-stranded products that
// melt one by one as the temperature rises, each a logistic step of its
// own amount, melting temperature and sharpness, over a background that
// falls slowly with the temperature, with a little deterministic noise.
#ifndef DOROVODOZ_TESTS_QPCR_SIMULATED_MELT_H
#define DOROVODOZ_TESTS_QPCR_SIMULATED_MELT_H

#include <cmath>
#include <cstdint>
#include <vector>

namespace dz::test {

struct MeltProduct {
    double amount;            // the fluorescence it loses as it melts
    double tm;                // °C: where it falls fastest, the peak of −dF/dT
    double sharpness = 0.45;  // w of the logistic, °C: the peak is 3.5 w wide at half height
};

struct MeltModel {
    std::vector<MeltProduct> products;
    double start = 65, step = 0.2;  // the temperatures: start, start + step, ...
    int points = 151;
    double background = 3, slope = 0.04;  // fluorescence of the unbound dye at start, and its fall per °C
    double noise = 0.002;                 // the amplitude of the noise
    uint32_t seed = 1;
};

// Uniform noise in [-1, 1] from a small linear congruential generator, the
// same on every machine.
inline double NoiseAt(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return static_cast<double>(*state >> 8) / static_cast<double>(1u << 24) * 2 - 1;
}

// F(T) = Σ amount / (1 + exp((T − Tm) / w)) + background − slope (T − start) + noise.
inline void SimulateMelt(const MeltModel& m, std::vector<double>* temperatures, std::vector<double>* fluor) {
    temperatures->clear();
    fluor->clear();
    uint32_t state = m.seed;
    for (int i = 0; i < m.points; ++i) {
        const double t = m.start + m.step * i;
        double f = m.background - m.slope * (t - m.start);
        for (const MeltProduct& p : m.products) f += p.amount / (1 + std::exp((t - p.tm) / p.sharpness));
        temperatures->push_back(t);
        fluor->push_back(f + m.noise * NoiseAt(&state));
    }
}

// The share of a product in the area of −dF/dT: its amount of the total.
inline double ShareOf(const MeltModel& m, size_t product) {
    double total = 0;
    for (const MeltProduct& p : m.products) total += p.amount;
    return m.products[product].amount / total;
}

}  // namespace dz::test

#endif
