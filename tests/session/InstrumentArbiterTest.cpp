/*
 * Checks the rule that one user at a time holds the instrument. Claim takes the hold and keeps it
 * until that user's Release, while Ask only answers whether a use is allowed now. The tests go
 * through kInstrumentUsers, alone and in pairs, so a user added there is covered without a new
 * case.
 */
#include "session/InstrumentArbiter.h"

#include <gtest/gtest.h>

namespace qm::session {
namespace {

TEST(InstrumentArbiter, NobodyHoldingGrantsEveryUser) {
    for (const InstrumentUser user : kInstrumentUsers) {
        // Made anew for each user, because the claim below is not released.
        InstrumentArbiter arbiter;
        EXPECT_TRUE(arbiter.Ask(user)) << InstrumentUserName(user);
        EXPECT_FALSE(arbiter.holder());  // a moment's use holds nothing
        EXPECT_TRUE(arbiter.Claim(user)) << InstrumentUserName(user);
        EXPECT_EQ(arbiter.holder(), user);
    }
}

// Every pair: the holder first, then a second user claims or asks.
TEST(InstrumentArbiter, ASecondUserIsRefusedWithTheHolderForEveryPair) {
    for (const InstrumentUser holder : kInstrumentUsers) {
        for (const InstrumentUser second : kInstrumentUsers) {
            SCOPED_TRACE(std::string(InstrumentUserName(holder)) + " then " +
                         std::string(InstrumentUserName(second)));
            InstrumentArbiter arbiter;
            ASSERT_TRUE(arbiter.Claim(holder));
            const UseAnswer claim = arbiter.Claim(second);
            // This holds for a pair of the same user too: claims do not nest, so a holder that
            // claims again is refused under its own name.
            EXPECT_FALSE(claim.granted);
            EXPECT_EQ(claim.holder, holder);
            EXPECT_EQ(claim.reason, std::string(InstrumentUserName(holder)) + " uses the instrument now");
            const UseAnswer ask = arbiter.Ask(second);
            // The holder itself may use what it holds; anybody else waits.
            EXPECT_EQ(ask.granted, second == holder);
            if (!ask.granted) {
                EXPECT_EQ(ask.holder, holder);
                EXPECT_EQ(ask.reason, claim.reason);
            }
            EXPECT_EQ(arbiter.holder(), holder);  // a refusal changes nothing
            // Only the holder's release frees it.
            arbiter.Release(second);
            // Another user's release is ignored. When both are the same user, this release already
            // frees the instrument, and the next one finds no hold and does no harm.
            EXPECT_EQ(arbiter.holder().has_value(), second != holder);
            arbiter.Release(holder);
            EXPECT_FALSE(arbiter.holder());
            EXPECT_TRUE(arbiter.Claim(second));
        }
    }
}

TEST(InstrumentArbiter, NamesTellTheUsersApart) {
    std::vector<std::string_view> names;
    for (const InstrumentUser user : kInstrumentUsers) {
        names.push_back(InstrumentUserName(user));
    }
    // The exact words and their order matter: each name begins the reason shown on a refusal, and
    // the list follows kInstrumentUsers.
    EXPECT_EQ(names, (std::vector<std::string_view>{
                         "the person at the window", "a measurement sweep", "a check of the sound path",
                         "a swept sine", "a plan step", "a remote request", "a converter figure"}));
}

}  // namespace
}  // namespace qm::session
