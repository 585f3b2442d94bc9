// Counts as each interface language writes them, whatever the process locale.
#include "services/InterfaceNumbers.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace hl {
namespace {

TEST(InterfaceNumbers, CountsAreGroupedAsTheLanguageGroupsThem)
{
    struct Case {
        const char* code;
        qint64 n;
        const char* text;
    } cases[] = {
        // Spanish groups from five digits on, and then every group (Qt alone wrote "1234.567").
        {"es", 1234, "1234"},
        {"es", 12345, "12.345"},
        {"es", 1234567, "1.234.567"},
        {"es", 1234567890, "1.234.567.890"},
        {"es", 999999, "999.999"},
        {"de", 1234, "1.234"},
        {"de", 1234567, "1.234.567"},
        {"pt-BR", 1234567, "1.234.567"},
        {"en", 1234567, "1,234,567"},
        {"zh-Hans", 1234567, "1,234,567"},
        {"fr", 1234567, "1\u202F234\u202F567"},
        {"ru", 1234567, "1\u00A0234\u00A0567"},
    };
    const QLocale before;
    for (const char* process : {"C", "de_DE", "es_ES"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(process)));
        for (const Case& c : cases) {
            const QString text = InterfaceNumbers::count(c.n, QString::fromLatin1(c.code));
            EXPECT_EQ(text.toStdString(), std::string(c.text)) << c.code << " " << c.n << " under " << process;
            // The language reads back what it wrote: a count's plural form is chosen by it.
            bool ok = false;
            EXPECT_EQ(InterfaceNumbers::readCount(text, QString::fromLatin1(c.code), &ok), c.n) << c.code;
            EXPECT_TRUE(ok) << c.code << " " << text.toStdString();
        }
    }
    QLocale::setDefault(before);
}

}  // namespace
}  // namespace hl
