// Where a file is reached. A job reaches every file through a descriptor of its folder, opened
// from the chosen folder down without following any symbolic link (as find and rm -r do): a
// folder swapped for a link once the job has listed it is then never followed out of the tree.
// Single saves (the editor, the settings file) reach a file by its path. No Qt; no global state.
#pragma once

#include <fcntl.h>

#include <memory>
#include <string>
#include <string_view>

namespace quandrel::fs {

// A folder held open by its descriptor, closed when the last place in it goes.
class OpenFolder final {
public:
    OpenFolder(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) { }  // takes the descriptor
    ~OpenFolder();
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;

    int Fd() const { return m_fd; }
    const std::string &Path() const { return m_path; }  // ends with the separator

private:
    int m_fd;
    std::string m_path;
};

// A file's place: a name in a folder held open, or a path from the working folder. The calls
// take At() and Name() (openat and its kin); messages and rows show Path().
class Place {
public:
    Place(std::string path) : m_path(std::move(path)) { }  // by path; implicit, for single saves
    Place(const char *path) : m_path(path) { }
    Place(std::shared_ptr<const OpenFolder> folder, std::string_view name);

    int At() const { return m_folder ? m_folder->Fd() : AT_FDCWD; }
    const char *Name() const { return m_path.c_str() + m_nameAt; }
    const std::string &Path() const { return m_path; }
    // The last part of the path.
    std::string_view BaseName() const;
    // Another name in the same folder, reached the same way.
    Place Sibling(std::string_view name) const;
    // The folder itself (for a temporary without a name, a flush of the folder).
    Place Folder() const { return Sibling("."); }
    Place WithSuffix(std::string_view suffix) const { return Sibling(std::string(BaseName()) + std::string(suffix)); }

private:
    std::shared_ptr<const OpenFolder> m_folder;
    std::string m_path;
    std::size_t m_nameAt = 0;  // where the name under m_folder begins in m_path
};

// The folder of a job's last file, kept by each worker: files of one folder come one after the
// other, so the folder is opened once for them.
struct FolderCache {
    std::shared_ptr<const OpenFolder> last;
};

// The chosen folder held open (a typed path may name a linked folder, so a link is followed
// here), and the folders below it reached from it without following any link at any step.
class TreeRoot final {
public:
    // folder normalised, ending with the separator.
    explicit TreeRoot(const std::string &folder);
    // A folder already opened and checked by the caller (fd taken; -1 with `error` when it could
    // not be): every file is then reached from that handle.
    TreeRoot(const std::string &folder, int fd, int error);

    const std::string &Path() const { return m_path; }
    // The folder at folderPath (the root's path or a folder below it, ending with the separator).
    // nullptr with errno set when it cannot be opened so (ELOOP where a step is a link).
    std::shared_ptr<const OpenFolder> Open(const std::string &folderPath) const;
    // The place of a file at or below the root, its folder held open. Throws
    // Error("Cannot open file \"<path>\". <reason>") when that folder cannot be opened so.
    Place PlaceOf(const std::string &path, FolderCache &cache) const;

private:
    std::string m_path;
    std::shared_ptr<const OpenFolder> m_root;  // null when it could not be opened
    int m_error = 0;                           // why not
};

}  // namespace quandrel::fs
