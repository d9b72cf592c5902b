/*
 * Checks the systemd unit text that ComposeUnit builds, how ConfiguredUser reads a unit's user,
 * and the single-instance address made from a service name.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/linux/SingleInstance.h"
#include "host/linux/SystemdUnit.h"

namespace {

// Finds start only right after a newline, so the text's first line is never matched. It returns
// the line without its newline, or an empty string if there is none. On a last line without a
// newline, find gives npos and substr takes the rest.
std::string LineStarting(const std::string& text, const std::string& start) {
  const auto at = text.find("\n" + start);
  if (at == std::string::npos) return {};
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

TEST(SystemdUnitTest, FieldsAreFilledAndEscaped) {
  const std::string unit = ComposeUnit("Svc", "50% \"odd\"\nname", "/opt/my dir/a\"b\\c$%/TarvikSrv");
  EXPECT_EQ(LineStarting(unit, "Description="), "Description=50%% \"odd\" name");
  EXPECT_EQ(LineStarting(unit, "ExecStart="),
            "ExecStart=\"/opt/my dir/a\\\"b\\\\c$$%%/TarvikSrv\" -nSvc");
  EXPECT_EQ(LineStarting(unit, "ReadWritePaths="), "ReadWritePaths=\"/opt/my dir/a\\\"b\\\\c$$%%\"");
  EXPECT_EQ(unit.find("{{"), std::string::npos);
  EXPECT_EQ(ConfiguredUser(unit), "root");
}

TEST(SystemdUnitTest, EmptyDisplayNameDescribesWithTheServiceName) {
  EXPECT_EQ(LineStarting(ComposeUnit("Svc", "", "/srv/TarvikSrv"), "Description="), "Description=Svc");
}

TEST(SystemdUnitTest, LineBreakInThePathIsRefused) {
  EXPECT_THROW(ComposeUnit("Svc", "", "/srv/a\nb/TarvikSrv"), std::runtime_error);
}

// Only User lines inside [Service] count, and the last one wins. Spaces and a trailing CR are
// trimmed. Lines starting with # or ; are skipped. An empty value, or no User line at all, gives
// root.
TEST(SystemdUnitTest, ConfiguredUserIsTheLastUserOfTheServiceSection) {
  const struct {
    const char* Text;
    const char* User;
  } cases[] = {
      {"[Service]\nExecStart=/x\n", "root"},
      {"[Service]\nUser=chat\n", "chat"},
      {"[Service]\n  User = chat \r\nUser=relay\n", "relay"},
      {"[Service]\n#User=chat\n;User=chat\n", "root"},
      {"[Unit]\nUser=chat\n[Service]\nGroup=x\n", "root"},
      {"[Service]\nUser=chat\n[Install]\nUser=other\n", "chat"},
      {"[Service]\nUser=\n", "root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ConfiguredUser(c.Text), c.User);
  }
}

// Short names map to "tarvik-server/" plus the name. A 200-byte name still gives an address of at
// most 107 bytes, and one extra byte in the name changes that address.
TEST(SingleInstanceTest, LongNamesKeepDistinctAddressesThatFit) {
  const std::string a(200, 'a');
  const std::string b = a + "b";
  EXPECT_EQ(InstanceAddress("Svc"), "tarvik-server/Svc");
  EXPECT_LE(InstanceAddress(a).size(), 107u);
  EXPECT_NE(InstanceAddress(a), InstanceAddress(b));
}

}  // namespace
