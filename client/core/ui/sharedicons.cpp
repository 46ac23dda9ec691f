/*
 * Caches icons by key in a hash held by an object the application owns, so the cache goes when the
 * application does.
 */
#include "sharedicons.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>

namespace {

class IconCache : public QObject {
public:
    using QObject::QObject;
    QHash<QString, QIcon> icons;
};

} // namespace

QIcon SharedIcon(const QString &key, const std::function<QIcon()> &make)
{
    static QPointer<IconCache> cache;
    if (!cache && QCoreApplication::instance())
        cache = new IconCache(QCoreApplication::instance());
    // Without an application nothing is cached.
    if (!cache)
        return make();
    auto it = cache->icons.find(key);
    if (it == cache->icons.end())
        it = cache->icons.insert(key, make());
    return *it;
}
