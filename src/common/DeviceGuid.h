#pragma once
// Stable identifiers of sound devices. The program's device lists and the endpoint library
// both derive the identifier of a device from the sound server's own stable name of that
// device, so the library finds the program's device by containment of the same text.

#include <string>
#include <string_view>

namespace qm {

// Brace-enclosed upper-case GUID text, a name-based (version 5, SHA-1) UUID of `stableName`,
// the same at every start: "{0F3C...-....-5...-....-............}".
std::string DeviceGuid(std::string_view stableName);

}  // namespace qm
