#include "jobs/U_ReplaceThread.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "common/Error.h"
#include "common/Fun.h"
#include "engine/Matcher.h"
#include "engine/UnifiedDiff.h"
#include "jobs/JobSupport.h"
#include "jobs/Pipeline.h"
#include "jobs/Walk.h"
#include "platform/FileSystem.h"

namespace quandrel {


ReplaceThread::ReplaceThread(ReplaceInputs inputs, JobEvents &events)
    : m_listing(std::exchange(inputs.listing, nullptr)), m_in(std::move(inputs)), m_events(events),
      m_texts(m_in.encodings, m_in.find, m_in.replace, m_in.caseSensitive, m_in.regex),
      m_root(NormalizeFolderPath(m_in.folder, fs::kPathStyle))
{
    if (m_in.preview || m_in.journal.store.empty() || m_in.journal.limits.runs <= 0)
        return;
    // The journal names files absolutely: an undo may run from any working folder.
    char *real = ::realpath(m_root.empty() ? "." : m_root.c_str(), nullptr);
    if (!real)
        return;  // the job fails at its folder anyway
    m_journalRoot = NormalizeFolderPath(real, fs::kPathStyle);
    std::free(real);
    fs::RunHeader header{m_journalRoot, m_in.format, m_in.find, m_in.replace, m_in.subFolders, m_in.backup,
                         m_in.journal.selection, {}};
    // The folder's identity, so that an undo writes only into this folder, never into another
    // put at its path since.
    const int rootFd = fs::OpenFolderNoLinks(m_journalRoot);
    if (rootFd >= 0) {
        header.root = fs::IdentityOf(rootFd);
        ::close(rootFd);
    }
    m_journal = std::make_unique<fs::RunJournal>(m_in.journal.store, m_in.journal.id, std::move(header),
                                                 m_in.journal.limits, Durability());
}

ReplaceThread::~ReplaceThread() { Join(); }

std::string ReplaceThread::Rewrite(const fs::Place &path, std::string_view bytes,
                                   const std::optional<fs::FileStamp> &read) const
{
    // Checked now, before a backup or an attribute change, and again just before the rename.
    const fs::FileStamp *expect = read ? &*read : nullptr;
    if (expect && fs::Stamp(path) != read)
        throw Error(fs::kModifiedWhileHandled);
    const fs::Place backup = path.WithSuffix(".mvk");
    if (fs::SameFile(path, backup)) {
        // The backup of a killed run, kept: the old inode keeps that name.
        if (m_journal)
            return RewriteJournaled(path, bytes, expect, std::nullopt, true);
        fs::ReplaceLinkedFile(path, bytes, Durability(), expect);
        return {};
    }
    bool linked = false;                // the backup is the file's own inode under a second name
    std::optional<fs::FileStamp> made;  // the backup this run made, if any
    if (m_in.backup) {
        // The backup as a second name of the file's inode: no copy, and exactly the old file.
        switch (fs::LinkBackup(path, backup, Durability())) {
        case fs::LinkBackupResult::Made:
            linked = true;
            made = fs::Stamp(backup);
            break;
        case fs::LinkBackupResult::Existed:  // an existing backup stays as it is
            break;
        case fs::LinkBackupResult::Unsupported:
            // No link allowed (an immutable or append-only file, a file system without links).
            if (fs::CopyFileNoReplace(path, backup, Durability()))
                made = fs::Stamp(backup);
            break;
        }
    }
    try {
        if (m_journal)
            return RewriteJournaled(path, bytes, expect, made, linked);
        if (linked) {
            fs::ReplaceLinkedFile(path, bytes, Durability(), expect);
        } else {
            fs::SetArchiveOnly(path);
            fs::WriteFileAtomic(path, bytes, fs::LinkPolicy::Refuse, Durability(), expect);
        }
    } catch (...) {
        // The file keeps its content, so a backup made for it now would only be a stale copy,
        // or (made as a link) one inode with the file that the next save writes in place.
        if (made)
            fs::DeleteFileIfSame(backup, *made);
        throw;
    }
    return {};
}

std::string ReplaceThread::RewriteJournaled(const fs::Place &path, std::string_view bytes, const fs::FileStamp *expect,
                                            const std::optional<fs::FileStamp> &backupMade, bool oldInodeKept) const
{
    const std::optional<fs::FileStamp> old = expect ? std::optional<fs::FileStamp>(*expect) : fs::Stamp(path);
    if (!old)
        throw Error(fs::kModifiedWhileHandled);
    const fs::RunJournal::Kept kept = m_journal->Keep(path, *old, backupMade);
    const std::string hash = fs::ContentHash(bytes);
    const std::string &p = path.Path();
    const std::string truePath = p.compare(0, m_root.size(), m_root) == 0 ? m_journalRoot + p.substr(m_root.size()) : p;
    // Appended before the rename: a run killed after it can still be undone.
    const fs::RenameHook journal = [&](const fs::FileStamp &written) {
        m_journal->Append(kept, truePath, *old, written, hash);
    };
    try {
        // A file whose old inode has another name now (its backup, the run's keeper) gets a new
        // inode, and the old one keeps its bits: the undo moves it back as it was.
        if (oldInodeKept || kept.kind == fs::KeptKind::Link) {
            fs::ReplaceLinkedFile(path, bytes, Durability(), expect, journal);
        } else {
            fs::SetArchiveOnly(path);
            fs::WriteFileAtomic(path, bytes, fs::LinkPolicy::Refuse, Durability(), expect, journal);
        }
    } catch (...) {
        m_journal->Drop(kept);
        throw;
    }
    return kept.remark;
}

fs::Durability ReplaceThread::Durability() const
{
    return m_in.durable ? fs::Durability::Flush : fs::Durability::NoFlush;
}

void ReplaceThread::Execute()
{
    detail::CompletionGuard completion(m_events);  // posted after the workers have ended
    const detail::ClaimGuard claim(m_in.claim);
    // What a killed run left as a second name of a file would make this run refuse that file.
    if (!m_in.preview)
        fs::SettleKilledRuns(m_in.journal.store);
    detail::RunFileJob(m_in, std::move(m_listing), JobKind::Replace, m_events,
                       [this](const fs::TreeRoot &root, const std::string &path, detail::WorkerMemory &memory) {
                           return ReplaceFile(root, path, memory);
                       });
    if (m_journal)
        m_journal->End(m_in.stop.stop_requested());
}

void ReplaceThread::RefuseOtherNames(const fs::Place &path)
{
    // Replacing the file would leave its other names with the old text, and rewriting it in
    // place is not safe against a kill: it is left alone. Its own backup as the second name (a
    // run killed before the rewrite) is no such link: the rewrite gives the file a new inode and
    // the backup keeps the old.
    const unsigned names = fs::HardLinkCount(path);
    if (names > 1 && !(names == 2 && fs::SameFile(path, path.WithSuffix(".mvk"))))
        throw Error("文件有" + std::to_string(names) + "个硬链接,未修改.");
}

std::string ReplaceThread::NewBytes(std::string text, const detail::SearchResult &search,
                                    detail::WorkerMemory &memory) const
{
    if (!search.transcoded)
        return NewText(std::move(text), search, memory);
    // The new text goes back into the file's UTF-16 or UTF-32, its mark first.
    std::optional<std::string> bytes = EncodeMarked(NewText(std::move(text), search, memory), search.encoding);
    if (!bytes)
        throw Error("替换的内容无法用" + m_in.encodings.Name(search.encoding) + "编码写入,文件未修改.");
    return std::move(*bytes);
}

std::string ReplaceThread::NewText(std::string text, const detail::SearchResult &search,
                                   detail::WorkerMemory &memory) const
{
    const Matcher &matcher = *search.texts->matcher;
    if (m_in.keepLineEnds && !search.isText) {
        // Only the matched stretches change. The find text holds no line break, so a match lies
        // inside one line, and lines begin characters in the file's bytes just as in the line
        // list's text: the same matches as the rewrite makes. A regular expression is matched
        // against the file's own line breaks.
        std::string replaced = matcher.ReplaceAll(text);
        text = std::string();  // not held while the new bytes are written
        return replaced;
    }
    if (m_in.regex) {
        // Matched against the file's own line breaks, as with them kept; the rewrite then ends
        // every line, those the replacement made included, with CR LF.
        std::string replaced = matcher.ReplaceAll(text);
        text = std::string();
        SplitIntoLines(memory.lines, std::move(replaced));
        return LineListText(memory.lines);
    }
    if (!search.isText) {
        // The bytes become the line list and its text, as LoadTextFile and LineListText make them.
        SplitIntoLines(memory.lines, std::move(text));
        text = TakeLineListText(memory.lines);
    }
    std::string replaced = matcher.ReplaceAll(text);
    text = std::string();
    SetLineListText(memory.lines, std::move(replaced));
    return LineListText(memory.lines);
}

std::function<void()> ReplaceThread::ReplaceFile(const fs::TreeRoot &root, const std::string &path,
                                                 detail::WorkerMemory &memory) const
{
    fs::Place place(path);  // by path only for its row, when its folder cannot be reached
    int found = 0;
    bool success = false;
    std::string remark, encoding;
    FileDiff diff;
    ContentMark mark;  // a previewed file as it was read
    int count = 0;     // the matches replaced, or to be replaced
    // The row of a file about to be rewritten, and what posts it, are made before the file is
    // touched: once it has been rewritten, nothing that needs memory stands between it and its row.
    std::shared_ptr<std::optional<ResultRow>> made;
    std::function<void()> posting;
    const auto postingOf = [this](std::shared_ptr<std::optional<ResultRow>> row) {
        return [this, row = std::move(row)] {
            m_events.progressStep();
            if (*row)
                m_events.addRow(std::move(**row));
        };
    };
    try {
        place = root.PlaceOf(path, memory.folders);
        std::string text;
        const detail::SearchResult search = detail::SearchFile(place, m_texts, m_in.caseSensitive, true, memory, text);
        found = search.found;
        encoding = m_in.encodings.Name(search.encoding, search.invalidBytes);
        if (m_in.previewed)
            CheckPreviewed(place, text, search);
        if (!search.texts) {
            remark = detail::WideRemark(encoding);  // never searched as bytes of another encoding
        } else if (found > 0 && search.hadNul) {
            // The list stops at the first NUL: saving it would cut the file.
            remark = "文件含有NUL字节,未修改.";
        } else if (found > 0 && !search.texts->replace) {
            // No byte of another encoding is ever written into the file.
            remark = "替换的内容无法用" + m_in.encodings.Name(search.encoding) + "编码写入,文件未修改.";
        } else {
            if (found > 0)
                count = search.texts->matcher->Count(text);
            if (found > 0 && m_in.preview) {
                RefuseOtherNames(place);  // what the Replace would refuse, the preview shows refused
                diff = Preview(place, std::move(text), search, memory, mark);
            } else if (found > 0) {
                RefuseOtherNames(place);
                made = std::make_shared<std::optional<ResultRow>>(detail::MakeResultRow(place, false, {}, encoding));
                posting = postingOf(made);
                // The file as it was opened, before it was read: it must still be so when its new
                // text takes its place.
                remark = Rewrite(place, NewBytes(std::move(text), search, memory), search.stamp);
            }
            success = true;
        }
    } catch (const Error &e) {
        remark = e.what();
    } catch (const std::bad_alloc &) {
        remark = OutOfMemory().what();
    }
    if (made) {
        ResultRow &row = **made;
        row.success = success;
        row.remark = std::move(remark);
        row.lastWrite = fs::LastWriteTime(place);
        if (success)
            row.count = count;
        return posting;
    }
    auto row = std::make_shared<std::optional<ResultRow>>();
    if (found > 0 || !success)
        *row = detail::MakeResultRow(place, success, std::move(remark), std::move(encoding));
    if (!diff.empty() && success) {
        (*row)->pending = true;
        (*row)->previewedAs = mark;
        (*row)->count = count;
        return [this, post = postingOf(std::move(row)), diff = std::move(diff)]() mutable {
            m_events.previewed(std::move(diff));
            post();
        };
    }
    return postingOf(std::move(row));
}

namespace {

ContentMark MarkOf(const fs::FileStamp &stamp, std::string_view bytes)
{
    return {stamp.size, stamp.mtimeSec, stamp.mtimeNsec, std::hash<std::string_view>{}(bytes)};
}

}  // namespace

std::string ReplaceThread::BytesOnDisk(const fs::Place &place, const std::string &data,
                                       const detail::SearchResult &search)
{
    // The search leaves the file's bytes in data, unless it left a text (the line list's, or a
    // UTF-16 file's) or searched a big file in pieces: then the file is read again, and must be the same file.
    if (!search.isText && !search.transcoded && data.size() == static_cast<std::size_t>(search.stamp.size))
        return data;
    std::string bytes = fs::ReadWholeFile(place, INT_MAX, fs::LinkPolicy::Refuse);
    if (fs::Stamp(place) != search.stamp)
        throw Error(fs::kModifiedWhileHandled);
    return bytes;
}

void ReplaceThread::CheckPreviewed(const fs::Place &place, const std::string &data,
                                   const detail::SearchResult &search) const
{
    const auto it = m_in.previewed->find(place.Path());
    if (it == m_in.previewed->end() || MarkOf(search.stamp, BytesOnDisk(place, data, search)) != it->second)
        throw Error(kChangedAfterPreview);
}

FileDiff ReplaceThread::Preview(const fs::Place &place, std::string bytes, const detail::SearchResult &search,
                                detail::WorkerMemory &memory, ContentMark &mark) const
{
    std::string before = BytesOnDisk(place, bytes, search);
    mark = MarkOf(search.stamp, before);
    const std::string after = NewBytes(std::move(bytes), search, memory);
    const std::string name = place.Path().substr(std::min(place.Path().size(), m_root.size()));
    return DiffFiles(before, after, "a/" + name, "b/" + name);
}

}  // namespace quandrel
