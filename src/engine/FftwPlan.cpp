/*
 * Turns FFTW's plans, aligned memory and wisdom into C++ objects that own what they hold. Making a
 * plan checks its length, takes the planner lock, calls the FFTW planner that fits the kind and
 * turns a null result into an exception; destroying one takes the same lock, while executing takes
 * none. KeptPlan sits on top with a list of its own under a second mutex, which is taken before
 * the planner lock and never after it.
 */
#include "engine/FftwPlan.h"

#include <fftw3.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace qm::engine {
namespace {

// FFTW's planner, its wisdom and plan destruction: one thread at a time. Never destroyed, so
// that plans held by objects destroyed at the process's exit still find it.
std::mutex& PlannerLock() {
    static auto* const lock = new std::mutex;
    return *lock;
}

unsigned Flags(PlanRigour rigour) {
    return rigour == PlanRigour::kMeasure ? FFTW_MEASURE : FFTW_ESTIMATE;
}

// FFTW's basic interface takes lengths as int, so the range is checked before the narrowing cast.
int Points(std::int64_t n) {
    if (n < 1 || n > std::numeric_limits<int>::max()) {
        throw std::invalid_argument("a transform's length must be 1 to 2^31 - 1 points");
    }
    return static_cast<int>(n);
}

fftw_complex* AsComplex(double* p) {
    // fftw_complex is a double[2] here, so interleaved pairs can be read through the cast without
    // copying.
    return reinterpret_cast<fftw_complex*>(p);
}

// Throwing from here leaves the caller's plan_ null, so unwinding destroys nothing, and the
// caller's lock_guard releases the planner.
fftw_plan Planned(fftw_plan plan) {
    if (plan == nullptr) {
        throw std::runtime_error("FFTW cannot plan the transform");
    }
    return plan;
}

}  // namespace

void FftwArray::Free::operator()(double* p) const {
    fftw_free(p);
}

// At least one double is requested, since a null from a zero-byte request would be taken for lack
// of memory; size() still reports 0.
FftwArray::FftwArray(std::size_t doubles, bool zeroed)
    : data_(static_cast<double*>(fftw_malloc(sizeof(double) * std::max<std::size_t>(doubles, 1)))),
      size_(doubles) {
    if (!data_) {
        throw std::bad_alloc();
    }
    if (zeroed) {
        std::fill(data_.get(), data_.get() + doubles, 0.0);
    }
}

FftwPlan::~FftwPlan() {
    // Default-made and moved-from plans hold null and skip the lock.
    if (plan_ != nullptr) {
        const std::lock_guard hold(PlannerLock());
        fftw_destroy_plan(static_cast<fftw_plan>(plan_));
    }
}

FftwPlan::FftwPlan(FftwPlan&& other) noexcept
    : plan_(std::exchange(other.plan_, nullptr)), kind_(other.kind_), length_(other.length_) {}

FftwPlan& FftwPlan::operator=(FftwPlan&& other) noexcept {
    if (this != &other) {
        // The old plan moves into a local whose destructor takes the planner lock at the end of
        // this block, so a caller must not already hold that lock.
        FftwPlan gone(std::move(*this));
        plan_ = std::exchange(other.plan_, nullptr);
        kind_ = other.kind_;
        length_ = other.length_;
    }
    return *this;
}

FftwPlan FftwPlan::Make(TransformKind kind, std::int64_t n, double* in, double* out, PlanRigour rigour) {
    const int points = Points(n);
    const unsigned flags = Flags(rigour);
    FftwPlan plan;
    plan.kind_ = kind;
    plan.length_ = n;
    const std::lock_guard hold(PlannerLock());
    switch (kind) {
        case TransformKind::kComplexForward:
            plan.plan_ =
                Planned(fftw_plan_dft_1d(points, AsComplex(in), AsComplex(out), FFTW_FORWARD, flags));
            break;
        case TransformKind::kComplexBackward:
            plan.plan_ =
                Planned(fftw_plan_dft_1d(points, AsComplex(in), AsComplex(out), FFTW_BACKWARD, flags));
            break;
        case TransformKind::kRealForward:
            plan.plan_ = Planned(fftw_plan_dft_r2c_1d(points, in, AsComplex(out), flags));
            break;
        case TransformKind::kRealBackward:
            plan.plan_ = Planned(fftw_plan_dft_c2r_1d(points, AsComplex(in), out, flags));
            break;
    }
    return plan;
}

FftwPlan FftwPlan::MakeRealForwardMany(std::int32_t n, std::int32_t count, double* in,
                                       std::int32_t inDistance, double* out, std::int32_t outDistance,
                                       PlanRigour rigour) {
    // FFTW reads the lengths as an array, here of one dimension, hence the address. Within a
    // transform the values are adjacent (stride 1); with n = 1024 each output takes 513 bins, so a
    // smaller outDistance would make the outputs overlap.
    int points = Points(n);
    FftwPlan plan;
    plan.kind_ = TransformKind::kRealForward;
    plan.length_ = n;
    const std::lock_guard hold(PlannerLock());
    plan.plan_ = Planned(fftw_plan_many_dft_r2c(1, &points, count, in, nullptr, 1, inDistance, AsComplex(out),
                                                nullptr, 1, outDistance, Flags(rigour)));
    return plan;
}

void FftwPlan::Execute() const {
    fftw_execute(static_cast<fftw_plan>(plan_));
}

void FftwPlan::Execute(double* in, double* out) const {
    const auto plan = static_cast<fftw_plan>(plan_);
    // FFTW has a separate new-array call for each data layout, so the kind stored at planning
    // picks the one that matches.
    switch (kind_) {
        case TransformKind::kComplexForward:
        case TransformKind::kComplexBackward:
            fftw_execute_dft(plan, AsComplex(in), AsComplex(out));
            break;
        case TransformKind::kRealForward:
            fftw_execute_dft_r2c(plan, in, AsComplex(out));
            break;
        case TransformKind::kRealBackward:
            fftw_execute_dft_c2r(plan, AsComplex(in), out);
            break;
    }
}

std::shared_ptr<const FftwPlan> KeptPlan(TransformKind kind, std::int64_t n, bool inPlace) {
    struct Entry {
        TransformKind kind;
        std::int64_t n;
        bool inPlace;
        std::weak_ptr<const FftwPlan> plan;
        std::shared_ptr<const FftwPlan> newest;  // the newest of its kind stays while unused
    };
    static std::mutex mutex;
    static std::vector<Entry> kept;
    // Held through planning as well, so two threads asking for the same new size end up sharing
    // one plan.
    const std::lock_guard hold(mutex);
    for (const Entry& entry : kept) {
        if (std::tie(entry.kind, entry.n, entry.inPlace) == std::tie(kind, n, inPlace)) {
            // An entry whose plan has expired falls through and is planned again. A hit does not
            // make the plan the newest of its kind.
            if (auto plan = entry.plan.lock()) {
                return plan;
            }
        }
    }
    // Planned on arrays of the sizes asked whose pages are never touched: an estimate reads
    // and writes neither.
    const bool complexIn = kind != TransformKind::kRealForward;
    const bool complexOut = kind != TransformKind::kRealBackward;
    // For n = 1024 a real transform has 513 bins: 1024 doubles on the real side and 1026 on the
    // complex side, so an in-place array needs the larger, 1026. A complex transform needs 2048 on
    // both.
    const auto bins = static_cast<std::size_t>(complexIn && complexOut ? n : n / 2 + 1);
    const std::size_t inDoubles = complexIn ? 2 * bins : static_cast<std::size_t>(n);
    const std::size_t outDoubles = complexOut ? 2 * bins : static_cast<std::size_t>(n);
    FftwArray in(inPlace ? std::max(inDoubles, outDoubles) : inDoubles, false);
    FftwArray out(inPlace ? 0 : outDoubles, false);
    // These arrays are freed on return while the plan lives on, so holders must pass their own
    // arrays to Execute(in, out).
    auto plan = std::make_shared<const FftwPlan>(
        FftwPlan::Make(kind, n, in.data(), inPlace ? in.data() : out.data(), PlanRigour::kEstimate));
    // The former newest loses its keeping reference first, so that the sweep below drops its entry
    // if nobody else holds it.
    for (Entry& entry : kept) {
        if (entry.kind == kind && entry.inPlace == inPlace) {
            entry.newest.reset();
        }
    }
    std::erase_if(kept, [](const Entry& entry) { return entry.plan.expired(); });
    kept.push_back({kind, n, inPlace, plan, plan});
    return plan;
}

bool ImportWisdomFromFile(const std::string& path) {
    const std::lock_guard hold(PlannerLock());
    return fftw_import_wisdom_from_filename(path.c_str()) != 0;
}

bool ImportWisdom(const std::string& text) {
    const std::lock_guard hold(PlannerLock());
    return fftw_import_wisdom_from_string(text.c_str()) != 0;
}

std::optional<std::string> ExportWisdom() {
    const std::lock_guard hold(PlannerLock());
    // FFTW allocates this string with malloc and leaves it to the caller, hence the copy and then
    // free rather than fftw_free.
    char* wisdom = fftw_export_wisdom_to_string();
    if (wisdom == nullptr) {
        return std::nullopt;
    }
    std::string text(wisdom);
    std::free(wisdom);
    return text;
}

// Plans already made stay usable, and KeptPlan goes on returning those still in its list.
void ForgetWisdom() {
    const std::lock_guard hold(PlannerLock());
    fftw_forget_wisdom();
}

}  // namespace qm::engine
