// A Chromium History or Cookies database as the privacy scan and clean read it: after a first
// byte, the bytes are the profile's database file (with an odd first byte, its first half, and
// the second half its -journal, which the scan's private copy must roll back), read through
// the copy, then cleaned in place by the keys it gave.
#include "FuzzSupport.h"

#include "features/privacy/ChromiumStore.h"
#include "features/privacy/PrivacyTempCopy.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {
QString profile;
QString temporary;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    profile = hl::fuzz::home() + QStringLiteral("/.config/google-chrome/Default");
    temporary = hl::fuzz::home() + QStringLiteral("/tmp");
    QDir().mkpath(profile);
    QDir().mkpath(temporary);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl;
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QString db = profile + QStringLiteral("/History");
    const bool journal = data[0] & 1;
    const qsizetype half = bytes.size() / 2;
    fuzz::writeFile(db, journal ? bytes.left(half) : bytes);
    QFile::remove(db + QStringLiteral("-journal"));
    QFile::remove(db + QStringLiteral("-wal"));
    if (journal)
        fuzz::writeFile(db + QStringLiteral("-journal"), bytes.mid(half));

    QSet<QString> keys, ids, hosts;
    PrivacyTempCopy::read(
        db,
        [&](const QString& copy) -> Fallible<bool> {
            auto conn = SQLiteLite::open(copy, SQLiteLite::Access::Copy);
            if (!conn.ok())
                return conn.error();
            if (auto history = ChromiumStore::readHistory(conn.value(), Browser::chrome); history.ok())
                for (const PrivacyRecord& r : history.value())
                    keys.insert(r.key);
            if (auto downloads = ChromiumStore::readDownloads(conn.value(), Browser::chrome); downloads.ok())
                for (const PrivacyRecord& r : downloads.value())
                    ids.insert(r.key);
            if (auto cookies = ChromiumStore::readCookies(conn.value(), Browser::chrome); cookies.ok())
                for (const PrivacyRecord& r : cookies.value())
                    hosts.insert(r.key);
            return true;
        },
        {fuzz::home(), temporary});
    ChromiumStore::deleteHistory(db, keys, fuzz::home());
    ChromiumStore::deleteDownloads(db, ids, fuzz::home());
    ChromiumStore::deleteCookies(db, hosts, fuzz::home());
    return 0;
}
