// The portable settings reader against Windows' own profile reader: for each
// file of the table, every listed look-up must give the same text, and the
// same number once the system's text goes through our number rules.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/IniFile.h"
#include "formats/Number.h"

namespace {

// One file's exact bytes plus the section and key pairs read from it. Name is traced, so a failure
// says which file it came from.
struct ProfileCase {
  const char* Name;
  std::string Contents;
  // Pairs naming an absent section or key check that both readers fall back to the default the
  // same way.
  std::vector<std::pair<std::string, std::string>> Lookups;  // section, key
};

std::string Repeat(char c, std::size_t count) { return std::string(count, c); }

std::vector<ProfileCase> Cases() {
  // Ending with 'b' makes a value cut even one character short differ from the full value in its
  // last character; value2047 is 2046 'a' plus 'b', 2047 characters long.
  const std::string longValue = Repeat('x', 2100);
  const std::string value2047 = Repeat('a', 2046) + "b";
  const std::string value2048 = Repeat('a', 2047) + "b";
  // The order does not matter, since each case truncates and rewrites the one file.
  return {
      {"case-blind names",
       "[Connection]\r\nClientPort=6666\r\nServerPassword=Secret\r\n",
       {{"connection", "clientport"}, {"CONNECTION", "ServerPassword"},
        {"Connection", "Missing"}, {"Missing", "ClientPort"}, {"Connectio", "ClientPort"}}},
      {"blanks",
       "  [Connection]  \r\n  ClientPort  =   0x1A0A   \r\n\tText\t=\tinner  blanks stay\t\r\n"
       "Empty=\r\nBlank=    \r\nSpaced Key = v\r\n",
       {{"Connection", "ClientPort"}, {"Connection", "Text"}, {"Connection", "Empty"},
        {"Connection", "Blank"}, {"Connection", "Spaced Key"}, {"Connection", "SpacedKey"}}},
      {"blanks inside brackets and around asked names",
       "[ Connection ]\nA=1\n[General ]\nB=2\n",
       {{"Connection", "A"}, {" Connection ", "A"}, {"General", "B"}, {"General ", "B"},
        {"Connection", " A\t"}}},
      {"quoted values",
       "[Q]\nDouble=\"quoted value\"\nSingle='single'\nPadded= \" padded \" \n"
       "Mismatched=\"abc'\nOpenOnly=\"abc\nLone=\"\nPair=\"\"\nInner=a\"b\"c\n"
       "QuotedNumber=\"6666\"\nTwice=\"\"x\"\"\n",
       {{"Q", "Double"}, {"Q", "Single"}, {"Q", "Padded"}, {"Q", "Mismatched"},
        {"Q", "OpenOnly"}, {"Q", "Lone"}, {"Q", "Pair"}, {"Q", "Inner"},
        {"Q", "QuotedNumber"}, {"Q", "Twice"}}},
      {"long values",
       "[L]\nLong=" + longValue + "\nQuotedLong=\"" + longValue + "\"\nExact2047=" + value2047 +
           "\nExact2048=" + value2048 + "\nAfter=still read\n",
       {{"L", "Long"}, {"L", "QuotedLong"}, {"L", "Exact2047"}, {"L", "Exact2048"},
        {"L", "After"}}},
      {"repeated sections and keys",
       "[A]\nKey=first\nKey=second\n[B]\nKey=b\n[a]\nKey=third\nOnlyLater=later\n",
       {{"A", "Key"}, {"a", "Key"}, {"B", "Key"}, {"A", "OnlyLater"}}},
      {"numbers",
       "[N]\nHexLower=0x1a0a\nHexUpper=0X1A0A\nDollar=$1A0A\nBare=1A0A\nSplit=66 66\n"
       "Trailing=6666x\nLeading=   6666\nMinus=-12\nPlus=+12\nAllBits=$FFFFFFFF\n"
       "HighBit=0x80000000\nMax=2147483647\nOver=2147483648\nMin=-2147483648\n"
       "DollarOnly=$\nPrefixOnly=0x\nSignOnly=-\nTwoSigns=--1\nSignInHex=0x-1\n"
       "Exponent=1e3\nTab=\t42\t\nNegativeHex=-$10\nNine=0x100000000\n",
       {{"N", "HexLower"}, {"N", "HexUpper"}, {"N", "Dollar"}, {"N", "Bare"},
        {"N", "Split"}, {"N", "Trailing"}, {"N", "Leading"}, {"N", "Minus"},
        {"N", "Plus"}, {"N", "AllBits"}, {"N", "HighBit"}, {"N", "Max"},
        {"N", "Over"}, {"N", "Min"}, {"N", "DollarOnly"}, {"N", "PrefixOnly"},
        {"N", "SignOnly"}, {"N", "TwoSigns"}, {"N", "SignInHex"}, {"N", "Exponent"},
        {"N", "Tab"}, {"N", "NegativeHex"}, {"N", "Nine"}, {"N", "Absent"}}},
      {"comment lines",
       "; a comment before any section\n[S]\n;Key=commented out\nKey=value ; not a comment\n"
       "# Hash=line\nAfter=kept\n",
       {{"S", "Key"}, {"S", "After"}, {"S", "Hash"}}},
      {"line ends, mark and last line",
       "\xEF\xBB\xBF[Bom]\r\nKey=v1\r\n[Bare]\nKey=v2\n[Last]\nKey=no newline",
       {{"Bom", "Key"}, {"Bare", "Key"}, {"Last", "Key"}}},
      {"carriage returns alone", "[Mac]\rKey=v\rOther=w\r", {{"Mac", "Key"}, {"Mac", "Other"}}},
      {"odd section lines",
       "[Before]\nX=1\n[Unclosed\nKey=in unclosed\n[Closed] trailing\nKey=after trailing\n"
       "[Outer]Inner]\nKey=bracket inside\n[Server01]\nPort=1\n[Server1]\nPort=2\n",
       {{"Unclosed", "Key"}, {"Before", "Key"}, {"Before", "[Unclosed"}, {"Closed", "Key"},
        {"Outer", "Key"}, {"Outer]Inner", "Key"}, {"Server1", "Port"}, {"Server01", "Port"}}},
      {"empty section name", "[]\nKey=empty name\n", {{"", "Key"}}},
      {"lines outside the form",
       "Orphan=before any section\n[S]\nNoEquals\nKey=v\n=no name\nA = b = c\n",
       {{"S", "NoEquals"}, {"S", "Key"}, {"S", "A"}, {"", "Orphan"}}},
  };
}

std::string TempFolder() {
  // One byte longer than the size passed and zero-filled, so the text stays terminated. The result
  // is joined straight onto a file name with no separator added.
  char folder[MAX_PATH + 1] = {};
  GetTempPathA(MAX_PATH, folder);
  return folder;
}

// Uses the buffer size the server reads with, so values longer than that are compared as the
// server would see them, cut short.
std::string WindowsProfileString(const std::string& path, const std::string& section,
                                 const std::string& key, const std::string& defaultValue) {
  // The buffer size the server has always read values with.
  std::vector<char> buffer(TIniFile::kMaxValueLength + 1);
  const DWORD length =
      GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultValue.c_str(), buffer.data(),
                               static_cast<DWORD>(buffer.size()), path.c_str());
  // The returned length excludes the terminator, so the string holds exactly what the call copied.
  return std::string(buffer.data(), length);
}

// Each look-up is checked twice: as text with the given default, and as a number. Our ReadInteger
// is compared with the system's text run through ParseInt32, with the same fallback when that
// parse gives nothing.
void ExpectSameReads(const std::string& path, const std::string& section, const std::string& key,
                     const std::string& defaultText = "<default>") {
  // Every failure in this scope shows the section, key and default, so the failing look-up is
  // visible.
  SCOPED_TRACE("[" + section + "] " + key + " default '" + defaultText + "'");
  // A fresh reader per look-up reads the file as it is on disk now.
  const TIniFile ours(path);
  EXPECT_EQ(ours.ReadString(section, key, defaultText),
            WindowsProfileString(path, section, key, defaultText));

  // 4321 occurs in no case file, so a fallback on one side only shows up as a mismatch rather than
  // a chance match.
  constexpr std::int32_t kDefaultNumber = 4321;
  EXPECT_EQ(ours.ReadInteger(section, key, kDefaultNumber),
            ParseInt32(WindowsProfileString(path, section, key, "")).value_or(kDefaultNumber));
}

TEST(WindowsProfileTest, ReadsAsWindowsDoes) {
  const std::string path = TempFolder() + "TarvikProfileTest.ini";
  for (const ProfileCase& profileCase : Cases()) {
    SCOPED_TRACE(profileCase.Name);
    {
      // Binary mode writes "\n" and lone "\r" as given; text mode on Windows would turn each "\n"
      // into "\r\n".
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file << profileCase.Contents;
    }
    for (const auto& [section, key] : profileCase.Lookups) ExpectSameReads(path, section, key);
  }
  // EXPECT failures do not leave the test, so the file is removed after the last case even when
  // reads differ.
  DeleteFileA(path.c_str());
}

TEST(WindowsProfileTest, MissingFileGivesDefaultsAsWindowsDoes) {
  const std::string path = TempFolder() + "TarvikNoSuchFile.ini";
  // Deleting first ensures no leftover file from an earlier run is read.
  DeleteFileA(path.c_str());
  // Empty, padded, blank and quoted defaults check whether each reader hands back the default
  // exactly as given.
  for (const char* defaultText : {"<default>", "", " padded default ", "   ", "\"quoted\""}) {
    ExpectSameReads(path, "Connection", "ClientPort", defaultText);
  }
}

}  // namespace
