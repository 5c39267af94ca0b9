#include "jobs/Pipeline.h"

#include <algorithm>

namespace quandrel::detail {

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
    for (;;) {
        std::unique_lock lock(m_mutex);
        m_workReady.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        const std::uint64_t number = m_queue.front();
        m_queue.pop_front();
        Work work = std::move(m_pieces.at(number).work);
        lock.unlock();

        Posting done;
        std::exception_ptr error;
        try {
            done = work(memory);
        } catch (...) {
            error = std::current_exception();
        }
        memory.lines.Clear();

        lock.lock();
        Piece &piece = m_pieces.at(number);
        piece.done = std::move(done);
        piece.error = error;
        piece.finished = true;
        // Only the piece the job's thread waits for wakes it: then it posts a run of them.
        const bool wake = m_posterWaiting && number == m_nextToPost;
        lock.unlock();
        if (wake)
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
    {
        std::lock_guard lock(m_mutex);
        Piece &piece = m_pieces[m_added];
        piece.before = std::move(before);
        piece.work = std::move(work);
        m_queue.push_back(m_added);
    }
    ++m_added;
    m_workReady.notify_one();
    // Bounded: a worker holds one file at a time, so the memory is bounded by the workers; the
    // pieces waiting or parked hold a path or a row. Many in flight, and a wait that lasts until
    // half of them are posted, keep the job's thread from waking for every file.
    const std::uint64_t limit = kInFlightPerWorker * static_cast<std::uint64_t>(m_workers);
    PostReady(m_added - m_nextToPost > limit, m_added - limit / 2);
}

void OrderedPipeline::Add(Posting posting)
{
    if (m_threads.empty()) {
        posting();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        Piece &piece = m_pieces[m_added];
        piece.done = std::move(posting);
        piece.finished = true;
    }
    ++m_added;
    PostReady(false, 0);
}

void OrderedPipeline::Finish()
{
    if (!m_threads.empty())
        PostReady(true, m_added);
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

}  // namespace quandrel::detail
