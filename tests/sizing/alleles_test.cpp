// Marker panels and allele calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorovodoz/sizing/sizing.h"
#include "support/temp_dir.h"

namespace {

// Nine bins in four markers: M1 in dye 1 has four bins spaced 4 bp apart. M4 shares dye 1 but lies
// far from M1's range, so CallsAndTable can show a marker with no sized peak.
const char kPanel[] =
    "marker\tdye\tallele\tmin_bp\tmax_bp\n"
    "M1\t1\t10\t99.5\t100.5\n"
    "M1\t1\t11\t103.5\t104.5\n"
    "M1\t1\t12\t107.5\t108.5\n"
    "M1\t1\t13\t111.5\t112.5\n"
    "M2\t2\tA\t149.5\t150.5\n"
    "M2\t2\tB\t153.5\t154.5\n"
    "M3\t3\tx\t200\t201\n"
    "M3\t3\ty\t204\t205\n"
    "M4\t1\tp\t300\t301\n";

TEST(BinPanel, Parse) {
    std::vector<AlleleBin> bins;
    std::string failure;
    ASSERT_TRUE(ParseBinPanel(kPanel, &bins, &failure)) << failure;
    // bins[1] is the second data line, M1's allele 11.
    ASSERT_EQ(bins.size(), 9u);
    EXPECT_EQ(bins[1].marker, "M1");
    EXPECT_EQ(bins[1].dye, 1);
    EXPECT_EQ(bins[1].allele, "11");
    EXPECT_EQ(bins[1].minBp, 103.5);
    EXPECT_EQ(bins[1].maxBp, 104.5);

    // Columns in another order, names in capitals, a column more, comments,
    // blank lines and CR LF.
    ASSERT_TRUE(
        ParseBinPanel("# panel\r\n\r\nMAX_BP\tnote\tAllele\tmarker\tmin_bp\tdye\r\n"
                      "151\tfirst\t150\tD2\t149\t4\r\n# done\r\n",
                      &bins, &failure))
        << failure;
    // A second parse yields one bin, not ten, so the earlier nine are replaced rather than
    // appended to. Header names match regardless of case, the extra column note is ignored, and #
    // lines, blank lines and CR are skipped.
    ASSERT_EQ(bins.size(), 1u);
    EXPECT_EQ(bins[0].marker, "D2");
    EXPECT_EQ(bins[0].dye, 4);
    EXPECT_EQ(bins[0].allele, "150");
    EXPECT_EQ(bins[0].minBp, 149);
    EXPECT_EQ(bins[0].maxBp, 151);
}

TEST(BinPanel, Refused) {
    const std::string head = "marker\tdye\tallele\tmin_bp\tmax_bp\n";
    struct Case {
        std::string text;
        const char* failure;
    } cases[] = {
        {"", "no header row naming the columns marker, dye, allele, min_bp and max_bp"},
        {"# only a comment\n", "no header row naming the columns marker, dye, allele, min_bp and max_bp"},
        {"marker\tdye\tallele\tmin_bp\nM1\t1\t10\t99\n", "line 1: no column max_bp"},
        {"\nmarker\tdye\tDye\tallele\tmin_bp\tmax_bp\n", "line 2: column dye twice"},
        {head, "the panel has no bins"},
        {head + "M1\tx\t10\t99\t101\n", "line 2, column dye: \"x\" is not a dye from 1 to 5"},
        {head + "M1\t6\t10\t99\t101\n", "line 2, column dye: \"6\" is not a dye from 1 to 5"},
        {head + "M1\t1.5\t10\t99\t101\n", "line 2, column dye: \"1.5\" is not a dye from 1 to 5"},
        {head + "M1\t1\t10\t99\t101\n\t1\t11\t102\t103\n", "line 3, column marker: empty"},
        {head + "M1\t1\n", "line 2, column allele: empty"},
        {head + "M1\t1\t10\tabc\t101\n", "line 2, column min_bp: \"abc\" is not a length in bp"},
        {head + "M1\t1\t10\t99\t-1\n", "line 2, column max_bp: \"-1\" is not a length in bp"},
        {head + "M1\t1\t10\t120\t110\n", "line 2: min_bp 120 is above max_bp 110"},
        {head + "M1\t1\t10\t99\t101\nM1\t2\t11\t102\t103\n", "line 3, column dye: marker \"M1\" is in dye 1 on line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // bins starts with one entry, so the size check below shows that a refused panel leaves
        // the output as it was.
        std::vector<AlleleBin> bins = {AlleleBin{"kept", 1, "a", 1, 2}};
        std::string failure;
        EXPECT_FALSE(ParseBinPanel(c.text, &bins, &failure));
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(bins.size(), 1u);  // untouched
    }
}

TEST(BinPanel, ReadFile) {
    dz::test::TempDir dir;
    dz::test::WriteFile(dir / "panel.tsv", kPanel);
    std::vector<AlleleBin> bins;
    std::string failure;
    EXPECT_TRUE(ReadBinPanel(dir / "panel.tsv", &bins, &failure)) << failure;
    EXPECT_EQ(bins.size(), 9u);
    // A missing file is reported through failure as "no such file".
    EXPECT_FALSE(ReadBinPanel(dir / "none.tsv", &bins, &failure));
    EXPECT_EQ(failure, "no such file");
}

// The scan is derived from the size, e.g. 104.01 bp gives 1000 + 1040.1 = 2040.10, the scan
// printed for M1 11 in the table below.
FragmentPeak Sized(int dye, double bp, double height, unsigned flags = 0) {
    FragmentPeak p;
    p.dye = dye;
    p.scan = 1000 + 10 * bp;
    p.height = height;
    p.sized = true;
    p.sizeBp = bp;
    p.flags = flags;
    return p;
}

// With the default fraction 0.3, M1's tallest peak is 2200, so the cutoff is 660. That drops 300
// and 250 and keeps 2200 and 1800. In dye 2 the pull-up peak is not a candidate, so 1500 is the
// tallest and 400 (0.27) is dropped, leaving A alone, hence homozygous.
TEST(Alleles, CallsAndTable) {
    SizingResult sizing;
    sizing.ok = true;
    sizing.peaks = {
        Sized(1, 100.02, 300),               // stutter: below 0.3 of the tallest
        Sized(1, 104.01, 2200),              // M1 11
        Sized(1, 108.0, 250),                // stutter
        Sized(1, 111.98, 1800),              // M1 13
        Sized(1, 150.0, 3000),               // M2's range, but dye 1
        Sized(2, 150.1, 1500),               // M2 A, alone
        Sized(2, 152.0, 5000, kPeakPullUp),  // bleed-through: no allele
        Sized(2, 154.0, 400),                // 0.27 of the tallest
        Sized(3, 202.5, 900),                // M3: between its bins
    };
    FragmentPeak unsized = Sized(1, 300.5, 800, kPeakOutsideLadder);
    unsized.sized = false;
    sizing.peaks.push_back(unsized);  // M4: no sized peak

    std::vector<AlleleBin> bins;
    ASSERT_TRUE(ParseBinPanel(kPanel, &bins, nullptr));
    std::vector<AlleleCall> calls = CallAlleles(sizing, bins);
    CMemorySink out;
    WriteAlleleTable(calls, out);
    // One row per call in panel order. M3's peak at 202.5 fits no bin, so its allele is empty and
    // it is flagged off-ladder. M4 gets empty measures and no_peak.
    EXPECT_EQ(out.Text(),
              "marker\tdye\tallele\tsize_bp\theight\tscan\tflags\n"
              "M1\t1\t11\t104.01\t2200\t2040.10\t\n"
              "M1\t1\t13\t111.98\t1800\t2119.80\t\n"
              "M2\t2\tA\t150.10\t1500\t2501.00\thomozygous\n"
              "M3\t3\t\t202.50\t900\t3025.00\toff-ladder,homozygous\n"
              "M4\t1\t\t\t\t\tno_peak\n");

    // A lower fraction admits the second peak of M2.
    calls = CallAlleles(sizing, bins, 0.25);
    // At 0.25, 400 / 1500 = 0.27 passes, so M2 gets a second call. The order becomes M1 11, M1 13,
    // M2 A, M2 B, and B is not homozygous.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[2].allele, "A");
    EXPECT_EQ(calls[3].allele, "B");
    EXPECT_FALSE(calls[3].homozygous);
    // A failed sizing sizes nothing: every marker without a peak.
    sizing.ok = false;
    for (FragmentPeak& p : sizing.peaks) p.sized = false;
    calls = CallAlleles(sizing, bins);
    // Even with nothing sized there is still one call per marker, four in all.
    ASSERT_EQ(calls.size(), 4u);
    for (const AlleleCall& c : calls) EXPECT_FALSE(c.called) << c.marker;
}

}  // namespace
