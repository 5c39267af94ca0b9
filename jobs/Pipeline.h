// Parallel work, ordered results. The job's thread walks and adds one piece of work per file in
// walk order; a small pool of workers does the work (reading, matching, rewriting a file) and
// hands back what to post; the job's thread posts each piece's events strictly in the order the
// pieces were added, parking any that finish early. Each worker holds one file at a time, which
// bounds the memory to about one file per worker; a bounded number of pieces wait or are parked
// (a path or a row each).
// With one worker nothing runs elsewhere: each piece is done and posted at once on the job's
// thread, exactly the plain loop. Internal to jobs/.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "jobs/JobEvents.h"
#include "jobs/JobSupport.h"
#include "jobs/Walk.h"

namespace quandrel::detail {

class OrderedPipeline final {
public:
    using Posting = std::function<void()>;
    // Runs on a worker with that worker's own memory; returns what to post for it.
    using Work = std::function<Posting(WorkerMemory &memory)>;

    // stop: once requested, no piece of work starts any more (the work under way runs to its
    // end) and the next Add, or the posting of a piece that never started, throws JobStopped.
    explicit OrderedPipeline(int workers, std::stop_token stop = {});
    ~OrderedPipeline();  // stops and joins the workers; what was not posted is dropped
    OrderedPipeline(const OrderedPipeline &) = delete;
    OrderedPipeline &operator=(const OrderedPipeline &) = delete;

    // In walk order, on the job's thread. before is posted just ahead of the work's own posting:
    // with one worker before the work is done (as the plain loop posts a file's folder before
    // reading it), with more when the work's turn to post has come.
    void Add(Posting before, Work work);
    // Something to post in order that needs no work (a folder's walk beginning).
    void Add(Posting posting);
    // Posts everything still due. An exception that escaped a piece of work is thrown here, on
    // the job's thread, once everything added before that piece has been posted.
    void Finish();
    // After the walk was ended early by an exception (a JobStopped too), on the job's thread:
    // work not yet started is dropped, the work under way runs to its end, and every piece done
    // is posted in order (a file already rewritten keeps its row). Never throws and never waits
    // for work that no thread will do; a second call does nothing.
    void Abandon() noexcept;
    // The worker threads that did start (0: the job's own thread does the work).
    std::size_t Threads() const { return m_threads.size(); }

    // Workers for a job: the number asked for, or one per core when it is 0.
    static int WorkersFor(int asked);

    static constexpr std::uint64_t kInFlightPerWorker = 512;

private:
    struct Piece {
        Posting before;
        Work work;
        Posting done;              // set by the worker
        std::exception_ptr error;  // an exception that escaped the work
        bool finished = false;
    };

    void ThrowIfStopped() const;
    void WorkerLoop() noexcept;
    void HandOver();                                 // job thread only: m_batch to the workers
    void PostReady(bool wait, std::uint64_t until);  // job thread only

    const std::stop_token m_stop;
    WorkerMemory m_memory;  // the only worker's when there are no worker threads
    Posting m_unposted;     // job thread only, no worker threads: a piece done, not yet posted
    std::vector<std::thread> m_threads;

    std::mutex m_mutex;
    std::condition_variable m_workReady;      // a piece waits in m_queue, or stopping
    std::condition_variable m_pieceDone;      // a piece has finished
    std::deque<std::uint64_t> m_queue;        // guarded by m_mutex: numbers to take, in order
    std::map<std::uint64_t, Piece> m_pieces;  // guarded by m_mutex: added, not yet posted
    bool m_stopping = false;                  // guarded by m_mutex
    bool m_posterWaiting = false;             // guarded by m_mutex
    bool m_abandoning = false;                // guarded by m_mutex: wake the job's thread at each piece done
    std::size_t m_working = 0;                // guarded by m_mutex: pieces taken by workers, not yet finished
    std::atomic<int> m_idleWorkers{0};        // written under m_mutex, read by the job thread
    std::vector<Piece> m_batch;               // job thread only: the last added, not handed over
    std::uint64_t m_added = 0;                // job thread only
    std::uint64_t m_nextToPost = 0;           // guarded by m_mutex; written by the job thread
};

// Test-only seam: failures injected at the pipeline's points, to show that each one ends the job
// with an error (a thread that cannot start: goes on with fewer) and that none can hang. Called
// on the thread at that point; true makes it fail there. Outside tests it stays null; set it only
// while no job runs.
enum class PipelinePoint {
    StartWorker,  // a worker thread is started (fails as std::system_error)
    AddPiece,     // a piece of work is added, on the job's thread (fails as std::bad_alloc)
    HandOver,     // a piece is handed over to the workers (std::bad_alloc)
    Work,         // a piece's work runs out of memory before it touches its file (std::bad_alloc)
    PostPiece,    // a piece is posted, on the job's thread (std::bad_alloc)
};
using PipelineFault = bool (*)(PipelinePoint point);
void SetPipelineFault(PipelineFault fault);

// Thrown on the job's thread when the job's stop was requested: it ends the walk as an error
// would, and the work done is posted the same way (Abandon), but the job reports stopped().
struct JobStopped { };

// The words a job reports when it ended early because of this exception.
std::string EndedEarlyReason(const std::exception_ptr &error);

// Abandons the pipeline when its scope is left by an exception. Declared after everything the
// pieces of work use (the walk, its texts), so that the work under way has ended before those go.
class AbandonOnError final {
public:
    explicit AbandonOnError(OrderedPipeline &pipeline) : m_pipeline(pipeline), m_exceptions(std::uncaught_exceptions())
    { }
    ~AbandonOnError()
    {
        if (std::uncaught_exceptions() > m_exceptions)
            m_pipeline.Abandon();
    }
    AbandonOnError(const AbandonOnError &) = delete;
    AbandonOnError &operator=(const AbandonOnError &) = delete;

private:
    OrderedPipeline &m_pipeline;
    const int m_exceptions;
};

// Reports how a job that did not reach its end ended: stopped() for JobStopped, else
// endedEarly(reason). Never throws: a receiver that cannot take even this still gets completed().
void ReportEnd(JobEvents &events, const std::exception_ptr &error) noexcept;

// Runs a job's walk over a pipeline of the given workers. Whatever ends the walk early ends the
// job with an error, or as stopped when its stop was requested: the work done is still posted
// (Abandon), then ReportEnd. Never throws, so nothing escapes the job's std::thread.
// body(pipeline) walks, adds the work and ends with pipeline.Finish(), all with an
// AbandonOnError declared after what the work uses.
template <typename Body>
bool RunPipelineJob(int workers, std::stop_token stop, JobEvents &events, Body &&body) noexcept
{
    std::exception_ptr error;
    try {
        OrderedPipeline pipeline(workers, std::move(stop));
        try {
            body(pipeline);
            return true;
        } catch (...) {
            error = std::current_exception();
            pipeline.Abandon();
        }
    } catch (...) {
        error = std::current_exception();  // no pipeline at all
    }
    ReportEnd(events, error);
    return false;
}

// Removes one of our temporary files that a killed run left behind, reached from the root.
void RemoveStaleTemp(const fs::TreeRoot &root, const std::string &path, fs::FolderCache &folders);

// The walk of the Find and Replace jobs over their plan: each folder's beginning is posted, and
// each file the plan's filter takes becomes a piece of work for the pipeline's workers, posted
// after its folder's text. A job that writes also removes the temporary files a killed run left
// behind. The listing (the plan's, taken out of it by the job) is given up once walked. Whatever
// ends the walk early ends the job with an error (RunPipelineJob); never throws.
// The work gets the file's path and the chosen folder held open, to reach the file from it
// (TreeRoot::PlaceOf) and never through a link.
using FileWork =
    std::function<OrderedPipeline::Posting(const fs::TreeRoot &root, const std::string &path, WorkerMemory &memory)>;
void RunFileJob(const JobPlan &plan, std::shared_ptr<const TreeListing> listing, JobKind kind, JobEvents &events,
                const FileWork &work) noexcept;

}  // namespace quandrel::detail
