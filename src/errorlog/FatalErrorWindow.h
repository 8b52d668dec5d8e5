#pragma once
// The fatal sound-card error window as the error log sees it: shown modally with its text;
// returns when it closes. The Qt form is frmError; tests record what would be shown.

#include <string>

namespace qm::errorlog {

class FatalErrorWindow {
  public:
    virtual ~FatalErrorWindow() = default;
    virtual void ShowModal(const std::string& soundCardErrorMessage) = 0;
};

}  // namespace qm::errorlog
