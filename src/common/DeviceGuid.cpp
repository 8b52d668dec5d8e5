#include "common/DeviceGuid.h"

#include <uuid/uuid.h>

namespace qm {
namespace {

// The namespace of the name-based identifiers: fixed for this program, so that every start
// and every component (program and endpoint library) gives one device one identifier.
constexpr uuid_t kDeviceNamespace = {0x6e, 0x51, 0x2b, 0x7c, 0x3d, 0x94, 0x4f, 0x0a,
                                     0x9b, 0x61, 0x27, 0xc4, 0x85, 0x10, 0xe3, 0x52};

}  // namespace

std::string DeviceGuid(std::string_view stableName) {
    uuid_t ns;
    uuid_copy(ns, kDeviceNamespace);
    uuid_t id;
    uuid_generate_sha1(id, ns, stableName.data(), stableName.size());
    // Braces around the 36 characters of the text form.
    char text[39];
    text[0] = '{';
    uuid_unparse_upper(id, text + 1);
    text[37] = '}';
    text[38] = '\0';
    return std::string(text, 38);
}

}  // namespace qm
