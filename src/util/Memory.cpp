#include "util/Memory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cstdlib> // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Under AddressSanitizer blocks come from its own allocator, not from the C library's heap.
#if defined(__SANITIZE_ADDRESS__)
#define QUORVEX_HEAP_IS_GLIBC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEX_HEAP_IS_GLIBC 0
#endif
#endif
#if !defined(QUORVEX_HEAP_IS_GLIBC)
#if defined(__GLIBC__)
#define QUORVEX_HEAP_IS_GLIBC 1
#else
#define QUORVEX_HEAP_IS_GLIBC 0
#endif
#endif

#if QUORVEX_HEAP_IS_GLIBC
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#endif

namespace quorvex::memory {

#if QUORVEX_HEAP_IS_GLIBC
namespace {

// Smaller free blocks are left to malloc_trim.
constexpr std::size_t LargeBlock = std::size_t{64} << 10;
constexpr std::uintptr_t HugePage = std::uintptr_t{2} << 20;
// A capture frees a handful of large blocks per screen; this bounds the work on a fragmented heap.
constexpr int MaxClaims = 256;

std::atomic<bool> keeping{false};
std::size_t readied = 0; // GUI thread only

struct Span {
    char* begin;
    char* end;

    bool empty() const { return begin >= end; }
    std::size_t size() const { return std::size_t(end - begin); }
};

// The whole `alignment` units inside a block: never a byte outside it, whose page may hold
// someone else's live data.
Span inside(void* block, std::size_t bytes, std::uintptr_t alignment)
{
    const auto first = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t begin = (first + alignment - 1) & ~(alignment - 1);
    const std::uintptr_t end = (first + bytes) & ~(alignment - 1);
    char* const start = static_cast<char*>(block);
    if (end <= begin) {
        return {start, start};
    }
    // Offsets into the block itself, so the pointers keep their provenance.
    return {start + (begin - first), start + (end - first)};
}

void adviseHugePages(void* block, std::size_t bytes)
{
    const Span span = inside(block, bytes, HugePage);
    if (!span.empty()) {
        madvise(span.begin, span.size(), MADV_HUGEPAGE);
    }
}

// The largest free chunk the main heap's bins hold, from the allocator's own report; its first
// heap is the main one, which the GUI thread allocates from.
std::size_t largestFreeChunk()
{
    char* text = nullptr;
    std::size_t length = 0;
    FILE* report = open_memstream(&text, &length);
    if (!report) {
        return 0;
    }
    malloc_info(0, report);
    std::fclose(report);
    std::size_t largest = 0;
    const char* const heapEnd = std::strstr(text, "</heap>");
    for (const char* at = text; (at = std::strstr(at, " to=\"")) && (!heapEnd || at < heapEnd);) {
        at += 5;
        largest = std::max<std::size_t>(largest, std::strtoull(at, nullptr, 10));
    }
    std::free(text);
    // The low bits of a chunk's size are its flags.
    return largest & ~std::size_t{7};
}

// The start of the heap's free end, from which a request no free chunk fits is served.
const char* freeEnd()
{
    return static_cast<const char*>(sbrk(0)) - mallinfo2().keepcost;
}

// Takes the heap's large free blocks, its free end included, out of the allocator's hands, so
// that neither malloc_trim nor another thread touches them while they are advised.
std::vector<void*> claimLargeFreeBlocks()
{
    std::vector<void*> claimed;
    for (int i = 0; i < MaxClaims; ++i) {
        const std::size_t chunk = largestFreeChunk();
        if (chunk < LargeBlock) {
            break;
        }
        const char* end = freeEnd();
        // The chunk's size less its header: a request that exactly that chunk serves.
        void* block = std::malloc(chunk - 2 * sizeof(std::size_t));
        if (!block) {
            break;
        }
        claimed.push_back(block);
        if (static_cast<const char*>(block) >= end) {
            // Served from the free end after all: nothing more to find in the bins.
            break;
        }
    }
    const std::size_t top = mallinfo2().keepcost;
    // The allocator keeps a minimal free end of its own.
    constexpr std::size_t Reserve = 64;
    if (top >= LargeBlock + Reserve) {
        if (void* block = std::malloc(top - Reserve)) {
            claimed.push_back(block);
        }
    }
    return claimed;
}

void releaseLazily()
{
    const std::vector<void*> claimed = claimLargeFreeBlocks();
    // The small free blocks and the other threads' heaps, as before; the claimed blocks are out
    // of its reach, so it does not unmap what the next capture wants.
    malloc_trim(0);
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    for (void* block : claimed) {
        const std::size_t bytes = malloc_usable_size(block);
        adviseHugePages(block, bytes);
        const Span pages = inside(block, bytes, page);
        if (!pages.empty()) {
            madvise(pages.begin, pages.size(), MADV_FREE);
        }
        std::free(block);
    }
}

} // namespace
#endif

void keepCaptureMemory(std::size_t bytes)
{
#if QUORVEX_HEAP_IS_GLIBC
    if (!keeping) {
        // Large blocks from the heap, not from mappings of their own that free() unmaps.
        mallopt(M_MMAP_MAX, 0);
        keeping = true;
    }
    if (bytes <= readied) {
        return;
    }
    // free() trims a free end larger than this at once; releaseFreedMemory decides instead.
    const std::size_t threshold = std::min<std::size_t>(INT_MAX, 2 * bytes + (64 << 20));
    mallopt(M_TRIM_THRESHOLD, int(threshold));
    // Untouched, so it costs no memory yet: a capture's first touches fault in huge pages.
    if (void* block = std::malloc(bytes)) {
        adviseHugePages(block, bytes);
        std::free(block);
        readied = bytes;
    }
#else
    (void)bytes;
#endif
}

bool releasesLazily()
{
#if QUORVEX_HEAP_IS_GLIBC
    return keeping;
#else
    return false;
#endif
}

void releaseFreedMemory()
{
#if QUORVEX_HEAP_IS_GLIBC
    if (keeping) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() != app->thread()) {
            // Another thread's requests are served from its own heap: the GUI thread claims the
            // blocks the captures left, or malloc_trim would unmap them.
            QMetaObject::invokeMethod(
                app, [] { releaseFreedMemory(); }, Qt::QueuedConnection);
            return;
        }
        releaseLazily();
        return;
    }
#endif
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void releaseFreedMemoryLater()
{
    static QPointer<QTimer> timer;
    if (!timer) {
        if (!QCoreApplication::instance()) {
            releaseFreedMemory();
            return;
        }
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(ReleaseDelay);
        QObject::connect(timer, &QTimer::timeout, [] { releaseFreedMemory(); });
    }
    timer->start();
}

} // namespace quorvex::memory
