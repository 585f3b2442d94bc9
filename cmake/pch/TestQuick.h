// The test headers plus the views' own, for the tests that load the QML module.
#pragma once

#include "Quick.h"
#include "Test.h"
