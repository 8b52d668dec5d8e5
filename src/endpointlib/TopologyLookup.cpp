/*
 * Fills the LibraryState by walking from an endpoint into the adapter's topology. The three Read
 * methods share a first hop, AdapterPart. ReadPlayback then goes upstream through single-input
 * parts to a junction and passes its inputs to SearchBranch, while ReadMicrophone and ReadLine
 * pick adapter connectors by name and go downstream. The endpoint volume objects in the state must
 * be set beforehand. Results are written as they are found, so a walk that returns 1 can leave the
 * state partly filled.
 */
#include "endpointlib/TopologyLookup.h"

#include <functional>
#include <initializer_list>
#include <string_view>

#include "endpointlib/NameText.h"

namespace tarvi {
namespace {

// Bound on the steps of one walk, so that a platform graph with a loop cannot hang the caller.
constexpr int kMaxWalkSteps = 1024;

// Fragments must be given in lower case, since just the part's name is lowered: "Line In" matches
// u"line". A name that cannot be read counts as no match.
bool NameContains(Part& part, std::initializer_list<std::u16string_view> fragments) {
    std::u16string name;
    if (!Succeeded(part.GetName(name))) {
        return false;
    }
    const std::u16string lower = LowerCase(name);
    for (std::u16string_view fragment : fragments) {
        if (lower.find(fragment) != std::u16string::npos) {
            return true;
        }
    }
    return false;
}

// Item 0 of a list, or null when the list has none.
std::shared_ptr<Part> FirstPart(PartsList& list) {
    std::shared_ptr<Part> part;
    if (!Succeeded(list.GetPart(0, part))) {
        return nullptr;
    }
    return part;
}

bool ReadChannelZero(LevelControl& control, float& db) {
    float level = 0.0f;
    if (!Succeeded(control.GetLevel(0, level))) {
        return false;
    }
    // Written only after a successful read, so on failure the caller's startup value keeps what it
    // held.
    db = level;
    return true;
}

}  // namespace

// Crosses from connector 0 to its partner and on to that partner's part. A call that succeeds but
// yields null becomes kFail, so callers can use the part whenever the result is a success.
Result TopologyLookup::AdapterPart(DeviceTopology& topology, std::shared_ptr<Part>& part) {
    std::shared_ptr<Connector> endpointConnector;
    Result r = topology.GetConnector(0, endpointConnector);
    if (!Succeeded(r) || !endpointConnector) {
        return Succeeded(r) ? kFail : r;
    }
    std::shared_ptr<Connector> adapterConnector;
    r = endpointConnector->GetConnectedTo(adapterConnector);
    if (!Succeeded(r) || !adapterConnector) {
        return Succeeded(r) ? kFail : r;
    }
    r = adapterConnector->GetPart(part);
    if (!Succeeded(r) || !part) {
        return Succeeded(r) ? kFail : r;
    }
    return kOk;
}

int TopologyLookup::ReadPlayback(DeviceTopology& topology) {
    StartupLevels& startup = state_.startup;
    if (!state_.playbackVolume) {
        return 1;
    }
    float master = 0.0f;
    bool muted = false;
    // Both values are read before either is stored, so startup never gets a new level with an old
    // mute state. They are stored before the walk and therefore survive a failure in it.
    if (!Succeeded(state_.playbackVolume->GetMasterLevel(master)) ||
        !Succeeded(state_.playbackVolume->GetMute(muted))) {
        return 1;
    }
    startup.masterDb = master;
    startup.masterMute = muted ? 1 : 0;

    std::shared_ptr<Part> adapterPart;
    if (!Succeeded(AdapterPart(topology, adapterPart))) {
        return 1;
    }
    std::shared_ptr<PartsList> list;
    if (!Succeeded(adapterPart->EnumPartsIncoming(list)) || !list) {
        return 1;
    }
    std::uint32_t n = 0;
    if (!Succeeded(list->GetCount(n))) {
        return 1;
    }

    // Tone chain: the single-input parts upstream of the adapter connector, and the part that
    // ends the chain; the first part of each kind wins.
    for (int step = 0; n == 1; ++step) {
        // n can stay at 1 for ever in a graph with a loop; the bound turns that into a failure.
        if (step == kMaxWalkSteps) {
            return 1;
        }
        std::shared_ptr<Part> part = FirstPart(*list);
        if (!part) {
            return 1;
        }
        std::shared_ptr<PartsList> next;
        if (!Succeeded(part->EnumPartsIncoming(next)) || !next) {
            return 1;
        }
        // The members are references, so assigning through the table writes straight into state_
        // and startup, although the table itself is const.
        const struct {
            LevelKind kind;
            std::shared_ptr<LevelControl>& target;
            float& startupDb;
        } tones[] = {{LevelKind::kBass, state_.bassLevel, startup.bassDb},
                     {LevelKind::kTreble, state_.trebleLevel, startup.trebleDb},
                     {LevelKind::kMidrange, state_.midrangeLevel, startup.midrangeDb}};
        for (const auto& tone : tones) {
            // A control already present is kept, including one stored before this call, so the
            // targets must be null at the start for a fresh search.
            if (tone.target) {
                continue;
            }
            std::shared_ptr<LevelControl> control;
            if (Succeeded(part->ActivateLevel(tone.kind, control)) && control) {
                tone.target = control;
                // The result is ignored on purpose: a tone control stays stored even if its level
                // cannot be read.
                ReadChannelZero(*control, tone.startupDb);
            }
        }
        list = next;
        // Tells a chain that runs out of parts from one that reaches a junction; without it a
        // count of 0 would end the loop and pass as success. For adapter <- volume <- sum with
        // three inputs, n goes 1, 1, 3: the sum is still checked for tone controls, and its three
        // inputs are searched below.
        if (!FirstPart(*list)) {
            return 1;
        }
        if (!Succeeded(list->GetCount(n))) {
            return 1;
        }
    }

    // Junction: the inputs of the part that ended the chain, in index order.
    bool lineFound = false;
    bool micFound = false;
    // An input that cannot be fetched ends the walk with 1, while one whose own inputs cannot be
    // listed is passed over. Once a kind is found, later inputs are no longer searched for it.
    for (std::uint32_t i = 0; i < n; ++i) {
        std::shared_ptr<Part> branch;
        if (!Succeeded(list->GetPart(i, branch)) || !branch) {
            return 1;
        }
        std::shared_ptr<PartsList> branchInputs;
        if (!Succeeded(branch->EnumPartsIncoming(branchInputs)) || !branchInputs) {
            continue;
        }
        if (!lineFound) {
            SearchBranch(*branch, *branchInputs, true, lineFound);
        }
        if (!micFound) {
            SearchBranch(*branch, *branchInputs, false, micFound);
        }
    }
    return 0;
}

// Follows first inputs upstream from the branch until a name matches. The name identifies the
// branch, the volume is then sought from the branch's inputs, and the mute switch is taken from
// the branch part itself. The branch's own name is not tested.
void TopologyLookup::SearchBranch(Part& branch, PartsList& branchInputs, bool lineBranch, bool& found) {
    StartupLevels& startup = state_.startup;
    std::shared_ptr<LevelControl>& level = lineBranch ? state_.linePlayLevel : state_.micPlayLevel;
    std::shared_ptr<SwitchControl>& mute = lineBranch ? state_.linePlayMute : state_.micPlayMute;
    float& levelDb = lineBranch ? startup.linePlayDb : startup.micPlayDb;
    std::int32_t& mutedOut = lineBranch ? startup.linePlayMuted : startup.micPlayMuted;
    const std::initializer_list<std::u16string_view> lineFragments = {u"line", u"gree"};
    const std::initializer_list<std::u16string_view> micFragments = {u"mic", u"pin"};

    // FindVolumeUpstream starts again from the branch's own inputs, whichever part matched.
    std::shared_ptr<Part> visited = FirstPart(branchInputs);
    for (int step = 0; visited && step < kMaxWalkSteps; ++step) {
        if (NameContains(*visited, lineBranch ? lineFragments : micFragments)) {
            std::shared_ptr<PartsList> inputs;
            if (Succeeded(branch.EnumPartsIncoming(inputs)) && inputs &&
                FindVolumeUpstream(inputs, level) == 0) {
                // FindVolumeUpstream has set level by now, so the pointer is not null. A
                // microphone branch counts as found even when this read fails.
                const bool levelRead = ReadChannelZero(*level, levelDb);
                if (lineBranch && !levelRead) {
                    return;  // the line branch stays unfound; this branch is done
                }
                found = true;
                std::shared_ptr<SwitchControl> control;
                // A branch without a mute switch still counts as found; its mute pointer and
                // startup value just stay as they were.
                if (Succeeded(branch.ActivateSwitch(SwitchKind::kMute, control)) && control) {
                    mute = control;
                    bool muted = false;
                    if (Succeeded(control->GetState(muted))) {
                        mutedOut = muted ? 1 : 0;
                    }
                }
                return;
            }
        }
        std::shared_ptr<PartsList> upstream;
        if (!Succeeded(visited->EnumPartsIncoming(upstream)) || !upstream) {
            return;
        }
        visited = FirstPart(*upstream);
    }
}

// Tests the first part of a list for a volume level, then moves to that part's inputs. For mute <-
// boost <- volume, starting from the list that holds mute, the third step finds the control. The
// target is changed only on success; a null list or an empty one gives 1.
int TopologyLookup::FindVolumeUpstream(std::shared_ptr<PartsList> list,
                                       std::shared_ptr<LevelControl>& target) {
    for (int step = 0; list && step < kMaxWalkSteps; ++step) {
        std::shared_ptr<Part> part = FirstPart(*list);
        if (!part) {
            return 1;
        }
        std::shared_ptr<LevelControl> control;
        if (Succeeded(part->ActivateLevel(LevelKind::kVolume, control)) && control) {
            target = control;
            return 0;
        }
        std::shared_ptr<PartsList> next;
        if (!Succeeded(part->EnumPartsIncoming(next))) {
            return 1;
        }
        list = next;
    }
    return 1;
}

int TopologyLookup::FindBoostDownstream(std::shared_ptr<PartsList> list) {
    for (int step = 0; list && step < kMaxWalkSteps; ++step) {
        std::uint32_t count = 0;
        if (!Succeeded(list->GetCount(count))) {
            return 1;
        }
        std::shared_ptr<Part> last;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::shared_ptr<Part> part;
            if (!Succeeded(list->GetPart(i, part)) || !part) {
                continue;
            }
            // Remembers the last readable part, matching or not, because the search continues from
            // it. With A and B in the list and no boost in either, the next list is B's outputs;
            // A's outputs are not visited.
            last = part;
            if (!NameContains(*part, {u"boost", u"+2", u"agc"})) {
                continue;
            }
            std::shared_ptr<SwitchControl> control;
            // A matching name is not enough, the part must also offer a switch. Loudness is tried
            // only when there is no automatic gain control, so the latter wins on a part that has
            // both.
            if ((Succeeded(part->ActivateSwitch(SwitchKind::kAutoGainControl, control)) && control) ||
                (Succeeded(part->ActivateSwitch(SwitchKind::kLoudness, control)) && control)) {
                state_.micBoost = control;
                return 0;
            }
        }
        if (!last) {
            return 1;
        }
        std::shared_ptr<PartsList> next;
        if (!Succeeded(last->EnumPartsOutgoing(next))) {
            return 1;
        }
        list = next;
    }
    return 1;
}

int TopologyLookup::ForEachAdapterConnector(DeviceTopology& topology, std::u16string_view fragment,
                                            const std::function<int(Part&)>& visit) {
    std::shared_ptr<Part> adapterPart;
    if (!Succeeded(AdapterPart(topology, adapterPart))) {
        return 1;
    }
    std::shared_ptr<DeviceTopology> adapter;
    // The part leads back to the topology it belongs to, which gives access to all of the
    // adapter's connectors and not just the one joined to the endpoint.
    if (!Succeeded(adapterPart->GetTopologyObject(adapter)) || !adapter) {
        return 1;
    }
    std::uint32_t connectors = 0;
    if (!Succeeded(adapter->GetConnectorCount(connectors))) {
        return 1;
    }
    for (std::uint32_t k = 0; k < connectors; ++k) {
        std::shared_ptr<Connector> connector;
        std::shared_ptr<Part> part;
        if (!Succeeded(adapter->GetConnector(k, connector)) || !connector ||
            !Succeeded(connector->GetPart(part)) || !part) {
            return 1;
        }
        // The name test comes first, so visit never sees a connector that does not match. If no
        // connector matches, the result is still 0.
        if (NameContains(*part, {fragment}) && visit(*part) != 0) {
            return 1;
        }
    }
    return 0;
}

int TopologyLookup::ReadMicrophone(DeviceTopology& topology) {
    // The record level is optional: without a volume object, or when the read fails, startup keeps
    // its value and the search for the boost goes on.
    if (float level = 0.0f; state_.micVolume && Succeeded(state_.micVolume->GetMasterLevel(level))) {
        state_.startup.micRecordDb = level;
    }
    // Every microphone connector is examined; a later boost replaces an earlier one.
    return ForEachAdapterConnector(topology, u"mic", [this](Part& connector) {
        std::shared_ptr<PartsList> outgoing;
        if (!Succeeded(connector.EnumPartsOutgoing(outgoing)) || !outgoing) {
            return 0;
        }
        if (FindBoostDownstream(outgoing) == 0) {
            // Reading through micBoost needs no null check, as FindBoostDownstream sets it before
            // it returns 0.
            if (bool on = false; Succeeded(state_.micBoost->GetState(on))) {
                state_.startup.boostOn = on ? 1 : 0;
            }
        }
        // Answers 0 even when no boost was found, so that the remaining microphone connectors are
        // still visited.
        return 0;
    });
}

int TopologyLookup::ReadLine(DeviceTopology& topology) {
    if (float level = 0.0f; state_.lineVolume && Succeeded(state_.lineVolume->GetMasterLevel(level))) {
        state_.startup.lineRecordDb = level;
    }
    // The no-monitor switch is the automatic gain control of the second part downstream of a
    // line connector; a later line connector replaces an earlier result.
    return ForEachAdapterConnector(topology, u"line", [this](Part& connector) {
        std::shared_ptr<PartsList> outgoing;
        if (!Succeeded(connector.EnumPartsOutgoing(outgoing)) || !outgoing) {
            return 0;
        }
        std::shared_ptr<Part> p1 = FirstPart(*outgoing);
        std::shared_ptr<PartsList> second;
        // A path shorter than two parts answers 1, which stops the whole walk, so later line
        // connectors are not visited. A connector whose outputs cannot be listed is merely
        // skipped.
        if (!p1 || !Succeeded(p1->EnumPartsOutgoing(second)) || !second) {
            return 1;
        }
        std::shared_ptr<Part> p2 = FirstPart(*second);
        if (!p2) {
            return 1;
        }
        std::shared_ptr<SwitchControl> control;
        // For connector -> volume -> switch part, p1 is the volume and p2 the switch part. A p2
        // without this control is no failure, and an earlier noMonitor then stays in place.
        if (Succeeded(p2->ActivateSwitch(SwitchKind::kAutoGainControl, control)) && control) {
            state_.noMonitor = control;
            if (bool on = false; Succeeded(control->GetState(on))) {
                state_.startup.noMonitorOn = on ? 1 : 0;
            }
        }
        return 0;
    });
}

}  // namespace tarvi
