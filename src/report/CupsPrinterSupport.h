#pragma once
// The default printer through CUPS (libcups): the destination lpstat -d reports, that is
// the user's own default (lpoptions) or else the server's. A restore that finds the default
// changed writes the remembered one as the user's default, as lpoptions -d does; when it is
// unchanged nothing is written. The CUPS server is the one libcups finds (CUPS_SERVER,
// client.conf, the local socket).

#include <string>

#include "report/PrinterSupport.h"

namespace qm::report {

class CupsPrinterSupport : public PrinterSupport {
  public:
    void SaveDefaultPrinter() override;
    void RestoreDefaultPrinter() override;
    void ForgetDefaultPrinter() override;

    // The default destination as "NAME" or "NAME/INSTANCE"; empty when there is none or the
    // server cannot be reached.
    static std::string DefaultPrinter();

  private:
    std::string remembered_;  // empty: nothing to restore
};

}  // namespace qm::report
