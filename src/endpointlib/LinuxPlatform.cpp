/*
 * Presents PulseAudio devices and a built-in loopback card as endpoints behind one enumerator
 * interface. CreateEnumerator supplies a connection, and each query on the enumerator builds a new
 * list from the server, so results follow devices as they come and go. The loopback card ends
 * every list, which leaves a usable endpoint and a default even without a server. Identifiers made
 * by MakeId tie the lists together: GetEndpoint finds a device again by comparing them. Endpoints
 * share ownership of the connection or card they use, so they stay valid after their enumerator is
 * gone.
 */
#include "endpointlib/LinuxPlatform.h"

#include <string>
#include <vector>

#include "common/DeviceGuid.h"
#include "endpointlib/AlsaCardLayout.h"
#include "endpointlib/LoopbackCard.h"
#include "endpointlib/NameText.h"
#include "endpointlib/PulseConnection.h"
#include "endpointlib/PulseEndpointVolume.h"

namespace tarvi {
namespace {

// "pulse:sink:{GUID}", and for the current default endpoint ";default:{GUID of the lists'
// default entry}" after it, so that either identifier the program holds finds it.
std::u16string MakeId(const char* prefix, DataFlow flow, std::string_view stableName, bool isDefault) {
    // The first part depends only on the prefix, the direction and the name, so it stays the same
    // between lists. The semicolon is the separator GetEndpoint cuts at, so the first part must
    // not contain one.
    const bool playback = flow == DataFlow::kPlayback;
    std::string id = std::string(prefix) + (playback ? ":sink:" : ":source:") + qm::DeviceGuid(stableName);
    if (isDefault) {
        id += ";default:" + qm::DeviceGuid(playback ? qm::kDefaultOutputName : qm::kDefaultInputName);
    }
    return DecodeNarrow(id);
}

// Holds a copy of the device's details from the moment it was listed; the friendly name and card
// number do not follow later changes on the server.
class PulseEndpoint final : public Endpoint {
  public:
    PulseEndpoint(std::shared_ptr<PulseConnection> connection, PulseDeviceInfo info, std::u16string id)
        : connection_(std::move(connection)), info_(std::move(info)), id_(std::move(id)) {}

    Result GetId(std::u16string& id) override {
        id = id_;
        return kOk;
    }
    Result GetFriendlyName(std::u16string& name) override {
        name = DecodeNarrow(info_.description);
        return kOk;
    }
    Result ActivateTopology(std::shared_ptr<DeviceTopology>& topology) override {
        CardLayout layout;
        // A negative card number means there is no ALSA card to read. The layout then stays empty
        // but is still built, so the caller gets a topology and kOk either way. Card 0 is read as
        // "hw:0".
        if (info_.alsaCard >= 0) {
            ReadAlsaCardLayout("hw:" + std::to_string(info_.alsaCard), layout);
        }
        topology = layout.Build(info_.isSource);
        return kOk;
    }
    Result ActivateVolume(std::shared_ptr<EndpointVolume>& volume) override {
        // Each call makes a new volume object, which addresses the device by its server name over
        // the shared connection.
        volume = std::make_shared<PulseEndpointVolume>(connection_, info_.isSource, info_.name);
        return kOk;
    }

  private:
    std::shared_ptr<PulseConnection> connection_;
    PulseDeviceInfo info_;
    std::u16string id_;
};

// The two directions are separate endpoints over one card object; flow_ picks the name, topology
// and volume.
class LoopbackEndpoint final : public Endpoint {
  public:
    LoopbackEndpoint(std::shared_ptr<LoopbackCard> card, DataFlow flow, bool isDefault)
        : card_(std::move(card)),
          flow_(flow),
          id_(MakeId("builtin", flow,
                     flow == DataFlow::kPlayback ? qm::kLoopbackOutputName : qm::kLoopbackInputName,
                     isDefault)) {}

    Result GetId(std::u16string& id) override {
        id = id_;
        return kOk;
    }
    Result GetFriendlyName(std::u16string& name) override {
        name = DecodeNarrow(flow_ == DataFlow::kPlayback ? qm::kLoopbackOutputDescription
                                                         : qm::kLoopbackInputDescription);
        return kOk;
    }
    Result ActivateTopology(std::shared_ptr<DeviceTopology>& topology) override {
        topology = card_->Topology(flow_ == DataFlow::kCapture);
        return kOk;
    }
    Result ActivateVolume(std::shared_ptr<EndpointVolume>& volume) override {
        volume = flow_ == DataFlow::kPlayback ? card_->OutputVolume() : card_->InputVolume();
        return kOk;
    }

  private:
    std::shared_ptr<LoopbackCard> card_;
    DataFlow flow_;
    std::u16string id_;
};

class LinuxEnumerator final : public DeviceEnumerator {
  public:
    LinuxEnumerator(std::shared_ptr<PulseConnection> connection, std::shared_ptr<LoopbackCard> loopback)
        : connection_(std::move(connection)), loopback_(std::move(loopback)) {}

    Result EnumActiveEndpoints(DataFlow flow, std::vector<std::shared_ptr<Endpoint>>& endpoints) override {
        int defaultIndex = -1;
        List(flow, endpoints, defaultIndex);
        return kOk;
    }

    Result GetEndpoint(const std::u16string& id, std::shared_ptr<Endpoint>& endpoint) override {
        // The default marker may have moved since the identifier was read: compare the part
        // before it too.
        const std::u16string base = id.substr(0, id.find(u';'));
        // The direction is not known beforehand, so both lists are built and searched, playback
        // first. On kNotFound the caller's endpoint is left untouched.
        for (DataFlow flow : {DataFlow::kPlayback, DataFlow::kCapture}) {
            std::vector<std::shared_ptr<Endpoint>> endpoints;
            int defaultIndex = -1;
            List(flow, endpoints, defaultIndex);
            for (const auto& candidate : endpoints) {
                std::u16string candidateId;
                candidate->GetId(candidateId);
                if (candidateId == id || candidateId.substr(0, candidateId.find(u';')) == base) {
                    endpoint = candidate;
                    return kOk;
                }
            }
        }
        return kNotFound;
    }

    Result GetDefaultEndpoint(DataFlow flow, std::shared_ptr<Endpoint>& endpoint) override {
        std::vector<std::shared_ptr<Endpoint>> endpoints;
        int defaultIndex = -1;
        List(flow, endpoints, defaultIndex);
        // List sets the index on every path, falling back to the loopback card; the test guards
        // the cast to an unsigned index.
        if (defaultIndex < 0) {
            return kNotFound;
        }
        endpoint = endpoints[static_cast<std::size_t>(defaultIndex)];
        return kOk;
    }

  private:
    // The server's available devices in its order, then the loopback card; the default is the
    // server's default device, or the loopback card when the server has none.
    void List(DataFlow flow, std::vector<std::shared_ptr<Endpoint>>& endpoints, int& defaultIndex) {
        endpoints.clear();
        defaultIndex = -1;
        const bool capture = flow == DataFlow::kCapture;
        std::vector<PulseDeviceInfo> devices;
        std::string defaultSink;
        std::string defaultSource;
        // The order matters: a null connection is ruled out before it is used, and the defaults
        // are asked for only once the listing has worked. Otherwise the devices are dropped, in
        // case a failed listing filled in some, and only the loopback card remains.
        if (connection_ && connection_->Ready() && connection_->ListDevices(capture, devices)) {
            connection_->ServerDefaults(defaultSink, defaultSource);
        } else {
            devices.clear();
        }
        const std::string& defaultName = capture ? defaultSource : defaultSink;
        for (PulseDeviceInfo& device : devices) {
            if (!device.available) {
                continue;
            }
            // Only the first match becomes the default. An unavailable device was skipped above,
            // so if the server's default is unavailable, the loopback card takes its place.
            const bool isDefault = defaultIndex < 0 && device.name == defaultName;
            if (isDefault) {
                // The size before the push is the index the device will get. With A unavailable
                // and B the default, B gets index 0 and the loopback card index 1.
                defaultIndex = static_cast<int>(endpoints.size());
            }
            // The identifier has to be made before the device is moved into the endpoint, because
            // it reads device.name.
            auto id = MakeId("pulse", flow, device.name, isDefault);
            endpoints.push_back(
                std::make_shared<PulseEndpoint>(connection_, std::move(device), std::move(id)));
        }
        // Saved before defaultIndex changes, since the endpoint's identifier also needs to know
        // whether it is the default.
        const bool loopbackDefault = defaultIndex < 0;
        if (loopbackDefault) {
            defaultIndex = static_cast<int>(endpoints.size());
        }
        endpoints.push_back(std::make_shared<LoopbackEndpoint>(loopback_, flow, loopbackDefault));
    }

    std::shared_ptr<PulseConnection> connection_;
    std::shared_ptr<LoopbackCard> loopback_;
};

}  // namespace

// The card is created once and handed to each enumerator, so all loopback endpoints of this
// platform work on the same object.
LinuxPlatform::LinuxPlatform() : loopback_(std::make_shared<LoopbackCard>()) {}

LinuxPlatform::~LinuxPlatform() = default;

Result LinuxPlatform::CreateEnumerator(std::shared_ptr<DeviceEnumerator>& enumerator) {
    // The platform holds the connection weakly: it lives as long as some enumerator or endpoint
    // owns it, and is reused while it is ready. A replacement does not affect earlier endpoints,
    // which keep the connection they were given.
    std::shared_ptr<PulseConnection> connection = connection_.lock();
    if (!connection || !connection->Ready()) {
        connection = PulseConnection::Connect();
        // Stored before the move below, which empties the local pointer.
        connection_ = connection;
    }
    enumerator = std::make_shared<LinuxEnumerator>(std::move(connection), loopback_);
    return kOk;
}

}  // namespace tarvi
