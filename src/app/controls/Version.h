#pragma once
// The program's version as the splash window, the about box and the update check show it.

#include <string_view>

namespace qm::app {

inline constexpr int kVersionMajor = 2;
inline constexpr int kVersionMinor = 3;
inline constexpr int kVersionRevision = 1;
inline constexpr std::string_view kVersionNumber = "2.3.1";  // major.minor.revision
// The version block's comment text.
inline constexpr std::string_view kVersionComment = "Build Date: June 6. 2012";

}  // namespace qm::app
