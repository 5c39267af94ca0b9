#include "jobs/Walk.h"

#include <vector>

#include "common/Fun.h"
#include "platform/FileSystem.h"

namespace quandrel::detail {

void WalkTree(const std::string &typed, bool subFolders, WalkVisitor &visitor)
{
    const std::string folder = NormalizeFolderPath(typed, fs::kPathStyle);
    visitor.Folder(folder);
    std::vector<fs::DirEntry> entries;
    if (!fs::ListFolder(folder, entries))
        return;
    for (const fs::DirEntry &entry : entries) {
        if (entry.kind == fs::EntryKind::Folder) {
            if (subFolders)
                WalkTree(folder + entry.name, subFolders, visitor);
            continue;
        }
        if (entry.kind != fs::EntryKind::File)
            continue;  // links are never followed, devices and sockets never read
        const std::string path = folder + entry.name;
        if (fs::IsTempFileName(entry.name))
            visitor.TempFile(path);
        else
            visitor.File(path, entry.name);
    }
}

}  // namespace quandrel::detail
