#pragma once
// Stable identifiers of sound devices. The program's device lists and the endpoint library
// both derive the identifier of a device from the sound server's own stable name of that
// device, so the library finds the program's device by containment of the same text.

#include <string>
#include <string_view>

namespace qm {

// Stable names of the devices that are not the sound server's own: the lists' entry 1 (the
// system's default device) and the built-in loopback card, which the program's device lists
// and the endpoint library both offer.
inline constexpr std::string_view kDefaultOutputName = "@DEFAULT_SINK@";
inline constexpr std::string_view kDefaultInputName = "@DEFAULT_SOURCE@";
inline constexpr std::string_view kLoopbackOutputName = "quillon-loopback-output";
inline constexpr std::string_view kLoopbackInputName = "quillon-loopback-input";
inline constexpr std::string_view kLoopbackOutputDescription = "Built-in Loopback Card Output";
inline constexpr std::string_view kLoopbackInputDescription = "Built-in Loopback Card Input";

// Brace-enclosed upper-case GUID text, a name-based (version 5, SHA-1) UUID of `stableName`,
// the same at every start: "{0F3C...-....-5...-....-............}".
std::string DeviceGuid(std::string_view stableName);

}  // namespace qm
