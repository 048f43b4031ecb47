// The lazy hand-back of the heap's large free blocks. The system may take such pages at any
// moment, so every byte still in use must survive that, and the free blocks must really be
// marked, also when the request comes from a worker thread.

#include "util/Memory.h"

#include <QByteArray>
#include <QFile>
#include <QtTest>

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace quorvex;

namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

// What the kernel counts as lazily free in this process.
long lazyFreeBytes()
{
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields[0] == "LazyFree:") {
            return fields[1].toLong() * 1024;
        }
    }
    return -1;
}

// Makes the kernel take back every lazily free page of the heap now, as memory pressure would.
bool reclaimHeap()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        return false;
    }
    bool found = false;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (!line.endsWith("[heap]")) {
            continue;
        }
        const QList<QByteArray> range = line.left(line.indexOf(' ')).split('-');
        const std::uintptr_t begin = range[0].toULongLong(nullptr, 16);
        const std::uintptr_t end = range[1].toULongLong(nullptr, 16);
        // The kernel's own address of the heap mapping: an integer is all it gives.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        found = madvise(reinterpret_cast<void*>(begin), end - begin, MADV_PAGEOUT) == 0 || found;
    }
    return found;
}

// Blocks in use, each filled with a byte of its own.
class LiveBlocks {
public:
    LiveBlocks() = default;
    LiveBlocks(const LiveBlocks&) = delete;
    LiveBlocks& operator=(const LiveBlocks&) = delete;
    ~LiveBlocks()
    {
        for (const Block& block : blocks) {
            std::free(block.data);
        }
    }

    void add(std::size_t bytes)
    {
        // Owned by the list before anything can fail, so the destructor frees it in any case.
        const auto fill = static_cast<unsigned char>(0x11 + blocks.size());
        Block& block = blocks.emplace_back(Block{nullptr, bytes, fill});
        block.data = static_cast<unsigned char*>(std::malloc(bytes));
        QVERIFY(block.data);
        std::memset(block.data, fill, bytes);
    }

    bool intact() const
    {
        for (const Block& block : blocks) {
            for (std::size_t i = 0; i < block.bytes; ++i) {
                if (block.data[i] != block.fill) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    struct Block {
        unsigned char* data;
        std::size_t bytes;
        unsigned char fill;
    };
    std::vector<Block> blocks;
};

// Large blocks, written and freed, each followed by a small one still in use that shares the
// large block's last page: what a capture's buffers leave between the program's other data.
// Returns the freed bytes.
std::size_t leaveFreedBlocks(LiveBlocks& live, int count)
{
    std::size_t freed = 0;
    std::vector<void*> large;
    for (int i = 0; i < count; ++i) {
        const std::size_t bytes = 3 * MiB + 123 + std::size_t(i) * 4096;
        void* block = std::malloc(bytes);
        std::memset(block, 0xab, bytes);
        large.push_back(block);
        freed += bytes;
        live.add(100 + std::size_t(i));
        if (i == 1) {
            // A large block in use among the free ones.
            live.add(2 * MiB + 7);
        }
    }
    for (void* block : large) {
        std::free(block);
    }
    return freed;
}

} // namespace

class MemoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        memory::keepCaptureMemory(64 * MiB);
        if (!memory::releasesLazily()) {
            QSKIP("this build does not use the C library's heap");
        }
        QVERIFY(lazyFreeBytes() >= 0);
    }

    // The freed blocks are marked and the kernel may take them; the data around them, in the
    // same pages, stays. Memory reused afterwards keeps what is written to it.
    void reclaimTakesOnlyWhatWasFree()
    {
        LiveBlocks live;
        const std::size_t freed = leaveFreedBlocks(live, 4);
        const long before = lazyFreeBytes();
        memory::releaseFreedMemory();
        const long marked = lazyFreeBytes();
        QVERIFY2(
            marked - before >= long(freed) - long(MiB),
            qPrintable(QStringLiteral("%1 of %2 bytes marked").arg(marked - before).arg(freed)));

        QVERIFY(reclaimHeap());
        QVERIFY2(lazyFreeBytes() < marked, "the kernel took nothing back");
        QVERIFY(live.intact());

        LiveBlocks reused;
        reused.add(3 * MiB);
        QVERIFY(reclaimHeap());
        QVERIFY(reused.intact());
    }

    // A worker's request is carried out for the GUI thread's heap, where the blocks are.
    void aWorkerThreadsRequestReachesTheMainHeap()
    {
        LiveBlocks live;
        const std::size_t freed = leaveFreedBlocks(live, 3);
        const long before = lazyFreeBytes();
        std::thread worker([] { memory::releaseFreedMemory(); });
        worker.join();
        QTRY_VERIFY2(
            lazyFreeBytes() - before >= long(freed) - long(MiB),
            qPrintable(
                QStringLiteral("%1 of %2 bytes marked").arg(lazyFreeBytes() - before).arg(freed)));
        QVERIFY(live.intact());
    }
};

QTEST_GUILESS_MAIN(MemoryTest)
#include "MemoryTest.moc"
