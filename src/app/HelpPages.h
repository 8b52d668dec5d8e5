#pragma once
// The program's HTML help pages, installed in the folder "help" beside the program, and the
// page that documents each help context.

#include <QString>

namespace qm::app {

inline constexpr int kHelpContents = 0;             // table of contents
inline constexpr int kHelpContextDevices = 200;     // device dialog
inline constexpr int kHelpContextFatalError = 305;  // fatal sound-card error window

// Folder of the help pages: "help" in the program's own folder.
QString HelpFolder();
// file:// address of the page of a help context, with the context's anchor; the contents
// page for unknown contexts.
QString HelpContextUrl(int context);

}  // namespace qm::app
