#include <gtest/gtest.h>
TEST(SystemDataScreen, Placeholder) {}
