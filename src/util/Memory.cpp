#include "Memory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <cstdlib> // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorvex::memory {

void releaseFreedMemory()
{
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
