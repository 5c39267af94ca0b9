#include "jobs/Pipeline.h"

#include <algorithm>

#include "common/Fun.h"
#include "platform/FileSystem.h"

namespace quandrel::detail {

namespace {

// Pieces change hands in batches, so that a thread sleeps and wakes, and takes the lock, once for
// several files rather than for each: the job's thread hands over this many at once (at once
// when a worker has nothing to do), and a worker takes up to this many (fewer when that would
// leave another worker idle).
constexpr std::size_t kBatch = 16;

}  // namespace

int OrderedPipeline::WorkersFor(int asked)
{
    if (asked > 0)
        return std::min(asked, 64);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min(cores, 64u));
}

OrderedPipeline::OrderedPipeline(int workers) : m_workers(std::max(1, workers))
{
    if (m_workers > 1) {
        for (int i = 0; i < m_workers; ++i)
            m_threads.emplace_back([this] { WorkerLoop(); });
    }
}

OrderedPipeline::~OrderedPipeline()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_workReady.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

void OrderedPipeline::WorkerLoop()
{
    WorkerMemory memory;  // this worker's own
    struct Taken {
        std::uint64_t number;
        Work work;
        Posting done;
        std::exception_ptr error;
    };
    std::vector<Taken> taken;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_stopping && m_queue.empty()) {
            ++m_idleWorkers;
            m_workReady.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            --m_idleWorkers;
        }
        if (m_stopping)
            return;
        const std::size_t share = std::clamp<std::size_t>(m_queue.size() / m_threads.size(), 1, kBatch);
        taken.clear();
        for (std::size_t i = 0; i < share; ++i) {
            const std::uint64_t number = m_queue.front();
            m_queue.pop_front();
            taken.push_back({number, std::move(m_pieces.at(number).work), {}, {}});
        }
        lock.unlock();

        for (Taken &t : taken) {
            try {
                t.done = t.work(memory);
            } catch (...) {
                t.error = std::current_exception();
            }
            t.work = nullptr;
            memory.lines.Clear();
        }

        lock.lock();
        bool wake = false;
        for (Taken &t : taken) {
            Piece &piece = m_pieces.at(t.number);
            piece.done = std::move(t.done);
            piece.error = t.error;
            piece.finished = true;
            // Only the piece the job's thread waits for wakes it: then it posts a run of them.
            wake = wake || t.number == m_nextToPost;
        }
        if (wake && m_posterWaiting)
            m_pieceDone.notify_one();
    }
}

void OrderedPipeline::Add(Posting before, Work work)
{
    if (m_threads.empty()) {
        if (before)
            before();
        Posting done = work(m_memory);
        m_memory.lines.Clear();  // a big file's memory goes back before the next
        if (done)
            done();
        return;
    }
    m_batch.push_back(Piece{std::move(before), std::move(work), {}, {}, false});
    ++m_added;
    if (m_batch.size() >= kBatch || m_idleWorkers.load(std::memory_order_relaxed) > 0)
        HandOver();
    // Bounded: a worker holds one file at a time, so the memory is bounded by the workers; the
    // pieces waiting or parked hold a path or a row. Many in flight, and a wait that lasts until
    // half of them are posted, keep the job's thread from waking for every file.
    const std::uint64_t limit = kInFlightPerWorker * static_cast<std::uint64_t>(m_workers);
    if (m_added - m_nextToPost > limit) {
        HandOver();
        PostReady(true, m_added - limit / 2);
    }
}

void OrderedPipeline::Add(Posting posting)
{
    if (m_threads.empty()) {
        posting();
        return;
    }
    m_batch.push_back(Piece{{}, {}, std::move(posting), {}, true});
    ++m_added;
    if (m_idleWorkers.load(std::memory_order_relaxed) > 0)
        HandOver();
    PostReady(false, 0);
}

void OrderedPipeline::HandOver()
{
    if (m_batch.empty())
        return;
    std::size_t work = 0;
    {
        std::lock_guard lock(m_mutex);
        // The batch holds the last pieces added, in order.
        std::uint64_t number = m_added - m_batch.size();
        for (Piece &piece : m_batch) {
            if (!piece.finished) {
                m_queue.push_back(number);
                ++work;
            }
            m_pieces.emplace(number++, std::move(piece));
        }
    }
    m_batch.clear();
    if (work > 1)
        m_workReady.notify_all();
    else if (work == 1)
        m_workReady.notify_one();
}

void OrderedPipeline::Finish()
{
    if (!m_threads.empty()) {
        HandOver();
        PostReady(true, m_added);
    }
}

void OrderedPipeline::PostReady(bool wait, std::uint64_t until)
{
    for (;;) {
        Piece piece;
        {
            std::unique_lock lock(m_mutex);
            if (wait && m_nextToPost < until) {
                m_posterWaiting = true;
                m_pieceDone.wait(lock, [this] {
                    const auto it = m_pieces.find(m_nextToPost);
                    return it != m_pieces.end() && it->second.finished;
                });
                m_posterWaiting = false;
            }
            const auto it = m_pieces.find(m_nextToPost);
            if (it == m_pieces.end() || !it->second.finished)
                return;
            piece = std::move(it->second);
            m_pieces.erase(it);
            ++m_nextToPost;
        }
        // Posted outside the lock: a receiver may take its time, the workers go on.
        if (piece.before)
            piece.before();
        if (piece.error)
            std::rethrow_exception(piece.error);
        if (piece.done)
            piece.done();
        if (wait && m_nextToPost >= until)
            wait = false;  // what was waited for is posted; post the rest only if already done
    }
}

namespace {

class FileJobWalk final : public WalkVisitor {
public:
    FileJobWalk(OrderedPipeline &pipeline, JobEvents &events, FormatFilter filter, bool removeStaleTemps,
                const FileWork &work)
        : m_pipeline(pipeline), m_events(events), m_filter(std::move(filter)), m_removeStaleTemps(removeStaleTemps),
          m_work(work)
    { }

    void Folder(const std::string &folder) override
    {
        m_pipeline.Add([this, folder] { m_events.currentFolder(folder); });
    }

    void File(const std::string &path, const std::string &name) override
    {
        if (!m_filter.Takes(name))
            return;
        m_pipeline.Add([this, path] { m_events.currentFolder(FolderPart(path, fs::kPathStyle, CharRule::SingleByte)); },
                       [this, path](WorkerMemory &memory) { return m_work(path, memory); });
    }

    void TempFile(const std::string &path) override
    {
        if (m_removeStaleTemps)
            fs::RemoveStaleTempFile(path);  // left behind by a run that was killed mid-save
    }

private:
    OrderedPipeline &m_pipeline;
    JobEvents &m_events;
    const FormatFilter m_filter;
    const bool m_removeStaleTemps;
    const FileWork &m_work;  // called on the workers
};

}  // namespace

void RunFileJob(const JobPlan &plan, std::shared_ptr<const TreeListing> listing, JobKind kind, JobEvents &events,
                const FileWork &work)
{
    OrderedPipeline pipeline(OrderedPipeline::WorkersFor(plan.threads));
    FileJobWalk walk(pipeline, events, plan.Filter(kind), kind == JobKind::Replace, work);
    Walk(std::move(listing), plan.folder, plan.subFolders, walk);
    pipeline.Finish();
}

}  // namespace quandrel::detail
