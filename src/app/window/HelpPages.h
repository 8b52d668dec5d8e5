#pragma once
// The program's HTML help pages, in the folder "help" beside the program (the build) or in the
// documentation folder under the prefix (an installed program), and the page that documents
// each help context.

#include <QString>

namespace qm::app {

inline constexpr int kHelpContents = 0;  // table of contents

// The documentation folder relative to the program's folder: the install rules put the
// program in <prefix>/bin and the pages in <prefix>/share/doc/quillonmeter/html.
inline constexpr const char* kInstalledHelpFolder = "../share/doc/quillonmeter/html";

// Folder of the help pages for a program in `programFolder`: "help" beside it when that holds
// the contents page, else the documentation folder under the prefix when that does, else
// "help" beside it.
QString HelpFolderOf(const QString& programFolder);
// The same for the running program.
QString HelpFolder();
// file:// address of the page of a help context (the ones the device dialog and the fatal
// sound-card error window send), with the context's anchor; the contents page for others.
QString HelpContextUrl(int context);

}  // namespace qm::app
