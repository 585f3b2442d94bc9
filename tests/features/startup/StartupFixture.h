// A machine in a temporary folder for the startup items: a home with its LaunchAgents and
// autostart folders, the system's launchd and autostart folders, application bundles, and two
// fake tools: a launchctl that keeps its disabled lists in files and logs its calls, and a
// polkit launcher that records its argument words and runs the script as the test user (or,
// when told to, refuses as a dismissed dialog does: status 126, nothing printed).
#pragma once

#include "features/startup/LaunchItems.h"

#include "core/BoundedProcessRunner.h"
#include "core/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>
#include <unistd.h>

namespace hl::test {

// Builds a throwaway directory tree and points a LaunchItems::Environment at it, so that scans and
// changes work on these folders in place of the real ones. Tests fill the tree with definitions,
// bundles and programs, then hand over environment(). The two shell scripts and the C++ helpers
// talk through plain files in the tools folder: setList and refuseAdministrator write what the
// scripts obey, while launchctlCalls, pkexecArgv and pkexecRuns read what they logged. The tree
// lives as long as the object, so the fixture has to outlive whatever still uses its paths.
class StartupFixture {
public:
    StartupFixture()
    {
        // mkpath creates missing parents too, so home() comes with its subfolders.
        // userApplications() is left out: it is among the environment's application roots but
        // exists on disk once app() has put a bundle there.
        for (const QString& folder : {userAgents(), globalAgents(), globalDaemons(), userAutostart(), systemAutostart(),
                                      applications(), tools()})
            QDir().mkpath(folder);
        writeExecutable(launchctlPath(), launchctlScript());
        // The run is logged before the refusal is looked for, so a refused launch counts in
        // pkexecRuns as well. pkexec-runs grows by a line per launch, while pkexec-argv is
        // overwritten and holds the last one. The final exec hands the command's own exit status
        // back to the caller.
        writeExecutable(pkexecPath(), "#!/bin/sh\n"
                                      "dir='" + QFile::encodeName(tools()) + "'\n"
                                      "echo run >> \"$dir/pkexec-runs\"\n"
                                      "printf '%s\\n' \"$@\" > \"$dir/pkexec-argv\"\n"
                                      "[ -f \"$dir/pkexec-refuse\" ] && exit 126\n"
                                      "exec \"$@\"\n");
    }

    QString root() const { return m_dir.path(); }
    QString home() const { return root() + QStringLiteral("/home"); }
    QString userAgents() const { return home() + QStringLiteral("/Library/LaunchAgents"); }
    QString userAutostart() const { return home() + QStringLiteral("/.config/autostart"); }
    QString userApplications() const { return home() + QStringLiteral("/Applications"); }
    QString globalAgents() const { return root() + QStringLiteral("/Library/LaunchAgents"); }
    QString globalDaemons() const { return root() + QStringLiteral("/Library/LaunchDaemons"); }
    QString systemAutostart() const { return root() + QStringLiteral("/etc/xdg/autostart"); }
    QString applications() const { return root() + QStringLiteral("/Applications"); }
    QString tools() const { return root() + QStringLiteral("/tools"); }
    QString launchctlPath() const { return tools() + QStringLiteral("/launchctl"); }
    QString pkexecPath() const { return tools() + QStringLiteral("/pkexec"); }

    LaunchItems::Environment environment() const
    {
        LaunchItems::Environment e;
        e.home = home();
        e.userAgentsDir = userAgents();
        e.globalAgentsDir = globalAgents();
        e.globalDaemonsDir = globalDaemons();
        e.autostart = {userAutostart(), {systemAutostart()}};
        e.applicationRoots = {applications(), userApplications()};
        e.launchctl = launchctlPath();
        e.launcher = {pkexecPath(), QStringLiteral("/bin/sh")};
        e.uid = ::getuid();
        e.commandTimeout = 10;
        // A constant empty set keeps the processes of the real machine out of the results.
        e.runningAutostartIds = [] { return QSet<QString>(); };
        return e;
    }

    // A property list written as XML, then, when asked, turned binary by plistutil.
    QString plist(const QString& folder, const QString& name, const QVariantMap& dict, bool binary = false) const
    {
        const QString path = folder + u'/' + name;
        write(path, PropertyList::toXml(dict));
        if (binary) {
            // plistutil reads and writes the same path, so the returned path is right for either
            // format.
            const auto result = BoundedProcessRunner::run(QStringLiteral("/usr/bin/plistutil"),
                                                          {QStringLiteral("-i"), path, QStringLiteral("-o"), path,
                                                           QStringLiteral("-f"), QStringLiteral("bin")},
                                                          20, 10'000);
            // EXPECT, since ASSERT cannot be used in a function that returns a value; the path is
            // returned even after a failure.
            EXPECT_EQ(result.outcome, BoundedProcessResult::Outcome::Succeeded) << "plistutil is needed (scripts/setup.sh)";
        }
        return path;
    }
    static QVariantMap agent(const QString& label, const QVariantMap& more = {})
    {
        QVariantMap dict = more;
        // Inserted last, so `label` replaces a "Label" that `more` may carry.
        dict.insert(QStringLiteral("Label"), label);
        return dict;
    }
    static QVariantMap runs(const QString& label, const QString& program, const QVariantMap& more = {})
    {
        QVariantMap dict = agent(label, more);
        dict.insert(QStringLiteral("ProgramArguments"), QVariantList{program, QStringLiteral("--background")});
        return dict;
    }

    // An application bundle with an identifier and an executable; returns its path.
    QString app(const QString& folder, const QString& name, const QString& identifier) const
    {
        const QString bundle = folder + u'/' + name + QStringLiteral(".app");
        write(bundle + QStringLiteral("/Contents/Info.plist"),
              PropertyList::toXml(QVariantMap{{QStringLiteral("CFBundleIdentifier"), identifier},
                                              {QStringLiteral("CFBundleExecutable"), name},
                                              {QStringLiteral("CFBundleName"), name}}));
        program(bundle + QStringLiteral("/Contents/MacOS/") + name);
        return bundle;
    }
    // A background piece inside a bundle folder, with its own Info.plist.
    QString component(const QString& folder, const QString& fileName, const QVariantMap& info) const
    {
        const QString path = folder + u'/' + fileName;
        QDir().mkpath(path + QStringLiteral("/Contents"));
        // With an empty `info` the bundle and its Contents folder exist but hold no Info.plist.
        if (!info.isEmpty())
            write(path + QStringLiteral("/Contents/Info.plist"), PropertyList::toXml(info));
        return path;
    }

    static QString write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The file closes when `f` goes out of scope, so the bytes are on disk before the caller
        // starts a script that reads them.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(bytes);
        return path;
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        // A missing file reads as empty, so a log that no script has written yet gives an empty
        // list() and a pkexecRuns() of 0.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QString program(const QString& path) { return writeExecutable(path, "#!/bin/sh\nexit 0\n"); }
    static QString writeExecutable(const QString& path, const QByteArray& body)
    {
        write(path, body);
        // Mode 0750. A newly written file has no execute bit, and without it the scripts could not
        // be started.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
        return path;
    }

    // The fake launchctl's state: labels it lists as disabled per domain ("user", "system"), labels
    // whose switch fails, labels it reports running or waiting.
    void setList(const QString& name, const QStringList& labels) const
    {
        // The newline after the last label matters: the script's read loop would drop an
        // unfinished last line, and a later disable would glue its label onto it. An empty list
        // empties the file.
        write(tools() + u'/' + name, labels.isEmpty() ? QByteArray() : (labels.join(u'\n') + u'\n').toUtf8());
    }
    QStringList list(const QString& name) const
    {
        return QString::fromUtf8(read(tools() + u'/' + name)).split(u'\n', Qt::SkipEmptyParts);
    }
    QStringList launchctlCalls() const { return list(QStringLiteral("calls")); }
    // Empty parts are kept so that empty argument words stay visible. The final newline then adds
    // an empty last element: two words give a list of three.
    QStringList pkexecArgv() const { return QString::fromUtf8(read(tools() + QStringLiteral("/pkexec-argv"))).split(u'\n'); }
    int pkexecRuns() const { return int(list(QStringLiteral("pkexec-runs")).size()); }
    // The script looks for the file, not at its content, and nothing here removes it, so refusals
    // last for the rest of the fixture's life.
    void refuseAdministrator() const { write(tools() + QStringLiteral("/pkexec-refuse"), "1"); }

private:
    // The second argument is split into domain and label: system/org.backup.daemon gives system
    // and org.backup.daemon, gui/1000/com.removed.agent gives user and com.removed.agent.
    QByteArray launchctlScript() const
    {
        // Both enable and disable first take the label out of its domain's list, then disable
        // appends it, so two disables leave one line. grep -x with -F compares whole lines
        // literally: org.backup does not match org.backup.daemon. A label in `fail` ends with
        // status 1 before the list is touched. print looks in `running` before `waiting`, whatever
        // the domain, and ends with 113 for labels in neither.
        return "#!/bin/sh\n"
               "dir='" + QFile::encodeName(tools()) + "'\n"
               "printf '%s\\n' \"$*\" >> \"$dir/calls\"\n"
               "target=$2\n"
               "case \"$target\" in\n"
               "  system/*) domain=system; label=${target#system/} ;;\n"
               "  gui/*) domain=user; rest=${target#gui/}; label=${rest#*/} ;;\n"
               "  *) domain=user; label=$target ;;\n"
               "esac\n"
               "case \"$1\" in\n"
               "  print-disabled)\n"
               "    [ \"$2\" = system ] && f=\"$dir/disabled-system\" || f=\"$dir/disabled-user\"\n"
               "    echo 'disabled services = {'\n"
               "    if [ -f \"$f\" ]; then while IFS= read -r l; do printf '\\t\"%s\" => disabled\\n' \"$l\"; done < \"$f\"; fi\n"
               "    echo '}' ;;\n"
               "  enable|disable)\n"
               "    if [ -f \"$dir/fail\" ] && grep -qxF -- \"$label\" \"$dir/fail\"; then exit 1; fi\n"
               "    f=\"$dir/disabled-$domain\"\n"
               "    touch \"$f\"; grep -vxF -- \"$label\" \"$f\" > \"$f.new\"; mv \"$f.new\" \"$f\"\n"
               "    if [ \"$1\" = disable ]; then printf '%s\\n' \"$label\" >> \"$f\"; fi ;;\n"
               "  print)\n"
               "    if [ -f \"$dir/running\" ] && grep -qxF -- \"$label\" \"$dir/running\"; then echo 'state = running'; exit 0; fi\n"
               "    if [ -f \"$dir/waiting\" ] && grep -qxF -- \"$label\" \"$dir/waiting\"; then echo 'state = waiting'; exit 0; fi\n"
               "    exit 113 ;;\n"
               "esac\n"
               "exit 0\n";
    }

    // Constructed before the constructor's body runs, which already asks root() for paths; its
    // destructor deletes the tree.
    QTemporaryDir m_dir;
};

}  // namespace hl::test
