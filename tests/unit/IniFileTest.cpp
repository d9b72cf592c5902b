/*
 * Tests TIniFile, which reads integers and strings by section and key from a settings file and
 * returns a default when it finds nothing. Each test gets its own folder under GoogleTest's
 * temporary directory, named after the test. Write replaces the file's content and returns a
 * reader for it. The tests fix case-insensitive names, first-match rules, value trimming and quote
 * stripping, the 2047-character cut, and a fresh read of the file on every call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "formats/IniFile.h"

namespace {

namespace fs = std::filesystem;

// A settings file of the test's own in a fresh temporary folder.
class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    Folder = fs::path(::testing::TempDir()) / (std::string("ini-") + test->name());
    // Removing first clears leftovers from an earlier run of the same test.
    fs::remove_all(Folder);
    fs::create_directories(Folder);
  }
  void TearDown() override { fs::remove_all(Folder); }

  TIniFile Write(std::string_view text) {
    const fs::path path = Folder / "TarvikSrv.ini";
    // Binary mode writes "\r\n" as given, not translated. The temporary stream closes at the end
    // of this statement, so the file is complete before the reader is built.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return TIniFile(path.string());
  }

  fs::path Folder;
};

// A file that does not exist is not an error; every read falls back to its default.
TEST_F(IniFileTest, MissingFileGivesEveryDefault) {
  const TIniFile ini((Folder / "TarvikSrv.ini").string());
  EXPECT_EQ(ini.ReadInteger("Connection", "ClientPort", 6666), 6666);
  EXPECT_EQ(ini.ReadInteger("Connection", "ServerPort", 6667), 6667);
  EXPECT_EQ(ini.ReadString("Connection", "ServerPassword", ""), "");
  EXPECT_EQ(ini.ReadInteger("General", "ServerCount", 0), 0);
  EXPECT_EQ(ini.ReadString("Server1", "IP", "none"), "none");
}

// Blanks around the value are trimmed before parsing, and a quoted value is unquoted. Forms
// ParseInt32 rejects, or values out of range, give the default 42.
TEST_F(IniFileTest, ReadsNumbersInTheirWrittenFormsOnly) {
  const TIniFile ini = Write(
      "[Numbers]\n"
      "HexLower=0x1a0a\n"
      "HexUpper=0X1A0A\n"
      "Dollar=$1A0A\n"
      "BlanksAround= \t 6666 \t \n"
      "Signed=-5\n"
      "Plus=+7\n"
      "AllBits=$FFFFFFFF\n"
      "Quoted=\"1234\"\n"
      "NoMarker=1A0A\n"
      "InnerBlank=66 66\n"
      "Trailing=6666x\n"
      "TooLarge=2147483648\n"
      "Empty=\n");
  struct TCase {
    std::string_view Key;
    std::int32_t Expected;
  };
  const TCase cases[] = {
      {"HexLower", 6666}, {"HexUpper", 6666}, {"Dollar", 6666}, {"BlanksAround", 6666},
      {"Signed", -5},     {"Plus", 7},        {"AllBits", -1},  {"Quoted", 1234},
      {"NoMarker", 42},   {"InnerBlank", 42}, {"Trailing", 42}, {"TooLarge", 42},
      {"Empty", 42},      {"Missing", 42},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ini.ReadInteger("Numbers", c.Key, 42), c.Expected) << c.Key;
  }
}

// Section and key names match regardless of case, and blanks around the key and the '=' are
// ignored.
TEST_F(IniFileTest, MatchesNamesWithoutRegardToCase) {
  const TIniFile ini = Write(
      "[connection]\n"
      "clientport=7000\n"
      "  SERVERPORT  =  7001\n");
  EXPECT_EQ(ini.ReadInteger("Connection", "ClientPort", 6666), 7000);
  EXPECT_EQ(ini.ReadInteger("CONNECTION", "serverPort", 6667), 7001);
}

TEST_F(IniFileTest, ReadsTextsAsWrittenWithoutSurroundingBlanksOrQuotes) {
  // The file starts with a few bytes before a ';' comment line and uses CRLF line ends; neither
  // hides the section.
  const TIniFile ini = Write(
      "\xEF\xBB\xBF; written by hand on Windows\r\n"
      "[Server1]\r\n"
      "Password=  pass word\t \r\n"
      "Double=\"  kept  \"\r\n"
      "Single='x'\r\n"
      "Unmatched=\"x'\r\n"
      "Lone=\"\r\n"
      "Equals=a=b\r\n"
      "Empty=\r\n");
  struct TCase {
    std::string_view Key, Expected;
  };
  // Only a matching pair of quotes is stripped, and the blanks inside it are kept. A mismatched or
  // lone quote stays. Only the first '=' separates key from value.
  const TCase cases[] = {
      {"Password", "pass word"},
      {"Double", "  kept  "},
      {"Single", "x"},
      {"Unmatched", "\"x'"},
      {"Lone", "\""},
      {"Equals", "a=b"},
      {"Empty", ""},
      {"Missing", "default"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ini.ReadString("Server1", c.Key, "default"), c.Expected) << c.Key;
  }
}

TEST_F(IniFileTest, CutsLongValuesTo2047Characters) {
  const std::string value = "a" + std::string(3000, 'b') + "c";
  const TIniFile ini = Write("[Connection]\nServerPassword=  " + value + "  \n");
  // The expected text starts at "a", so leading blanks are dropped before the value is cut to 2047
  // characters.
  EXPECT_EQ(ini.ReadString("Connection", "ServerPassword", ""), value.substr(0, 2047));
}

TEST_F(IniFileTest, FindsPeerSectionsOnlyByTheirExactNumber) {
  const TIniFile ini = Write(
      "[General]\n"
      "ServerCount=2\n"
      "[Server01]\n"
      "IP=10.0.0.9\n"
      "Port=7000\n"
      "[Server10]\n"
      "IP=10.0.0.10\n"
      "[Server2]\n"
      "IP=10.0.0.2\n"
      "Password=\n");
  // Section names are compared as text: neither "Server01" nor "Server10" answers for "Server1".
  EXPECT_EQ(ini.ReadString("Server1", "IP", ""), "");
  EXPECT_EQ(ini.ReadInteger("Server1", "Port", 6667), 6667);
  EXPECT_EQ(ini.ReadString("Server2", "IP", ""), "10.0.0.2");
  // A present empty password and a missing one read alike.
  EXPECT_EQ(ini.ReadString("Server2", "Password", ""), "");
  EXPECT_EQ(ini.ReadString("Server1", "Password", ""), "");
}

TEST_F(IniFileTest, FirstSectionAndFirstKeyOfANameWin) {
  // "Port=1" comes before any section header, so it belongs to no section and is not found under
  // Connection.
  const TIniFile ini = Write(
      "Port=1\n"
      "[Connection]\n"
      "ClientPort=7000\n"
      "clientport=7001\n"
      "[Other]\n"
      "ServerPort=9000\n"
      "[CONNECTION]\n"
      "ClientPort=7002\n"
      "ServerPort=7003\n");
  // Of two keys whose names differ only in case, the first wins (7000, not 7001).
  EXPECT_EQ(ini.ReadInteger("Connection", "ClientPort", 6666), 7000);
  // The second section named CONNECTION is never read, so its ServerPort 7003 is not found and the
  // default 6667 comes back.
  EXPECT_EQ(ini.ReadInteger("Connection", "ServerPort", 6667), 6667);
  EXPECT_EQ(ini.ReadInteger("Other", "ServerPort", 6667), 9000);
  EXPECT_EQ(ini.ReadInteger("Connection", "Port", 0), 0);
}

TEST_F(IniFileTest, ReadsTheFileAnewEachTime) {
  const TIniFile ini = Write("[General]\nServerCount=1\n");
  EXPECT_EQ(ini.ReadInteger("General", "ServerCount", 0), 1);
  // The reader built earlier sees the new content, so nothing is cached between calls.
  Write("[General]\nServerCount=3\n");
  EXPECT_EQ(ini.ReadInteger("General", "ServerCount", 0), 3);
}

}  // namespace
