/*
 * Checks the start-up switches, from the service names they set to what registering the service
 * tells the user. The tests cover ReadServiceNames, IsSwitch, IsInstallMode, StartupLogText and
 * the component-name checks as plain functions of their arguments. The RegisterService tests run
 * against TRecordingManager, one fake that acts as both the service manager and the user notices.
 * Their fixture sets the ServiceName and ServiceDisplayName that registration reads, and it clears
 * them again afterwards.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/ServiceRegistration.h"
#include "host/Startup.h"
#include "host/Switches.h"

namespace {

struct TNamesCase {
  TArguments Arguments;
  std::string ServiceName;
  std::string DisplayName;
};

TEST(ServiceNamesTest, SwitchesSetTheNamesFromFirstToLast) {
  // Later switches override earlier ones: in "-DOne -nFirst /nSecond \dTwo" the name ends as
  // Second and the display name as Two. The sign may be -, / or \, and the letter may be in either
  // case. Unsigned, bare or plus-signed arguments, and other words such as -install or -x, leave
  // the defaults. A bare -n or -d sets an empty value.
  const TNamesCase cases[] = {
      {{}, "TarvikServer", "Tarvik Server"},
      {{"-nAlpha"}, "Alpha", "Tarvik Server"},
      {{"/NAlpha", "\\dShown name"}, "Alpha", "Shown name"},
      {{"-DOne", "-nFirst", "/nSecond", "\\dTwo"}, "Second", "Two"},
      {{"-n"}, "", "Tarvik Server"},
      {{"-d"}, "TarvikServer", ""},
      {{"", "nAlpha", "-", "-install", "-x", "+nAlpha"}, "TarvikServer", "Tarvik Server"},
      // The value is taken byte for byte: no trimming, no case change.
      {{"-n a-B ", "-Dnnn"}, " a-B ", "nnn"},
  };
  for (const TNamesCase& c : cases) {
    std::string shown;
    // Brackets show each argument's bounds in the trace, so empty arguments and leading or
    // trailing spaces stay visible.
    for (const std::string& argument : c.Arguments) shown += "[" + argument + "]";
    SCOPED_TRACE(shown);
    const TServiceNames names = ReadServiceNames(c.Arguments);
    EXPECT_EQ(names.ServiceName, c.ServiceName);
    EXPECT_EQ(names.ServiceDisplayName, c.DisplayName);
  }
}

// A switch is exactly one sign (-, / or \) followed by the whole word in any case. A doubled sign,
// a plus sign, or a shorter or longer word does not match.
TEST(SwitchTest, SignAndWordWithLetterCaseIgnored) {
  const struct {
    const char* Argument;
    bool IsInstall;
  } cases[] = {
      {"-install", true}, {"/INSTALL", true}, {"\\InStAlL", true}, {"install", false},
      {"--install", false}, {"-installs", false}, {"-instal", false}, {"+install", false},
      {"", false},        {"-", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Argument);
    EXPECT_EQ(IsSwitch(c.Argument, "INSTALL"), c.IsInstall);
  }
}

// Only a signed install or uninstall switch counts. The word without a sign does not, and neither
// does UNINSTALL as the value of -n.
TEST(SwitchTest, InstallModeNeedsInstallOrUninstall) {
  EXPECT_FALSE(IsInstallMode({}));
  EXPECT_FALSE(IsInstallMode({"-silent", "install", "-nUNINSTALL"}));
  EXPECT_TRUE(IsInstallMode({"-nX", "/Uninstall"}));
  EXPECT_TRUE(IsInstallMode({"\\install", "-silent"}));
}

TEST(StartupLogTest, TwoLinesEndedByCarriageReturnLineFeed) {
  EXPECT_EQ(StartupLogText("TarvikServer", "Tarvik Server"), "TarvikServer\r\nTarvik Server\r\n");
  EXPECT_EQ(StartupLogText("", ""), "\r\n\r\n");
}

// A valid name is made of ASCII letters, digits and underscores and does not start with a digit.
// The empty name passes. Non-ASCII bytes fail. CheckComponentName throws runtime_error, with the
// name inside doubled single quotes.
TEST(ComponentNameTest, IdentifiersOnly) {
  for (const char* good : {"", "A", "_", "Tarvik_Server2", "z9_"}) EXPECT_TRUE(IsValidComponentName(good)) << good;
  for (const char* bad : {"2nd", "Tarvik Server", "a-b", "../x", "a.service", "\xc3\xa9"})
    EXPECT_FALSE(IsValidComponentName(bad)) << bad;
  try {
    CheckComponentName("a b");
    FAIL() << "no error raised";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "''a b'' is not a valid component name");
  }
}

// Records what the registration tells the user, and fails on request.
class TRecordingManager : public TServiceManager, public TUserNotices {
 public:
  // When this is non-empty, both service calls throw it as a runtime_error, after recording the
  // call.
  std::string Failure;
  // Returned by a successful call; registration shows it as a second information line after the
  // success text.
  std::string Remark;
  std::vector<std::string> Calls, Information, Errors;

  std::string InstallService(const std::string& name, const std::string& displayName) override {
    Calls.push_back("install " + name + "/" + displayName);
    if (!Failure.empty()) throw std::runtime_error(Failure);
    return Remark;
  }
  std::string UninstallService(const std::string& name) override {
    Calls.push_back("uninstall " + name);
    if (!Failure.empty()) throw std::runtime_error(Failure);
    return Remark;
  }
  void ShowInformation(const std::string& text) override { Information.push_back(text); }
  void ShowError(const std::string& text) override { Errors.push_back(text); }
};

// The fixture assigns the service names RegisterService reads (the calls show "Svc/Shown").
// TearDown empties them so that no later test sees them.
class RegisterServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServiceName = "Svc";
    ServiceDisplayName = "Shown";
  }
  void TearDown() override { ServiceName = ServiceDisplayName = ""; }
  TRecordingManager Manager;
};

// With both switches only the install runs. Information gets the success text first and then the
// manager's remark, and no error is shown.
TEST_F(RegisterServiceTest, InstallWinsOverUninstallAndTellsSuccess) {
  Manager.Remark = "a remark";
  RegisterService({"-uninstall", "-install"}, Manager, Manager);
  EXPECT_EQ(Manager.Calls, std::vector<std::string>{"install Svc/Shown"});
  EXPECT_EQ(Manager.Information, (std::vector<std::string>{"Service installed successfully", "a remark"}));
  EXPECT_TRUE(Manager.Errors.empty());
}

// -silent (in any case) hides the success text, but a failure is still reported as an error.
TEST_F(RegisterServiceTest, SilentSuppressesOnlySuccess) {
  RegisterService({"-uninstall", "/SILENT"}, Manager, Manager);
  EXPECT_EQ(Manager.Calls, std::vector<std::string>{"uninstall Svc"});
  EXPECT_TRUE(Manager.Information.empty());

  Manager.Failure = "gone";
  RegisterService({"-uninstall", "-silent"}, Manager, Manager);
  EXPECT_EQ(Manager.Errors, std::vector<std::string>{"Service \"Shown\" failed to uninstall with error: \"gone\""});
}

// The error message quotes the display name. When that name is empty, it quotes the service name
// instead.
TEST_F(RegisterServiceTest, FailureNamesTheServiceWhenTheDisplayNameIsEmpty) {
  ServiceDisplayName = "";
  Manager.Failure = "exists";
  RegisterService({"-install"}, Manager, Manager);
  EXPECT_EQ(Manager.Errors, std::vector<std::string>{"Service \"Svc\" failed to install with error: \"exists\""});
  EXPECT_TRUE(Manager.Information.empty());
}

}  // namespace
