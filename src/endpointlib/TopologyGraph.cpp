/*
 * Stores a topology as nodes that refer to one another by index and answers queries through light
 * views over them. Indices are positions in vectors that grow and never shrink, so they stay valid
 * for the graph's life. Nodes are added first, then joined with Connect and Link and given
 * controls; a query later goes from a view through its graph and index to the node and comes back
 * as further views. Handing out views needs shared_from_this, so the graph must already be held by
 * a shared_ptr when a walk starts.
 */
#include "endpointlib/TopologyGraph.h"

namespace tarvi {

// One node seen as a part and, for connectors, as a connector. Owned by its node; handed out
// through pointers that share ownership of the graph.
class TopologyGraph::GraphPart final : public Part, public Connector {
  public:
    // Holds a plain reference because the graph owns the node and the node owns this view; a
    // shared_ptr here would form a cycle and the graph would never be freed.
    GraphPart(TopologyGraph& graph, Index index) : graph_(graph), index_(index) {}

    Result GetName(std::u16string& name) override {
        name = graph_.NodeAt(index_).name;
        return kOk;
    }
    Result EnumPartsIncoming(std::shared_ptr<PartsList>& list) override {
        list = graph_.ListView(graph_.NodeAt(index_).incoming);
        return kOk;
    }
    Result EnumPartsOutgoing(std::shared_ptr<PartsList>& list) override {
        list = graph_.ListView(graph_.NodeAt(index_).outgoing);
        return kOk;
    }
    // The enum value is the array index, so a new LevelKind needs a larger levels array in Node.
    // On kNoInterface the caller's pointer is left untouched.
    Result ActivateLevel(LevelKind kind, std::shared_ptr<LevelControl>& control) override {
        const auto& found = graph_.NodeAt(index_).levels[static_cast<int>(kind)];
        if (!found) {
            return kNoInterface;
        }
        control = found;
        return kOk;
    }
    Result ActivateSwitch(SwitchKind kind, std::shared_ptr<SwitchControl>& control) override {
        const auto& found = graph_.NodeAt(index_).switches[static_cast<int>(kind)];
        if (!found) {
            return kNoInterface;
        }
        control = found;
        return kOk;
    }
    Result GetTopologyObject(std::shared_ptr<DeviceTopology>& topology) override {
        topology = graph_.Topology(graph_.NodeAt(index_).topology);
        return kOk;
    }
    Result GetConnectedTo(std::shared_ptr<Connector>& other) override {
        const Node& node = graph_.NodeAt(index_);
        // The flag is needed because connectedTo defaults to 0, which is also the index of a real
        // part.
        if (!node.connected) {
            return kNotFound;
        }
        other = graph_.ConnectorView(node.connectedTo);
        return kOk;
    }
    Result GetPart(std::shared_ptr<Part>& part) override {
        part = graph_.PartView(index_);
        return kOk;
    }

  private:
    TopologyGraph& graph_;
    Index index_;
};

class TopologyGraph::GraphTopology final : public DeviceTopology {
  public:
    GraphTopology(TopologyGraph& graph, Index index) : graph_(graph), index_(index) {}

    Result GetConnectorCount(std::uint32_t& count) override {
        count = static_cast<std::uint32_t>(graph_.connectorsOf_[index_].size());
        return kOk;
    }
    // The argument counts connectors within this topology and is not a node index. If the
    // topology's connectors are nodes 1 and 3, connector 1 is node 3 and connector 2 is out of
    // range.
    Result GetConnector(std::uint32_t index, std::shared_ptr<Connector>& connector) override {
        const auto& connectors = graph_.connectorsOf_[index_];
        if (index >= connectors.size()) {
            return kInvalidArgument;
        }
        connector = graph_.ConnectorView(connectors[index]);
        return kOk;
    }

  private:
    TopologyGraph& graph_;
    Index index_;
};

namespace {

// A list is a snapshot of part indices; it keeps the graph alive while it is held.
class GraphPartsList final : public PartsList {
  public:
    // Unlike the part views, a list is not owned by the graph, so it can hold a shared_ptr without
    // forming a cycle.
    GraphPartsList(std::shared_ptr<TopologyGraph> graph, std::vector<TopologyGraph::Index> parts)
        : graph_(std::move(graph)), parts_(std::move(parts)) {}

    Result GetCount(std::uint32_t& count) override {
        count = static_cast<std::uint32_t>(parts_.size());
        return kOk;
    }
    Result GetPart(std::uint32_t index, std::shared_ptr<Part>& part) override {
        // An empty list rejects index 0 as well, which is how a walk notices the end of a path.
        if (index >= parts_.size()) {
            return kInvalidArgument;
        }
        part = graph_->PartView(parts_[index]);
        return kOk;
    }

  private:
    std::shared_ptr<TopologyGraph> graph_;
    std::vector<TopologyGraph::Index> parts_;
};

}  // namespace

TopologyGraph::TopologyGraph() = default;

// Defined here, where GraphPart and GraphTopology are complete; the unique_ptr members could not
// delete them from the header.
TopologyGraph::~TopologyGraph() = default;

TopologyGraph::Index TopologyGraph::AddTopology() {
    const Index index = topologies_.size();
    topologies_.push_back(std::make_unique<GraphTopology>(*this, index));
    // Keeps connectorsOf_ the same length as topologies_, since one index is used for both.
    connectorsOf_.emplace_back();
    return index;
}

TopologyGraph::Index TopologyGraph::AddPart(Index topology, std::u16string name) {
    const Index index = nodes_.size();
    auto node = std::make_unique<Node>();
    node->topology = topology;
    node->name = std::move(name);
    // The view stores its index rather than a node address, so it can be made before the node
    // joins the vector.
    node->view = std::make_unique<GraphPart>(*this, index);
    nodes_.push_back(std::move(node));
    return index;
}

TopologyGraph::Index TopologyGraph::AddConnector(Index topology, std::u16string name) {
    const Index index = AddPart(topology, std::move(name));
    nodes_[index]->isConnector = true;
    // The order of the AddConnector calls sets the connector numbers, and connector 0 is the one
    // the endpoint walk starts from.
    connectorsOf_[topology].push_back(index);
    return index;
}

void TopologyGraph::Connect(Index connectorA, Index connectorB) {
    nodes_[connectorA]->connected = true;
    nodes_[connectorA]->connectedTo = connectorB;
    nodes_[connectorB]->connected = true;
    nodes_[connectorB]->connectedTo = connectorA;
}

// The order of calls matters: walks that follow item 0 take the first link made. Linking A to C
// and then B to C makes A the first incoming part of C.
void TopologyGraph::Link(Index from, Index to) {
    nodes_[from]->outgoing.push_back(to);
    nodes_[to]->incoming.push_back(from);
}

void TopologyGraph::SetLevel(Index part, LevelKind kind, std::shared_ptr<LevelControl> control) {
    nodes_[part]->levels[static_cast<int>(kind)] = std::move(control);
}

void TopologyGraph::SetSwitch(Index part, SwitchKind kind, std::shared_ptr<SwitchControl> control) {
    nodes_[part]->switches[static_cast<int>(kind)] = std::move(control);
}

std::shared_ptr<DeviceTopology> TopologyGraph::Topology(Index topology) {
    // The aliasing constructor shares the graph's ownership count but points at the view, so the
    // last pointer released frees the graph and not the view by itself.
    return std::shared_ptr<DeviceTopology>(shared_from_this(), topologies_[topology].get());
}

std::shared_ptr<Part> TopologyGraph::PartView(Index part) {
    return std::shared_ptr<Part>(shared_from_this(), nodes_[part]->view.get());
}

std::shared_ptr<Connector> TopologyGraph::ConnectorView(Index part) {
    return std::shared_ptr<Connector>(shared_from_this(), nodes_[part]->view.get());
}

std::shared_ptr<PartsList> TopologyGraph::ListView(std::vector<Index> parts) {
    return std::make_shared<GraphPartsList>(shared_from_this(), std::move(parts));
}

}  // namespace tarvi
