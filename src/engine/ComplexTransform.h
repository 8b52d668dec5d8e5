#pragma once
// A complex discrete Fourier transform of 2^order points on FFTW, planned once for two arrays
// that live as long as the object. Forward runs time -> frequency, Inverse frequency -> time,
// both unscaled. No FFTW type appears here. Window's thread; executing allocates nothing.

#include <cstdint>
#include <memory>

namespace qm::engine {

class ComplexTransform {
  public:
    // order 1..16. Plans both directions; throws std::invalid_argument for a bad order and
    // std::runtime_error when FFTW cannot plan. Any thread may construct one (FftwPlan
    // serialises the planner).
    explicit ComplexTransform(std::int32_t order);
    ~ComplexTransform();
    ComplexTransform(const ComplexTransform&) = delete;
    ComplexTransform& operator=(const ComplexTransform&) = delete;

    std::int32_t order() const { return order_; }
    std::int32_t length() const { return length_; }  // points

    // Interleaved complex arrays (real, imaginary pairs) of length() points each.
    double* timeData() { return time_; }
    const double* timeData() const { return time_; }
    double* frequencyData() { return frequency_; }
    const double* frequencyData() const { return frequency_; }

    // X(k) = sum over n of x(n) e^(-2 pi i k n / N): timeData -> frequencyData.
    void Forward();
    // x(n) = sum over k of X(k) e^(+2 pi i k n / N), without the 1 / N: frequencyData -> timeData.
    void Inverse();

  private:
    struct Data;
    std::unique_ptr<Data> data_;
    std::int32_t order_ = 0;
    std::int32_t length_ = 0;
    double* time_ = nullptr;
    double* frequency_ = nullptr;
};

}  // namespace qm::engine
