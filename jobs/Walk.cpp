#include "jobs/Walk.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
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

}  // namespace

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
        if (entry.kind == fs::EntryKind::File)  // links are never followed, devices and sockets never read
            VisitFile(visitor, folder, entry.name);
    }
}

struct TreeListing::Node {
    std::string folder;  // normalised, ends with the separator
    bool listed = false;
    std::vector<fs::DirEntry> entries;         // kept, in listing order; a Folder entry per node below
    std::vector<std::unique_ptr<Node>> below;  // in listing order
};

TreeListing::TreeListing(const std::string &typed, bool subFolders, const NameFilter &keep, int threads,
                         std::int64_t maxKept)
    : m_root(std::make_unique<Node>())
{
    m_root->folder = NormalizeFolderPath(typed, fs::kPathStyle);

    // Folders waiting to be listed, depth first so that few wait at once.
    std::mutex mutex;
    std::condition_variable more;  // a folder was queued, or the last one was listed
    std::vector<Node *> queue{m_root.get()};
    std::size_t unlisted = 1;  // queued or being listed; guarded by mutex
    std::atomic<std::int64_t> files{0}, kept{0};
    std::atomic<bool> overflow{false};

    auto listOne = [&](Node &node, std::vector<fs::DirEntry> &scratch, std::vector<Node *> &found) {
        found.clear();
        node.listed = fs::ListFolder(node.folder, scratch);
        std::int64_t taken = 0, keptHere = 0;
        for (fs::DirEntry &entry : scratch) {
            if (entry.kind == fs::EntryKind::Folder) {
                if (!subFolders)
                    continue;
                auto child = std::make_unique<Node>();
                child->folder = NormalizeFolderPath(node.folder + entry.name, fs::kPathStyle);
                found.push_back(child.get());
                node.below.push_back(std::move(child));
                node.entries.push_back(std::move(entry));
                continue;
            }
            if (entry.kind != fs::EntryKind::File)
                continue;
            const bool temp = fs::IsTempFileName(entry.name);
            if (!temp) {
                if (!keep(entry.name))
                    continue;
                ++taken;
            }
            if (overflow.load(std::memory_order_relaxed))
                continue;
            ++keptHere;
            node.entries.push_back(std::move(entry));
        }
        files += taken;
        // Too big to hold: the job lists the tree itself, and what was kept goes as it is met.
        if (kept += keptHere; kept.load() > maxKept)
            overflow = true;
        if (overflow.load(std::memory_order_relaxed)) {
            std::erase_if(node.entries, [](const fs::DirEntry &e) { return e.kind != fs::EntryKind::Folder; });
            node.entries.shrink_to_fit();
        }
    };

    std::exception_ptr failure;  // the first thing that went wrong on any thread; guarded by mutex
    auto work = [&] {
        std::vector<fs::DirEntry> scratch;
        std::vector<Node *> found;
        std::unique_lock lock(mutex);
        for (;;) {
            more.wait(lock, [&] { return !queue.empty() || unlisted == 0 || failure; });
            if (queue.empty() || failure)
                return;
            Node *node = queue.back();
            queue.pop_back();
            lock.unlock();
            try {
                listOne(*node, scratch, found);
            } catch (...) {
                lock.lock();
                if (!failure)
                    failure = std::current_exception();
                more.notify_all();
                return;
            }
            lock.lock();
            // Reversed, so that the first folder listed is the next taken.
            queue.insert(queue.end(), found.rbegin(), found.rend());
            unlisted += found.size();
            --unlisted;
            if (unlisted == 0 || found.size() > 1)
                more.notify_all();
            else if (found.size() == 1)
                more.notify_one();
        }
    };

    const int count = OrderedPipeline::WorkersFor(threads);
    std::vector<std::thread> helpers;
    try {
        for (int i = 1; i < count; ++i)
            helpers.emplace_back(work);
    } catch (const std::system_error &) {
        // No more threads to be had: list with those there are.
    }
    work();
    for (std::thread &t : helpers)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
    m_files = files.load();
    m_complete = !overflow.load();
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
    if (!node.listed)
        return;
    std::size_t next = 0;
    for (const fs::DirEntry &entry : node.entries) {
        if (entry.kind == fs::EntryKind::Folder) {
            WalkNode(*node.below[next++], visitor);
            continue;
        }
        VisitFile(visitor, node.folder, entry.name);
    }
}

void Walk(std::shared_ptr<const TreeListing> listing, const std::string &folder, bool subFolders, WalkVisitor &visitor)
{
    if (listing && listing->Complete())
        listing->Walk(visitor);
    else
        WalkTree(folder, subFolders, visitor);
}

}  // namespace quandrel::detail
