#pragma once
// Who uses the instrument now. A measurement that plays and captures on its own (a sweep, a
// check of the sound path, a swept sine, a plan's step) holds it from its start to its end; the
// person at the window and a remote request use it for a moment (a change of the generator) and
// may do so only while nobody holds it. A second user is refused with the name of the one that
// holds it. Plain C++; window thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qm::session {

enum class InstrumentUser {
    kPerson,            // the person at the window
    kMeasurementSweep,  // a stepped frequency or level sweep
    kPathCheck,         // a check of the sound path
    kSweptSine,         // a swept-sine measurement
    kPlanStep,          // a test plan's step
    kRemoteRequest,     // a request of the remote interface
    kConverterFigure,   // a converter figure (dynamic range, crosstalk ...)
};

inline constexpr std::array kInstrumentUsers = {
    InstrumentUser::kPerson,         InstrumentUser::kMeasurementSweep, InstrumentUser::kPathCheck,
    InstrumentUser::kSweptSine,      InstrumentUser::kPlanStep,         InstrumentUser::kRemoteRequest,
    InstrumentUser::kConverterFigure};

// "the person at the window", "a measurement sweep", "a check of the sound path", "a swept
// sine", "a plan step", "a remote request", "a converter figure".
std::string_view InstrumentUserName(InstrumentUser user);

// Granted, or refused with the user that holds the instrument and a sentence that says so.
struct UseAnswer {
    bool granted = true;
    std::optional<InstrumentUser> holder;  // set when refused
    std::string reason;                    // "a measurement sweep uses the instrument now"
    explicit operator bool() const { return granted; }
};

class InstrumentArbiter {
  public:
    // Holds the instrument for `user` until Release(user): granted only while nobody holds it
    // (a second measurement of the same kind is a second user too).
    UseAnswer Claim(InstrumentUser user);
    // A moment's use: granted while nobody holds the instrument, or `user` holds it itself.
    UseAnswer Ask(InstrumentUser user) const;
    // Ends `user`'s hold; a release by a user that does not hold it changes nothing.
    void Release(InstrumentUser user);
    std::optional<InstrumentUser> holder() const { return holder_; }
    bool heldBy(InstrumentUser user) const { return holder_ == user; }

  private:
    UseAnswer Refusal() const;

    std::optional<InstrumentUser> holder_;
};

}  // namespace qm::session
