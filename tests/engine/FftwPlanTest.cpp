// The FFTW wrapper: each kind of transform against the transform's definition, plans made,
// run and destroyed from several threads at once, kept plans shared and run on other arrays,
// and the wisdom written and read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/FftwPlan.h"

namespace qm::engine {
namespace {

using Complex = std::complex<double>;

// sum over m of x(m) e^(sign 2 pi i k m / n).
std::vector<Complex> Definition(const std::vector<Complex>& x, int sign) {
    const auto n = static_cast<std::int64_t>(x.size());
    std::vector<Complex> out(x.size());
    for (std::int64_t k = 0; k < n; ++k) {
        for (std::int64_t m = 0; m < n; ++m) {
            out[static_cast<std::size_t>(k)] +=
                x[static_cast<std::size_t>(m)] *
                std::polar(1.0, sign * 2.0 * std::numbers::pi * static_cast<double>(k * m % n) / n);
        }
    }
    return out;
}

std::vector<Complex> Signal(std::int64_t n, bool real, double seed) {
    std::vector<Complex> x(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k) {
        x[static_cast<std::size_t>(k)] = {std::sin(seed * k * k + 0.3),
                                          real ? 0.0 : std::cos(1.7 * k - seed)};
    }
    return x;
}

// Each kind, apart and in place, on a length of 2, 3 and 5 and on a power of two; the kept
// plan of the same kind on other arrays gives the same values.
TEST(FftwPlan, EveryKindIsTheTransformsDefinition) {
    for (const std::int64_t n : {30, 64}) {
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (inPlace ? " in place" : " apart"));
            const std::size_t complexDoubles = 2 * static_cast<std::size_t>(n) + 2;
            // Complex, both ways.
            for (const auto kind : {TransformKind::kComplexForward, TransformKind::kComplexBackward}) {
                const int sign = kind == TransformKind::kComplexForward ? -1 : 1;
                const std::vector<Complex> x = Signal(n, false, 0.21);
                const std::vector<Complex> expected = Definition(x, sign);
                FftwArray in(complexDoubles);
                FftwArray out(complexDoubles);
                double* target = inPlace ? in.data() : out.data();
                const FftwPlan plan = FftwPlan::Make(kind, n, in.data(), target);
                const auto kept = KeptPlan(kind, n, inPlace);
                for (const FftwPlan* p : {&plan, kept.get()}) {
                    for (std::int64_t k = 0; k < n; ++k) {
                        in.data()[2 * k] = x[static_cast<std::size_t>(k)].real();
                        in.data()[2 * k + 1] = x[static_cast<std::size_t>(k)].imag();
                    }
                    p == &plan ? plan.Execute() : p->Execute(in.data(), target);
                    for (std::int64_t k = 0; k < n; ++k) {
                        EXPECT_NEAR(target[2 * k], expected[static_cast<std::size_t>(k)].real(), 1e-12);
                        EXPECT_NEAR(target[2 * k + 1], expected[static_cast<std::size_t>(k)].imag(), 1e-12);
                    }
                }
            }
            // Real forward: bins 0 .. n / 2; real backward of those bins: n x the signal.
            const std::vector<Complex> x = Signal(n, true, 0.37);
            const std::vector<Complex> expected = Definition(x, -1);
            FftwArray time(complexDoubles);
            FftwArray bins(complexDoubles);
            double* spectrum = inPlace ? time.data() : bins.data();
            const auto forward = KeptPlan(TransformKind::kRealForward, n, inPlace);
            const auto backward = KeptPlan(TransformKind::kRealBackward, n, inPlace);
            for (std::int64_t k = 0; k < n; ++k) {
                time.data()[k] = x[static_cast<std::size_t>(k)].real();
            }
            forward->Execute(time.data(), spectrum);
            for (std::int64_t k = 0; k <= n / 2; ++k) {
                EXPECT_NEAR(spectrum[2 * k], expected[static_cast<std::size_t>(k)].real(), 1e-12);
                EXPECT_NEAR(spectrum[2 * k + 1], expected[static_cast<std::size_t>(k)].imag(), 1e-12);
            }
            backward->Execute(spectrum, time.data());
            for (std::int64_t k = 0; k < n; ++k) {
                EXPECT_NEAR(time.data()[k] / static_cast<double>(n), x[static_cast<std::size_t>(k)].real(),
                            1e-14);
            }
        }
    }
}

// Both channels' real transforms in one plan, each channel's points and bins one after the other.
TEST(FftwPlan, ManyRealTransformsAreEachChannelsOwn) {
    constexpr std::int32_t n = 40;
    constexpr std::int32_t bins = n / 2 + 1;
    FftwArray in(2 * n);
    FftwArray out(4 * bins);
    const FftwPlan plan = FftwPlan::MakeRealForwardMany(n, 2, in.data(), n, out.data(), bins);
    const std::vector<Complex> left = Signal(n, true, 0.11);
    const std::vector<Complex> right = Signal(n, true, 0.52);
    for (std::int32_t k = 0; k < n; ++k) {
        in.data()[k] = left[static_cast<std::size_t>(k)].real();
        in.data()[n + k] = right[static_cast<std::size_t>(k)].real();
    }
    plan.Execute();
    for (std::int32_t channel = 0; channel < 2; ++channel) {
        const std::vector<Complex> expected = Definition(channel == 0 ? left : right, -1);
        for (std::int32_t k = 0; k < bins; ++k) {
            EXPECT_NEAR(out.data()[2 * (channel * bins + k)], expected[static_cast<std::size_t>(k)].real(),
                        1e-12);
            EXPECT_NEAR(out.data()[2 * (channel * bins + k) + 1],
                        expected[static_cast<std::size_t>(k)].imag(), 1e-12);
        }
    }
}

// Four threads plan, run and destroy transforms of many sizes at once, and ask for kept plans
// of shared sizes: every result is the one a single thread computes.
TEST(FftwPlan, ThreadsPlanAndRunAtOnce) {
    const auto transform = [](std::int64_t n) {
        FftwArray data(2 * static_cast<std::size_t>(n));
        for (std::int64_t k = 0; k < n; ++k) {
            data.data()[2 * k] = std::sin(0.1 * k);
        }
        const FftwPlan plan = FftwPlan::Make(TransformKind::kComplexForward, n, data.data(), data.data());
        plan.Execute();
        return std::vector<double>(data.data(), data.data() + 2 * n);
    };
    std::vector<std::vector<double>> alone;
    for (std::int64_t n = 16; n < 16 + 40; ++n) {
        alone.push_back(transform(n));
    }
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (std::int64_t n = 16; n < 16 + 40; ++n) {
                    wrong[static_cast<std::size_t>(t)] +=
                        transform(n) != alone[static_cast<std::size_t>(n - 16)];
                    const auto kept = KeptPlan(TransformKind::kRealForward, 64 + (n + t) % 5, false);
                    wrong[static_cast<std::size_t>(t)] += kept == nullptr;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << "thread " << t;
    }
}

// A kept plan is the same plan while anyone holds it.
TEST(FftwPlan, AKeptPlanIsSharedWhileHeld) {
    const auto first = KeptPlan(TransformKind::kComplexBackward, 1000, true);
    const auto again = KeptPlan(TransformKind::kComplexBackward, 1000, true);
    EXPECT_EQ(first.get(), again.get());
    EXPECT_NE(KeptPlan(TransformKind::kComplexBackward, 1000, false).get(), first.get());
    EXPECT_EQ(first->length(), 1000);
    EXPECT_EQ(first->kind(), TransformKind::kComplexBackward);
}

// The wisdom of a measured plan written as text, forgotten and read back; text that is not
// FFTW's wisdom is refused.
TEST(FftwPlan, WisdomIsWrittenAndReadBack) {
    FftwArray in(2 * 48);
    FftwArray out(2 * 48);
    FftwPlan::Make(TransformKind::kComplexForward, 48, in.data(), out.data(), PlanRigour::kMeasure);
    const auto text = ExportWisdom();
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with("(fftw-3")) << text->substr(0, 40);
    // The same entries, in whatever order FFTW keeps them.
    const auto entries = [](const std::string& wisdom) {
        std::vector<std::string> lines;
        std::istringstream in(wisdom);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    ForgetWisdom();
    EXPECT_LT(ExportWisdom().value_or("").size(), text->size());
    EXPECT_TRUE(ImportWisdom(*text));
    EXPECT_EQ(entries(ExportWisdom().value_or("")), entries(*text));
    EXPECT_FALSE(ImportWisdom("not wisdom"));
    EXPECT_FALSE(ImportWisdomFromFile("/nonexistent/fftw-wisdom"));
}

}  // namespace
}  // namespace qm::engine
