// What launchctl prints, as the startup items read it: the bytes are the output of
// "print-disabled" (the disabled labels) and of "print" (the job's state), decoded as the process
// runner decodes a tool's output.
#include "FuzzSupport.h"

#include "core/BoundedProcessRunner.h"
#include "features/startup/LaunchItems.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString output = BoundedProcessRunner::decodeOutput(bytes, false);
    const QSet<QString> labels = LaunchItems::parseDisabled(output);
    // A label is what stood between two quotes on one line.
    for (const QString& label : labels) {
        if (label.contains(u'\n') || label.contains(u'"'))
            std::abort();
    }
    LaunchItems::runtimeStateOf(output);
    return 0;
}
