// Output levels of the stream writer: one buffered file per open structure, merged into the stream when it ends.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "platform/files.h"
#include "services/paths.h"
#include "stream/levels.h"
#include "stream/writer.h"

int g_stream_mode = 0;
// Shared by every writer: the levels, the current index (-1 when none is open), the saved level
// and mode of a redirection (saved_level -1 when none), the spool and the slot it occupies, and
// the read-back cache of StreamSpoolCopy.
StreamWriterState g_stream;

StreamFd& StreamFd::operator=(StreamFd&& o) noexcept {
    // Closes its own descriptor before taking the other's, and self-assignment changes nothing.
    if (this != &o) { reset(); fd_ = o.release(); }
    return *this;
}

void StreamFd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

// Writes all n bytes; false on a failed or short write.
bool write_all(int fd, const uint8_t* data, int n) {
    // A count of zero or less succeeds without calling write.
    if (n <= 0) return true;
    ssize_t w = platform::write_file(fd, data, static_cast<size_t>(n));
    return w == n;
}

}  // namespace

int StreamLevel() { return g_stream.level; }

int StreamOpenLevel(const std::string& name, bool temporary) {
    // The new index is level+1, so the first open (from -1) makes level 0 the stream file. An
    // index that would reach kStreamLevels is refused.
    if (g_stream.level + 1 >= kStreamLevels) return -1;
    StreamFd fd;
    std::string file_name = name;
    if (temporary) {
        // create_temp_file supplies the name kept in lv.name, which StreamCloseLevel uses to
        // remove the file.
        fd = StreamFd(create_temp_file(file_name));
    } else {
        fd = StreamFd(open_own_file(name, O_RDWR | O_CREAT | O_TRUNC));
    }
    if (fd.get() < 0) return -1;
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kStreamLevelBuffer]);
    if (!buf) {
        // The file stays on disk, as a failed open of a level leaves it; a
        // temporary one is ours alone, so it goes.
        if (temporary) ::unlink(file_name.c_str());
        return -1;
    }
    int index = g_stream.level + 1;
    StreamOutputLevel& lv = g_stream.levels[index];
    // Clears the fill, mark and written counts left from an earlier use of the slot.
    lv = {};
    lv.buffer = std::move(buf);
    lv.file = std::move(fd);
    lv.name = std::move(file_name);
    lv.temporary = temporary;
    g_stream.level = index;
    // Returns the descriptor on success, -1 otherwise.
    return lv.file.get();
}

int StreamPushLevel() {
    if (g_stream.level >= kStreamLevels - 1) return 1;
    return StreamOpenLevel(std::string(), true) < 0 ? 1 : 0;
}

void StreamSetMark() {
    if (g_stream.level < 0) return;
    StreamOutputLevel& lv = g_stream.levels[g_stream.level];
    // Bytes up to the mark form complete records, so a flush writes only those.
    lv.mark = lv.fill;
}

int StreamFlushLevel(int level) {
    if (level < 0 || level >= kStreamLevels) return 1;
    StreamOutputLevel& lv = g_stream.levels[level];
    if (!lv.buffer) return 1;
    // With fill 1000 and mark 600, 600 bytes are written, the 400 left move to the front and the
    // mark drops to 0. With mark 0, all 1000 are written.
    int n = lv.mark > 0 ? lv.mark : lv.fill;
    if (n > 0) {
        if (!write_all(lv.file.get(), lv.buffer.get(), n)) return 1;
        lv.fill -= n;
        lv.mark = 0;
        lv.written += n;
        if (lv.fill > 0) std::memmove(lv.buffer.get(), lv.buffer.get() + n, static_cast<size_t>(lv.fill));
    }
    return 0;
}

void StreamCloseLevel() {
    if (g_stream.level < 0) return;
    StreamOutputLevel& lv = g_stream.levels[g_stream.level];
    // The stream file itself is never removed here; only temporary files are unlinked.
    lv.file.reset();
    if (lv.temporary && !lv.name.empty()) ::unlink(lv.name.c_str());
    lv = {};
    --g_stream.level;
}

int StreamAppendLevel(int a, int b) {
    // Only the current level may be appended, and only to a level below it.
    if (a < 0 || b != g_stream.level || a >= b) return 1;
    StreamOutputLevel& la = g_stream.levels[a];
    StreamOutputLevel& lb = g_stream.levels[b];
    lb.mark = lb.fill;
    // Everything of a must be in its file before b's records follow it.
    la.mark = 0;
    // The flush empties a's buffer, which then serves copy_piece as the scratch area for the piece
    // loop.
    if (StreamFlushLevel(a) != 0) return 1;
    if (lb.written > 0) {
        if (::lseek(lb.file.get(), 0, SEEK_SET) != 0) return 1;
        // b's file is copied from its start in pieces of at most one buffer. For a at written 120
        // and b at written 5000, a ends at 5120.
        for (int64_t left = lb.written; left > 0;) {
            size_t piece = left < kStreamLevelBuffer ? static_cast<size_t>(left) : kStreamLevelBuffer;
            ssize_t got = platform::copy_piece(lb.file.get(), la.file.get(), la.buffer.get(), piece);
            if (got <= 0) return 1;
            la.written += got;
            left -= got;
        }
    }
    if (lb.fill > 0) {
        // b's buffered tail becomes a's without a second copy.
        std::swap(la.buffer, lb.buffer);
        la.fill = lb.fill;
        la.mark = 0;
    }
    StreamCloseLevel();
    return 0;
}

int StreamMergeStructure() {
    if (g_stream.level <= 0) return 0;
    // Always merges into level 0, even from a nested level, so an inner structure lands in the
    // stream file before the structure that holds it.
    return StreamAppendLevel(0, g_stream.level);
}

int StreamBeginStructure(std::string_view name) {
    if (g_stream.level < 0) return 1;
    // Unless structures are inline, each one gets its own temporary level. BGNSTR carries the time
    // stamps, and STRNAME follows it.
    if (!(g_stream_mode & 1) && StreamPushLevel() != 0) return 1;
    uint8_t* p = StreamPlaceRecord(StreamRecordType::BgnStr, StreamDataType::Int16, kStreamTimeStampBytes);
    if (!p) return 1;
    StreamTimeStamps(p);
    if (StreamStringRecord(StreamRecordType::StrName, name, kStreamMaxNameLength, nullptr) != 0) return 1;
    StreamSetMark();
    return 0;
}

int StreamEndStructure() {
    if (g_stream.level < 0) return 1;
    // ENDSTR goes into the structure's own level before the merge, so the merge carries it along.
    if (StreamNoData(StreamRecordType::EndStr) != 0) return 1;
    if (!(g_stream_mode & 1) && StreamMergeStructure() != 0) return 1;
    StreamSetMark();
    return 0;
}

int StreamRedirect(int code) {
    // A saved_level of -1 means no redirection is active.
    if (g_stream.saved_level > 0) return 1;
    g_stream.saved_level = g_stream.level;
    g_stream.saved_mode = g_stream_mode;
    g_stream_mode = code;
    if (code == 1 && g_stream.level >= 0) g_stream.level = 0;
    return 0;
}

int StreamRedirectParent() {
    // Needs no active redirection and at least level 2, so a structure at level 1 cannot redirect
    // this way into the stream file.
    if (g_stream.saved_level >= 0 || g_stream.level < 2) return 1;
    g_stream.saved_level = g_stream.level;
    g_stream.saved_mode = g_stream_mode;
    --g_stream.level;
    return 0;
}

void StreamRestore() {
    if (g_stream.saved_level < 0) return;
    // While redirected to the spool, the swap puts the spool back into g_stream.spool and the
    // parked slot back into levels.
    if (g_stream.spool_slot >= 0) {
        std::swap(g_stream.spool, g_stream.levels[static_cast<std::size_t>(g_stream.spool_slot)]);
        g_stream.spool_slot = -1;
    }
    g_stream.level = g_stream.saved_level;
    g_stream_mode = g_stream.saved_mode;
    g_stream.saved_level = -1;
}

int StreamSpoolOpen() {
    StreamOutputLevel& sp = g_stream.spool;
    // Calling it again while the spool is open does nothing and returns 0.
    if (sp.buffer) return 0;
    std::string name;
    StreamFd fd(create_temp_file(name));
    if (fd.get() < 0) return 1;
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kStreamLevelBuffer]);
    if (!buf) {
        ::unlink(name.c_str());
        return 1;
    }
    sp = {};
    sp.buffer = std::move(buf);
    sp.file = std::move(fd);
    sp.name = std::move(name);
    sp.temporary = true;
    g_stream.cache_bytes = 0;
    return 0;
}

int StreamRedirectSpool() {
    const int slot = g_stream.level + 1;
    if (!g_stream.spool.buffer || g_stream.saved_level >= 0 || g_stream.level < 0 || slot >= kStreamLevels)
        return 1;
    // Bytes read back into the buffer give way to records again.
    g_stream.cache_bytes = 0;
    g_stream.saved_level = g_stream.level;
    g_stream.saved_mode = g_stream_mode;
    // The spool takes the slot above the current level, so the writers, which use levels[level],
    // write into it. What that slot held waits in g_stream.spool until StreamRestore.
    std::swap(g_stream.spool, g_stream.levels[static_cast<std::size_t>(slot)]);
    g_stream.spool_slot = slot;
    g_stream.level = slot;
    return 0;
}

int64_t StreamSpoolOffset() {
    // While redirected, the spool lives in its slot, so its counts are read there.
    const StreamOutputLevel& sp = g_stream.spool_slot >= 0
                                      ? g_stream.levels[static_cast<std::size_t>(g_stream.spool_slot)]
                                      : g_stream.spool;
    return sp.written + sp.fill;
}

int StreamSpoolCopy(int64_t from, int64_t to) {
    StreamOutputLevel& sp = g_stream.spool;
    // Refused while the spool is redirected, because its buffer is then being written.
    if (!sp.buffer || g_stream.spool_slot >= 0 || g_stream.level < 0 || from < 0 || to < from) return 1;
    // A cache count of 0 means the buffer holds unwritten spool records. Once they are flushed,
    // the same buffer holds bytes read back from the file.
    if (g_stream.cache_bytes == 0 && sp.fill > 0) {
        // Everything into the file; the buffer then caches what is read back.
        if (!write_all(sp.file.get(), sp.buffer.get(), sp.fill)) return 1;
        sp.written += sp.fill;
        sp.fill = sp.mark = 0;
    }
    // The range must lie within what the file holds.
    if (to > sp.written) return 1;
    while (from < to) {
        const int64_t end = g_stream.cache_at + g_stream.cache_bytes;
        // With the cache covering [0,4096) and a range of 4000..5000, 96 bytes come from the
        // cache, then a pread at 4096 refills it for the remaining 904.
        if (from < g_stream.cache_at || from >= end) {
            ssize_t got;
            do {
                // Retried on EINTR; reaching the end of the file (0 bytes) fails the copy.
                got = ::pread(sp.file.get(), sp.buffer.get(), kStreamLevelBuffer, from);
            } while (got < 0 && errno == EINTR);
            if (got <= 0) return 1;
            g_stream.cache_at = from;
            g_stream.cache_bytes = static_cast<int>(got);
            continue;
        }
        const int n = static_cast<int>(std::min(to, end) - from);
        if (StreamPutBytes(sp.buffer.get() + (from - g_stream.cache_at), n) != 0) return 1;
        // Marks after each piece; the caller's range is expected to cover whole records.
        StreamSetMark();
        from += n;
    }
    return 0;
}

void StreamSpoolClose() {
    // Brings the spool back into g_stream.spool first, so clearing it below frees the right level.
    if (g_stream.spool_slot >= 0) StreamRestore();
    StreamOutputLevel& sp = g_stream.spool;
    sp.file.reset();
    if (!sp.name.empty()) ::unlink(sp.name.c_str());
    sp = {};
    g_stream.cache_bytes = 0;
}

int64_t StreamWriteOffset() {
    if (g_stream.level < 0 || !g_stream.levels[0].buffer) return 0;
    return g_stream.levels[0].written + g_stream.levels[0].fill;
}

int StreamEndLibrary() {
    // ENDLIB anywhere but in the stream file itself would be lost with its
    // structure's temporary file, so an unfinished structure fails the stream.
    if (g_stream.level != 0) {
        StreamCloseAll();
        return 1;
    }
    int rc = 0;
    if (StreamNoData(StreamRecordType::EndLib) != 0) rc = 1;
    StreamSetMark();
    if (rc == 0) {
        StreamOutputLevel& lv = g_stream.levels[0];
        // A multiple of the block is padded with a full block of zeros, not with none. With a
        // block of B bytes, an offset of 3B+10 gets B−10 zeros.
        int pad = kStreamLibraryBlock - static_cast<int>(StreamWriteOffset() % kStreamLibraryBlock);
        // When the padding does not fit, mark 0 makes the flush write the whole buffer, leaving
        // fill at 0.
        if (lv.fill + pad > kStreamLevelBuffer) {
            lv.mark = 0;
            if (StreamFlushLevel(0) != 0) rc = 1;
        }
        if (rc == 0) {
            std::memset(lv.buffer.get() + lv.fill, 0, static_cast<size_t>(pad));
            lv.fill += pad;
            // The mark at fill makes the flush write everything, padding included.
            lv.mark = lv.fill;
            if (StreamFlushLevel(0) != 0) rc = 1;
        }
    }
    // Closes everything whether or not ENDLIB and the padding were written.
    StreamCloseAll();
    return rc;
}

int StreamCloseAll() {
    // Restoring first puts a swapped-in spool back and brings the level back to the one saved.
    if (g_stream.saved_level >= 0) StreamRestore();
    // A redirection may have left the current level below the top one.
    for (int i = kStreamLevels - 1; i >= 0; --i) {
        if (g_stream.levels[i].buffer || g_stream.levels[i].file.get() >= 0) {
            g_stream.level = i;
            break;
        }
    }
    while (g_stream.level >= 0) StreamCloseLevel();
    g_stream.level = -1;
    // Always returns 0.
    StreamSpoolClose();
    return 0;
}
