/*
 * Walks both strings with separate indexes, since digit runs of equal value can differ in length;
 * the first difference decides, and otherwise the string with text left over sorts later.
 */
#include "NaturalCompare.h"

namespace hl {

int naturalCompare(const QString& a, const QString& b, Qt::CaseSensitivity caseSensitivity)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // By value without overflow: skip leading zeros, then length, then digits.
            qsizetype si = i;
            qsizetype sj = j;
            // Stops before the run's last digit, so "000" keeps one "0" and still compares as
            // zero.
            while (si + 1 < ei && a.at(si).digitValue() == 0)
                ++si;
            while (sj + 1 < ej && b.at(sj).digitValue() == 0)
                ++sj;
            // Without leading zeros, more digits means a larger value: "0010" keeps two, "9" one,
            // giving 1.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (; si < ei; ++si, ++sj) {
                const int da = a.at(si).digitValue();
                const int db = b.at(sj).digitValue();
                if (da != db)
                    return da < db ? -1 : 1;
            }
            // Equal runs are passed whole, so "a01" and "a1" return 0 though the strings differ.
            i = ei;
            j = ej;
            continue;
        }
        // A digit facing a non-digit is compared here as a plain character.
        const QChar ca = caseSensitivity == Qt::CaseInsensitive ? a.at(i).toCaseFolded() : a.at(i);
        const QChar cb = caseSensitivity == Qt::CaseInsensitive ? b.at(j).toCaseFolded() : b.at(j);
        if (ca != cb)
            return ca.unicode() < cb.unicode() ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

}  // namespace hl
