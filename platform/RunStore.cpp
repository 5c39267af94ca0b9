#include "platform/RunStore.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>

#include "common/Error.h"
#include "platform/FileInternals.h"
#include "platform/Ini.h"
#include "platform/RunFormat.h"
#include "platform/TreeClaim.h"

namespace quandrel::fs {

using internal::Fd;
using journal::Number;

namespace {

constexpr const char *kJournal = "journal";
constexpr const char *kUndoLog = "undo";
constexpr const char *kUndone = "undone";
constexpr const char *kKept = "kept";

bool Exists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::uint64_t KeptBytes(const std::string &folder)
{
    std::uint64_t total = 0;
    std::vector<DirEntry> entries;
    std::set<std::uint64_t> counted;  // each kept inode once
    if (ListFolder(folder + kKept, entries))
        for (const DirEntry &e : entries) {
            struct stat st;
            if (::lstat((folder + kKept + "/" + e.name).c_str(), &st) == 0 &&
                counted.insert(static_cast<std::uint64_t>(st.st_ino)).second)
                total += static_cast<std::uint64_t>(st.st_blocks) * 512;
        }
    return total;
}

// Reads a run's journal: its header, and its records when wanted. Complete lines only: a run
// killed in the middle of an append left no more than a part of a line, and its file was not
// renamed yet.
bool ReadJournal(const std::string &folder, RunSummary &summary, std::vector<RunRecord> *records)
{
    std::string text;
    try {
        text = ReadWholeFile(folder + kJournal, std::uint64_t{1} << 31, LinkPolicy::Refuse);
    } catch (const Error &) {
        return false;
    }
    bool header = false;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = text.find('\n', from);
        if (end == std::string::npos)
            break;
        const std::string_view line = std::string_view(text).substr(from, end - from);
        from = end + 1;
        if (!header) {
            const journal::HeaderRead read = journal::ParseHeader(line, summary);
            if (read == journal::HeaderRead::UnknownVersion)
                summary.refused = "替换记录[" + summary.id + "]的格式版本" + summary.version + "无法识别,未读取.";
            header = read == journal::HeaderRead::Ok;
            if (!header)
                return read == journal::HeaderRead::UnknownVersion;
        } else if (line.starts_with("F\t")) {
            // A listing only counts the records; an undo reads each.
            RunRecord r;
            summary.keptBytes += journal::KeptSize(line, summary.version);
            if (!records)
                ++summary.files;
            else if (journal::ParseRecord(line, summary.version, r)) {
                ++summary.files;
                records->push_back(std::move(r));
            }
        } else if (line.starts_with("E\t")) {
            summary.ended = true;
            summary.stopped = line == "E\t1";
        }
    }
    summary.undone = Exists(folder + kUndone);
    struct stat log;
    summary.partial = !summary.undone && ::lstat((folder + kUndoLog).c_str(), &log) == 0 && log.st_size > 0;
    if (summary.undone || summary.partial)
        summary.keptBytes = KeptBytes(folder);  // what files not taken back still keep
    return header;
}

// Locks a run's journal, without waiting; -1 when another holds it (or it cannot be opened).
int LockRun(const std::string &folder)
{
    Fd fd(::open((folder + kJournal).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return -1;
    return fd.release();
}

// The store's guard: creating a run and removing runs take it, one at a time.
int LockStore(const std::string &store)
{
    MakePrivateFolder(store);
    const int fd = ::open((store + "/.guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        throw Error("Cannot create file \"" + store + "\". " + SystemErrorText(err));
    }
    return fd;
}

// Deletes the store's trash in a process of its own, at the lowest priority, that outlives this
// one: freeing thousands of files can take seconds (a disk mounted with discard), which no run
// should wait for. A deletion that is cut short is taken up again by the next.
void EmptyTrash(const std::string &store)
{
    const std::string trash = store + "/.trash";
    const char *argv[] = {"/bin/sh", "-c",          "nice -n 19 rm -rf -- \"$1\"/* >/dev/null 2>&1 &",
                          "sh",      trash.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ) == 0)
        ::waitpid(pid, nullptr, 0);  // the shell returns at once; rm goes on alone
}

// Takes a run out of the store at once (into the trash), unless a Replace or an undo holds it.
bool RemoveRun(const std::string &store, const std::string &id)
{
    const std::string folder = store + "/" + id + "/";
    Fd held(LockRun(folder));
    if (!held.valid() && Exists(folder + kJournal))
        return false;
    const std::string trash = store + "/.trash";
    (void)::mkdir(trash.c_str(), 0700);
    if (::rename((store + "/" + id).c_str(), (trash + "/" + id + "-" + internal::RandomSuffix()).c_str()) == 0)
        return true;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);  // no trash to be had: removed here
    return !ec;
}

// Throws Error when the store or the run's folder is not this user's own alone, or the run is
// missing or of a format this build does not know.
void TrustedRun(const std::string &store, const std::string &id, RunSummary &summary, std::vector<RunRecord> *records)
{
    summary.id = id;
    if (!ValidRunId(id) || !CheckPrivateFolder(store) || !CheckPrivateFolder(store + "/" + id))
        throw Error("没有找到替换记录[" + id + "].");
    if (!ReadJournal(store + "/" + id + "/", summary, records))
        throw Error("没有找到替换记录[" + id + "].");
    if (!summary.refused.empty())
        throw Error(summary.refused);
}

void WriteAllOrThrow(int fd, const std::string &text, const std::string &path)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Error("Cannot create file \"" + path + "\". " + SystemErrorText(n < 0 ? errno : ENOSPC));
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

UndoLimits UndoLimitsFromSettings(const std::string &settingsPath)
{
    UndoLimits limits;
    std::int64_t v = 0;
    if (Number(IniReadValue(settingsPath, "Options", kUndoRunsKey), v) && v >= 0)
        limits.runs = static_cast<int>(std::min<std::int64_t>(v, 10000));
    if (Number(IniReadValue(settingsPath, "Options", kUndoMaxMiBKey), v) && v >= 0)
        limits.maxBytes = static_cast<std::uint64_t>(std::min<std::int64_t>(v, std::int64_t{1} << 40)) << 20;
    return limits;
}

std::string RunsFolder()
{
    const std::string claims = ClaimsFolder();  // ".../quandrel/claims"
    return claims.empty() ? claims : claims.substr(0, claims.size() - 6) + "runs";
}

bool ValidRunId(const std::string &id)
{
    return !id.empty() && id.size() < 256 && id.find('/') == std::string::npos && id[0] != '.';
}

void DeleteRun(const std::string &store, const std::string &id)
{
    if (!ValidRunId(id) || !CheckPrivateFolder(store) || !Exists(store + "/" + id))
        throw Error("没有找到替换记录[" + id + "].");
    Fd guard(LockStore(store));
    if (!RemoveRun(store, id))
        throw Error("该次替换正在进行或正在撤销,请稍后再试.");
    EmptyTrash(store);
}

std::string NewRunId()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    char msText[8];
    std::snprintf(msText, sizeof msText, "%03d", static_cast<int>(ms));
    return std::string(buf) + "-" + msText + "-" + internal::RandomSuffix();
}

RunJournal::RunJournal(std::string store, std::string id, RunHeader header, UndoLimits limits, Durability durability)
    : m_store(std::move(store)), m_id(std::move(id)), m_header(std::move(header)), m_limits(limits),
      m_durability(durability)
{ }

RunJournal::~RunJournal()
{
    if (m_journal >= 0)
        ::close(m_journal);  // the run is free for an undo, or for the store to remove
}

void RunJournal::Create()
{
    m_created = true;
    try {
        Fd guard(LockStore(m_store));
        const std::vector<RunSummary> runs = ListRuns(m_store);
        // Room for this run within the count: the oldest go whole, unless one is in use.
        std::size_t count = runs.size();
        for (const RunSummary &r : runs) {
            if (!r.refused.empty()) {
                --count;  // not ours to count or remove
                continue;
            }
            if (count + 1 > static_cast<std::size_t>(m_limits.runs) && !r.busy && RemoveRun(m_store, r.id))
                --count;
            else
                m_others.emplace_back(r.busy ? std::string() : r.id, r.keptBytes);
        }
        if (Exists(m_store + "/.trash"))
            EmptyTrash(m_store);
        const std::string folder = m_store + "/" + m_id + "/";
        if (::mkdir(folder.c_str(), 0700) != 0 || ::mkdir((folder + kKept).c_str(), 0700) != 0)
            throw Error("Cannot create file \"" + folder + "\". " + SystemErrorText(errno));
        Fd journal(::open((folder + kJournal).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600));
        if (!journal.valid() || ::flock(journal.get(), LOCK_EX) != 0)
            throw Error("Cannot create file \"" + folder + kJournal + "\". " + SystemErrorText(errno));
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const std::string line =
            journal::HeaderLine(m_header, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        WriteAllOrThrow(journal.get(), line, folder + kJournal);
        const int kept = ::open((folder + kKept).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (kept < 0)
            throw Error("Cannot open folder \"" + folder + kKept + "\". " + SystemErrorText(errno));
        m_keptFolder = std::make_shared<const OpenFolder>(kept, folder + kKept + "/");
        m_journal = journal.release();
    } catch (const Error &e) {
        m_failed = e.what();
    }
}

bool RunJournal::MakeRoom(std::uint64_t bytes)
{
    const auto total = [this] {
        std::uint64_t sum = m_used;
        for (const auto &o : m_others)
            sum += o.second;
        return sum;
    };
    // Content that would not fit even in an empty store removes nothing.
    if (m_used + bytes > m_limits.maxBytes)
        return false;
    while (total() + bytes > m_limits.maxBytes) {
        const auto oldest = std::find_if(m_others.begin(), m_others.end(),
                                         [](const auto &o) { return !o.first.empty() && o.second > 0; });
        if (oldest == m_others.end())
            return false;
        try {
            Fd guard(LockStore(m_store));
            if (!RemoveRun(m_store, oldest->first))
                return false;
            EmptyTrash(m_store);
        } catch (const Error &) {
            return false;
        }
        m_others.erase(oldest);
    }
    return true;
}

RunJournal::Kept RunJournal::Keep(const Place &file, const FileStamp &old, const std::optional<FileStamp> &backupMade)
{
    Kept k;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_created)
            Create();
        k.seq = m_nextSeq++;
        if (m_journal < 0) {
            k.remark = "已替换,无法撤销(" + m_failed + ").";
            return k;
        }
        if (backupMade) {
            k.kind = KeptKind::Backup;
            k.keptStamp = *backupMade;
            return k;
        }
        // What the kept inode holds on disk (a sparse file little, a small file a block).
        struct stat st;
        const std::uint64_t bytes = ::fstatat(file.At(), file.Name(), &st, AT_SYMLINK_NOFOLLOW) == 0
                                        ? static_cast<std::uint64_t>(st.st_blocks) * 512
                                        : static_cast<std::uint64_t>(std::max<std::int64_t>(old.size, 0));
        if (!MakeRoom(bytes)) {
            k.remark = "已替换,无法撤销(超出撤销记录的空间上限).";
            return k;
        }
        m_used += bytes;
        k.bytes = bytes;
    }
    const std::string name = std::to_string(k.seq);
    const Place kept(m_keptFolder, name);
    k.kept = name;
    if (::linkat(file.At(), file.Name(), m_keptFolder->Fd(), name.c_str(), 0) == 0) {
        k.kind = KeptKind::Link;
        if (m_durability == Durability::Flush)
            (void)::fsync(m_keptFolder->Fd());
    } else {
        try {
            // Another file system (or no link allowed): a reflink where possible, else a copy.
            CopyFileNoReplace(file, kept, m_durability);
            k.kind = KeptKind::Copy;
        } catch (const Error &e) {
            k.kind = KeptKind::None;
            k.remark = std::string("已替换,无法撤销(") + e.what() + ").";
        }
    }
    if (const auto s = Stamp(kept))
        k.keptStamp = *s;
    if (k.kind == KeptKind::None) {
        const std::lock_guard lock(m_mutex);
        m_used -= k.bytes;
        k.bytes = 0;
    }
    return k;
}

std::string RunJournal::Line(const Kept &kept, const std::string &truePath, const FileStamp &old,
                             const FileStamp &written, const std::string &hash) const
{
    const std::string keptPlace = kept.kind == KeptKind::Backup ? truePath + ".mvk" : kept.kept;
    return journal::RecordLine({kept.seq, kept.kind, kept.keptStamp, kept.bytes}, old, written, hash, truePath,
                               keptPlace);
}

void RunJournal::Append(const Kept &kept, const std::string &truePath, const FileStamp &old, const FileStamp &written,
                        const std::string &hash)
{
    const std::string line = Line(kept, truePath, old, written, hash);
    const std::lock_guard lock(m_mutex);
    if (m_journal < 0)
        return;  // no store: the row already says that the file cannot be undone
    WriteAllOrThrow(m_journal, line, m_store + "/" + m_id + "/" + kJournal);
    if (m_durability == Durability::Flush && ::fdatasync(m_journal) != 0)
        throw Error("Stream write error");
}

void RunJournal::Drop(const Kept &kept)
{
    if (kept.kind != KeptKind::Link && kept.kind != KeptKind::Copy)
        return;
    DeleteFileIfSame(Place(m_keptFolder, kept.kept), kept.keptStamp);
    const std::lock_guard lock(m_mutex);
    m_used -= kept.bytes;
}

void RunJournal::End(bool stopped)
{
    const std::lock_guard lock(m_mutex);
    if (m_journal < 0)
        return;
    try {
        WriteAllOrThrow(m_journal, std::string("E\t") + (stopped ? '1' : '0') + '\n', m_store);
    } catch (const Error &) {
        // The run is then listed as not ended; every record is there all the same.
    }
    // Free for an undo from now on, before the job says it has completed.
    ::close(m_journal);
    m_journal = -1;
}

std::vector<RunSummary> ListRuns(const std::string &store)
{
    std::vector<RunSummary> runs;
    std::vector<DirEntry> entries;
    if (store.empty() || !CheckPrivateFolder(store) || !ListFolder(store, entries))
        return runs;
    for (const DirEntry &e : entries) {
        if (e.kind != EntryKind::Folder || !ValidRunId(e.name))
            continue;
        const std::string folder = store + "/" + e.name + "/";
        RunSummary s;
        s.id = e.name;
        try {
            CheckPrivateFolder(store + "/" + e.name);
        } catch (const Error &error) {
            s.refused = error.what();
            runs.push_back(std::move(s));
            continue;
        }
        if (!ReadJournal(folder, s, nullptr))
            continue;
        Fd held(LockRun(folder));
        s.busy = !held.valid();
        runs.push_back(std::move(s));
    }
    std::sort(runs.begin(), runs.end(), [](const RunSummary &a, const RunSummary &b) {
        return a.timeNs != b.timeNs ? a.timeNs < b.timeNs : a.id < b.id;
    });
    return runs;
}

namespace {

// Whether the run's journal ends with its end (or a settling): a killed run's does not.
bool EndedOrSettled(const std::string &folder)
{
    Fd fd(::open((folder + kJournal).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st;
    char tail[8] = {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_size < 3)
        return true;  // nothing to settle
    const off_t from = std::max<off_t>(st.st_size - 8, 0);
    const ssize_t n = ::pread(fd.get(), tail, sizeof tail, from);
    const std::string_view t(tail, n > 0 ? static_cast<std::size_t>(n) : 0);
    return t.ends_with("\nK\n") || t.ends_with("\nE\t0\n") || t.ends_with("\nE\t1\n");
}

// Removes the keepers a killed run left as second names of files it never replaced, notes
// their records as done, cuts a half-written last line and marks the run settled.
void SettleRun(const std::string &folder, int journalFd)
{
    RunSummary summary;
    std::vector<RunRecord> records;
    if (!ReadJournal(folder, summary, &records) || !summary.refused.empty())
        return;
    std::map<std::string, const RunRecord *> byKeeper;
    for (const RunRecord &r : records)
        if (r.kind == KeptKind::Link)
            byKeeper[r.kept] = &r;
    std::vector<DirEntry> kept;
    std::string done;
    if (ListFolder(folder + kKept, kept))
        for (const DirEntry &e : kept) {
            const std::string path = folder + kKept + "/" + e.name;
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink < 2)
                continue;  // the file was replaced: this is its old content, for the undo
            const auto r = byKeeper.find(e.name);
            if (r != byKeeper.end() && r->second->old.ino != static_cast<std::uint64_t>(st.st_ino))
                continue;
            if (::unlink(path.c_str()) == 0 && r != byKeeper.end())
                done += std::to_string(r->second->seq) + "\n";
        }
    Fd log(::open((folder + kUndoLog).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!done.empty() && (!log.valid() || ::write(log.get(), done.data(), done.size()) < 0))
        return;
    // A line the kill cut short: its file was never renamed (records go before the rename).
    const std::string text = ReadWholeFile(folder + kJournal, std::uint64_t{1} << 31, LinkPolicy::Refuse);
    const std::size_t end = text.rfind('\n');
    if (end != std::string::npos && end + 1 < text.size() && ::ftruncate(journalFd, static_cast<off_t>(end + 1)) != 0)
        return;
    (void)::pwrite(journalFd, "K\n", 2, static_cast<off_t>(end + 1));
}

}  // namespace

void SettleKilledRuns(const std::string &store)
{
    std::vector<DirEntry> entries;
    try {
        if (store.empty() || !CheckPrivateFolder(store) || !ListFolder(store, entries))
            return;
        for (const DirEntry &e : entries) {
            const std::string folder = store + "/" + e.name + "/";
            if (e.kind != EntryKind::Folder || !ValidRunId(e.name) || EndedOrSettled(folder) ||
                !CheckPrivateFolder(store + "/" + e.name))
                continue;
            Fd held(LockRun(folder));
            if (held.valid())  // else running, or being undone
                SettleRun(folder, held.get());
        }
    } catch (const Error &) {
        // A store that cannot be trusted or read is left as it is; its runs are refused elsewhere.
    }
}

RunData ReadRun(const std::string &store, const std::string &id)
{
    RunData data;
    TrustedRun(store, id, data.summary, &data.records);
    const std::string folder = store + "/" + id + "/";
    struct stat journal;
    if (::lstat((folder + kJournal).c_str(), &journal) == 0)
        data.journalChangedNs = std::int64_t{journal.st_mtim.tv_sec} * 1000000000 + journal.st_mtim.tv_nsec;
    std::string log;
    try {
        log = ReadWholeFile(folder + kUndoLog, std::uint64_t{1} << 30, LinkPolicy::Refuse);
    } catch (const Error &) {
        // No undo yet.
    }
    std::istringstream in(log);
    std::uint64_t seq = 0;
    while (in >> seq)
        data.undoneSeqs.insert(seq);
    return data;
}

RunHold::RunHold(const std::string &store, const std::string &id) : m_folder(store + "/" + id + "/")
{
    RunSummary summary;
    TrustedRun(store, id, summary, nullptr);
    m_fd = LockRun(m_folder);
    if (m_fd < 0)
        throw Error("该次替换正在进行或正在撤销,请稍后再试.");
}

RunHold::~RunHold()
{
    if (m_log >= 0)
        ::close(m_log);
    if (m_fd >= 0)
        ::close(m_fd);
}

void RunHold::MarkRecord(std::uint64_t seq)
{
    const std::lock_guard lock(m_mutex);
    if (m_log < 0)
        m_log = ::open((m_folder + kUndoLog).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_log < 0)
        throw Error("Cannot create file \"" + m_folder + kUndoLog + "\". " + SystemErrorText(errno));
    WriteAllOrThrow(m_log, std::to_string(seq) + "\n", m_folder + kUndoLog);
}

void RunHold::MarkUndone()
{
    Fd marker(::open((m_folder + kUndone).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!marker.valid())
        throw Error("Cannot create file \"" + m_folder + kUndone + "\". " + SystemErrorText(errno));
}

}  // namespace quandrel::fs
