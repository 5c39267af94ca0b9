// The one walk of a folder tree that the three jobs and the count share: folders in listing
// order, each folder's files before the folders below it in the order the file system lists
// them, a folder below walked where it is listed. Symbolic links and special files are passed
// over, and so are our temporary files (the visitor is told of them so that a job can remove
// those a killed run left behind). Internal to jobs/; no threads of its own.
#pragma once

#include <string>

namespace quandrel::detail {

class WalkVisitor {
public:
    virtual ~WalkVisitor() = default;
    // A folder's walk begins (folder ends with the separator), before it is listed.
    virtual void Folder(const std::string &folder) = 0;
    // A regular file of the folder.
    virtual void File(const std::string &path, const std::string &name) = 0;
    // One of our temporary files.
    virtual void TempFile(const std::string &path) { (void)path; }
};

// folder as typed (normalised here); a folder that cannot be listed contributes its Folder call
// and nothing else.
void WalkTree(const std::string &folder, bool subFolders, WalkVisitor &visitor);

}  // namespace quandrel::detail
