#pragma once
// The program's version as the splash window, the about box and the update check show it: the
// project's version (common/Version.h) and the version block's build text.

#include <string_view>

#include "common/Version.h"

namespace qm::app {

using qm::kVersionMajor;
using qm::kVersionMinor;
using qm::kVersionNumber;
using qm::kVersionRevision;
// The version block's comment text.
inline constexpr std::string_view kVersionComment = "Build Date: June 6. 2012";

}  // namespace qm::app
