// Failures of one removal run: the error value, the per-run collector and the report a screen
// shows once, with the Full Disk Access advice when a permission was refused.
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace hl {

inline const QString posixErrorDomain = QStringLiteral("NSPOSIXErrorDomain");
inline const QString cocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");

// A failed file operation: domain and code as the platform reports them, the text shown to
// the user, and the error it was caused by, if any.
struct FileError {
    QString domain;
    std::int64_t code = 0;
    QString message;
    std::shared_ptr<const FileError> underlying;

    // An errno value from an operation on `path`; the message names the file.
    static FileError posix(int errorNumber, const QString& path = {});
};

struct TrashFailureCollector {
    std::int64_t failedCount = 0;
    bool permissionDenied = false;
    std::optional<QString> firstMessage;
    std::int64_t permissionFailedCount = 0;
    std::optional<QString> firstPermissionMessage;

    void record(const FileError& error);
    // Access refused: Cocoa 513/257, POSIX EPERM/EACCES, or such an error anywhere down the
    // chain of underlying errors.
    static bool isPermissionError(const FileError& error);
};

struct TrashFailure {
    QUuid id = QUuid::createUuid();
    std::int64_t failedCount = 0;
    bool permissionDenied = false;
    QString firstMessage;
    bool permanent = false;

    bool operator==(const TrashFailure&) const = default;
};

// The texts of the failure alert, in the language in force.
namespace TrashFailureText {
QString title(const TrashFailure& failure);
// The advice when a permission was refused, else the first failure's own message.
QString message(const TrashFailure& failure);
}  // namespace TrashFailureText

// Opens the Full Disk Access page of the system settings, writing its own diagnostic events;
// never fails towards the caller.
namespace FullDiskAccessSettings {
inline const QStringList urls{
    QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"),
    QStringLiteral("x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_AllFiles"),
};
// How a link is opened; answers whether it opened. Tests put a recorder here; an empty
// function restores the default, which opens nothing (this desktop has no such page).
using UrlOpener = std::function<bool(const QString&)>;
void setUrlOpener(UrlOpener opener);
void open();
// The same with a given opener (the access feature passes its own environment's).
void open(const UrlOpener& opener);
}  // namespace FullDiskAccessSettings

}  // namespace hl

Q_DECLARE_METATYPE(hl::TrashFailure)
