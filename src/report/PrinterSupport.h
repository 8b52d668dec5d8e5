#pragma once
// Keeps the system's default printer as it was across a print: remembered before the print
// dialog, made the default again afterwards. Where there is no default printer (or no print
// system) nothing is remembered and nothing restored; none of these calls ever fails.

namespace qm::report {

class PrinterSupport {
  public:
    virtual ~PrinterSupport() = default;
    virtual void SaveDefaultPrinter() = 0;
    // Makes the remembered printer the default again when it no longer is; errors are ignored.
    virtual void RestoreDefaultPrinter() = 0;
    // After a cancelled dialog: drops what SaveDefaultPrinter remembered, changing nothing.
    virtual void ForgetDefaultPrinter() = 0;
};

}  // namespace qm::report
