// The journal of Replace runs, so that a run can be taken back: per run a folder in the state
// folder ($XDG_STATE_HOME/quandrel/runs/ID) with a journal of every file the run replaced, where
// that file's old content is kept, and what the run wrote (size, last-write time, content hash).
// The old content is the ".mvk" backup the run made, or the old inode kept by a hard link in the
// run's "kept" folder (a reflink or a copy where the tree is on another file system). Each record
// is appended before its file's rename, so a killed run can be taken back too. The store keeps
// the last runs within a count and a size; older ones are removed whole, oldest first.
// No Qt; no global state.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Place.h"
#include "platform/StateFolder.h"

namespace quandrel::fs {

// How many runs the store keeps and how many bytes of old content it may hold: the disk blocks
// its kept files take (a hard link counts the blocks of the inode it keeps: they stay in use).
// ".mvk" backups are the user's own and count nothing. runs 0: no journal at all.
struct UndoLimits {
    int runs = 20;
    std::uint64_t maxBytes = std::uint64_t{2048} << 20;
};
// [Options] UndoRuns and UndoMaxMiB of the settings file; the defaults where missing or not a number.
UndoLimits UndoLimitsFromSettings(const std::string &settingsPath);
inline constexpr const char *kUndoRunsKey = "UndoRuns";
inline constexpr const char *kUndoMaxMiBKey = "UndoMaxMiB";

// $XDG_STATE_HOME/quandrel/runs, or ~/.local/state/quandrel/runs; empty without a home.
std::string RunsFolder();

// A new run's name: its start time (UTC) and six random characters; names sort by time.
std::string NewRunId();
// Whether `id` can name a run: not empty, no "/", not starting with ".".
bool ValidRunId(const std::string &id);

// Where a file's old content is kept.
enum class KeptKind : char {
    None = 'N',    // not kept (the store was full or could not be written): cannot be undone
    Backup = 'B',  // the ".mvk" backup this run made (the old inode, or a copy of it)
    Link = 'L',    // the old inode, by a hard link in the run's kept folder
    Copy = 'C',    // a reflink or copy in the run's kept folder (another file system)
};

// One replaced file, as the journal holds it.
struct RunRecord {
    std::uint64_t seq = 0;
    KeptKind kind = KeptKind::None;
    FileStamp old;                // the file before the run
    FileStamp written;            // what the run put in its place (size, last-write time, inode)
    std::string hash;             // hex content hash of what the run wrote
    FileStamp keptStamp;          // the keeper as made (a ".mvk" is removed only while it is still that)
    std::string path;             // the file's true path
    std::string kept;             // Backup: the backup's true path; Link, Copy: its name in the kept folder
    std::uint64_t keptBytes = 0;  // what the keeper counts against the store's limit
};

// What a run was, from its journal.
struct RunSummary {
    std::string id;
    std::int64_t timeNs = 0;  // start, since the epoch
    std::string folder;       // normalised, true bytes
    bool subFolders = false, backup = false;
    std::string format;         // true bytes
    std::string find, replace;  // UTF-8
    std::string selection;      // UTF-8: the selection and matching options chosen; empty: none
    std::size_t files = 0;      // records
    bool ended = false;         // the run reached its end (stopped or not); false: killed or running
    bool stopped = false;
    bool undone = false;
    bool busy = false;                   // a Replace or an undo holds it now
    std::uint64_t keptBytes = 0;         // what its kept folder holds, as the store's size counts it
    std::string version;                 // the journal's format
    std::optional<FolderIdentity> root;  // the chosen folder as the run found it (none: an older format)
    bool partial = false;                // an undo took some of its files back, not all
    std::string refused;                 // why the run cannot be read or trusted; empty: it can
};

struct RunHeader {
    std::string folder;  // absolute, normalised
    std::string format, find, replace;
    bool subFolders = false, backup = false;
    std::string selection;  // UTF-8, as RunSummary
    std::optional<FolderIdentity> root;  // the chosen folder's identity
};

// The content hash of bytes, as the journal writes it (hex).
std::string ContentHash(std::string_view bytes);
// The content hash of a file read through its place (not through a link), and its stamp as opened.
std::string FileContentHash(const Place &path, FileStamp &stamp);

// The journal of one Replace run, written by its workers (every call is thread-safe). Nothing
// is made on disk until the first file is kept; the run is held (locked) until this goes.
class RunJournal final {
public:
    RunJournal(std::string store, std::string id, RunHeader header, UndoLimits limits, Durability durability);
    ~RunJournal();
    RunJournal(const RunJournal &) = delete;
    RunJournal &operator=(const RunJournal &) = delete;

    struct Kept {
        std::uint64_t seq = 0;
        KeptKind kind = KeptKind::None;
        std::string kept;
        FileStamp keptStamp;
        std::uint64_t bytes = 0;  // counted against the store's size
        std::string remark;       // None: why it cannot be undone
    };
    // Keeps the old content of the file about to be replaced: the backup this run made when
    // there is one, else a hard link of its inode (a reflink or copy on another file system),
    // within the store's limits.
    Kept Keep(const Place &file, const FileStamp &old, const std::optional<FileStamp> &backupMade);
    // Appends the file's record (truePath: absolute); called just before its rename. Throws when
    // it cannot be written.
    void Append(const Kept &kept, const std::string &truePath, const FileStamp &old, const FileStamp &written,
                const std::string &hash);
    // The file was not replaced after all: a keeper in the kept folder goes again.
    void Drop(const Kept &kept);
    // The run has reached its end: the journal is closed and the run no longer held.
    void End(bool stopped);

private:
    void Create();  // with m_mutex held
    bool MakeRoom(std::uint64_t bytes);
    std::string Line(const Kept &kept, const std::string &truePath, const FileStamp &old, const FileStamp &written,
                     const std::string &hash) const;

    const std::string m_store, m_id;
    const RunHeader m_header;
    const UndoLimits m_limits;
    const Durability m_durability;
    std::mutex m_mutex;
    bool m_created = false;                          // guarded by m_mutex
    std::string m_failed;                            // guarded by m_mutex: why the run folder could not be made
    int m_journal = -1;                              // guarded by m_mutex; locked while the run lasts
    std::shared_ptr<const OpenFolder> m_keptFolder;  // set once created
    std::uint64_t m_nextSeq = 1;                     // guarded by m_mutex
    std::uint64_t m_used = 0;                        // guarded by m_mutex: this run's bytes
    std::vector<std::pair<std::string, std::uint64_t>> m_others;  // guarded by m_mutex: older runs, oldest first
};

// The runs in the store, oldest first; a run folder that cannot be trusted (another's, writable by
// others, a format not known) is listed with `refused` set. Nothing when the store is missing;
// throws Error when the store itself cannot be trusted.
std::vector<RunSummary> ListRuns(const std::string &store);
// A Replace killed between keeping a file's old inode (a hard link in its run's folder) and
// renaming the new file into place leaves that file with a second name, which every later
// Replace would refuse. Each such keeper of a killed run (not running, not being undone) is
// removed and its record noted as done; the run is then marked settled and not looked at again.
void SettleKilledRuns(const std::string &store);
// Removes a run for good, its kept content with it. Throws Error when it is not there or held.
void DeleteRun(const std::string &store, const std::string &id);

// A run read whole for its undo: its summary, records in journal order, and the records an
// earlier undo already took back. Throws Error when the run is not there or cannot be read.
struct RunData {
    RunSummary summary;
    std::vector<RunRecord> records;
    std::set<std::uint64_t> undoneSeqs;
    // The journal's last change (ns since the epoch): a file the run wrote whose status changed
    // no later, with the inode, size and last-write time the run left, is unchanged since.
    std::int64_t journalChangedNs = 0;
};
RunData ReadRun(const std::string &store, const std::string &id);

// Holds a run for its undo: no Replace is writing it, no other undo takes it, and the store does
// not remove it meanwhile. Throws Error when it is held.
class RunHold final {
public:
    RunHold(const std::string &store, const std::string &id);
    ~RunHold();
    RunHold(const RunHold &) = delete;
    RunHold &operator=(const RunHold &) = delete;

    const std::string &Folder() const { return m_folder; }  // ends with the separator
    // A record has been taken back (or found not replaced): a later undo passes it over. Throws
    // Error when it cannot be written (the file is back all the same).
    void MarkRecord(std::uint64_t seq);
    // Every record of the run has been taken back.
    void MarkUndone();

private:
    std::string m_folder;
    int m_fd = -1;
    int m_log = -1;      // the undo log, opened at the first record (once per undo, not per file)
    std::mutex m_mutex;  // guards the undo log's appends
};

// Puts a kept file back at target when target is still `expect`: a move (the kept inode itself,
// with its mode and last-write time) when move, else a copy of its bytes, mode and times into a
// temporary beside target, renamed over it, after which the kept file goes. Throws
// Error(kChangedSinceRun) when target changed, Error("Cannot create file ...") otherwise.
void PutBack(const Place &kept, const Place &target, const FileStamp &expect, bool move);

inline constexpr const char *kChangedSinceRun = "文件在替换后已被修改,未撤销.";
inline constexpr const char *kGoneSinceRun = "文件已不存在,未撤销.";

}  // namespace quandrel::fs
