// The topology walks against described graphs: which parts become the stored controls.
#include "endpointlib/TopologyLookup.h"

#include <gtest/gtest.h>

#include <functional>

#include "FakePlatform.h"

namespace tarvi::test {
namespace {

using Index = TopologyGraph::Index;

// Builds small graphs of audio parts and checks which controls the topology walks store in a
// LibraryState. Links run in signal direction, from input connectors towards the adapter
// connector. The playback walk goes against it from the adapter, through a chain of tone parts to
// a junction and its branches, while the microphone and line walks follow the signal from the
// input connectors. Each playback case builds a graph together with the state it should give, and
// since every fake is a separate object, comparing pointers proves that exactly the right part was
// chosen.
DbRange Tone() {
    return {-12.0f, 12.0f, 1.5f};
}
DbRange Volume() {
    return {-34.5f, 12.0f, 1.5f};
}

// Each call creates a new control, so two levels with equal dB values still differ when pointers
// are compared.
std::shared_ptr<FakeLevel> Level(float db, DbRange range = Volume()) {
    return std::make_shared<FakeLevel>(2, range, db);
}

// What one described playback topology should give.
struct PlaybackCase {
    // Becomes part of the generated test name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    // Adds parts to the card and puts the controls the walk should store into `expected`. Whatever
    // it leaves unset there must stay unset after the walk.
    std::function<void(CardGraph&, LibraryState& expected)> build;
    // The expected return value of ReadPlayback: 0 for success, 1 for a failed path.
    int result = 0;
};

// A branch of the junction: branch part (with a mute) <- volume part <- input connector.
Index Branch(CardGraph& card, std::u16string name, LibraryState& expected, bool isLine, Index junction) {
    // The three names share the prefix, so the text that identifies an input appears on every part
    // of its branch.
    const Index branch = card.Part(name + u" Switch");
    const Index volume = card.Part(name + u" Volume");
    const Index input = card.Connector(name + u" In");
    auto level = Level(-6.0f);
    auto mute = std::make_shared<FakeSwitch>(true);
    card.graph->SetLevel(volume, LevelKind::kVolume, level);
    card.graph->SetSwitch(branch, SwitchKind::kMute, mute);
    card.graph->Link(input, volume);
    card.graph->Link(volume, branch);
    card.graph->Link(branch, junction);
    // Only the first branch of a kind is recorded as expected. A later call with the same `isLine`
    // adds parts to the graph but leaves the expectation alone, which lets cases add inputs that
    // should be ignored.
    if (isLine && !expected.linePlayLevel) {
        expected.linePlayLevel = level;
        expected.linePlayMute = mute;
    } else if (!isLine && !expected.micPlayLevel) {
        expected.micPlayLevel = level;
        expected.micPlayMute = mute;
    }
    return branch;
}

const PlaybackCase kPlaybackCases[] = {
    {"ToneChainFirstOfEachKindWins",
     [](CardGraph& card, LibraryState& expected) {
         // Read from the adapter, the chain is Treble, Bass, Second Bass, Midrange, Sum. The walk
         // has to pass the second bass without replacing the first and still go on to the midrange
         // behind it.
         const Index treble = card.Part(u"Treble");
         const Index bass = card.Part(u"Bass");
         const Index bass2 = card.Part(u"Second Bass");
         const Index mid = card.Part(u"Midrange");
         const Index sum = card.Part(u"Sum");
         expected.trebleLevel = Level(2.0f, Tone());
         expected.bassLevel = Level(-3.0f, Tone());
         expected.midrangeLevel = Level(1.5f, Tone());
         card.graph->SetLevel(treble, LevelKind::kTreble, expected.trebleLevel);
         card.graph->SetLevel(bass, LevelKind::kBass, expected.bassLevel);
         // Not put into `expected`: if the walk let a later bass win, the pointer comparison would
         // fail.
         card.graph->SetLevel(bass2, LevelKind::kBass, Level(9.0f, Tone()));
         card.graph->SetLevel(mid, LevelKind::kMidrange, expected.midrangeLevel);
         card.graph->Link(treble, card.adapterConnector);
         card.graph->Link(bass, treble);
         card.graph->Link(bass2, bass);
         card.graph->Link(mid, bass2);
         card.graph->Link(sum, mid);
         Branch(card, u"Line", expected, true, sum);
         Branch(card, u"Mic", expected, false, sum);
     }},
    {"PartEndingTheChainIsTriedForTone",
     [](CardGraph& card, LibraryState& expected) {
         // Sum has two inputs and so ends the chain, yet it carries a tone control itself. The
         // walk must try a part for tone before deciding that the chain stops there.
         const Index sum = card.Part(u"Sum");
         expected.midrangeLevel = Level(0.0f, Tone());
         card.graph->SetLevel(sum, LevelKind::kMidrange, expected.midrangeLevel);
         card.graph->Link(sum, card.adapterConnector);
         Branch(card, u"Line", expected, true, sum);
         Branch(card, u"CD", expected, true, sum);
     }},
    {"SeveralInputsRightAwaySkipTheToneSearch",
     [](CardGraph& card, LibraryState& expected) {
         // Both branches join the adapter connector directly, so there is no single part to follow
         // and no tone chain.
         const Index a = Branch(card, u"Line", expected, true, card.adapterConnector);
         Branch(card, u"Mic", expected, false, card.adapterConnector);
         // A bass control upstream of a branch is not part of any tone chain.
         card.graph->SetLevel(a, LevelKind::kBass, Level(0.0f, Tone()));
     }},
    {"LineNameWithoutVolumeTakesTheNextPartUp",
     [](CardGraph& card, LibraryState& expected) {
         const Index sum = card.Part(u"Sum");
         card.graph->Link(sum, card.adapterConnector);
         // From the junction upwards the branch is Input Select, Rear LINE jack, Gain, Jack. The
         // name matches on the second part, but the volume sits on the third, so the search must
         // continue from the match.
         const Index branch = card.Part(u"Input Select");
         const Index named = card.Part(u"Rear LINE jack");
         const Index volume = card.Part(u"Gain");
         const Index input = card.Connector(u"Jack");
         expected.linePlayLevel = Level(-9.0f);
         expected.linePlayMute = std::make_shared<FakeSwitch>(false);
         card.graph->SetSwitch(branch, SwitchKind::kMute, expected.linePlayMute);
         // A decoy: the mute is expected from the part that joins the junction, not from the part
         // whose name matched.
         card.graph->SetSwitch(named, SwitchKind::kMute, std::make_shared<FakeSwitch>(true));
         card.graph->SetLevel(volume, LevelKind::kVolume, expected.linePlayLevel);
         card.graph->Link(input, volume);
         card.graph->Link(volume, named);
         card.graph->Link(named, branch);
         card.graph->Link(branch, sum);
         Branch(card, u"Aux", expected, false, sum);
         // Branch recorded Aux as the microphone input, but that name matches neither kind, so the
         // expectation is taken back. Aux is there to give Sum its second input.
         expected.micPlayLevel.reset();
         expected.micPlayMute.reset();
     }},
    {"TwoMicInputsLowerIndexWins",
     [](CardGraph& card, LibraryState& expected) {
         const Index sum = card.Part(u"Sum");
         card.graph->Link(sum, card.adapterConnector);
         // Both names match. The front microphone's parts are created first and have the lower
         // indices, and Branch keeps the first as expected.
         Branch(card, u"Front Mic", expected, false, sum);
         Branch(card, u"Rear Mic", expected, false, sum);
     }},
    {"CapitalsInNamesMatch",
     [](CardGraph& card, LibraryState& expected) {
         const Index sum = card.Part(u"SUM");
         card.graph->Link(sum, card.adapterConnector);
         // The microphone is added before the line input here, so the match must depend on neither
         // letter case nor the order of the inputs.
         Branch(card, u"MICROPHONE", expected, false, sum);
         Branch(card, u"LINE IN", expected, true, sum);
     }},
    {"GreenJackAndPinNamesMatch",
     [](CardGraph& card, LibraryState& expected) {
         const Index sum = card.Part(u"Sum");
         card.graph->Link(sum, card.adapterConnector);
         // Neither name contains "line" or "mic", so these inputs can only be recognised by the
         // other words the lookup accepts.
         Branch(card, u"Green Jack", expected, true, sum);
         Branch(card, u"Pink Pin", expected, false, sum);
     }},
    {"OneInputServesBothBranches",
     [](CardGraph& card, LibraryState& expected) {
         const Index sum = card.Part(u"Sum");
         card.graph->Link(sum, card.adapterConnector);
         // One name matches both searches, so the same level and mute must be stored in the line
         // and the microphone fields.
         Branch(card, u"Line and Mic", expected, true, sum);
         // The line fields are already filled, so this records nothing. It only makes Sum a
         // junction with two inputs.
         Branch(card, u"Other", expected, true, sum);
         expected.micPlayLevel = expected.linePlayLevel;
         expected.micPlayMute = expected.linePlayMute;
     }},
    {"NoIncomingPartsOpensWithNothingFound", [](CardGraph&, LibraryState&) {}},
    {"ChainEndingWithoutInputsFails",
     [](CardGraph& card, LibraryState& expected) {
         // Bass has nothing upstream, so the walk never reaches a junction and returns 1. The bass
         // control found on the way is still stored.
         const Index bass = card.Part(u"Bass");
         expected.bassLevel = Level(0.0f, Tone());
         card.graph->SetLevel(bass, LevelKind::kBass, expected.bassLevel);
         card.graph->Link(bass, card.adapterConnector);
     },
     1},
};

// Needs no members of its own: each case carries its graph and its expectation.
class PlaybackWalk : public ::testing::TestWithParam<PlaybackCase> {};

TEST_P(PlaybackWalk, FindsTheExpectedControls) {
    CardGraph card;
    LibraryState expected;
    GetParam().build(card, expected);
    LibraryState state;
    // The walk also records the startup level of this volume. The check for -10 dB below runs for
    // every case, including the one that fails.
    state.playbackVolume = std::make_shared<FakeVolume>(2, DbRange{}, -10.0f);
    auto topology = card.Topology();
    EXPECT_EQ(TopologyLookup(state).ReadPlayback(*topology), GetParam().result);
    // These compare pointers, not levels. A field left empty in `expected` therefore also checks
    // that the walk stored nothing there.
    EXPECT_EQ(state.bassLevel, expected.bassLevel);
    EXPECT_EQ(state.trebleLevel, expected.trebleLevel);
    EXPECT_EQ(state.midrangeLevel, expected.midrangeLevel);
    EXPECT_EQ(state.linePlayLevel, expected.linePlayLevel);
    EXPECT_EQ(state.linePlayMute, expected.linePlayMute);
    EXPECT_EQ(state.micPlayLevel, expected.micPlayLevel);
    EXPECT_EQ(state.micPlayMute, expected.micPlayMute);
    EXPECT_FLOAT_EQ(state.startup.masterDb, -10.0f);
    // The walk keeps no part alive: only the stored controls stay.
    topology.reset();
    // Once the topology object is gone, the card must be the only owner of the graph. A part kept
    // in the state would hold another reference and raise the count.
    EXPECT_EQ(card.graph.use_count(), 1);
}

// Names each test after its case, so a failure shows the topology instead of an index.
INSTANTIATE_TEST_SUITE_P(Topologies, PlaybackWalk, ::testing::ValuesIn(kPlaybackCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlaybackWalk, RecordsStartupLevelsOfFoundControls) {
    CardGraph card;
    LibraryState expected;
    // Reuses the tone-chain case, since it has all three tone controls and both inputs. Their dB
    // values differ except for the two branches, so a mix-up between tone fields would show.
    kPlaybackCases[0].build(card, expected);
    LibraryState state;
    state.playbackVolume = std::make_shared<FakeVolume>(2, DbRange{}, -20.0f);
    state.playbackVolume->SetMute(true);
    ASSERT_EQ(TopologyLookup(state).ReadPlayback(*card.Topology()), 0);
    EXPECT_EQ(state.startup.masterMute, 1);
    EXPECT_FLOAT_EQ(state.startup.bassDb, -3.0f);
    EXPECT_FLOAT_EQ(state.startup.trebleDb, 2.0f);
    EXPECT_FLOAT_EQ(state.startup.midrangeDb, 1.5f);
    EXPECT_FLOAT_EQ(state.startup.linePlayDb, -6.0f);
    // Branch creates its mutes switched on, so 1 here was read from the control and is not a
    // default.
    EXPECT_EQ(state.startup.linePlayMuted, 1);
    EXPECT_FLOAT_EQ(state.startup.micPlayDb, -6.0f);
}

// A capture adapter: the endpoint joins "Capture"; the input connectors lead downstream.
struct CaptureCard {
    CardGraph card{u"Capture"};
    // Declared after `card` because its initialiser adds a part to it. The paths built below all
    // end in this one part.
    Index adc = card.Part(u"ADC");
    CaptureCard() { card.graph->Link(adc, card.adapterConnector); }

    // Mic connector -> [Boost part with the switch] -> ADC.
    std::shared_ptr<FakeSwitch> MicWithBoost(std::u16string connector, std::u16string boostName,
                                             SwitchKind kind, bool on) {
        const Index in = card.Connector(std::move(connector));
        // Lies between the connector and the boost, so the search has to go further than the first
        // part downstream.
        const Index pre = card.Part(u"Preamp");
        const Index boost = card.Part(std::move(boostName));
        auto control = std::make_shared<FakeSwitch>(on);
        card.graph->SetSwitch(boost, kind, control);
        card.graph->Link(in, pre);
        card.graph->Link(pre, boost);
        card.graph->Link(boost, adc);
        // Handed back so that the test can check by pointer which path's switch was stored.
        return control;
    }
    // Line connector -> p1 -> p2 (with an automatic gain control when `withSwitch`) -> ADC.
    std::shared_ptr<FakeSwitch> Line(std::u16string connector, bool withSwitch, bool on) {
        const Index in = card.Connector(std::move(connector));
        const Index p1 = card.Part(u"Line Gain");
        // The switch belongs on this part, the second one downstream of the connector, where the
        // line walk looks for it.
        const Index p2 = card.Part(u"Monitor");
        std::shared_ptr<FakeSwitch> control;
        if (withSwitch) {
            control = std::make_shared<FakeSwitch>(on);
            card.graph->SetSwitch(p2, SwitchKind::kAutoGainControl, control);
        }
        card.graph->Link(in, p1);
        card.graph->Link(p1, p2);
        card.graph->Link(p2, adc);
        // Null when the path was built without a switch.
        return control;
    }
};

TEST(MicrophoneWalk, LaterMicConnectorsBoostIsKept) {
    CaptureCard capture;
    // Two microphone paths with a line path between them. The first boost is off and the later one
    // on, so boostOn tells them apart as well as the pointer does.
    capture.MicWithBoost(u"Front Mic", u"Mic Boost", SwitchKind::kAutoGainControl, false);
    capture.Line(u"Line In", true, false);
    // Differs from the first path in both the part name and the kind of switch, and both must be
    // accepted as a boost.
    auto later = capture.MicWithBoost(u"Rear MIC", u"+20 dB", SwitchKind::kLoudness, true);
    LibraryState state;
    state.micVolume = std::make_shared<FakeVolume>(2, DbRange{}, -12.0f);
    EXPECT_EQ(TopologyLookup(state).ReadMicrophone(*capture.card.Topology()), 0);
    EXPECT_EQ(state.micBoost, later);
    EXPECT_EQ(state.startup.boostOn, 1);
    EXPECT_FLOAT_EQ(state.startup.micRecordDb, -12.0f);
    // The line path has a switch of its own, but the microphone walk must leave that field to
    // ReadLine.
    EXPECT_FALSE(state.noMonitor);
}

TEST(MicrophoneWalk, BoostNameWithoutSwitchIsPassedOver) {
    CaptureCard capture;
    const Index in = capture.card.Connector(u"Mic");
    // A matching name alone must not end the search: with no switch on this part, the walk goes on
    // to the next one.
    const Index fake = capture.card.Part(u"AGC stage");  // named like a boost, no switch
    const Index real = capture.card.Part(u"Boost");
    auto control = std::make_shared<FakeSwitch>(false);
    capture.card.graph->SetSwitch(real, SwitchKind::kAutoGainControl, control);
    capture.card.graph->Link(in, fake);
    capture.card.graph->Link(fake, real);
    capture.card.graph->Link(real, capture.adc);
    LibraryState state;
    EXPECT_EQ(TopologyLookup(state).ReadMicrophone(*capture.card.Topology()), 0);
    EXPECT_EQ(state.micBoost, control);
}

TEST(LineWalk, SecondPartDownstreamIsTheNoMonitorSwitch) {
    CaptureCard capture;
    // This path comes first and also has a switch. The line walk must skip it because its
    // connector is not a line input, and must leave micBoost unset.
    capture.MicWithBoost(u"Mic", u"Mic Boost", SwitchKind::kAutoGainControl, true);
    auto control = capture.Line(u"LINE IN", true, true);
    LibraryState state;
    EXPECT_EQ(TopologyLookup(state).ReadLine(*capture.card.Topology()), 0);
    EXPECT_EQ(state.noMonitor, control);
    EXPECT_EQ(state.startup.noMonitorOn, 1);
    EXPECT_FALSE(state.micBoost);
}

TEST(LineWalk, LineConnectorWithoutTheSwitchLeavesNoMonitorUnset) {
    CaptureCard capture;
    capture.Line(u"Line In", false, false);
    LibraryState state;
    // The second part exists but has no switch. That counts as success with nothing stored, unlike
    // the path below that ends too early.
    EXPECT_EQ(TopologyLookup(state).ReadLine(*capture.card.Topology()), 0);
    EXPECT_FALSE(state.noMonitor);
}

TEST(LineWalk, LineConnectorWithoutSecondPartFailsThePath) {
    CaptureCard capture;
    const Index in = capture.card.Connector(u"Line In");
    const Index p1 = capture.card.Part(u"Dead end");
    // The first part leads nowhere, so there is no second part to examine and the walk returns 1.
    capture.card.graph->Link(in, p1);
    LibraryState state;
    EXPECT_EQ(TopologyLookup(state).ReadLine(*capture.card.Topology()), 1);
}

}  // namespace
}  // namespace tarvi::test
