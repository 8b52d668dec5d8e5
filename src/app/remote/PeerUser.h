#pragma once
// The user who owns the other end of a TCP connection made on this computer (a client over
// the loopback interface), asked of the kernel's socket table (NETLINK_SOCK_DIAG), so that
// connections can be counted per user. Plain C++.

#include <array>
#include <cstdint>
#include <optional>

namespace qm::app {

struct TcpEnd {
    bool ipv6 = false;
    std::array<unsigned char, 16> address{};  // network order; the first 4 bytes for IPv4
    std::uint16_t port = 0;
};

// The owner of the socket whose own end is `client` and whose far end is `server`; nullopt
// when the kernel does not say (no such socket here, or no answer).
std::optional<std::uint32_t> LocalPeerUser(const TcpEnd& client, const TcpEnd& server);

}  // namespace qm::app
