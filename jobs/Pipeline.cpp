#include "jobs/Pipeline.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

#include "common/Error.h"
#include "common/Fun.h"
#include "platform/FileSystem.h"

namespace quandrel::detail {

namespace {

// Pieces change hands in batches, so that a thread sleeps and wakes, and takes the lock, once for
// several files rather than for each: the job's thread hands over this many at once (at once
// when a worker has nothing to do), and a worker takes up to this many (fewer when that would
// leave another worker idle).
constexpr std::size_t kBatch = 16;

std::atomic<PipelineFault> g_fault{nullptr};  // tests only

bool Fails(PipelinePoint point)
{
    const PipelineFault fault = g_fault.load(std::memory_order_relaxed);
    return fault && fault(point);
}

void MayRunOutOfMemory(PipelinePoint point)
{
    if (Fails(point))
        throw std::bad_alloc();
}

}  // namespace

void SetPipelineFault(PipelineFault fault) { g_fault.store(fault); }

std::string EndedEarlyReason(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::bad_alloc &) {
        return OutOfMemory().what();
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
    }
    return "Unknown error";
}

void ReportEnd(JobEvents &events, const std::exception_ptr &error) noexcept
{
    bool stopped = false;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const JobStopped &) {
        stopped = true;
    } catch (...) {
    }
    try {
        if (stopped)
            events.stopped();
        else
            events.endedEarly(EndedEarlyReason(error));
    } catch (...) {
        // A receiver that cannot take even this: the job still completes.
    }
}

int OrderedPipeline::WorkersFor(int asked)
{
    if (asked > 0)
        return std::min(asked, 64);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min(cores, 64u));
}

OrderedPipeline::OrderedPipeline(int workers, std::stop_token stop) : m_stop(std::move(stop))
{
    const auto wanted = static_cast<std::size_t>(std::max(1, workers));
    if (wanted == 1)
        return;
    // A thread that cannot start (a task limit, no memory for its stack) leaves the job with the
    // ones that did; with none, the job's own thread does the work, as with one worker.
    try {
        m_threads.reserve(wanted);
        for (std::size_t i = 0; i < wanted; ++i) {
            if (Fails(PipelinePoint::StartWorker))
                throw std::system_error(EAGAIN, std::generic_category(), "cannot start a thread");
            m_threads.emplace_back([this] { WorkerLoop(); });
        }
    } catch (const std::system_error &) {
    } catch (const std::bad_alloc &) {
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

void OrderedPipeline::ThrowIfStopped() const
{
    if (m_stop.stop_requested())
        throw JobStopped();
}

void OrderedPipeline::WorkerLoop() noexcept
{
    WorkerMemory memory;  // this worker's own
    struct Taken {
        std::uint64_t number = 0;
        Work work;
        Posting done;
        std::exception_ptr error;
    };
    std::array<Taken, kBatch> taken;  // fixed: taking work never needs memory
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
        std::size_t count = 0;
        for (; count < share && !m_queue.empty(); ++count) {
            const std::uint64_t number = m_queue.front();
            m_queue.pop_front();
            taken[count].number = number;
            taken[count].work = std::move(m_pieces.at(number).work);
        }
        m_working += count;
        lock.unlock();

        for (std::size_t i = 0; i < count; ++i) {
            Taken &t = taken[i];
            try {
                // Checked before each file, never within one: a file is rewritten whole or not at all.
                ThrowIfStopped();
                MayRunOutOfMemory(PipelinePoint::Work);
                t.done = t.work(memory);
            } catch (...) {
                t.error = std::current_exception();
            }
            t.work = nullptr;
            memory.lines.Clear();
        }

        lock.lock();
        bool wake = false;
        for (std::size_t i = 0; i < count; ++i) {
            Taken &t = taken[i];
            Piece &piece = m_pieces.at(t.number);
            piece.done = std::move(t.done);
            piece.error = std::exchange(t.error, nullptr);
            piece.finished = true;
            // Only the piece the job's thread waits for wakes it: then it posts a run of them.
            wake = wake || t.number == m_nextToPost;
        }
        m_working -= count;
        if ((wake && m_posterWaiting) || m_abandoning)
            m_pieceDone.notify_one();
    }
}

void OrderedPipeline::Add(Posting before, Work work)
{
    ThrowIfStopped();
    MayRunOutOfMemory(PipelinePoint::AddPiece);
    if (m_threads.empty()) {
        if (before)
            before();
        MayRunOutOfMemory(PipelinePoint::Work);
        m_unposted = work(m_memory);
        m_memory.lines.Clear();  // a big file's memory goes back before the next
        MayRunOutOfMemory(PipelinePoint::PostPiece);
        if (Posting done = std::exchange(m_unposted, nullptr))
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
    const std::uint64_t limit = kInFlightPerWorker * static_cast<std::uint64_t>(m_threads.size());
    if (m_added - m_nextToPost > limit) {
        HandOver();
        PostReady(true, m_added - limit / 2);
    }
}

void OrderedPipeline::Add(Posting posting)
{
    ThrowIfStopped();
    MayRunOutOfMemory(PipelinePoint::AddPiece);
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
    std::size_t handed = 0, work = 0;
    std::exception_ptr error;
    {
        std::lock_guard lock(m_mutex);
        // The batch holds the last pieces added, in order. A piece is either handed over whole
        // (kept and, unless it needs no work, queued) or left in the batch: memory that runs out
        // half-way leaves no piece kept that no worker would take.
        std::uint64_t number = m_added - m_batch.size();
        try {
            for (Piece &piece : m_batch) {
                MayRunOutOfMemory(PipelinePoint::HandOver);
                const bool needsWork = !piece.finished;
                // The map's node is made before the piece moves into it.
                const auto it = m_pieces.emplace(number, std::move(piece)).first;
                if (needsWork) {
                    try {
                        m_queue.push_back(number);
                    } catch (...) {
                        piece = std::move(it->second);
                        m_pieces.erase(it);
                        throw;
                    }
                    ++work;
                }
                ++number;
                ++handed;
            }
        } catch (...) {
            error = std::current_exception();
        }
    }
    m_batch.erase(m_batch.begin(), m_batch.begin() + static_cast<std::ptrdiff_t>(handed));
    if (work > 1)
        m_workReady.notify_all();
    else if (work == 1)
        m_workReady.notify_one();
    if (error)
        std::rethrow_exception(error);
}

void OrderedPipeline::Finish()
{
    if (!m_threads.empty()) {
        HandOver();
        PostReady(true, m_added);
    }
}

void OrderedPipeline::Abandon() noexcept
{
    m_batch.clear();  // never handed over, so never started
    if (m_threads.empty()) {
        // The plain loop: at most the last piece's posting is pending, its work done.
        try {
            if (Posting done = std::exchange(m_unposted, nullptr))
                done();
        } catch (...) {
        }
        return;
    }
    std::map<std::uint64_t, Piece> done;
    {
        std::unique_lock lock(m_mutex);
        // Work not started is dropped: no file is touched once the job has failed or was stopped.
        for (const std::uint64_t number : m_queue)
            m_pieces.erase(number);
        m_queue.clear();
        m_abandoning = true;
        m_pieceDone.wait(lock, [this] { return m_working == 0; });
        m_abandoning = false;
        done.swap(m_pieces);  // all finished now, in order
    }
    for (auto &[number, piece] : done) {
        if (piece.error)
            continue;  // its work failed before it changed anything
        try {
            if (piece.before)
                piece.before();
            if (piece.done)
                piece.done();
        } catch (...) {
            // A receiver that cannot take it: the others are still posted.
        }
    }
}

void OrderedPipeline::PostReady(bool wait, std::uint64_t until)
{
    for (;;) {
        // Before the piece is taken: one that cannot be posted now is posted by Abandon().
        MayRunOutOfMemory(PipelinePoint::PostPiece);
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

void RemoveStaleTemp(const fs::TreeRoot &root, const std::string &path, fs::FolderCache &folders)
{
    try {
        fs::RemoveStaleTempFile(root.PlaceOf(path, folders));
    } catch (const Error &) {
        // Its folder is not there any more, or is now a link: nothing of ours to remove.
    }
}

namespace {

class FileJobWalk final : public WalkVisitor {
public:
    FileJobWalk(OrderedPipeline &pipeline, JobEvents &events, FormatFilter filter, bool removeStaleTemps,
                const fs::TreeRoot &root, const FileWork &work)
        : m_pipeline(pipeline), m_events(events), m_filter(std::move(filter)), m_removeStaleTemps(removeStaleTemps),
          m_root(root), m_work(work)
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
                       [this, path](WorkerMemory &memory) { return m_work(m_root, path, memory); });
    }

    void Failed(const std::string &folder, const std::string &reason) override
    {
        m_pipeline.Add([this, row = MakeResultRow(folder, false, reason)]() mutable {
            m_events.progressStep();
            m_events.addRow(std::move(row));
        });
    }

    void TempFile(const std::string &path) override
    {
        if (m_removeStaleTemps)
            RemoveStaleTemp(m_root, path, m_folders);  // left behind by a run that was killed mid-save
    }

private:
    OrderedPipeline &m_pipeline;
    JobEvents &m_events;
    const FormatFilter m_filter;
    const bool m_removeStaleTemps;
    const fs::TreeRoot &m_root;
    fs::FolderCache m_folders;  // the job's thread's own
    const FileWork &m_work;     // called on the workers
};

}  // namespace

void RunFileJob(const JobPlan &plan, std::shared_ptr<const TreeListing> listing, JobKind kind, JobEvents &events,
                const FileWork &work) noexcept
{
    RunPipelineJob(OrderedPipeline::WorkersFor(plan.threads), plan.stop, events, [&](OrderedPipeline &pipeline) {
        const fs::TreeRoot root(NormalizeFolderPath(plan.folder, fs::kPathStyle));
        FileJobWalk walk(pipeline, events, plan.Filter(kind), kind == JobKind::Replace, root, work);
        AbandonOnError abandon(pipeline);  // before the walk's objects go
        Walk(std::move(listing), plan.folder, plan.subFolders, walk, plan.selection.get());
        pipeline.Finish();
    });
}

}  // namespace quandrel::detail
