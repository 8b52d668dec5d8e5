#pragma once
// A print system's default printer in memory, for the operation's tests where no CUPS
// queue can be set up: the print dialog of those tests makes the printer it chooses the
// default, as some platforms' dialogs do, so that the restore has something to undo.

#include <string>

#include "report/PrinterSupport.h"

namespace qm::report::test {

struct FakePrinterSupport : PrinterSupport {
    std::string systemDefault = "Office";  // empty: no default printer
    std::string remembered;
    bool holding = false;  // between Save and Restore or Forget
    int saves = 0, restores = 0, forgets = 0;

    void SaveDefaultPrinter() override {
        ++saves;
        remembered = systemDefault;
        holding = true;
    }
    void RestoreDefaultPrinter() override {
        ++restores;
        if (holding && !remembered.empty()) {
            systemDefault = remembered;
        }
        holding = false;
    }
    void ForgetDefaultPrinter() override {
        ++forgets;
        holding = false;
    }
};

}  // namespace qm::report::test
