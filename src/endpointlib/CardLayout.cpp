/*
 * Turns the controls of a CardLayout into a graph with two topologies, the endpoint's and its
 * adapter's, and returns the endpoint's. That one holds a single connector, joined to the
 * adapter's Speaker or Capture connector, so a walk starts there and crosses over to the adapter's
 * parts. Links are given in signal direction, source first. Both directions are built for either
 * value of `capture`, which decides just the name and the join of the endpoint connector.
 */
#include "endpointlib/CardLayout.h"

#include "endpointlib/TopologyGraph.h"

namespace tarvi {

std::shared_ptr<DeviceTopology> CardLayout::Build(bool capture) const {
    auto graph = std::make_shared<TopologyGraph>();
    auto& g = *graph;
    const auto endpointTopology = g.AddTopology();
    const auto adapter = g.AddTopology();
    const auto endpointConnector =
        g.AddConnector(endpointTopology, capture ? u"Capture Endpoint" : u"Playback Endpoint");
    const auto speaker = g.AddConnector(adapter, u"Speaker");
    const auto captureConnector = g.AddConnector(adapter, u"Capture");
    g.Connect(endpointConnector, capture ? captureConnector : speaker);

    const auto captureSource = g.AddPart(adapter, u"Capture Source");
    g.Link(captureSource, captureConnector);
    const auto monitorSwitch = g.AddPart(adapter, u"Monitor Switch");
    // The part is added even without a switch, so line inputs keep their path to Capture Source.
    // SwitchKind has no value for a monitor switch, so it is attached as an automatic gain
    // control.
    if (noMonitor) {
        g.SetSwitch(monitorSwitch, SwitchKind::kAutoGainControl, noMonitor);
    }
    g.Link(monitorSwitch, captureSource);

    bool anyBranch = false;
    for (const CardInput& input : inputs) {
        anyBranch = anyBranch || input.playbackVolume;
    }
    const bool anyTone = bass || treble || midrange;

    // Playback side: the tone chain ends at a junction with at least two inputs, so the walk
    // stops there and searches its inputs.
    std::vector<TopologyGraph::Index> junctionInputs;
    // The 0 is a filler: the junction is linked to only when anyBranch or anyTone holds, and by
    // then it has been assigned.
    TopologyGraph::Index junction = 0;
    if (anyBranch || anyTone) {
        auto previous = speaker;
        const struct {
            const std::shared_ptr<LevelControl>& control;
            LevelKind kind;
            const char16_t* name;
        } tones[] = {{treble, LevelKind::kTreble, u"Treble"},
                     {bass, LevelKind::kBass, u"Bass"},
                     {midrange, LevelKind::kMidrange, u"Midrange"}};
        // Absent tones drop out of the chain: with treble and midrange set, Output Mix feeds
        // Midrange, Midrange feeds Treble and Treble feeds Speaker.
        for (const auto& tone : tones) {
            if (tone.control) {
                const auto part = g.AddPart(adapter, tone.name);
                g.SetLevel(part, tone.kind, tone.control);
                g.Link(part, previous);
                previous = part;
            }
        }
        junction = g.AddPart(adapter, u"Output Mix");
        g.Link(junction, previous);
    }

    for (const CardInput& input : inputs) {
        // "Line" becomes "Line In", while "Line In" is kept as it is.
        const bool endsWithIn = input.name.size() >= 3 && input.name.ends_with(u" In");
        const auto connector = g.AddConnector(adapter, endsWithIn ? input.name : input.name + u" In");
        // Capture first: the walks take the first part downstream of a line connector.
        if (input.isMicrophone) {
            if (input.boost) {
                const auto boost = g.AddPart(adapter, input.name + u" Boost");
                g.SetSwitch(boost, SwitchKind::kAutoGainControl, input.boost);
                g.Link(connector, boost);
                g.Link(boost, captureSource);
            } else {
                g.Link(connector, captureSource);
            }
        } else {
            const auto lineCapture = g.AddPart(adapter, input.name + u" Capture");
            g.Link(connector, lineCapture);
            g.Link(lineCapture, monitorSwitch);
        }
        if (input.playbackVolume) {
            const auto volume = g.AddPart(adapter, input.name + u" Playback Volume");
            const auto mute = g.AddPart(adapter, input.name + u" Playback Switch");
            g.SetLevel(volume, LevelKind::kVolume, input.playbackVolume);
            // Without a mute control the part still stands in the chain, so the volume reaches the
            // junction either way.
            if (input.playbackMute) {
                g.SetSwitch(mute, SwitchKind::kMute, input.playbackMute);
            }
            g.Link(connector, volume);
            g.Link(volume, mute);
            g.Link(mute, junction);
            junctionInputs.push_back(mute);
        }
    }
    if (anyBranch || anyTone) {
        const auto pcmIn = g.AddConnector(adapter, u"Stream");
        const auto pcm = g.AddPart(adapter, u"PCM");
        g.Link(pcmIn, pcm);
        g.Link(pcm, junction);
        junctionInputs.push_back(pcm);
        // With tones but no input branch the PCM is the junction's sole input, so a second one is
        // added; one branch plus the PCM already makes two.
        if (junctionInputs.size() < 2) {
            g.Link(g.AddPart(adapter, u"Digital In"), junction);
        }
    }
    return graph->Topology(endpointTopology);
}

}  // namespace tarvi
