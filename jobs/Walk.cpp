#include "jobs/Walk.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "common/Fun.h"
#include "jobs/Pipeline.h"

namespace quandrel::detail {

namespace {

// A regular file of the folder, or one of our temporary files.
void VisitFile(WalkVisitor &visitor, const std::string &folder, const std::string &name)
{
    const std::string path = folder + name;
    if (fs::IsTempFileName(name))
        visitor.TempFile(path);
    else
        visitor.File(path, name);
}

// A folder at or below the root listed through a descriptor opened from the root, never through
// a link: a folder swapped for one is not listed. 0, or the errno of the failure.
int ListBelow(const fs::TreeRoot &root, const std::string &folder, std::vector<fs::DirEntry> &entries)
{
    entries.clear();
    const std::shared_ptr<const fs::OpenFolder> open = root.Open(folder);
    if (open && fs::ListFolder(*open, entries))
        return 0;
    return errno ? errno : EIO;
}

void TellUnlisted(WalkVisitor &visitor, const std::string &folder, int err)
{
    visitor.Failed(folder.substr(0, folder.size() - 1), fs::SystemErrorText(err));
}

struct LiveWalk {
    const fs::TreeRoot &root;
    bool subFolders;
    WalkVisitor &visitor;
    const Selection &selection;

    void Go(const std::string &folder, const Selection::Rules &inherited, const Selection::Warnings &above = {})
    {
        visitor.Folder(folder);
        for (const auto &[path, why] : above)
            visitor.Failed(path, why);
        std::vector<fs::DirEntry> entries;
        if (const int err = ListBelow(root, folder, entries)) {
            TellUnlisted(visitor, folder, err);
            return;
        }
        Selection::Warnings warnings;
        const Selection::Rules rules = selection.Listed(inherited, folder, entries, warnings);
        for (const auto &[path, why] : warnings)
            visitor.Failed(path, why);
        for (const fs::DirEntry &entry : entries) {
            if (entry.kind == fs::EntryKind::Other || !selection.Takes(rules, entry))
                continue;  // links are never followed, devices and sockets never read
            if (entry.kind == fs::EntryKind::Folder) {
                if (subFolders)
                    Go(NormalizeFolderPath(folder + entry.name, fs::kPathStyle), selection.Below(rules, entry.name));
                continue;
            }
            VisitFile(visitor, folder, entry.name);
        }
    }
};

}  // namespace

void WalkTree(const std::string &typed, bool subFolders, WalkVisitor &visitor, const Selection *selection)
{
    const std::string folder = NormalizeFolderPath(typed, fs::kPathStyle);
    const Selection all;
    const Selection &chosen = selection ? *selection : all;
    if (chosen.TakesNothing()) {
        visitor.Folder(folder);
        for (const auto &[path, why] : chosen.RootWarnings())
            visitor.Failed(path, why);
        return;
    }
    const fs::TreeRoot root(folder);
    LiveWalk{root, subFolders, visitor, chosen}.Go(folder, chosen.Root(), chosen.RootWarnings());
}

struct TreeListing::Node {
    std::string folder;                                        // normalised, ends with the separator
    int error = 0;                                             // why it could not be listed
    std::vector<std::pair<std::string, std::string>> refused;  // files named to the job: path, why
    std::vector<fs::DirEntry> entries;                         // kept, in listing order; a Folder entry per node below
    std::vector<std::unique_ptr<Node>> below;                  // in listing order
    Selection::Rules rules;                                    // inherited; then its own, once listed
};

// Lists a tree with several threads: folders wait in a queue, depth first so that few wait at
// once, and each thread takes the next, lists it and queues the folders found in it.
class TreeListing::Lister final {
public:
    Lister(bool subFolders, const FormatFilter &filter, std::int64_t maxKept, const Selection &selection, Node &root)
        : m_root(root.folder), m_subFolders(subFolders), m_filter(filter), m_maxKept(maxKept), m_selection(selection),
          m_queue{&root}
    { }

    // Lists with up to threads threads (the calling one among them); rethrows the first failure.
    void Run(int threads)
    {
        std::vector<std::thread> helpers;
        try {
            for (int i = 1; i < threads; ++i)
                helpers.emplace_back([this] { Work(); });
        } catch (const std::system_error &) {
            // No more threads to be had: list with those there are.
        }
        Work();
        for (std::thread &t : helpers)
            t.join();
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

    std::int64_t Files() const { return m_files.load(); }
    bool Overflowed() const { return m_overflow.load(); }

private:
    void Work()
    {
        std::vector<fs::DirEntry> scratch;
        std::vector<Node *> found;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_more.wait(lock, [&] { return !m_queue.empty() || m_unlisted == 0 || m_failure; });
            if (m_queue.empty() || m_failure)
                return;
            Node *node = m_queue.back();
            m_queue.pop_back();
            lock.unlock();
            try {
                ListOne(*node, scratch, found);
            } catch (...) {
                lock.lock();
                if (!m_failure)
                    m_failure = std::current_exception();
                m_more.notify_all();
                return;
            }
            lock.lock();
            Queue(found);
        }
    }

    // Under the lock: the folders found, reversed so that the first one listed is the next taken.
    void Queue(const std::vector<Node *> &found)
    {
        m_queue.insert(m_queue.end(), found.rbegin(), found.rend());
        m_unlisted += found.size();
        --m_unlisted;
        if (m_unlisted == 0 || found.size() > 1)
            m_more.notify_all();
        else if (found.size() == 1)
            m_more.notify_one();
    }

    void ListOne(Node &node, std::vector<fs::DirEntry> &scratch, std::vector<Node *> &found)
    {
        found.clear();
        node.error = ListBelow(m_root, node.folder, scratch);
        Selection::Warnings warnings;
        node.rules = m_selection.Listed(node.rules, node.folder, scratch, warnings);
        node.refused.insert(node.refused.end(), warnings.begin(), warnings.end());
        // Its row and each warning's take a step too.
        std::int64_t counted = (node.error ? 1 : 0) + static_cast<std::int64_t>(warnings.size()), keptHere = 0;
        for (fs::DirEntry &entry : scratch) {
            if (entry.kind == fs::EntryKind::Other || !m_selection.Takes(node.rules, entry))
                continue;
            if (entry.kind == fs::EntryKind::Folder) {
                if (m_subFolders)
                    AddFolder(node, std::move(entry), found);
                continue;
            }
            if (entry.kind != fs::EntryKind::File)
                continue;
            if (!fs::IsTempFileName(entry.name)) {
                if (m_filter.Counts(entry.name))
                    ++counted;
                if (!m_filter.Takes(entry.name))
                    continue;
            }
            if (m_overflow.load(std::memory_order_relaxed))
                continue;
            ++keptHere;
            node.entries.push_back(std::move(entry));
        }
        m_files += counted;
        // Too big to hold: the job lists the tree itself, and what was kept goes as it is met.
        if (m_kept += keptHere; m_kept.load() > m_maxKept)
            m_overflow = true;
        if (m_overflow.load(std::memory_order_relaxed)) {
            std::erase_if(node.entries, [](const fs::DirEntry &e) { return e.kind != fs::EntryKind::Folder; });
            node.entries.shrink_to_fit();
        }
    }

    void AddFolder(Node &node, fs::DirEntry entry, std::vector<Node *> &found) const
    {
        auto child = std::make_unique<Node>();
        child->folder = NormalizeFolderPath(node.folder + entry.name, fs::kPathStyle);
        child->rules = m_selection.Below(node.rules, entry.name);
        found.push_back(child.get());
        node.below.push_back(std::move(child));
        node.entries.push_back(std::move(entry));
    }

    const fs::TreeRoot m_root;
    const bool m_subFolders;
    const FormatFilter &m_filter;
    const std::int64_t m_maxKept;
    const Selection &m_selection;

    std::mutex m_mutex;
    std::condition_variable m_more;  // a folder was queued, or the last one was listed
    std::vector<Node *> m_queue;     // guarded by m_mutex
    std::size_t m_unlisted = 1;      // queued or being listed; guarded by m_mutex
    std::exception_ptr m_failure;    // the first thing that went wrong on any thread; guarded by m_mutex
    std::atomic<std::int64_t> m_files{0}, m_kept{0};
    std::atomic<bool> m_overflow{false};
};

TreeListing::TreeListing(const std::string &typed, bool subFolders, const FormatFilter &filter, int threads,
                         std::int64_t maxKept, const Selection *selection)
    : m_root(std::make_unique<Node>())
{
    m_root->folder = NormalizeFolderPath(typed, fs::kPathStyle);
    const Selection all;
    const Selection &chosen = selection ? *selection : all;
    m_root->refused = chosen.RootWarnings();
    m_files = static_cast<std::int64_t>(m_root->refused.size());
    if (chosen.TakesNothing())
        return;
    m_root->rules = chosen.Root();
    Lister lister(subFolders, filter, maxKept, chosen, *m_root);
    lister.Run(OrderedPipeline::WorkersFor(threads));
    m_files += lister.Files();
    m_complete = !lister.Overflowed();
}

TreeListing::TreeListing() : m_root(std::make_unique<Node>()) { }

namespace {

// The path with "." and empty parts dropped and ".." taking the part before it; nullopt when a
// ".." would leave the top.
std::optional<std::string> Lexical(const std::string &path)
{
    std::vector<std::string_view> parts;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out = path.starts_with('/') ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i)
        out.append(parts[i]).append(i + 1 < parts.size() ? "/" : "");
    return out;
}

}  // namespace

std::shared_ptr<const TreeListing> TreeListing::OfFiles(const std::string &typed, const FormatFilter &filter,
                                                        const std::vector<std::string> &paths)
{
    std::shared_ptr<TreeListing> listing(new TreeListing());
    Node &root = *listing->m_root;
    root.folder = NormalizeFolderPath(typed, fs::kPathStyle);
    const std::optional<std::string> top = Lexical(root.folder);
    std::map<std::string, Node *> folders;  // below the root, by path
    std::set<std::string> named;
    for (const std::string &given : paths) {
        const std::string full = given.starts_with('/') ? given : root.folder + given;
        const std::optional<std::string> path = Lexical(full);
        const std::string shown = path.value_or(full);
        const std::string within = top ? NormalizeFolderPath(*top, fs::kPathStyle) : root.folder;
        const PathParts parts = SplitPath(shown, fs::kPathStyle, CharRule::SingleByte);
        const std::string name(parts.name);  // with its extension
        std::string why;
        if (!path || !top || !path->starts_with(within) || path->size() == within.size() || given.ends_with('/'))
            why = "文件不在所选文件夹内,未处理.";
        else if (!filter.Takes(name) || fs::IsTempFileName(name))
            why = "文件不是所选格式的文件,未处理.";
        else if (!named.insert(*path).second)
            why = "文件重复列出,未再处理.";
        ++listing->m_files;
        if (!why.empty()) {
            root.refused.emplace_back(shown, why);
            continue;
        }
        // Reached from the root by the same names as the walk would give them.
        const std::string folder = root.folder + std::string(parts.folder.substr(within.size()));
        Node *into = &root;
        if (folder != root.folder) {
            Node *&node = folders[folder];
            if (!node) {
                auto child = std::make_unique<Node>();
                child->folder = folder;
                node = child.get();
                root.below.push_back(std::move(child));
                root.entries.push_back({folder, fs::EntryKind::Folder});
            }
            into = node;
        }
        into->entries.push_back({name, fs::EntryKind::File});
    }
    return listing;
}

TreeListing::~TreeListing()
{
    // Deep trees: free the nodes without recursing once per level.
    std::vector<std::unique_ptr<Node>> pending;
    pending.push_back(std::move(m_root));
    while (!pending.empty()) {
        std::unique_ptr<Node> node = std::move(pending.back());
        pending.pop_back();
        if (!node)
            continue;
        for (auto &child : node->below)
            pending.push_back(std::move(child));
    }
}

void TreeListing::Walk(WalkVisitor &visitor) const { WalkNode(*m_root, visitor); }

void TreeListing::WalkNode(const Node &node, WalkVisitor &visitor) const
{
    visitor.Folder(node.folder);
    for (const auto &[path, reason] : node.refused)
        visitor.Failed(path, reason);
    if (node.error) {
        TellUnlisted(visitor, node.folder, node.error);
        return;
    }
    std::size_t next = 0;
    for (const fs::DirEntry &entry : node.entries) {
        if (entry.kind == fs::EntryKind::Folder) {
            WalkNode(*node.below[next++], visitor);
            continue;
        }
        VisitFile(visitor, node.folder, entry.name);
    }
}

void Walk(std::shared_ptr<const TreeListing> listing, const std::string &folder, bool subFolders, WalkVisitor &visitor,
          const Selection *selection)
{
    if (listing && listing->Complete())
        listing->Walk(visitor);
    else
        WalkTree(folder, subFolders, visitor, selection);
}

}  // namespace quandrel::detail
