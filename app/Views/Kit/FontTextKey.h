#pragma once

#include <QFont>
#include <QHash>
#include <QString>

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

} // namespace tolvar
