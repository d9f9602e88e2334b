// Melt results made by hand for the pictures and pages: per well and
// target of an amplification result, the derivative of a melt from 65 to
// 95 °C in steps of 0.5 °C (or `step`) as a sum of Gaussian peaks (84.5 °C for the
// first target, 81 °C for the second, 86 °C for others), the fluorescence
// falling as their integral. The no-template controls melt a primer dimer
// at 74 °C alone, and every seventh well of the first target a second
// product at 88.5 °C. Each curve's area is its own, so that no two curves
// are drawn on one line. No analysis runs: the peaks are the model's.
#ifndef DOROVODOZ_TESTS_RENDER_MODEL_MELT_H
#define DOROVODOZ_TESTS_RENDER_MODEL_MELT_H

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "dorovodoz/qpcr/qpcr.h"

namespace dz::test {

inline QpcrMeltResult ModelMeltResult(const QpcrResult& amplification, double step = 0.5) {
    QpcrMeltResult result;
    result.ok = true;
    result.source = amplification.source;
    std::vector<std::string> targets;
    constexpr double kSigma = 0.8, kPi = 3.14159265358979323846;
    for (size_t i = 0; i < amplification.wells.size(); ++i) {
        const QpcrWell& a = amplification.wells[i];
        QpcrMeltWell w;
        w.curve = i;
        w.run = a.run;
        w.well = a.well;
        w.sample = a.sample;
        w.sampleType = a.sampleType;
        w.target = a.target;
        w.dye = a.dye;
        size_t t = 0;
        while (t < targets.size() && targets[t] != a.target) ++t;
        if (t == targets.size()) targets.push_back(a.target);
        const double tm = t == 0 ? 84.5 : t == 1 ? 81.0 : 86.0;
        w.expectedTm = tm;
        // (Tm, area) of each product.
        std::vector<std::pair<double, double>> products;
        if (a.sampleType == "ntc") {
            products = {{74.0, 300 + 5.0 * static_cast<double>(i)}};
            w.flags = kMeltPrimerDimer | kMeltUnexpectedTm;
        } else if (t == 0 && i % 7 == 3) {
            products = {{tm, 2000 + 12.0 * static_cast<double>(i)}, {88.5, 700}};
            w.flags = kMeltSeveralProducts;
        } else {
            products = {{tm, 1500 + 12.0 * static_cast<double>(i)}};
        }
        double total = 0;
        for (const auto& [at, area] : products) total += area;
        for (const auto& [at, area] : products) {
            QpcrMeltPeak peak;
            peak.tm = at;
            peak.height = area / (kSigma * std::sqrt(2 * kPi));
            peak.width = 2 * std::sqrt(2 * std::log(2.0)) * kSigma;
            peak.share = area / total;
            w.peaks.push_back(peak);
        }
        const int points = static_cast<int>(std::lround(30 / step));
        for (int k = 0; k <= points; ++k) {
            const double temperature = 65 + step * k;
            double d = 0, f = 200;
            for (const auto& [at, area] : products) {
                const double z = (temperature - at) / kSigma;
                d += area / (kSigma * std::sqrt(2 * kPi)) * std::exp(-z * z / 2);
                f += area * 0.5 * std::erfc(z / std::sqrt(2.0));
            }
            w.temperatures.push_back(temperature);
            w.derivative.push_back(d);
            w.fluor.push_back(f);
        }
        result.wells.push_back(std::move(w));
    }
    return result;
}

}  // namespace dz::test

#endif
