#pragma once

#include "storage/ScreenshotRecord.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <memory>

namespace quorvex {
class ScreenshotStore;
}

namespace quorvex::gui {

// Thumbnails for the gallery, made lazily for what is on screen: the store decodes (or makes)
// them as images on a small thread pool, the GUI thread turns them into pixmaps and keeps a
// bounded number of them. The GUI thread itself never decodes one.
class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    enum class Status { Loading, Ready, Failed };

    explicit ThumbnailLoader(ScreenshotStore& store, QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    // The cached pixmap to show `size` device-independent pixels large on a screen of device
    // pixel ratio `ratio`, or a null one while it loads (the load is started here) or when it
    // cannot be made. It is made for the ratio rounded up to one of ThumbnailScales (or the
    // largest), and carries that ratio.
    QPixmap thumbnail(const ScreenshotRecord& record, int size, qreal ratio,
                      Status* status = nullptr);
    // The ratios thumbnails are made for: each is a file of its own in the store.
    static constexpr qreal ThumbnailScales[] = {1.0, 1.5, 2.0};
    static qreal scaleFor(qreal ratio);
    // The stored thumbnail's size in pixels for `size` at `ratio`.
    static int pixelsFor(int size, qreal ratio);
    // Loads not yet started for any other id are dropped: they went out of view.
    void keepOnly(const QSet<QString>& ids);
    // Drops every load, queued or running, so that nothing writes a thumbnail file behind the
    // caller's back (before a delete). Waits only for a thumbnail file being written, never
    // for an image being read or decoded.
    void settle();
    // From now on thumbnails come from another store; nothing of the old one is kept or reported.
    void setStore(ScreenshotStore& store);
    // Thumbnails that could not be made are tried again.
    void forgetFailures();
    int loadsInProgress() const { return static_cast<int>(loading.size()); }

    static constexpr int CacheBytes = 32 * 1024 * 1024;

signals:
    // `size` as it was asked for, in device-independent pixels.
    void thumbnailReady(QString id, int size);

private:
    struct Shared;
    static QString keyOf(const ScreenshotRecord& record, int size);
    static QString idOf(const QString& key);
    void onLoaded(const QString& key, const QString& id, int size, qreal scale, const QImage& image,
                  int generation);

    ScreenshotStore* store;
    // Bumped by setStore, so that a load of the old store still queued is dropped.
    int storeGeneration = 0;
    std::shared_ptr<Shared> shared;
    QThreadPool pool;
    QCache<QString, QPixmap> cache;
    QSet<QString> loading;
    QSet<QString> failed;
};

} // namespace quorvex::gui
