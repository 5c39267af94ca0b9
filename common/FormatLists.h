// The two fixed format lists of the main window and the file-dialog filter built from them.
// Their order matters: the editor's Save As takes its default extension by filter position.
#pragma once

#include <string>
#include <vector>

namespace quandrel {

// cmbExtName: "*.txt" ... "*.bat" (30 entries).
const std::vector<std::string> &ReplaceFormatList();
// cmbFindExtName: "*.*", the 30 entries above, "*.mvk" (32 entries).
const std::vector<std::string> &FindFormatList();

// From the second item of the find list to its last, "p|p" joined by "|", then
// "|all files ( *.* )|*.*".
std::string BuildFileDialogFilter(const std::vector<std::string> &findFormatList);

}  // namespace quandrel
