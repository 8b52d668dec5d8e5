#include "engine/ComplexTransform.h"

#include <fftw3.h>

#include <stdexcept>

namespace qm::engine {

struct ComplexTransform::Data {
    fftw_complex* time = nullptr;
    fftw_complex* frequency = nullptr;
    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;

    ~Data() {
        if (forward != nullptr) {
            fftw_destroy_plan(forward);
        }
        if (inverse != nullptr) {
            fftw_destroy_plan(inverse);
        }
        fftw_free(time);
        fftw_free(frequency);
    }
};

ComplexTransform::ComplexTransform(std::int32_t order) : data_(std::make_unique<Data>()) {
    if (order < 1 || order > 16) {
        throw std::invalid_argument("transform order must be 1 to 16");
    }
    order_ = order;
    length_ = 1 << order;
    const auto bytes = sizeof(fftw_complex) * static_cast<std::size_t>(length_);
    data_->time = static_cast<fftw_complex*>(fftw_malloc(bytes));
    data_->frequency = static_cast<fftw_complex*>(fftw_malloc(bytes));
    if (data_->time == nullptr || data_->frequency == nullptr) {
        throw std::runtime_error("cannot allocate the transform arrays");
    }
    // Estimated plans: made at once, where measuring would cost about half a second per
    // process for a few microseconds per transform; the per-block work is well within budget
    // either way. A plan measured earlier in the process (FFTW's wisdom) is used when present.
    data_->forward = fftw_plan_dft_1d(length_, data_->time, data_->frequency, FFTW_FORWARD, FFTW_ESTIMATE);
    data_->inverse = fftw_plan_dft_1d(length_, data_->frequency, data_->time, FFTW_BACKWARD, FFTW_ESTIMATE);
    if (data_->forward == nullptr || data_->inverse == nullptr) {
        throw std::runtime_error("FFTW cannot plan the transform");
    }
    time_ = reinterpret_cast<double*>(data_->time);
    frequency_ = reinterpret_cast<double*>(data_->frequency);
    for (std::int32_t i = 0; i < 2 * length_; ++i) {
        time_[i] = 0.0;
        frequency_[i] = 0.0;
    }
}

ComplexTransform::~ComplexTransform() = default;

void ComplexTransform::Forward() {
    fftw_execute(data_->forward);
}

void ComplexTransform::Inverse() {
    fftw_execute(data_->inverse);
}

}  // namespace qm::engine
