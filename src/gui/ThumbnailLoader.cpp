#include "gui/ThumbnailLoader.h"

#include "gui/GuiLog.h"

#include "storage/ScreenshotStore.h"

#include <QMetaObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <mutex>

namespace quorvex::gui {

namespace {

constexpr int PoolThreads = 2;

} // namespace

// What the pool's tasks share with the loader. A task whose key was dropped before it started does
// nothing; one that settle dropped while it ran writes no thumbnail file and reports nothing.
struct ThumbnailLoader::Shared {
    std::mutex mutex;
    QSet<QString> wanted; // queued
    // Moved on by settle: a task started before belongs to an earlier epoch and is dropped.
    std::uint64_t epoch = 0;
    ThumbnailLoader* owner = nullptr;
    // Held while a task writes a thumbnail file, so that dropping the running loads also waits
    // for a write under way, and only for that.
    std::mutex writing;
};

ThumbnailLoader::ThumbnailLoader(ScreenshotStore& s, QObject* parent)
    : QObject(parent), store(&s), shared(std::make_shared<Shared>()), cache(CacheBytes / 1024)
{
    shared->owner = this;
    pool.setMaxThreadCount(PoolThreads);
}

ThumbnailLoader::~ThumbnailLoader()
{
    settle();
    {
        std::lock_guard lock(shared->mutex);
        shared->owner = nullptr;
    }
    // The pool's own destructor waits for the loads still running; each reads one file of
    // bounded size through the store, so none of them can hold the exit for long.
}

QString ThumbnailLoader::keyOf(const ScreenshotRecord& record, int size)
{
    // The image's name is part of the key: when copies of a sidecar share an id, the one that
    // answers for it may change, and with it the image.
    return QString::fromStdString(record.filename) + QLatin1Char('/') + QString::number(size) +
           QLatin1Char('/') + QString::fromStdString(record.id);
}

QString ThumbnailLoader::idOf(const QString& key)
{
    // File names hold no "/", ids may.
    return key.section(QLatin1Char('/'), 2);
}

qreal ThumbnailLoader::scaleFor(qreal ratio)
{
    for (const qreal scale : ThumbnailScales) {
        if (ratio <= scale) {
            return scale;
        }
    }
    return ThumbnailScales[std::size(ThumbnailScales) - 1];
}

int ThumbnailLoader::pixelsFor(int size, qreal ratio)
{
    return qRound(size * scaleFor(ratio));
}

QPixmap ThumbnailLoader::thumbnail(const ScreenshotRecord& record, int size, qreal ratio,
                                   Status* status)
{
    const QString id = QString::fromStdString(record.id);
    const qreal scale = scaleFor(ratio);
    const int pixels = pixelsFor(size, ratio);
    const QString key = keyOf(record, pixels);
    if (const QPixmap* cached = cache.object(key)) {
        if (status) {
            *status = Status::Ready;
        }
        return *cached;
    }
    if (failed.contains(key)) {
        if (status) {
            *status = Status::Failed;
        }
        return {};
    }
    if (status) {
        *status = Status::Loading;
    }
    if (loading.contains(key)) {
        return {};
    }
    loading.insert(key);
    {
        std::lock_guard lock(shared->mutex);
        shared->wanted.insert(key);
    }
    ScreenshotStore* source = store;
    const int generation = storeGeneration;
    pool.start([source, shared = shared, record, id, key, size, scale, pixels, generation] {
        std::uint64_t epoch = 0;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->wanted.remove(key)) {
                return;
            }
            epoch = shared->epoch;
        }
        const auto writeWhileWanted = [&](const std::function<void()>& write) {
            std::lock_guard writing(shared->writing);
            bool wanted = false;
            {
                std::lock_guard lock(shared->mutex);
                wanted = shared->epoch == epoch;
            }
            if (wanted) {
                write();
            }
        };
        QImage image;
        try {
            image = source->getThumbnailImage(record, pixels, writeWhileWanted);
        } catch (const std::exception& e) {
            // No exception may end a pool thread: the thumbnail is only not available.
            qCWarning(lcGui, "Failed to make a thumbnail of %s: %s", qUtf8Printable(id), e.what());
            image = QImage();
        }
        std::lock_guard lock(shared->mutex);
        if (shared->epoch == epoch && shared->owner != nullptr) {
            ThumbnailLoader* owner = shared->owner;
            QMetaObject::invokeMethod(
                owner,
                [owner, key, id, size, scale, image, generation] {
                    owner->onLoaded(key, id, size, scale, image, generation);
                },
                Qt::QueuedConnection);
        }
    });
    return {};
}

void ThumbnailLoader::onLoaded(const QString& key, const QString& id, int size, qreal scale,
                               const QImage& image, int generation)
{
    if (generation != storeGeneration) {
        return;
    }
    loading.remove(key);
    if (image.isNull()) {
        failed.insert(key);
    } else {
        auto* pixmap = new QPixmap(QPixmap::fromImage(image));
        pixmap->setDevicePixelRatio(scale);
        const qsizetype bytes = qsizetype(pixmap->width()) * pixmap->height() * 4;
        cache.insert(key, pixmap, std::max<qsizetype>(1, bytes / 1024));
    }
    emit thumbnailReady(id, size);
}

void ThumbnailLoader::setStore(ScreenshotStore& newStore)
{
    if (&newStore == store) {
        return;
    }
    settle();
    store = &newStore;
    ++storeGeneration;
    cache.clear();
    loading.clear();
    failed.clear();
}

void ThumbnailLoader::keepOnly(const QSet<QString>& ids)
{
    std::lock_guard lock(shared->mutex);
    for (auto it = shared->wanted.begin(); it != shared->wanted.end();) {
        if (ids.contains(idOf(*it))) {
            ++it;
        } else {
            loading.remove(*it);
            it = shared->wanted.erase(it);
        }
    }
}

void ThumbnailLoader::settle()
{
    // A write under way ends first; every later one sees its load dropped. Loads that run on
    // report nothing, so none is loading any longer.
    std::lock_guard writing(shared->writing);
    std::lock_guard lock(shared->mutex);
    loading.clear();
    shared->wanted.clear();
    ++shared->epoch;
}

void ThumbnailLoader::forgetFailures()
{
    failed.clear();
}

} // namespace quorvex::gui
