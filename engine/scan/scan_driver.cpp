// The signature scan: every cluster of a volume (or of a partition found inside one) is offered to the
// format plug-ins in registry order.
//
// Two things keep it fast without changing what it finds. An index from a few of a cluster's first
// bytes to the plug-ins that could recognise something there leaves the others out (on most clusters,
// all but a few). And with more than one thread, the costly examinations that depend on nothing but
// the volume's bytes (decoding a picture) are started on a pool of threads ahead of their turn (from
// three threads on, the blocks are read ahead on a thread of their own as well); the scan still goes
// through the clusters strictly in order and delivers each result in its turn, so the found list, the
// notifications and the host's answers are those of the single-threaded scan.
#include "engine/scan/scan_driver.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/io/volume_reader.h"
#include "engine/platform/page_buffer.h"
#include "engine/platform/thread_priority.h"

namespace norvex {

namespace {

// Blocks read ahead of the examined one: as many as fill this many bytes, but no more than this many
// blocks (each has its own buffer, of whole pages); at least one block is always held.
constexpr std::uint64_t kLookAheadBytes = 32u << 20;
constexpr std::uint64_t kLookAheadBlocks = 64;
// Results waiting for their turn, per thread.
constexpr std::size_t kJobsPerThread = 4;
// The largest single read of a block.
constexpr std::uint64_t kReadPiece = 512u << 10;
// The cache of each worker's own volume reader.
constexpr std::uint32_t kWorkerCache = 1u << 20;

// For each first two bytes of a cluster, and for its fifth and sixth, the plug-ins (bit i for plug-in
// i) that could do anything there; a plug-in is offered the cluster when both allow it. The few
// different sets are kept apart from the tables of 65,536 one-byte references to them, which stay in
// the processor's cache.
class LeadIndex {
public:
    LeadIndex(std::span<const std::unique_ptr<Plugin>> plugins, bool enabled) {
        const std::size_t count = plugins.size();
        All = count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
        for (std::size_t i = 0; i < count && i < 64; ++i) {
            if (plugins[i]->JudgesAhead()) {
                Judging |= std::uint64_t{1} << i;
            }
        }
        if (!enabled || count > 64) {
            return;
        }
        if (!Lead.build(plugins, &Plugin::MayStartWith) || !Fourth.build(plugins, &Plugin::MayHoldAtFour)) {
            Lead = {};
            Fourth = {};
        }
    }

    std::uint64_t candidates(const std::uint8_t* data, std::uint32_t available) const {
        if (Lead.References.empty() || available < 8) {
            return All;
        }
        return Lead.at(data[0], data[1]) & Fourth.at(data[4], data[5]);
    }

    // The plug-ins among them that judge ahead.
    std::uint64_t judging(const std::uint8_t* data, std::uint32_t available) const {
        return candidates(data, available) & Judging;
    }

private:
    using Test = bool (Plugin::*)(std::uint8_t, std::uint8_t) const;

    // The sets of plug-ins for each pair of bytes at one place in the cluster.
    struct Table {
        std::vector<std::uint64_t> Sets;
        std::vector<std::uint8_t> References;

        bool build(std::span<const std::unique_ptr<Plugin>> plugins, Test test) {
            std::vector<std::uint64_t> masks(std::size_t{1} << 16, 0);
            for (std::size_t i = 0; i < plugins.size(); ++i) {
                const Plugin& plugin = *plugins[i];
                for (std::uint32_t pair = 0; pair < masks.size(); ++pair) {
                    if ((plugin.*test)(static_cast<std::uint8_t>(pair >> 8),
                                       static_cast<std::uint8_t>(pair & 0xFF))) {
                        masks[pair] |= std::uint64_t{1} << i;
                    }
                }
            }
            References.resize(masks.size());
            for (std::size_t pair = 0; pair < masks.size(); ++pair) {
                const auto known = std::find(Sets.begin(), Sets.end(), masks[pair]);
                if (known == Sets.end() && Sets.size() == 256) {
                    return false;  // too many different sets to refer to by a byte
                }
                References[pair] = static_cast<std::uint8_t>(known - Sets.begin());
                if (known == Sets.end()) {
                    Sets.push_back(masks[pair]);
                }
            }
            return true;
        }

        std::uint64_t at(std::uint8_t first, std::uint8_t second) const {
            return Sets[References[(std::uint32_t{first} << 8) | second]];
        }
    };

    std::uint64_t All = 0;
    std::uint64_t Judging = 0;
    Table Lead;
    Table Fourth;
};

// One cluster's examination by one plug-in, done ahead of its turn.
struct Job {
    enum class State { Waiting, Running, Done };

    std::uint32_t Cluster = 0;
    std::size_t PluginIndex = 0;
    const std::uint8_t* Data = nullptr;
    std::uint32_t Available = 0;
    State Status = State::Waiting;
    std::unique_ptr<Verdict> Result;
    // Bytes the result holds while it waits for its turn; 0 once taken or never made ahead.
    std::size_t HeldBytes = 0;
    bool Held = false;
};

// A block of the volume as it was read, with the jobs started for its clusters (in cluster order).
struct Block {
    platform::PageBuffer Buffer;
    std::uint32_t FirstCluster = 0;
    std::uint64_t Valid = 0;
    std::deque<Job> Jobs;
};

// The threads that judge ahead, in cluster order. Each reads the volume through a reader of its own.
// Results wait for their turn; no new job is begun while `maxHeld` of them, or kMaxHeldBytes of their
// memory, are waiting, so the scan's memory does not grow with the volume.
class JudgePool {
public:
    JudgePool(unsigned workers, const VolumeReader& like, std::span<const std::unique_ptr<Plugin>> plugins,
              std::uint32_t limit, std::uint32_t clusterSize, std::size_t maxHeld)
        : Plugins(plugins),
          Limit(limit),
          ClusterSize(clusterSize),
          MaxHeld(std::max<std::size_t>(maxHeld, 1)) {
        for (unsigned i = 0; i < workers; ++i) {
            auto reader =
                std::make_unique<VolumeReader>(like.volume(), like.geometry(), kWorkerCache, like.base());
            if (!reader->hasCache()) {
                break;  // fewer helpers; the scan's own thread judges what is left
            }
            reader->setMap(like.map());
            try {
                Threads.emplace_back([this, r = reader.get()] {
                    platform::yieldToOtherThreads("norvex-judge");
                    work(*r);
                });
            } catch (const std::system_error&) {
                break;
            }
            Readers.push_back(std::move(reader));
        }
    }

    ~JudgePool() { stop(); }

    JudgePool(const JudgePool&) = delete;
    JudgePool& operator=(const JudgePool&) = delete;

    // Tells the workers to give up and waits for them; jobs never begun stay so.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(Lock);
            Cancel.store(true);
        }
        Wake.notify_all();
        for (std::thread& thread : Threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

    bool hasWorkers() const { return !Threads.empty(); }

    void submit(Job& job) {
        {
            std::lock_guard<std::mutex> lock(Lock);
            Queue.push_back(&job);
        }
        Wake.notify_one();
    }

    // The job's verdict, in the scan's turn: judged here and now when no worker has begun it.
    std::unique_ptr<Verdict> take(Job& job, VolumeReader& reader) {
        std::unique_lock<std::mutex> lock(Lock);
        if (job.Status == Job::State::Waiting) {
            unqueue(job);
            job.Status = Job::State::Running;
            lock.unlock();
            std::unique_ptr<Verdict> verdict = judge(job, reader);
            lock.lock();
            job.Status = Job::State::Done;
            return verdict;
        }
        // Rather than wait idle for a worker, judge a job further on that nobody has begun.
        while (job.Status != Job::State::Done) {
            Job* other = room() ? nextWaiting() : nullptr;
            if (other == nullptr) {
                Done.wait(lock, [&] { return job.Status == Job::State::Done; });
                break;
            }
            run(*other, reader, lock);
        }
        release(job);
        return std::move(job.Result);
    }

    // Forgets the job: it is never begun, or waited for when a worker is at it.
    void discard(Job& job) {
        std::unique_lock<std::mutex> lock(Lock);
        if (job.Status == Job::State::Waiting) {
            unqueue(job);
            job.Status = Job::State::Done;
            return;
        }
        Done.wait(lock, [&] { return job.Status == Job::State::Done; });
        release(job);
        job.Result.reset();
    }

private:
    static constexpr std::size_t kMaxHeldBytes = std::size_t{256} << 20;

    std::unique_ptr<Verdict> judge(const Job& job, VolumeReader& reader) {
        try {
            return Plugins[job.PluginIndex]->Judge(job.Data, job.Available, reader, job.Cluster, Limit,
                                                   ClusterSize, &Cancel);
        } catch (...) {
            return nullptr;  // what cannot be judged is not recognised
        }
    }

    // Whether another result may be made ahead; with the lock held.
    bool room() const { return HeldCount < MaxHeld && (HeldCount == 0 || HeldBytes < kMaxHeldBytes); }

    // The first queued job, taken off the queue; with the lock held. Every queued job is waiting: a job
    // leaves the queue when it is begun or forgotten, before its block can go.
    Job* nextWaiting() {
        if (Queue.empty()) {
            return nullptr;
        }
        Job* job = Queue.front();
        Queue.pop_front();
        return job;
    }

    // Takes a job that is still waiting off the queue; with the lock held. Jobs go in cluster order
    // and are taken or forgotten in that order too, so it is found at the front.
    void unqueue(Job& job) {
        const auto it = std::find(Queue.begin(), Queue.end(), &job);
        if (it != Queue.end()) {
            Queue.erase(it);
        }
    }

    // Judges a job ahead of its turn and keeps the result; called and left with the lock held.
    void run(Job& job, VolumeReader& reader, std::unique_lock<std::mutex>& lock) {
        job.Status = Job::State::Running;
        lock.unlock();
        std::unique_ptr<Verdict> verdict = judge(job, reader);
        lock.lock();
        job.HeldBytes = verdict != nullptr ? verdict->bytes() : 0;
        job.Held = true;
        job.Result = std::move(verdict);
        job.Status = Job::State::Done;
        ++HeldCount;
        HeldBytes += job.HeldBytes;
        Done.notify_all();
    }

    // The job's result no longer waits; with the lock held.
    void release(Job& job) {
        if (job.Held) {
            job.Held = false;
            --HeldCount;
            HeldBytes -= job.HeldBytes;
            job.HeldBytes = 0;
            Wake.notify_all();
        }
    }

    void work(VolumeReader& reader) {
        std::unique_lock<std::mutex> lock(Lock);
        for (;;) {
            Wake.wait(lock, [&] { return Cancel.load() || (!Queue.empty() && room()); });
            if (Cancel.load()) {
                return;
            }
            if (Job* job = nextWaiting()) {
                run(*job, reader, lock);
            }
        }
    }

    std::span<const std::unique_ptr<Plugin>> Plugins;
    std::uint32_t Limit;
    std::uint32_t ClusterSize;
    std::size_t MaxHeld;
    std::mutex Lock;
    std::condition_variable Wake;
    std::condition_variable Done;
    std::deque<Job*> Queue;
    std::size_t HeldCount = 0;
    std::size_t HeldBytes = 0;
    std::atomic<bool> Cancel{false};
    std::vector<std::unique_ptr<VolumeReader>> Readers;
    std::vector<std::thread> Threads;
};

// Reads the volume block after block, from cluster 2 on, into buffers of its own (past the reader's
// cache: the plug-ins read through that reader while a block is examined), and starts the jobs of each
// block's clusters on the pool. With a thread of its own it reads ahead of the examination, as far as
// `maxBlocks` blocks and `maxJobs` unfinished jobs allow; without one it reads each block when asked.
class BlockSource {
public:
    struct Settings {
        std::uint32_t ClusterSize = 0;
        std::uint32_t Limit = 0;
        std::uint64_t BlockLength = 0;
        std::size_t MaxBlocks = 1;
        std::size_t MaxJobs = 0;
    };

    BlockSource(const VolumeReader& reader, std::uint64_t start, const Settings& settings,
                const LeadIndex& index, std::span<const std::unique_ptr<Plugin>> plugins, JudgePool* pool,
                bool ownThread)
        : Reader(reader), Config(settings), Index(index), Plugins(plugins), Pool(pool), NextPosition(start) {
        if (ownThread) {
            try {
                Thread = std::thread([this] {
                    platform::yieldToOtherThreads("norvex-read");
                    run();
                });
            } catch (const std::system_error&) {
                // Read on the examining thread instead.
            }
        }
    }

    ~BlockSource() {
        {
            std::lock_guard<std::mutex> lock(Lock);
            Stopping = true;
        }
        Room.notify_all();
        if (Thread.joinable()) {
            Thread.join();
        }
        // No job may still be judged when the blocks go.
        if (Pool != nullptr) {
            Pool->stop();
        }
    }

    BlockSource(const BlockSource&) = delete;
    BlockSource& operator=(const BlockSource&) = delete;

    // The next block to examine, or null after the last.
    Block* front() {
        std::unique_lock<std::mutex> lock(Lock);
        if (!Thread.joinable()) {
            // Without a thread of its own a block is read when it is needed: blocks read early would
            // have left the processor's caches by their turn.
            if (Window.empty() && !Ended) {
                readNext(lock);
            }
        } else {
            Ready.wait(lock, [&] { return !Window.empty() || Ended; });
        }
        return Window.empty() ? nullptr : &Window.front();
    }

    // Done with the front block: its jobs are forgotten and its buffer is used again.
    void popFront() {
        std::unique_lock<std::mutex> lock(Lock);
        Block& block = Window.front();
        if (Pool != nullptr) {
            lock.unlock();
            for (Job& job : block.Jobs) {
                Pool->discard(job);
            }
            lock.lock();
        }
        PendingJobs -= block.Jobs.size();
        Spare.push_back(std::move(block.Buffer));
        Window.pop_front();
        lock.unlock();
        Room.notify_all();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(Lock);
        for (;;) {
            Room.wait(lock, [&] {
                return Stopping || Ended ||
                       (Window.size() < Config.MaxBlocks && (Window.empty() || PendingJobs < Config.MaxJobs));
            });
            if (Stopping || Ended) {
                return;
            }
            readNext(lock);
            Ready.notify_all();
        }
    }

    // Reads the block after the last one into the window, or marks the end; called with the lock
    // held, which it lets go while reading.
    void readNext(std::unique_lock<std::mutex>& lock) {
        if (NextCluster >= Config.Limit) {
            Ended = true;
            return;
        }
        Block block;
        if (!Spare.empty()) {
            block.Buffer = std::move(Spare.back());
            Spare.pop_back();
        }
        lock.unlock();
        const bool read = readInto(block);
        lock.lock();
        if (!read) {
            Ended = true;
            return;
        }
        PendingJobs += block.Jobs.size();
        Window.push_back(std::move(block));
        if (Pool != nullptr) {
            for (Job& job : Window.back().Jobs) {
                Pool->submit(job);
            }
        }
    }

    bool readInto(Block& block) {
        if (block.Buffer.data() == nullptr && !block.Buffer.allocate(Config.BlockLength)) {
            return false;
        }
        // In pieces: a long read is one long stretch in the kernel, and on a kernel that does not preempt
        // there the thread would keep its processor from a woken user interface until the read is over.
        std::size_t got = 0;
        while (got < Config.BlockLength) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, Config.BlockLength - got));
            std::size_t piece = 0;
            if (!Reader.ReadAround(NextPosition + got, block.Buffer.data() + got, want, piece)) {
                return false;
            }
            got += piece;
            if (piece < want) {
                break;  // the end of the volume
            }
        }
        if (got == 0) {
            return false;
        }
        NextPosition += got;
        block.FirstCluster = NextCluster;
        block.Valid = got;
        const std::uint64_t wholeClusters = got / Config.ClusterSize;
        NextCluster =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(NextCluster + wholeClusters, UINT32_MAX));
        if (Pool == nullptr) {
            return true;
        }
        for (std::uint64_t k = 0; k < wholeClusters; ++k) {
            const std::uint8_t* data = block.Buffer.data() + k * Config.ClusterSize;
            const auto available = static_cast<std::uint32_t>(got - k * Config.ClusterSize);
            for (std::uint64_t mask = Index.judging(data, available); mask != 0; mask &= mask - 1) {
                const auto i = static_cast<std::size_t>(std::countr_zero(mask));
                if (Plugins[i]->WouldJudge(data, available)) {
                    Job& job = block.Jobs.emplace_back();
                    job.Cluster = block.FirstCluster + static_cast<std::uint32_t>(k);
                    job.PluginIndex = i;
                    job.Data = data;
                    job.Available = available;
                    break;
                }
            }
        }
        return true;
    }

    const VolumeReader& Reader;
    Settings Config;
    const LeadIndex& Index;
    std::span<const std::unique_ptr<Plugin>> Plugins;
    JudgePool* Pool;

    // Touched only by the reading side (the thread, or front() without one).
    std::uint64_t NextPosition;
    std::uint32_t NextCluster = 2;

    std::mutex Lock;
    std::condition_variable Ready;
    std::condition_variable Room;
    std::deque<Block> Window;
    std::vector<platform::PageBuffer> Spare;
    std::size_t PendingJobs = 0;
    bool Ended = false;
    bool Stopping = false;
    std::thread Thread;
};

}  // namespace

unsigned DefaultScanThreads() {
    if (const char* text = std::getenv("NORVEX_SCAN_THREADS"); text != nullptr && *text != '\0') {
        char* end = nullptr;
        const unsigned long value = std::strtoul(text, &end, 10);
        if (*end == '\0' && value >= 1 && value <= 256) {
            return static_cast<unsigned>(value);
        }
    }
    return std::clamp(std::thread::hardware_concurrency(), 1u, 256u);
}

bool RunSignatureScan(VolumeReader& reader, std::uint32_t clusterSize, std::uint32_t limit,
                      std::span<const std::unique_ptr<Plugin>> plugins, ScanCallback callback,
                      std::uintptr_t userData, std::uint32_t bufferSize, std::vector<FoundFile>& found,
                      const ScanTuning& tuning) {
    const std::uint64_t bufferLength = std::uint64_t{clusterSize} * (bufferSize / clusterSize);
    reader.SeekToCluster(2, false);
    if (bufferLength == 0) {
        return true;
    }
    const std::uint64_t start = reader.Seek(0, 1);
    const LeadIndex index(plugins, tuning.LeadIndex);
    const unsigned threads = std::max(tuning.Threads, 1u);

    BlockSource::Settings settings;
    settings.ClusterSize = clusterSize;
    settings.Limit = limit;
    settings.BlockLength = bufferLength;
    settings.MaxBlocks = 1;
    settings.MaxJobs = kJobsPerThread * threads;
    // Reading gets a thread of its own only from three threads on: its long stretches in the kernel
    // would otherwise share the processors with a host's user interface, and one helper thread is
    // better spent on judging.
    const bool readAhead = threads > 2;
    std::unique_ptr<JudgePool> pool;
    if (threads > 1) {
        settings.MaxBlocks = static_cast<std::size_t>(std::clamp<std::uint64_t>(
                                 kLookAheadBytes / bufferLength, 1, kLookAheadBlocks)) +
                             1;
        pool = std::make_unique<JudgePool>(threads - (readAhead ? 2 : 1), reader, plugins, limit, clusterSize,
                                           settings.MaxJobs);
        if (!pool->hasWorkers()) {
            pool.reset();
        }
    }
    // Declared after the pool: it stops the pool's work before its blocks go.
    BlockSource source(reader, start, settings, index, plugins, pool.get(), readAhead);

    std::uint32_t scanIndex = 2;
    while (Block* block = source.front()) {
        const std::uint64_t wholeClusters = block->Valid / clusterSize;
        auto nextJob = block->Jobs.begin();

        for (std::uint64_t k = 0; k < wholeClusters; ++k) {
            const std::uint8_t* data = block->Buffer.data() + k * clusterSize;
            const auto available = static_cast<std::uint32_t>(block->Valid - k * clusterSize);
            Job* job = nullptr;
            if (nextJob != block->Jobs.end() && nextJob->Cluster == scanIndex) {
                job = &*nextJob;
                ++nextJob;
            }
            if (tuning.Observer != nullptr && tuning.Observer->Leads[data[0]] &&
                tuning.Observer->Wants(data, available)) {
                tuning.Observer->Observe(scanIndex, data, clusterSize);
            }
            std::uint64_t size = 0;
            std::uint32_t startCluster = scanIndex;
            Plugin* reporter = nullptr;
            bool kept = true;
            for (std::uint64_t mask = index.candidates(data, available); mask != 0; mask &= mask - 1) {
                const auto i = static_cast<std::size_t>(std::countr_zero(mask));
                Plugin& plugin = *plugins[i];
                const char* extension = nullptr;
                const auto foundCount = static_cast<std::uint32_t>(found.size());
                if (job != nullptr && job->PluginIndex == i) {
                    const std::unique_ptr<Verdict> verdict = pool->take(*job, reader);
                    job = nullptr;
                    kept = plugin.Deliver(verdict.get(), scanIndex, limit, foundCount, &size, &extension,
                                          &startCluster);
                } else {
                    kept = plugin.Examine(data, available, &reader, scanIndex, limit, clusterSize, foundCount,
                                          &size, &extension, &startCluster);
                }
                if (!kept || size != 0) {
                    reporter = &plugin;
                    if (kept) {
                        FoundFile file;
                        file.Extension = extension != nullptr ? extension : "";
                        file.SizeLow = static_cast<std::uint32_t>(size);
                        file.SizeHigh = static_cast<std::uint32_t>(size >> 32);
                        file.StartCluster = startCluster;
                        file.FirstCluster = startCluster;
                        file.TypeCode = static_cast<std::uint32_t>(reporter->GetTypeCode());
                        found.push_back(std::move(file));
                        found.back().Recoverability = 4;
                    }
                    break;
                }
            }
            const bool appended = reporter != nullptr && kept;
            ++scanIndex;
            if (appended && k + 1 == wholeClusters) {
                // A find in a block's last cluster goes without a progress notification.
                break;
            }
            if (callback != nullptr &&
                callback(nullptr, nullptr, 0, static_cast<std::uint32_t>(size),
                         static_cast<std::uint32_t>(size >> 32), static_cast<std::uint32_t>(found.size()),
                         scanIndex, limit, userData) == 0) {
                if (tuning.Stopped != nullptr) {
                    *tuning.Stopped = true;
                }
                return true;
            }
        }
        // Jobs of clusters another plug-in claimed first were judged for nothing.
        source.popFront();
    }
    return true;
}

}  // namespace norvex
