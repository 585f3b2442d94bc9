// Runs one external tool without a shell: output capped per stream, a deadline, cooperative
// cancellation, and always a result record instead of an error.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace hl {

struct BoundedProcessResult {
    enum class Outcome { Succeeded, Failed, LaunchFailed, TimedOut, Cancelled };

    Outcome outcome = Outcome::LaunchFailed;
    // The exit status, or the signal number when a signal ended the program; none only when
    // the launch failed.
    std::optional<std::int32_t> terminationStatus;
    QString standardOutput;
    QString standardError;
    double duration = 0;  // seconds, from entering run until both outputs are collected
};

// "succeeded", "failed", "launchFailed", "timedOut", "cancelled".
QString outcomeName(BoundedProcessResult::Outcome outcome);

namespace BoundedProcessRunner {

using Environment = std::map<QString, QString>;
using CancelCheck = std::function<bool()>;

inline constexpr double minimumTimeout = 0.1;
inline constexpr double pollInterval = 0.02;
inline constexpr double terminateGrace = 0.4;

// `path` is used as given (never searched on PATH). `environment` is laid over this process's
// environment; none inherits it unchanged. The child gets its own process group, and every
// stop signal goes to that group, so helpers it started are stopped with it.
BoundedProcessResult run(const QString& path, const QStringList& arguments, double timeout, std::int64_t outputLimit,
                         const std::optional<Environment>& environment = std::nullopt,
                         const CancelCheck& isCancelled = {});

// Bytes of a stream → text. A tail cut inside a character by the cap is dropped; any other
// invalid byte becomes U+FFFD, so one bad byte never costs the rest of the output.
QString decodeOutput(const QByteArray& bytes, bool truncated);

}  // namespace BoundedProcessRunner
}  // namespace hl
