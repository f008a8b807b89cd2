/*
 * Checks arithmetic on numbers kept as a mantissa times a power of two, so that products far
 * beyond the range of a double still give usable ratios. The operations are static: multiply and
 * add change their first argument, square returns a new value, and ratio turns two numbers back
 * into a plain double. A mantissa bound of 1e64 after multiply and add keeps the next product of
 * two mantissas finite.
 */
#include "korvel/core/reko/extended_double.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace hl::korvel::reko {
namespace {

TEST(ExtendedDouble, LongProductsKeepExactRatios) {
    ExtendedDouble a(1.0), b(1.0);
    for (int i = 0; i < 200; ++i) {
        ExtendedDouble::multiply(a, ExtendedDouble(1e3));
        ExtendedDouble::multiply(b, ExtendedDouble(i == 100 ? 2e3 : 1e3));
        ASSERT_LE(a.mantissa, 1e64);
        ASSERT_TRUE(std::isfinite(a.mantissa));
    }
    EXPECT_GE(a.exponent, 1781);  // 1e600 is about 2^1993, the mantissa at most 2^213
    EXPECT_EQ(a.exponent % 128, 0);
    // b took one factor of 2e3 where a took 1e3, so b is twice a, although neither value fits a
    // double.
    EXPECT_DOUBLE_EQ(ExtendedDouble::ratio(a, b), 0.5);
    EXPECT_DOUBLE_EQ(ExtendedDouble::ratio(b, a), 2.0);
    EXPECT_EQ(ExtendedDouble::ratio(a, a), 1.0);
}

TEST(ExtendedDouble, AdditionAlignsByExactPowersOfTwo) {
    ExtendedDouble big;
    big.mantissa = 3.0;
    big.exponent = 1024;
    ExtendedDouble sum = big;
    ExtendedDouble::add(sum, ExtendedDouble(1.0));
    // Next to 3 * 2^1024 the added 1 lies far below the mantissa's last bit, so the sum equals big
    // exactly.
    EXPECT_EQ(sum.mantissa, 3.0);
    EXPECT_EQ(sum.exponent, 1024);
    ExtendedDouble one(1.0);
    ExtendedDouble::add(one, big);  // the larger on the right
    EXPECT_EQ(one.mantissa, 3.0);
    EXPECT_EQ(one.exponent, 1024);

    // The smaller operand's mantissa is 0.75 * 2^d: scaled exactly it adds 0.75.
    for (int d : {100, 700, 1000}) {
        ExtendedDouble hi;
        hi.mantissa = 1.0;
        hi.exponent = d;
        ExtendedDouble lo;
        lo.mantissa = std::ldexp(0.75, d);
        ExtendedDouble r = hi;
        ExtendedDouble::add(r, lo);
        EXPECT_EQ(r.mantissa, 1.75) << d;
        EXPECT_EQ(r.exponent, d);
        ExtendedDouble s = lo;
        ExtendedDouble::add(s, hi);
        EXPECT_EQ(s.mantissa, 1.75) << d;
        EXPECT_EQ(s.exponent, d);
    }
}

TEST(ExtendedDouble, TinyMantissasAndSquares) {
    ExtendedDouble tiny(1e-300), other(1e-300);
    // Equal operands, yet the ratio is 0 and not 1 at mantissas this small; 0 / 0 below gives 0 as
    // well, not NaN.
    EXPECT_EQ(ExtendedDouble::ratio(tiny, other), 0.0);
    ExtendedDouble zero(0.0);
    EXPECT_EQ(ExtendedDouble::ratio(zero, zero), 0.0);
    ExtendedDouble x(1e60);
    ExtendedDouble sq = ExtendedDouble::square(x);
    EXPECT_EQ(sq.mantissa, 1e60 * 1e60);  // normalised by the next operation
    ExtendedDouble::multiply(sq, ExtendedDouble(1.0));
    EXPECT_LE(sq.mantissa, 1e64);
    EXPECT_NEAR(ExtendedDouble::ratio(sq, ExtendedDouble(1e60)), 1e60, 1e46);
    ExtendedDouble inf(INFINITY);  // normalising does not loop forever
    EXPECT_TRUE(std::isinf(inf.mantissa));
}

TEST(ExtendedDouble, MantissaStaysBoundedUnderRandomOperations) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> value(1e-30, 1e30);
    std::uniform_int_distribution<int> op(0, 2);
    ExtendedDouble a(1.0);
    for (int i = 0; i < 20000; ++i) {
        const ExtendedDouble b(value(rng));
        switch (op(rng)) {
            case 0:
                ExtendedDouble::multiply(a, b);
                break;
            case 1:
                ExtendedDouble::add(a, b);
                break;
            default: {
                // b is below 1e30 and s below 1e60, so the product with a mantissa of at most 1e64
                // stays near 1e124 before it is normalised.
                ExtendedDouble s = ExtendedDouble::square(b);
                ExtendedDouble::multiply(a, s);
            }
        }
        ASSERT_LE(a.mantissa, 1e64) << i;
        ASSERT_TRUE(std::isfinite(a.mantissa)) << i;
        ASSERT_GE(a.mantissa, 0.0);
    }
}

}  // namespace
}  // namespace hl::korvel::reko
