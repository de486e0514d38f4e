// A bill's VAT per rate after its discount: the discount spread over the
// rates to the cent, each rate's VAT rounded once, a booked total kept.
#include "utils/vat_breakdown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace velquarin;

namespace {

long long cents(double euros) { return std::llround(euros * 100); }

TEST(VatBreakdown, TheDiscountIsSpreadOverTheRatesAndTheRatesAddUp)
{
    struct Case {
        const char *name;
        std::vector<VatLine> lines;
        double payable;
        std::optional<double> booked;
        std::vector<VatRateShare> rates;
        double tax, net;
    };
    const Case cases[] = {
        // 2 × 16,90 at 10 % and 2 × 4,90 at 20 %, 10 % off (4,36).
        {"ten percent off", {{10, 33.8}, {20, 9.8}}, 39.24, std::nullopt, {{10, 30.42, 2.77}, {20, 8.82, 1.47}}, 4.24, 35.0},
        {"no discount", {{20, 9.8}, {10, 33.8}}, 43.6, std::nullopt, {{10, 33.8, 3.07}, {20, 9.8, 1.63}}, 4.7, 38.9},
        // Half of 18,45 and 17,95: 9,225 and 8,975 cannot both round up; the
        // rates' gross still adds up to what is paid.
        {"half off, half cents", {{20, 18.45}, {10, 17.95}}, 18.2, std::nullopt, {{10, 8.97, 0.82}, {20, 9.23, 1.54}}, 2.36,
         15.84},
        // The invoice booked a cent more: the rates share it out.
        {"booked total kept", {{10, 33.8}, {20, 9.8}}, 39.24, 4.25, {{10, 30.42, 2.78}, {20, 8.82, 1.47}}, 4.25, 34.99},
        // Lines without VAT take their share of the discount and have no row.
        {"untaxed line", {{10, 10.0}, {0, 10.0}}, 18.0, std::nullopt, {{10, 9.0, 0.82}}, 0.82, 17.18},
        // One rate however its line writes it.
        {"one rate", {{7, 10.7}, {7.0000000001, 10.7}}, 21.4, 1.4, {{7, 21.4, 1.4}}, 1.4, 20.0},
        {"nothing taxed", {{0, 7.0}}, 7.0, 0.0, {}, 0, 7.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VatBreakdown vat = vatBreakdown(c.lines, c.payable, c.booked);
        ASSERT_EQ(vat.rates.size(), c.rates.size());
        long long rateTax = 0;
        for (std::size_t i = 0; i < c.rates.size(); ++i) {
            EXPECT_DOUBLE_EQ(vat.rates[i].rate, c.rates[i].rate);
            EXPECT_EQ(cents(vat.rates[i].gross), cents(c.rates[i].gross)) << c.rates[i].rate;
            EXPECT_EQ(cents(vat.rates[i].tax), cents(c.rates[i].tax)) << c.rates[i].rate;
            rateTax += cents(vat.rates[i].tax);
        }
        EXPECT_EQ(cents(vat.tax), cents(c.tax));
        EXPECT_EQ(rateTax, cents(vat.tax));
        EXPECT_EQ(cents(vat.net), cents(c.net));
        EXPECT_EQ(cents(vat.gross), cents(c.payable));
    }
}

// The readers hold a line and a bill to ±1e12 €; figures far past that
// (thousands of lines at the bound) give no rates instead of cents that wrap.
TEST(VatBreakdown, FiguresPastWhatCentsHoldGiveNoRates)
{
    const struct {
        const char *name;
        std::vector<VatLine> lines;
        double payable;
        std::optional<double> booked;
    } cases[] = {
        {"lines of 1e17 at two rates", {{19, 1e17}, {7, 1e17}}, 2e17, 1.0},
        {"lines that cancel but not in cents", {{19, 9e16}, {7, -9e16}}, 0, std::nullopt},
        {"a payable of 1e300", {{19, 10}}, 1e300, std::nullopt},
        {"a booked tax of -1e300", {{19, 10}}, 10, -1e300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const VatBreakdown vat = vatBreakdown(c.lines, c.payable, c.booked);
        EXPECT_TRUE(vat.rates.empty());
        EXPECT_EQ(vat.gross, c.payable);
        EXPECT_EQ(vat.tax, c.booked.value_or(0));
    }
    // At the bound the rates still add up to the cent.
    const VatBreakdown atBound = vatBreakdown({{19, 1e12}, {7, 1e12}}, 2e12, std::nullopt);
    ASSERT_EQ(atBound.rates.size(), 2u);
    EXPECT_EQ(cents(atBound.rates[0].tax) + cents(atBound.rates[1].tax), cents(atBound.tax));
    EXPECT_EQ(cents(atBound.gross), 200000000000000);
}

}  // namespace
