#pragma once
// The walks over an opened endpoint's device topology that pick out the hardware controls
// the level dialogs offer: the tone controls and the line and microphone monitoring branches
// on the playback side, the microphone boost and the line input's no-monitor switch on the
// capture side. Each control found is stored in the LibraryState with its level at that
// moment. Parts are recognised by their control interfaces and by fragments of their
// lower-cased names.

#include <functional>
#include <memory>
#include <string_view>

#include "endpointlib/EndpointPlatform.h"
#include "endpointlib/LibraryState.h"

namespace tarvi {

class TopologyLookup {
  public:
    explicit TopologyLookup(LibraryState& state) : state_(state) {}

    // Each returns 0 when the walk reached its end and 1 when a step failed; controls found
    // before a failure stay stored. `topology` is the endpoint's own topology.
    int ReadPlayback(DeviceTopology& topology);
    int ReadMicrophone(DeviceTopology& topology);
    int ReadLine(DeviceTopology& topology);

    // From item 0 of `list`, following first inputs upstream, the first part with a volume
    // level; 0 and `target` set, or 1.
    static int FindVolumeUpstream(std::shared_ptr<PartsList> list, std::shared_ptr<LevelControl>& target);
    // From the parts of `list` and then downstream of its last part, the first part named as a
    // boost with an automatic gain control or loudness switch; 0 and `micBoost` set, or 1.
    int FindBoostDownstream(std::shared_ptr<PartsList> list);

  private:
    // The part behind the adapter connector that connector 0 of `topology` is connected to.
    static Result AdapterPart(DeviceTopology& topology, std::shared_ptr<Part>& part);
    // Calls `visit` with the part of every connector of the adapter's topology whose name
    // contains `fragment`; 1 as soon as the adapter cannot be reached or `visit` answers 1.
    static int ForEachAdapterConnector(DeviceTopology& topology, std::u16string_view fragment,
                                       const std::function<int(Part&)>& visit);
    // Searches one junction input for the branch named by `fragments` (line or microphone).
    void SearchBranch(Part& branch, PartsList& branchInputs, bool lineBranch, bool& found);

    LibraryState& state_;
};

}  // namespace tarvi
