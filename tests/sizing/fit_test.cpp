// The curves of sizing: the peak top's parabola, the Local Southern
// hyperbola and the global cubic.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fit.h"

namespace {

using dz::sizing::LadderPoint;

TEST(Parabola, VertexOfThreeSamples) {
    // y = 5 - (x - 0.3)^2 sampled at -1, 0, 1 has its top at 0.3, 5.
    auto f = [](double x, double at, double top) { return top - (x - at) * (x - at); };
    struct Case {
        double left, top, right;
        double offset, value;
    } cases[] = {
        {f(-1, 0.3, 5), f(0, 0.3, 5), f(1, 0.3, 5), 0.3, 5},
        {f(-1, -0.45, 2), f(0, -0.45, 2), f(1, -0.45, 2), -0.45, 2},
        {0, 1, 0, 0, 1},           // symmetric
        {1, 1, 1, 0, 1},           // flat: no top, the middle sample
        {0, 1, 2, 0, 1},           // a straight rise: no top
        {0, -1, 0, 0, -1},         // a valley: no top
        {0, 1, 1.9, 0.5, 1.4625},  // the vertex lies beyond the right sample: kept to half a scan
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " " << c.top << " " << c.right);
        EXPECT_NEAR(dz::sizing::ParabolaOffset(c.left, c.top, c.right), c.offset, 1e-12);
        EXPECT_NEAR(dz::sizing::ParabolaTop(c.left, c.top, c.right), c.value, 1e-12);
    }
}

// L = c / (m - m0) + L0 with c = -2e6, m0 = -3000, L0 = 800.
double Hyperbola(double m) { return -2e6 / (m + 3000) + 800; }

std::vector<LadderPoint> OnHyperbola(std::vector<double> scans) {
    std::vector<LadderPoint> points;
    for (double m : scans) points.push_back({m, Hyperbola(m)});
    return points;
}

TEST(LocalSouthern, ThreePointsFixTheHyperbola) {
    std::vector<LadderPoint> p = OnHyperbola({1000, 2200, 5000});
    for (double scan : {1000.0, 1500.0, 2200.0, 4321.5, 5000.0, 800.0, 5600.0}) {
        double bp = 0;
        ASSERT_TRUE(dz::sizing::SouthernAt(p[0], p[1], p[2], scan, &bp)) << scan;
        EXPECT_NEAR(bp, Hyperbola(scan), 1e-9) << scan;
    }
}

TEST(LocalSouthern, DegenerateTriples) {
    double bp = 0;
    // On a straight line the pole is at infinity: the line itself.
    EXPECT_TRUE(dz::sizing::SouthernAt({100, 10}, {200, 20}, {400, 40}, 300, &bp));
    EXPECT_NEAR(bp, 30, 1e-12);
    // L = 1 / (m - 2.5): points on both branches put the pole between them.
    EXPECT_FALSE(dz::sizing::SouthernAt({1, -1 / 1.5}, {2, -2}, {3, 2}, 2.2, &bp));
    // The pole between the points and the scan asked for.
    std::vector<LadderPoint> p = {{1, 1 / (1 - 0.5)}, {2, 1 / (2 - 0.5)}, {3, 1 / (3 - 0.5)}};
    EXPECT_TRUE(dz::sizing::SouthernAt(p[0], p[1], p[2], 1.5, &bp));
    EXPECT_FALSE(dz::sizing::SouthernAt(p[0], p[1], p[2], 0.25, &bp));
    // Scans that do not rise.
    EXPECT_FALSE(dz::sizing::SouthernAt({100, 10}, {100, 20}, {400, 40}, 300, &bp));
}

TEST(LocalSouthern, TriplesAroundTheScan) {
    const std::vector<LadderPoint> exact = OnHyperbola({1000, 1500, 2000, 3000, 4000, 5000});
    // Points from one hyperbola: every triple gives it back, inside and at
    // the ends alike.
    for (double scan : {1000.0, 1200.0, 1999.0, 2500.0, 4999.0, 5000.0}) {
        double bp = 0;
        ASSERT_TRUE(dz::sizing::LocalSouthern(exact, scan, &bp));
        EXPECT_NEAR(bp, Hyperbola(scan), 1e-9) << scan;
    }
    // A ladder off any one hyperbola: inside, the mean of the triple below
    // (two points below the scan, one above) and the triple above; next to
    // the ends the one triple there is.
    const std::vector<LadderPoint> ladder = {{1000, 35}, {1230, 50}, {1550, 75}, {1850, 100}, {2300, 139}};
    auto at = [&](int a, double scan) {
        double bp = 0;
        EXPECT_TRUE(dz::sizing::SouthernAt(ladder[a], ladder[a + 1], ladder[a + 2], scan, &bp));
        return bp;
    };
    struct Case {
        double scan, expected;
    } cases[] = {
        {1100, at(0, 1100)},
        {1400, (at(0, 1400) + at(1, 1400)) / 2},
        {1700, (at(1, 1700) + at(2, 1700)) / 2},
        {2000, at(2, 2000)},
        {2300, at(2, 2300)},
    };
    for (const Case& c : cases) {
        double bp = 0;
        ASSERT_TRUE(dz::sizing::LocalSouthern(ladder, c.scan, &bp));
        EXPECT_NEAR(bp, c.expected, 1e-9) << c.scan;
    }
    double bp;
    EXPECT_FALSE(dz::sizing::LocalSouthern({{1000, 35}, {1230, 50}}, 1100, &bp));
    EXPECT_FALSE(dz::sizing::LocalSouthern(ladder, std::nan(""), &bp));
}

TEST(Cubic, LeastSquares) {
    auto cubic = [](double m) { return 5 + 0.1 * m + 1e-5 * m * m - 1e-9 * m * m * m; };
    std::vector<LadderPoint> points;
    for (double m = 1000; m <= 6000; m += 500) points.push_back({m, cubic(m)});
    dz::sizing::Cubic fit;
    ASSERT_TRUE(dz::sizing::FitCubic(points, &fit));
    for (double m : {1000.0, 1234.5, 3333.3, 6000.0}) EXPECT_NEAR(fit.At(m), cubic(m), 1e-6) << m;

    // Points off any cubic: least squares.
    std::vector<LadderPoint> line = {{0, 0}, {1, 1.5}, {2, 1.5}, {3, 3}, {4, 4}, {5, 5.5}, {6, 5.5}, {7, 7}};
    ASSERT_TRUE(dz::sizing::FitCubic(line, &fit));
    double sum = 0;
    for (const LadderPoint& p : line) sum += p.bp - fit.At(p.scan);
    EXPECT_NEAR(sum, 0, 1e-9);  // the normal equations make the residuals sum to zero

    EXPECT_FALSE(dz::sizing::FitCubic({{1, 1}, {2, 2}, {3, 3}}, &fit));
    EXPECT_FALSE(dz::sizing::FitCubic({{5, 1}, {5, 2}, {5, 3}, {5, 4}}, &fit));
    EXPECT_FALSE(dz::sizing::FitCubic({{1, 1}, {1, 2}, {2, 3}, {2, 4}}, &fit));  // two scans fix no cubic
}

}  // namespace
