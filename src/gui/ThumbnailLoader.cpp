#include "ThumbnailLoader.h"

#include "storage/ScreenshotStore.h"

#include <QMetaObject>

#include <mutex>

namespace quorvex::gui {

namespace {

constexpr int PoolThreads = 2;

} // namespace

// What the pool's tasks read: the keys still wanted. A task whose key was dropped before it
// started does nothing.
struct ThumbnailLoader::Shared {
    std::mutex mutex;
    QSet<QString> wanted;
};

ThumbnailLoader::ThumbnailLoader(ScreenshotStore& s, QObject* parent)
    : QObject(parent), store(&s), shared(std::make_shared<Shared>()), cache(CacheBytes / 1024)
{
    pool.setMaxThreadCount(PoolThreads);
}

ThumbnailLoader::~ThumbnailLoader()
{
    settle();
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

QPixmap ThumbnailLoader::thumbnail(const ScreenshotRecord& record, int size, Status* status)
{
    const QString id = QString::fromStdString(record.id);
    const QString key = keyOf(record, size);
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
    pool.start([this, source, shared = shared, record, id, key, size, generation] {
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->wanted.remove(key)) {
                return;
            }
        }
        const QImage image = source->getThumbnailImage(record, size);
        QMetaObject::invokeMethod(
            this,
            [this, key, id, size, image, generation] {
                onLoaded(key, id, size, image, generation);
            },
            Qt::QueuedConnection);
    });
    return {};
}

void ThumbnailLoader::onLoaded(const QString& key, const QString& id, int size, const QImage& image,
                               int generation)
{
    if (generation != storeGeneration) {
        return;
    }
    loading.remove(key);
    if (image.isNull()) {
        failed.insert(key);
    } else {
        auto* pixmap = new QPixmap(QPixmap::fromImage(image));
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
    {
        std::lock_guard lock(shared->mutex);
        for (const QString& key : std::as_const(shared->wanted)) {
            loading.remove(key);
        }
        shared->wanted.clear();
    }
    pool.waitForDone();
}

void ThumbnailLoader::forgetFailures()
{
    failed.clear();
}

} // namespace quorvex::gui
