// The file-system services the core needs, on POSIX. Paths are byte strings as the file system
// gives them. Every write is atomic: a temporary file in the same folder, renamed into place,
// so a failure or a kill never leaves a half-written file or a half-made backup.
// No Qt; no global state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Fun.h"
#include "platform/Place.h"

namespace quandrel::fs {

// The path style of this platform.
inline constexpr PathStyle kPathStyle = PathStyle::Posix;

enum class EntryKind { File, Folder, Other };

// A symbolic link at the path of a read or write: the editor follows one the user opened; a job
// refuses it, so that a file swapped for a link between the listing and the save is never read
// or written through (the error is the usual "Cannot open file" or "Cannot create file").
enum class LinkPolicy { Follow, Refuse };

// Whether a save waits until the disk holds it (fsync of the file, then of its folder): a crash
// of the machine then leaves the old or the new file, never an empty one. It costs a disk flush
// per file (about 70 times the time of a Replace job on this kind of machine), so a job flushes
// only when asked; single saves (the editor, the settings file) always do.
enum class Durability { Flush, NoFlush };  // Other: symbolic links, devices, sockets...

struct DirEntry {
    std::string name;
    EntryKind kind;
};

// The system's text for an errno value, trailing spaces, control characters and full stops removed.
std::string SystemErrorText(int err);

// Every entry of the folder except "." and "..", in the order the file system returns them.
// Symbolic links are reported as Other, never followed. False when the listing cannot be started.
bool ListFolder(const std::string &folder, std::vector<DirEntry> &entries);
bool ListFolder(const OpenFolder &folder, std::vector<DirEntry> &entries);  // by its descriptor

bool FolderExists(const std::string &path);  // follows links: a typed path may name a linked folder
bool FileExists(const Place &path);          // something that is not a folder is there (lstat)

// The whole content of a regular file. Throws Error("Cannot open file \"<path>\". <reason>")
// when it cannot be opened or read whole (also when it shrank while read), and
// Error("Out of memory") when it is larger than maxSize bytes or memory runs out.
std::string ReadWholeFile(const Place &path, std::uint64_t maxSize, LinkPolicy links = LinkPolicy::Follow);

// The same into data, reusing its memory: a caller that reads file after file keeps one buffer.
// The buffer gets room for a sixteenth more than the file, to grow in place.
// When the file cannot be opened (or is too large) data is left as it was; on a later error it
// is emptied.
void ReadWholeFileInto(const Place &path, std::uint64_t maxSize, std::string &data,
                       LinkPolicy links = LinkPolicy::Follow);

// Which file a name stands for, and the state it was in: the inode, its size and last-write time
// (links not followed). A job takes it before reading a file, to see later that it is still the
// file it read.
struct FileStamp {
    std::uint64_t dev = 0, ino = 0;
    std::int64_t size = 0;
    std::int64_t mtimeSec = 0, mtimeNsec = 0;
    bool SameInode(const FileStamp &o) const { return dev == o.dev && ino == o.ino; }
    bool operator==(const FileStamp &) const = default;
};
std::optional<FileStamp> Stamp(const Place &path);

// A regular file read from its start in pieces into a caller's buffer, for a search that need not
// hold the whole file: memory stays small and no fresh pages are touched. Opened as
// ReadWholeFile opens (links per policy, no access-time update, a FIFO or device refused); the
// same errors: "Cannot open file ..." when it cannot be opened or read, also when it turns out
// shorter or longer than it was when opened.
class FileReader final {
public:
    FileReader(const Place &path, LinkPolicy links);
    ~FileReader();
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    std::uint64_t Size() const { return m_size; }
    // The file as it was opened, before anything was read.
    const FileStamp &Stamp() const { return m_stamp; }
    // Up to n bytes into `into`; 0 once the whole file has been read.
    std::size_t Read(char *into, std::size_t n);
    // Back to the start, to read the file again: the same file, even if its name has since been
    // given to another.
    void Rewind();

private:
    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::uint64_t m_done = 0;
    FileStamp m_stamp;
};


// Makes the file hold exactly data: a temporary beside it, renamed over it (with Flush, the
// temporary and then the folder are flushed to the disk). An existing
// file keeps its permission bits, its group whenever the user may set it and its owner when
// running as root. A file with several hard links is rewritten in place, so that every name
// sees the new text (a rename would leave the other names with the old one), and only once the
// room for the whole new content has been reserved; with LinkPolicy::Refuse such a file is
// refused instead, as a job must never break links or write in place. A file whose other name
// is its own ".mvk" backup (or a backup whose other name is its file) is never written in place:
// it gets a new inode, and the backup keeps the old content. Throws
// Error("Cannot create file \"<path>\". <reason>") when the file (or its temporary) cannot be
// created, the existing file may not be written or no room can be reserved for it, and
// Error("Stream write error") when fewer bytes could be stored.
// With `expect` (a job's stamp of the file taken before it read it), the file must still be that
// file, unchanged, just before the rename; otherwise nothing is written and it throws
// Error(kModifiedWhileHandled): another program's change is never overwritten by a stale copy.
// beforeRename, when given, is called with the complete temporary's stamp just before the stamp
// check and the rename (a job journals what it wrote there); what it throws stops the save.
using RenameHook = std::function<void(const FileStamp &written)>;
void WriteFileAtomic(const Place &path, std::string_view data, LinkPolicy links = LinkPolicy::Follow,
                     Durability durability = Durability::Flush, const FileStamp *expect = nullptr,
                     const RenameHook &beforeRename = {});
inline constexpr const char *kModifiedWhileHandled = "文件在处理过程中被修改,未替换.";

// The backup of a file about to be replaced, made as a second name of its inode: no copy, and
// the backup keeps the content, attributes and last-write time exactly. Made: the backup is that
// name now, and the file must be replaced through ReplaceLinkedFile (or the backup removed).
// Existed: a regular file already has the name (an earlier backup, kept). Unsupported: the file
// system has no hard links; the caller copies instead. Anything else throws as
// CopyFileNoReplace does.
enum class LinkBackupResult { Made, Existed, Unsupported };
LinkBackupResult LinkBackup(const Place &from, const Place &to, Durability durability);

// Gives the name a new inode that holds data, with the old inode's owner (where allowed), group
// and permission bits plus the owner's write permission ("archive only"), leaving the old inode
// to its other name (the backup that LinkBackup made). Never through a link. Errors as
// WriteFileAtomic.
void ReplaceLinkedFile(const Place &path, std::string_view data, Durability durability,
                       const FileStamp *expect = nullptr, const RenameHook &beforeRename = {});

// Both names are one inode (links not followed): a backup made by LinkBackup whose file has not
// been replaced yet, e.g. after a kill.
bool SameFile(const Place &a, const Place &b);

// Removes the name only while it still stands for that inode: a backup this run made, removed
// again when its file could not be rewritten, never a file that took its name meanwhile.
bool DeleteFileIfSame(const Place &path, const FileStamp &made);

// The number of names of the file (not following a link); 0 when it cannot be read.
unsigned HardLinkCount(const Place &path);

// "Archive only": add the owner's write permission, change nothing else. False on failure.
bool SetArchiveOnly(const Place &path);

// The backup copy (a reflink where the file system can share the blocks, else the bytes),
// permission bits and last-write time, moved into place only if nothing
// has the target name. False when a regular file already has the name (an earlier backup, kept
// as it is). Anything else that stops the copy (a folder or a link of that name, a name too long,
// no room, no permission) throws Error("Cannot create backup file \"<to>\". <reason>"): the caller
// must not go on to change the file. The target is never touched and is complete or absent.
bool CopyFileNoReplace(const Place &from, const Place &to, Durability durability = Durability::NoFlush);

// The restore copy: bytes, permission bits and last-write time, replacing what is at the target.
// False on failure; the target then keeps its former content.
bool CopyFileReplace(const Place &from, const Place &to);

bool DeleteFile(const Place &path);

// Last-write time in seconds since the epoch, rounded down to an even second; nullopt when it
// cannot be read (the file is gone).
std::optional<std::int64_t> LastWriteTime(const Place &path);

// The name of our temporary files: ".quandrel-tmp-" followed by six characters. Walks pass them
// over; the Replace and Restore walks remove the ones a killed run left behind.
bool IsTempFileName(std::string_view name);

// Removes a temporary file that a killed run left behind, and nothing else of that name: only a
// regular file of the user's own with no other name that carries our mark (an extended attribute
// that a save sets when it makes the temporary and takes off when it is in place). A temporary
// that a running save still holds (it keeps it locked) is left alone. True when it was removed.
bool RemoveStaleTempFile(const Place &path);

// The extended attribute that marks a temporary file as ours while it is being made.
inline constexpr const char *kTempMarkName = "user.quandrel.temporary";
inline constexpr std::string_view kTempMarkValue = "1";

// Test-only seams, to stop or disturb a save at a named point. Outside tests they stay empty.
// Set them only while no save runs (before a job starts, after it has been joined).
enum class SavePoint {
    TempCreated,   // the temporary exists and is still empty
    BeforeRename,  // it is complete and named, just before it is renamed over its target
};
struct TestSeams {
    void (*atPoint)(SavePoint point, const std::string &target) = nullptr;  // on the saving thread
    bool namedTemporaries = false;   // named from the start, as where the file system has no O_TMPFILE
    bool stepByStepFolders = false;  // folders below a root opened a part at a time, as without openat2
};
void SetTestSeams(const TestSeams &seams);

}  // namespace quandrel::fs
