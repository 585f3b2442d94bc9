// A temporary home and system root with application bundles and leftovers built on demand.
#pragma once

#include "TestHome.h"
#include "core/PropertyList.h"
#include "features/uninstall/UninstallEnvironment.h"
#include "features/uninstall/UninstallModel.h"
#include "rules/RuleResource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <sys/stat.h>

namespace hl::test {

class UninstallFixture {
public:
    UninstallFixture()
    {
        environment.home = home.path();
        environment.systemRoot = system.path();
        environment.vendorRules = VendorRules::empty();
    }

    // A bundle with an Info.plist and an executable; `id` empty leaves CFBundleIdentifier out.
    // `relative` is taken below the home ("~/…") or the system root ("/…").
    QString bundle(const QString& relative, const QString& id, QVariantMap extra = {}) const
    {
        const QString path = at(relative);
        extra.insert(QStringLiteral("CFBundleExecutable"), QStringLiteral("Main"));
        if (!id.isEmpty())
            extra.insert(QStringLiteral("CFBundleIdentifier"), id);
        if (!extra.contains(QStringLiteral("CFBundlePackageType")))
            extra.insert(QStringLiteral("CFBundlePackageType"), QStringLiteral("APPL"));
        write(path + QStringLiteral("/Contents/Info.plist"), PropertyList::toXml(extra));
        write(path + QStringLiteral("/Contents/MacOS/Main"), QByteArray("#!/bin/sh\n"));
        return path;
    }

    // An installed app whose bundle lies at `relative` (as bundle() takes it), named after it.
    InstalledAppInfo app(const QString& relative, const QString& id) const
    {
        return {bundle(relative, id), QFileInfo(relative).completeBaseName(), id};
    }

    // The pack built into the bundle, put in force here; false when it does not decode.
    bool useBuiltInVendorRules()
    {
        const auto builtIn = VendorRules::decode(RuleResource::bundled(QStringLiteral("vendor-rules")).value_or(QByteArray()));
        if (builtIn)
            environment.vendorRules = *builtIn;
        return builtIn.has_value();
    }

    // A file of `bytes` bytes (written, so it takes blocks).
    QString file(const QString& relative, qint64 bytes = 0) const
    {
        const QString path = at(relative);
        write(path, QByteArray(bytes, 'x'));
        return path;
    }

    QString folder(const QString& relative) const
    {
        const QString path = at(relative);
        QDir().mkpath(path);
        return path;
    }

    // "~/x" lies in the home, "/x" in the system root.
    QString at(const QString& relative) const
    {
        if (relative.startsWith(QLatin1String("~/")))
            return home.path() + relative.mid(1);
        return system.path() + relative;
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }

    TestHome home;
    TempDir system;
    UninstallEnvironment environment;
};

}  // namespace hl::test
