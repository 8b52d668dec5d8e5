/*
 * Keeps at most one holder of the instrument and answers who may use it. Claim records a holder
 * that stays until Release, while Ask only looks, so a moment's use leaves nothing to release.
 * Both refuse through Refusal, which names the holder.
 */
#include "session/InstrumentArbiter.h"

namespace qm::session {

std::string_view InstrumentUserName(InstrumentUser user) {
    switch (user) {
        case InstrumentUser::kPerson:
            return "the person at the window";
        case InstrumentUser::kMeasurementSweep:
            return "a measurement sweep";
        case InstrumentUser::kPathCheck:
            return "a check of the sound path";
        case InstrumentUser::kSweptSine:
            return "a swept sine";
        case InstrumentUser::kPlanStep:
            return "a plan step";
        case InstrumentUser::kRemoteRequest:
            return "a remote request";
        case InstrumentUser::kConverterFigure:
            return "a converter figure";
    }
    return "another user";
}

// Reads holder_ without a test, so it may be called only while a holder is set.
UseAnswer InstrumentArbiter::Refusal() const {
    UseAnswer answer;
    answer.granted = false;
    answer.holder = holder_;
    answer.reason = std::string(InstrumentUserName(*holder_)) + " uses the instrument now";
    return answer;
}

UseAnswer InstrumentArbiter::Claim(InstrumentUser user) {
    if (holder_) {
        return Refusal();
    }
    holder_ = user;
    return {};
}

UseAnswer InstrumentArbiter::Ask(InstrumentUser user) const {
    if (holder_ && *holder_ != user) {
        return Refusal();
    }
    return {};
}

void InstrumentArbiter::Release(InstrumentUser user) {
    // An empty holder_ equals no user, so a second release does nothing.
    if (holder_ == user) {
        holder_.reset();
    }
}

}  // namespace qm::session
