#pragma once

#include <QCoreApplication>
#include <QFont>
#include <QHash>
#include <QString>
#include <QThread>

#include <utility>

namespace tolvar {

// A text in a font, with one number more (a width, a screen's dpi), as the
// caches of shaped and measured texts are keyed: a font compares by its
// attributes, which is cheaper than spelling out its key.
struct FontTextKey {
    QFont font;
    QString text;
    int extra = 0;
    bool operator==(const FontTextKey &other) const
    {
        return extra == other.extra && text == other.text && font == other.font;
    }
};

inline size_t qHash(const FontTextKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font.pointSizeF(), key.font.pixelSize(), int(key.font.weight()), key.extra);
}

// Whether the caller runs on the application's thread: the kept shapes and
// measures live there alone, as a font keeps per-thread state.
inline bool onAppThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The value `kept` holds for `key`, made by `make` the first time it is
// asked for. The table is emptied once it holds `most` entries, so a stream
// of new texts never grows it without bound.
template <typename Value, typename Make>
Value keptOrMade(QHash<FontTextKey, Value> &kept, qsizetype most, FontTextKey key, Make &&make)
{
    if (const auto found = kept.constFind(key); found != kept.cend())
        return *found;
    if (kept.size() >= most)
        kept.clear();
    Value made = std::forward<Make>(make)();
    kept.insert(std::move(key), made);
    return made;
}

} // namespace tolvar
