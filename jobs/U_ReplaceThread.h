// ReplaceThread: the Replace job. Walks the folder (and, when asked, the folders below it) and
// rewrites every matching file that holds the find text, after an optional ".mvk" backup.
// Runs on its own std::thread; reports only through JobEvents.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/LineList.h"
#include "jobs/Commands.h"
#include "jobs/JobSupport.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/RunStore.h"

namespace quandrel {

class ReplaceThread final : public Job {
public:
    ReplaceThread(ReplaceInputs inputs, JobEvents &events);
    ~ReplaceThread() override;
    void Execute() override;

private:
    // Reads, matches and rewrites one file on a worker; returns its step and row for posting
    // in order.
    std::function<void()> ReplaceFile(const fs::TreeRoot &root, const std::string &path,
                                      detail::WorkerMemory &memory) const;
    fs::Durability Durability() const;
    // Throws when the file has other names than its own backup.
    static void RefuseOtherNames(const fs::Place &path);
    // The unified diff of the file's change, paths relative to the chosen folder; writes nothing.
    // mark: the file as it was read.
    FileDiff Preview(const fs::Place &place, std::string bytes, const detail::SearchResult &search,
                        detail::WorkerMemory &memory, ContentMark &mark) const;
    // The file's bytes as they are on disk, given what its search left in data.
    static std::string BytesOnDisk(const fs::Place &place, const std::string &data, const detail::SearchResult &search);
    // Throws kChangedAfterPreview unless the file is as its preview read it.
    void CheckPreviewed(const fs::Place &place, const std::string &data, const detail::SearchResult &search) const;
    // The file's new bytes from its bytes (or its line list's text, search.isText): only the
    // matched stretches changed, or the whole text rewritten with CR LF line ends.
    std::string NewBytes(std::string text, const detail::SearchResult &search, detail::WorkerMemory &memory) const;
    // The same as text: for a UTF-16 or UTF-32 file, its UTF-8 text before it goes back into that.
    std::string NewText(std::string text, const detail::SearchResult &search, detail::WorkerMemory &memory) const;
    // The backup when asked, then the file replaced by its new bytes.
    // read: the file as it was before it was read; the rewrite fails, writing nothing, when the
    // file is no longer that (another program changed or replaced it meanwhile).
    // Returns the row's remark: empty, or why the change cannot be undone.
    std::string Rewrite(const fs::Place &path, std::string_view bytes, const std::optional<fs::FileStamp> &read) const;
    // Keeps the file's old content in the run's journal and replaces it, the record appended
    // just before the rename; the keeper goes again when the file is not replaced.
    std::string RewriteJournaled(const fs::Place &path, std::string_view bytes, const fs::FileStamp *expect,
                                 const std::optional<fs::FileStamp> &backupMade, bool oldInodeKept) const;

    // The count's listing, taken out of the inputs so that it goes as soon as it is walked.
    std::shared_ptr<const detail::TreeListing> m_listing;
    const ReplaceInputs m_in;
    JobEvents &m_events;
    const detail::RunTexts m_texts;             // the find and replace texts in each encoding of the run
    const std::string m_root;                   // the chosen folder, normalised: diffs name files below it
    std::unique_ptr<fs::RunJournal> m_journal;  // null: no journal (a preview, no store)
    std::string m_journalRoot;                  // the chosen folder as an absolute path, for the journal
};

}  // namespace quandrel
