#include "TextFormat.h"

#include <algorithm>

namespace hl::TextFormat {
namespace {

struct Placeholder {
    qsizetype length = 0;  // characters consumed after the '%'
    int position = 0;      // 1-based explicit index, 0 for the next sequential value
};

// Recognizes "@", "lld", "N$@" or "N$lld" at `i` (just after a '%').
bool matchPlaceholder(const QString& text, qsizetype i, Placeholder& out)
{
    qsizetype j = i;
    int position = 0;
    while (j < text.size() && text.at(j).isDigit() && j - i < 4) {
        position = position * 10 + text.at(j).digitValue();
        ++j;
    }
    if (j > i) {
        if (j >= text.size() || text.at(j) != u'$' || position == 0)
            return false;
        ++j;
    }
    if (j < text.size() && text.at(j) == u'@') {
        out = {j + 1 - i, position};
        return true;
    }
    if (QStringView(text).mid(j).startsWith(u"lld")) {
        out = {j + 3 - i, position};
        return true;
    }
    return false;
}

}  // namespace

QString fill(const QString& format, const QStringList& values)
{
    QString out;
    out.reserve(format.size() + 16 * values.size());
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        if (format.at(i + 1) == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        Placeholder p;
        if (!matchPlaceholder(format, i + 1, p)) {
            out += c;
            continue;
        }
        const int index = p.position > 0 ? p.position - 1 : next++;
        if (index < values.size())
            out += values.at(index);
        i += p.length;
    }
    return out;
}

namespace {

// Calls `visit(index, placeholder, at)` for each placeholder of `format` in order (index: the
// 0-based value it takes; at: the position of its '%'), until `visit` answers false.
template <typename Visit>
void forEachPlaceholder(const QString& format, Visit visit)
{
    int next = 0;
    for (qsizetype i = 0; i + 1 < format.size(); ++i) {
        if (format.at(i) != u'%')
            continue;
        if (format.at(i + 1) == u'%') {
            ++i;
            continue;
        }
        Placeholder p;
        if (!matchPlaceholder(format, i + 1, p))
            continue;
        const int index = p.position > 0 ? p.position - 1 : next++;
        if (!visit(index, p, i))
            return;
        i += p.length;
    }
}

}  // namespace

int placeholderCount(const QString& format)
{
    int sequential = 0;
    int highest = 0;
    forEachPlaceholder(format, [&](int, const Placeholder& p, qsizetype) {
        if (p.position > 0)
            highest = std::max(highest, p.position);
        else
            ++sequential;
        return true;
    });
    return std::max(sequential, highest);
}

QStringList placeholderKinds(const QString& format)
{
    QStringList kinds;
    forEachPlaceholder(format, [&](int index, const Placeholder& p, qsizetype at) {
        const QString kind = format.at(at + p.length) == u'd' ? QStringLiteral("lld") : QStringLiteral("@");
        while (kinds.size() <= index)
            kinds.append(QString());
        if (kinds[index].isEmpty())
            kinds[index] = kind;
        else if (kinds[index] != kind)
            kinds[index] = QStringLiteral("?");
        return true;
    });
    return kinds;
}

namespace {

// Counter words of the Chinese source texts: a "%@" they follow is a number of things, handed
// over as text (stored records keep their arguments as text).
bool isCounterWord(QChar c)
{
    static constexpr char16_t words[] = {u'个', u'项', u'份', u'组', u'处', u'条', u'次',
                                         u'张', u'位', u'款', u'台', u'名', u'件'};
    return std::find(std::begin(words), std::end(words), c.unicode()) != std::end(words);
}

bool isCount(const QString& format, const Placeholder& p, qsizetype at)
{
    // "v%lld" is a version number: no number of things, so no singular form either.
    if (at > 0 && format.at(at - 1) == u'v')
        return false;
    const qsizetype last = at + p.length;
    if (format.at(last) == u'd')  // "lld", the only numeric placeholder
        return true;
    qsizetype next = last + 1;
    while (next < format.size() && format.at(next) == u' ')
        ++next;
    return next < format.size() && isCounterWord(format.at(next));
}

}  // namespace

QList<int> countIndexes(const QString& format)
{
    QList<int> found;
    forEachPlaceholder(format, [&](int index, const Placeholder& p, qsizetype at) {
        if (isCount(format, p, at))
            found.append(index);
        return true;
    });
    return found;
}

int countIndex(const QString& format)
{
    int found = -1;
    forEachPlaceholder(format, [&](int index, const Placeholder& p, qsizetype at) {
        if (!isCount(format, p, at))
            return true;
        found = index;
        return false;
    });
    return found;
}

}  // namespace hl::TextFormat
