#pragma once
// A device topology described in data: device topologies, parts (connectors included) with
// names, signal links and the controls each part offers. The platform builds one graph per
// activated endpoint topology (from a card's mixer elements or the built-in card's fixed
// layout); the parts, lists, connectors and topologies it hands out share ownership of the
// whole graph, while the controls are separate objects that live on their own. A part with
// no incoming (or outgoing) parts answers with an empty list.

#include <memory>
#include <string>
#include <vector>

#include "endpointlib/EndpointPlatform.h"

namespace tarvi {

class TopologyGraph : public std::enable_shared_from_this<TopologyGraph> {
  public:
    using Index = std::size_t;

    TopologyGraph();
    ~TopologyGraph();
    TopologyGraph(const TopologyGraph&) = delete;
    TopologyGraph& operator=(const TopologyGraph&) = delete;

    // Build steps. Indices are those returned by the Add calls.
    Index AddTopology();
    Index AddPart(Index topology, std::u16string name);
    // A connector is a part that may be joined to a connector of another topology.
    Index AddConnector(Index topology, std::u16string name);
    void Connect(Index connectorA, Index connectorB);
    // The signal flows from `from` to `to`: `from` is an incoming part of `to`.
    void Link(Index from, Index to);
    void SetLevel(Index part, LevelKind kind, std::shared_ptr<LevelControl> control);
    void SetSwitch(Index part, SwitchKind kind, std::shared_ptr<SwitchControl> control);

    // Views for the walks; they keep the graph alive.
    std::shared_ptr<DeviceTopology> Topology(Index topology);

    class GraphPart;
    class GraphTopology;

    struct Node {
        Index topology = 0;
        std::u16string name;
        bool isConnector = false;
        bool connected = false;
        Index connectedTo = 0;
        std::vector<Index> incoming;
        std::vector<Index> outgoing;
        std::shared_ptr<LevelControl> levels[4];
        std::shared_ptr<SwitchControl> switches[3];
        std::unique_ptr<GraphPart> view;
    };

    std::shared_ptr<Part> PartView(Index part);
    std::shared_ptr<Connector> ConnectorView(Index part);
    std::shared_ptr<PartsList> ListView(std::vector<Index> parts);
    const Node& NodeAt(Index part) const { return *nodes_[part]; }

  private:
    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<std::unique_ptr<GraphTopology>> topologies_;
    std::vector<std::vector<Index>> connectorsOf_;
};

}  // namespace tarvi
