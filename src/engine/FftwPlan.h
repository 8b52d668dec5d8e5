#pragma once
// The one door to FFTW (double precision) for the whole program: aligned arrays, plans that
// free themselves, plans kept per kind and size for reuse on other arrays, and FFTW's wisdom
// read from and written to text. FFTW's planner (making and destroying plans, the wisdom) may
// be entered by one thread at a time only; every such call here holds one process-wide lock,
// so the window's thread, the swept sine's worker and the command line may plan at once.
// Executing a plan takes no lock (FFTW's execution is thread-safe). No FFTW type appears
// here: complex arrays are interleaved doubles (real, imaginary), as FFTW lays them out.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qm::engine {

// An array of doubles on FFTW's alignment (its vector loads need it), zeroed when made.
class FftwArray {
  public:
    FftwArray() = default;
    // Throws std::bad_alloc when the memory is not there. `zeroed` false leaves the pages
    // untouched (they are faulted in when first written).
    explicit FftwArray(std::size_t doubles, bool zeroed = true);
    double* data() { return data_.get(); }
    const double* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

  private:
    struct Free {
        void operator()(double* p) const;
    };
    std::unique_ptr<double, Free> data_;
    std::size_t size_ = 0;
};

// How hard the planner looks: an estimate is made at once from FFTW's model; a measured plan
// times candidates on the arrays (overwriting them) and is faster to run. Either uses a plan
// of the same kind and size that the wisdom holds.
enum class PlanRigour { kEstimate, kMeasure };

enum class TransformKind : std::uint8_t {
    kComplexForward,   // X(k) = sum x(n) e^(-2 pi i k n / N)
    kComplexBackward,  // x(n) = sum X(k) e^(+2 pi i k n / N), unscaled
    kRealForward,      // N reals -> N/2 + 1 complex bins
    kRealBackward,     // N/2 + 1 complex bins -> N reals, unscaled; overwrites its input
};

// One FFTW plan. Made by the functions below; throws std::runtime_error when FFTW cannot plan.
class FftwPlan {
  public:
    FftwPlan() = default;
    ~FftwPlan();
    FftwPlan(FftwPlan&& other) noexcept;
    FftwPlan& operator=(FftwPlan&& other) noexcept;
    FftwPlan(const FftwPlan&) = delete;
    FftwPlan& operator=(const FftwPlan&) = delete;

    // A one-dimensional transform of n points from `in` to `out` (the same array: in place).
    // Complex arrays hold n complex values; a real forward reads n reals and writes n / 2 + 1
    // complex bins, a real backward the other way.
    static FftwPlan Make(TransformKind kind, std::int64_t n, double* in, double* out,
                         PlanRigour rigour = PlanRigour::kEstimate);
    // `count` real forward transforms of n points each: input t starts at in + t x inDistance
    // (doubles), its bins at out + t x outDistance (complex values).
    static FftwPlan MakeRealForwardMany(std::int32_t n, std::int32_t count, double* in,
                                        std::int32_t inDistance, double* out, std::int32_t outDistance,
                                        PlanRigour rigour = PlanRigour::kEstimate);

    explicit operator bool() const { return plan_ != nullptr; }
    TransformKind kind() const { return kind_; }
    std::int64_t length() const { return length_; }

    // On the arrays it was made for.
    void Execute() const;
    // On other arrays of FFTW's alignment, in place if the plan was made in place, apart
    // otherwise (FFTW's new-array execution); a real backward overwrites `in`.
    void Execute(double* in, double* out) const;

  private:
    void* plan_ = nullptr;
    TransformKind kind_ = TransformKind::kComplexForward;
    std::int64_t length_ = 0;
};

// The estimated plan of `kind` and n points, in place or apart, shared by every holder, so that
// a second transform of the same size plans nothing; executed on any array of FFTW's
// alignment with Execute(in, out). The newest plan of each kind (in place or apart) stays
// while nobody holds it, so that a measurement run again with the same settings finds it; an
// older one goes once nobody holds it. Making a plan touches no array's pages.
std::shared_ptr<const FftwPlan> KeptPlan(TransformKind kind, std::int64_t n, bool inPlace);

// FFTW's wisdom (the plans measured so far in the process), as FFTW writes it: read from a
// file or text (false when FFTW cannot read it: another FFTW's, damaged), written as text
// (empty when FFTW gives none), and forgotten (every later plan is made afresh).
bool ImportWisdomFromFile(const std::string& path);
bool ImportWisdom(const std::string& text);
std::optional<std::string> ExportWisdom();
void ForgetWisdom();

}  // namespace qm::engine
