#pragma once
// The OpenAPI 3.1 description of the remote interface (data/openapi.json, built into the
// program and installed beside it), served at /api/v1/openapi.json.

#include <string>

namespace qm::app {

const std::string& OpenApiText();

}  // namespace qm::app
