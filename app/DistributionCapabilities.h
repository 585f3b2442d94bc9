// The views' name for the edition flags, which live in core/ so engines can read them.
#pragma once
#include "core/DistributionCapabilities.h"
