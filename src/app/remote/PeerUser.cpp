/*
 * Asks the Linux kernel, over a netlink socket-diagnosis request, which user owns the client's end
 * of a TCP connection on this machine. One request is sent and one reply read, and the user id
 * comes from the entry whose ports match. Each failure on the way, from opening the link to a
 * reply without a match, gives an empty result, so callers must treat empty as unknown.
 */
#include "app/remote/PeerUser.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace qm::app {

// Ports are taken in host order and converted here; addresses are copied as they are, so they must
// be in network order. Both ends must be of the same family, as the request has one family field,
// set from the client.
std::optional<std::uint32_t> LocalPeerUser(const TcpEnd& client, const TcpEnd& server) {
    const int link = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (link < 0) {
        return std::nullopt;
    }
    // The kernel answers at once; the time limit only keeps a broken one from holding us.
    const timeval limit{0, 200000};
    ::setsockopt(link, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.header.nlmsg_seq = 1;
    ask.request.sdiag_family = client.ipv6 ? AF_INET6 : AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    // The socket sought is the client's own, so the client is the source. The other way round
    // would ask about the server's end and its owner.
    ask.request.id.idiag_sport = htons(client.port);
    ask.request.id.idiag_dport = htons(server.port);
    // An IPv4 address fills 4 of the 16 bytes; the rest stay zero from the initialisation of
    // `ask`.
    std::memcpy(ask.request.id.idiag_src, client.address.data(), client.ipv6 ? 16 : 4);
    std::memcpy(ask.request.id.idiag_dst, server.address.data(), server.ipv6 ? 16 : 4);
    // The caller knows no kernel cookie for the socket, so the addresses and ports alone identify
    // it.
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<std::uint32_t> user;
    if (::sendto(link, &ask, sizeof ask, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof ask)) {
        // The buffer is read as nlmsghdr records, which need that alignment.
        alignas(nlmsghdr) unsigned char answer[8192];
        const ssize_t got = ::recv(link, answer, sizeof answer, 0);
        if (got > 0) {
            auto length = static_cast<unsigned int>(got);
            for (auto* message = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(message, length);
                 message = NLMSG_NEXT(message, length)) {
                // An error reply has another type and is passed over; the length is checked before
                // the fields are read.
                if (message->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                    message->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
                    // Keeps a reply about another socket from counting, such as one that listens
                    // on the client's port and has no far end.
                    if (ntohs(found->id.idiag_sport) == client.port &&
                        ntohs(found->id.idiag_dport) == server.port) {
                        user = found->idiag_uid;
                        break;
                    }
                }
            }
        }
    }
    ::close(link);
    return user;
}

}  // namespace qm::app
