// What an application bundle is: its executable, identifier, version, processor
// architectures and signing state, read from the bundle's own files without running anything.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace hl {

enum class AppSigningStatus { Valid, Invalid, Unsigned, Unavailable };

// The display text, which is also the stored value ("签名有效", "签名异常", "未签名", "无法确认").
QString signingStatusText(AppSigningStatus status);
std::optional<AppSigningStatus> signingStatusFromText(const QString& text);

struct AppInspection {
    QString bundleURL;                       // the inspected bundle, standardized
    std::optional<QString> executableURL;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> version;
    QStringList architectures;               // file order, no repeats
    AppSigningStatus signingStatus = AppSigningStatus::Unavailable;
    std::optional<QString> teamIdentifier;
    std::optional<QString> signer;

    bool operator==(const AppInspection&) const = default;

    struct BundleMetadata {
        QString executableURL;
        std::optional<QString> bundleIdentifier;
        std::optional<QString> version;
        bool operator==(const BundleMetadata&) const = default;
    };

    struct SigningInfo {
        AppSigningStatus status = AppSigningStatus::Unavailable;
        std::optional<QString> teamIdentifier;
        std::optional<QString> signer;
        bool operator==(const SigningInfo&) const = default;
    };

    // None of these fail: missing or malformed files give none, empty or "unavailable".
    static AppInspection inspect(const QString& bundlePath);
    static std::optional<BundleMetadata> bundleMetadata(const QString& bundlePath);
    // No signature is ever verified here: code without a signature is "unsigned", anything
    // else (signed, not Mach-O, unreadable) is "unavailable".
    static SigningInfo signingInfo(const QString& codePath);
    // "Apple Silicon", "Intel", "Intel 32-bit", "ARM", from thin or universal Mach-O headers;
    // for an ELF program its processor as Linux names it ("x86-64", "aarch64", "i386", …).
    static QStringList architecturesOf(const QString& executablePath);
};

}  // namespace hl
