#include "engine/ComplexTransform.h"

#include <stdexcept>

#include "engine/FftwPlan.h"

namespace qm::engine {

struct ComplexTransform::Data {
    FftwArray time;
    FftwArray frequency;
    FftwPlan forward;
    FftwPlan inverse;
};

ComplexTransform::ComplexTransform(std::int32_t order) : data_(std::make_unique<Data>()) {
    if (order < 1 || order > 16) {
        throw std::invalid_argument("transform order must be 1 to 16");
    }
    order_ = order;
    length_ = 1 << order;
    data_->time = FftwArray(2 * static_cast<std::size_t>(length_));
    data_->frequency = FftwArray(2 * static_cast<std::size_t>(length_));
    time_ = data_->time.data();
    frequency_ = data_->frequency.data();
    // Estimated plans: made at once, where measuring would cost about half a second per
    // process for a few microseconds per transform; the per-block work is well within budget
    // either way. A plan measured earlier in the process (FFTW's wisdom) is used when present.
    data_->forward = FftwPlan::Make(TransformKind::kComplexForward, length_, time_, frequency_);
    data_->inverse = FftwPlan::Make(TransformKind::kComplexBackward, length_, frequency_, time_);
}

ComplexTransform::~ComplexTransform() = default;

void ComplexTransform::Forward() {
    data_->forward.Execute();
}

void ComplexTransform::Inverse() {
    data_->inverse.Execute();
}

}  // namespace qm::engine
