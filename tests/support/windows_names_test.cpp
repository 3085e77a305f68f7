/*
 * Checks WindowsSafePath, which rewrites stored archive paths so that each component can be
 * created on Windows, and CaseFoldedName, which compares names without case. A parameterized suite
 * runs one expectation per row of stored and safe forms.
 */
#include "engine/support/windows_names.h"

#include <gtest/gtest.h>

namespace quern {
namespace {

struct NameCase {
  const char* name;
  const char* stored;
  const char* safe;
};

class WindowsNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(WindowsNames, EachPathGetsItsSafeForm) {
  EXPECT_EQ(WindowsSafePath(GetParam().stored), GetParam().safe);
}

// A reserved device name as a component's base gets a leading underscore, in any case and before
// an extension, spaces or a dot. A longer name, or COM without a digit, is left alone. Trailing
// dots and spaces, a colon, the characters <>"|?* and control bytes each become one underscore.
// Dot and empty components pass unchanged.
const NameCase kNames[] = {
    {"PlainNamePassesUnchanged", "dir\\file.txt", "dir\\file.txt"},
    {"Utf8PassesUnchanged", "b\xC3\xA1z\\\xE6\x97\xA5.txt", "b\xC3\xA1z\\\xE6\x97\xA5.txt"},
    {"DeviceWithExtension", "NUL.txt", "_NUL.txt"},
    {"DeviceInAnyCase", "aux.c", "_aux.c"},
    {"DeviceWithDigit", "COM1.log", "_COM1.log"},
    {"DeviceWithSuperscriptDigit", "lpt\xC2\xB9", "_lpt\xC2\xB9"},
    {"ConsoleDevice", "CONIN$", "_CONIN$"},
    {"DeviceBeforeSpacesAndDot", "con .txt", "_con .txt"},
    {"DeviceAsDirectory", "prn\\x", "_prn\\x"},
    {"DeviceNamePrefixIsNoDevice", "CONSOLE.txt", "CONSOLE.txt"},
    {"ComWithoutDigitIsNoDevice", "COM.txt", "COM.txt"},
    {"TrailingDotAndSpace", "trail. ", "trail__"},
    {"TrailingDots", "dots...", "dots___"},
    {"TrailingDotsOnADirectory", "d..\\f", "d__\\f"},
    {"StreamColon", "a:b.txt", "a_b.txt"},
    {"ForbiddenCharacters", "q<u>o\"t|e?s*", "q_u_o_t_e_s_"},
    {"ControlBytes", "bell\x07tab\t", "bell_tab_"},
    {"DotComponentsAreLeftToTheWalk", ".\\..\\x", ".\\..\\x"},
    {"EmptyComponentsStay", "a\\\\b", "a\\\\b"},
};

// Each instance is named after its row's name, so those names must be unique valid test names.
INSTANTIATE_TEST_SUITE_P(Table, WindowsNames, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsNamesCase, OnlyAsciiLettersFold) {
  // Only ASCII letters fold, so two UTF-8 letters that differ only in case still compare unequal.
  EXPECT_EQ(CaseFoldedName("ReadMe.Txt"), CaseFoldedName("README.TXT"));
  EXPECT_NE(CaseFoldedName("\xC3\xA1"), CaseFoldedName("\xC3\x81"));
}

}  // namespace
}  // namespace quern
