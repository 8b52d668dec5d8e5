/*
 * Serves the library's core with endpoints held in plain lists, so that a test decides what exists
 * and which call fails. The platform hands itself out as the enumerator, which returns endpoints
 * from those lists; an endpoint in turn hands out the volume and topology it was built with. These
 * objects are shared with the test, which can read what the core wrote or change a result between
 * calls. The graph helper builds the topologies that the core walks from an endpoint to the
 * controls of a card.
 */
#pragma once
// A platform described in data for the core's tests: endpoints with identifiers, names, an
// in-memory endpoint volume and a topology graph, and switches to make single platform calls
// fail the way real ones do.

#include <memory>
#include <string>
#include <vector>

#include "endpointlib/EndpointPlatform.h"
#include "endpointlib/MemoryEndpointVolume.h"
#include "endpointlib/MemoryLevelControl.h"
#include "endpointlib/MemorySwitchControl.h"
#include "endpointlib/TopologyGraph.h"

namespace tarvi::test {

// An endpoint volume whose calls can be made to fail.
class FakeVolume : public MemoryEndpointVolume {
  public:
    FakeVolume(std::uint32_t channels, DbRange range, float initialDb)
        : MemoryEndpointVolume(channels, range, initialDb) {}
    // With a failing setMuteResult the stored mute stays as it was. With a success code the write
    // is made and the base class's own result is returned, not setMuteResult.
    Result SetMute(bool muted) override {
        return Succeeded(setMuteResult) ? MemoryEndpointVolume::SetMute(muted) : setMuteResult;
    }
    Result GetChannelCount(std::uint32_t& count) override {
        // The call succeeds but reports zero channels, so a caller that checks just the result
        // goes on with a count of 0.
        if (noChannels) {
            count = 0;
            return kOk;
        }
        return MemoryEndpointVolume::GetChannelCount(count);
    }
    Result setMuteResult = kOk;
    bool noChannels = false;
};

// A part level whose writes answer with a chosen result (the value is still written when the
// result is a success or kInvalidFunction, as a control that did the write but complains).
class FakeLevel : public MemoryLevelControl {
  public:
    FakeLevel(std::uint32_t channels, DbRange range, float initialDb)
        : MemoryLevelControl(channels, range, initialDb) {}
    Result SetLevel(std::uint32_t channel, float db) override {
        const Result r = MemoryLevelControl::SetLevel(channel, db);
        // A failure of the underlying write takes precedence; setResult is the answer only when
        // that write succeeded.
        return Succeeded(r) ? setResult : r;
    }
    Result setResult = kOk;
};

// A switch whose setResult decides both the answer and the effect: a success code or
// kInvalidFunction stores the new state, and any other failure leaves the old one in place.
class FakeSwitch : public MemorySwitchControl {
  public:
    explicit FakeSwitch(bool initial) : MemorySwitchControl(initial) {}
    Result SetState(bool on) override {
        if (Succeeded(setResult) || setResult == kInvalidFunction) {
            MemorySwitchControl::SetState(on);
        }
        return setResult;
    }
    Result setResult = kOk;
};

class FakeEndpoint : public Endpoint {
  public:
    FakeEndpoint(std::u16string id, std::u16string name, std::shared_ptr<EndpointVolume> volume,
                 std::shared_ptr<DeviceTopology> topology)
        : id_(std::move(id)),
          name_(std::move(name)),
          volume_(std::move(volume)),
          topology_(std::move(topology)) {}
    Result GetId(std::u16string& id) override {
        id = id_;
        return kOk;
    }
    Result GetFriendlyName(std::u16string& name) override {
        name = name_;
        return kOk;
    }
    Result ActivateTopology(std::shared_ptr<DeviceTopology>& topology) override {
        // An endpoint built with a null topology acts like a device without that interface: it
        // returns kNoInterface and leaves the output pointer alone. A null volume is handled the
        // same way below.
        if (!topology_) {
            return kNoInterface;
        }
        topology = topology_;
        return kOk;
    }
    Result ActivateVolume(std::shared_ptr<EndpointVolume>& volume) override {
        if (!volume_) {
            return kNoInterface;
        }
        volume = volume_;
        return kOk;
    }

  private:
    std::u16string id_;
    std::u16string name_;
    std::shared_ptr<EndpointVolume> volume_;
    std::shared_ptr<DeviceTopology> topology_;
};

class FakePlatform : public EndpointPlatform, public DeviceEnumerator {
  public:
    // The lists, default indexes and failure switch are read anew in each call, so a test can
    // change them while the library is in use.
    std::vector<std::shared_ptr<FakeEndpoint>> playback;
    std::vector<std::shared_ptr<FakeEndpoint>> capture;
    int defaultPlayback = 0;
    int defaultCapture = 0;
    bool enumeratorFails = false;

    Result CreateEnumerator(std::shared_ptr<DeviceEnumerator>& enumerator) override {
        if (enumeratorFails) {
            return kFail;
        }
        // Aliases an empty shared_ptr, so the result points at this object without owning it. An
        // ordinary shared_ptr would delete a platform that is a plain member of the fixture. The
        // platform must therefore outlive every enumerator it hands out.
        enumerator = std::shared_ptr<DeviceEnumerator>(std::shared_ptr<void>(), this);
        return kOk;
    }
    Result EnumActiveEndpoints(DataFlow flow, std::vector<std::shared_ptr<Endpoint>>& endpoints) override {
        const auto& list = flow == DataFlow::kPlayback ? playback : capture;
        endpoints.assign(list.begin(), list.end());
        return kOk;
    }
    Result GetEndpoint(const std::u16string& id, std::shared_ptr<Endpoint>& endpoint) override {
        // Identifiers must be equal in full here, letter case included. Playback is searched
        // first, so it wins if both lists hold the same identifier.
        for (const auto* list : {&playback, &capture}) {
            for (const auto& e : *list) {
                std::u16string eid;
                e->GetId(eid);
                if (eid == id) {
                    endpoint = e;
                    return kOk;
                }
            }
        }
        return kNotFound;
    }
    Result GetDefaultEndpoint(DataFlow flow, std::shared_ptr<Endpoint>& endpoint) override {
        const auto& list = flow == DataFlow::kPlayback ? playback : capture;
        const int index = flow == DataFlow::kPlayback ? defaultPlayback : defaultCapture;
        // The sign is tested before the cast, since -1 would turn into a huge unsigned index.
        // Index 0 on an empty list is also kNotFound.
        if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
            return kNotFound;
        }
        endpoint = list[static_cast<std::size_t>(index)];
        return kOk;
    }
};

// A graph with an endpoint topology whose connector 0 is joined to the adapter connector
// `adapterName`; build the adapter's parts on `adapter`.
struct CardGraph {
    // Members are initialised in the order they are declared, so graph must stay first: the lines
    // below call it.
    std::shared_ptr<TopologyGraph> graph = std::make_shared<TopologyGraph>();
    TopologyGraph::Index endpointTopology = graph->AddTopology();
    TopologyGraph::Index adapter = graph->AddTopology();
    TopologyGraph::Index adapterConnector = 0;

    explicit CardGraph(std::u16string adapterName = u"Speaker") {
        // Added first, which makes it connector 0 of the endpoint topology.
        const auto endpointConnector = graph->AddConnector(endpointTopology, u"Endpoint");
        adapterConnector = graph->AddConnector(adapter, std::move(adapterName));
        graph->Connect(endpointConnector, adapterConnector);
    }
    TopologyGraph::Index Part(std::u16string name) { return graph->AddPart(adapter, std::move(name)); }
    TopologyGraph::Index Connector(std::u16string name) {
        return graph->AddConnector(adapter, std::move(name));
    }
    // Returns the endpoint's side, not the adapter's, so a walk has to cross the joined connectors
    // to reach the parts.
    std::shared_ptr<DeviceTopology> Topology() { return graph->Topology(endpointTopology); }
};

}  // namespace tarvi::test
