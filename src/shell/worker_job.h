// Work done on a worker thread for the GUI thread: the worker hands its result over whole
// once it is done, and the GUI thread takes it on a poll; a job can be cancelled (the work
// watches the flag) and is always joined before it is dropped.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace facetor {

template <typename Result>
struct WorkerJob {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    bool finished = false;  // guarded by mutex, as is result
    Result result;
    std::thread worker;
};

// Starts a job whose worker runs work(cancelled) and hands its value over as the result.
template <typename Result, typename Work>
std::unique_ptr<WorkerJob<Result>> startWorkerJob(Work work) {
    auto job = std::make_unique<WorkerJob<Result>>();
    WorkerJob<Result>* running = job.get();
    running->worker = std::thread([running, work = std::move(work)]() {
        Result result = work(running->cancelled);
        const std::lock_guard<std::mutex> lock(running->mutex);
        running->result = std::move(result);
        running->finished = true;
    });
    return job;
}

// True once the worker has handed its result over.
template <typename Result>
bool workerFinished(WorkerJob<Result>& job) {
    const std::lock_guard<std::mutex> lock(job.mutex);
    return job.finished;
}

// Waits for the worker of a job, if there is one, to end; the result stays to be taken.
template <typename Result>
void waitForWorker(const std::unique_ptr<WorkerJob<Result>>& job) {
    if (job && job->worker.joinable()) {
        job->worker.join();
    }
}

// Cancels a job, if there is one, waits for its worker and drops it.
template <typename Result>
void stopAndWait(std::unique_ptr<WorkerJob<Result>>& job) {
    if (job) {
        job->cancelled = true;
        waitForWorker(job);
        job.reset();
    }
}

}  // namespace facetor
