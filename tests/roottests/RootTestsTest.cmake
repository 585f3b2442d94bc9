cmake_minimum_required(VERSION 3.24)
# Writes a test source holding every way a test skips for lack of root and a few skips for other
# reasons, then runs the check on it with the full ROOT list and with each entry left out.

file(REMOVE_RECURSE ${HL_WORK})
file(MAKE_DIRECTORY ${HL_WORK})
file(WRITE ${HL_WORK}/FixtureTest.cpp [=[
#include <gtest/gtest.h>
#include <unistd.h>

#define REQUIRE_FLAG(flag)                                                      \
    if (!(flag).ok())                                                           \
    GTEST_SKIP() << "the immutable flag is refused here (needs root on ext4)"
#define REQUIRE_TOOL()                                                          \
    if (missing())                                                              \
    GTEST_SKIP() << "the tool is not installed"

TEST(Skips, OnTheLineAfterTheCondition)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "no reason given";
}

TEST(Skips, OnTheConditionsLine)
{
    if (::geteuid() != 0) GTEST_SKIP();
    int x = 0;
    {
        x = 1;
    }
}

TEST(Skips, ByItsReasonSpreadOverTwoLines)
{
    const int code = runChild();
    if (code == -1)
        GTEST_SKIP() << "a private tmpfs cannot be "
                        "mounted here";
}

TEST(Skips, ThroughAMacro)
{
    Flag flag;
    REQUIRE_FLAG(flag);
}

class Owned : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!becameAnotherUser())
            GTEST_SKIP() << "could not drop to an unprivileged user";
    }
};

TEST_F(Owned, InAFixture)
{
}

class Param : public ::testing::TestWithParam<bool> {};

TEST_P(Param, WithParameters)
{
    if (!trusted())
        GTEST_SKIP() << "needs root, and a folder only root can write";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Param, ::testing::Bool());

TEST(Others, SkipForAnotherReason)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "everything is readable here";
    if (!haveTool())
        GTEST_SKIP() << "the amount of free space is too small";
    REQUIRE_TOOL();
}

class Plain : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display";
    }
};

TEST_F(Plain, NoRootNeeded)
{
    if (::geteuid() != 1000) {
        return;
    }
}
]=])

set(all Skips.OnTheLineAfterTheCondition Skips.OnTheConditionsLine Skips.ByItsReasonSpreadOverTwoLines
        Skips.ThroughAMacro Owned.InAFixture Cases/Param.WithParameters/0)
set(patterns Skips.OnTheLineAfterTheCondition Skips.OnTheConditions* Skips.ByItsReasonSpreadOverTwoLines
             Skips.Through?Macro Owned.* */Param.WithParameters/*)

set(failed FALSE)
# expect(<name> <PASS|FAIL> <ROOT list> <tests the message must name>)
function(expect name outcome list named)
  file(WRITE ${HL_WORK}/${name}.cmake
       "set(HL_ROOT_TESTS_BINARY fixture_tests)\nset(HL_ROOT_TESTS_SOURCES ${HL_WORK}/FixtureTest.cpp)\n"
       "set(HL_ROOT_TESTS_LIST \"${list}\")\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DHL_ROOT_TESTS_FILE=${HL_WORK}/${name}.cmake -P ${HL_CHECK}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(outcome STREQUAL "PASS" AND NOT code EQUAL 0)
    message(SEND_ERROR "${name}: refused a complete list:\n${out}")
    set(failed TRUE PARENT_SCOPE)
    return()
  endif()
  if(outcome STREQUAL "FAIL" AND code EQUAL 0)
    message(SEND_ERROR "${name}: accepted a list without ${named}")
    set(failed TRUE PARENT_SCOPE)
    return()
  endif()
  # Each test the list lacks is named with its file, and no other.
  foreach(test ${all})
    string(FIND "${out}" "${test} (FixtureTest.cpp)" at)
    if(test IN_LIST named AND at EQUAL -1)
      message(SEND_ERROR "${name}: does not name ${test}:\n${out}")
      set(failed TRUE PARENT_SCOPE)
    elseif(NOT test IN_LIST named AND NOT at EQUAL -1)
      message(SEND_ERROR "${name}: names ${test}, which is listed:\n${out}")
      set(failed TRUE PARENT_SCOPE)
    endif()
  endforeach()
  foreach(other Others.SkipForAnotherReason Plain.NoRootNeeded)
    string(FIND "${out}" "${other}" at)
    if(NOT at EQUAL -1)
      message(SEND_ERROR "${name}: names ${other}, which does not skip for lack of root:\n${out}")
      set(failed TRUE PARENT_SCOPE)
    endif()
  endforeach()
  message(STATUS "${name}: ${outcome} as expected")
endfunction()

expect(complete PASS "${patterns}" "")
list(LENGTH all count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET all ${i} test)
  set(without ${patterns})
  list(REMOVE_AT without ${i})
  expect(without_${i} FAIL "${without}" "${test}")
endforeach()
# A parameterized test is matched by gtest only with its prefix and parameter.
set(bare ${patterns})
list(REMOVE_ITEM bare */Param.WithParameters/*)
expect(bare_parameterized FAIL "${bare};Param.WithParameters" "Cases/Param.WithParameters/0")
expect(empty FAIL "" "${all}")

if(failed)
  message(FATAL_ERROR "the root test check misjudged a case")
endif()
