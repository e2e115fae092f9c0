#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/include/norvex.h"

namespace quorvel {

class Catalogue;
class PictureStore;

// What a search or restore run shares with its worker thread. The flags and the progress are written
// whole by one side and read by the other; a stale read costs at most one poll or one cluster.
struct SearchState {
    // The session of the last engine search, null when none is open. Written by the search worker
    // before it ends, read by the GUI thread only after the worker has finished.
    NorvexSession SessionHandle = nullptr;
    // The engine's error when the last search opened no session (a system error number when the source
    // could not be read); written by the search worker before it ends, like the handle.
    std::uint32_t SearchError = 0;
    QString VolumeDevicePath;
    std::atomic<bool> SearchCancelled{false};
    std::atomic<bool> RestoreCancelled{false};
    std::atomic<double> Progress{0.0};
    // The options of the next full analysis (NORVEX_SCAN_*): set by the GUI thread before the worker
    // starts, read by the worker.
    std::int32_t ScanOptions = 0;
    quint32 StartTicks = 0;
    // The engine's sessions are not made for calls from two threads at once: whoever calls into the open
    // session while another thread may (the grid's picture worker, the preview, a restore run) holds this.
    std::mutex SessionLock;
    // The grid pictures of the open session's files: kept by a full analysis as it decodes them and by
    // the grid's picture worker. Made with the session, let go of before it closes.
    std::shared_ptr<PictureStore> Pictures;
};

// Discards the display table and closes the open engine session.
void ResetSearch(Catalogue& catalogue, SearchState& search);

// Milliseconds of a monotonic clock, wrapping at 2^32 like the system tick count.
quint32 TickCount();

}  // namespace quorvel
