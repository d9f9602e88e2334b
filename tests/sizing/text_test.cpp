// The words of a sizing that falls below a floor: enough decimals to tell
// the two numbers apart, whatever floor the user chose.
#include <gtest/gtest.h>

#include <string>

#include "text_input.h"

namespace {

TEST(SizingText, BelowText) {
    struct Case {
        double value, floor;
        const char* text;
    } cases[] = {
        {0.31, 0.5, "0.31 is below 0.50"},      {0.0, 0.5, "0.00 is below 0.50"},
        {0.9989, 1, "0.999 is below 1.00"},     {0.9999, 1, "0.9999 is below 1.00"},
        {0.99996, 1, "0.99996 is below 1.00"},  {0.9996, 0.9998, "0.9996 is below 0.9998"},
        {0.553, 0.555, "0.553 is below 0.555"}, {0.5549, 0.555, "0.5549 is below 0.555"},
        {0.1, 0.25, "0.10 is below 0.25"},
    };
    for (const Case& c : cases) EXPECT_EQ(dz::sizing::BelowText(c.value, c.floor), c.text) << c.value;
}

}  // namespace
