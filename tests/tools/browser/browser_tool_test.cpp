// snaphook-browser install and uninstall in a scratch home: the host
// manifests every browser looks for, and the server in the user's registry.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"

namespace {

using snaphook::testing::RunTool;
using snaphook::testing::ScratchDir;
using snaphook::testing::ToolRun;

// Manifest paths relative to the scratch home. The one under profile comes from the
// --user-data-dir that Browser() passes. The .mozilla one is checked for allowed_extensions and
// the rest for allowed_origins.
constexpr const char* kManifests[] = {
    ".config/chromium/NativeMessagingHosts/org.snaphook.native_host.json",
    ".config/google-chrome/NativeMessagingHosts/org.snaphook.native_host.json",
    ".config/BraveSoftware/Brave-Browser/NativeMessagingHosts/org.snaphook.native_host.json",
    ".config/vivaldi/NativeMessagingHosts/org.snaphook.native_host.json",
    ".config/microsoft-edge/NativeMessagingHosts/org.snaphook.native_host.json",
    "profile/NativeMessagingHosts/org.snaphook.native_host.json",
    ".mozilla/native-messaging-hosts/org.snaphook.native_host.json",
};

class BrowserToolTest : public ::testing::Test {
protected:
  // HOME points at the scratch folder, where the expected manifests must appear. XDG_CONFIG_HOME
  // is cleared so an inherited value cannot redirect .config. SNAPHOOK_REGISTRY names the registry
  // file, and RunTool passes this environment on to both tools.
  void SetUp() override {
    setenv("HOME", dir_.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    setenv("SNAPHOOK_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
  }
  void TearDown() override { unsetenv("SNAPHOOK_REGISTRY"); }

  ToolRun Browser(const std::string& command) {
    return RunTool(SNAPHOOK_BROWSER_TOOL, {command, "--host", SNAPHOOK_NATIVE_HOST, "--server", SNAPHOOK_SERVER_MODULE,
                                           "--user-data-dir", (dir_ / "profile").string()});
  }
  // Reads the default value of the CLSID key through the reg tool: exit 0 means the key exists, 1
  // means it does not.
  ToolRun ProgIdClass() { return RunTool(SNAPHOOK_REG_TOOL, {"get", "HKCR\\Snaphook.IEMenu1\\CLSID", "@"}); }

  ScratchDir dir_;
};

TEST_F(BrowserToolTest, InstallWritesEveryManifestAndRegistersTheServerAndUninstallUndoesIt) {
  const ToolRun installed = Browser("install");
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  EXPECT_NE(installed.out.find("Load unpacked"), std::string::npos);
  for (const char* relative : kManifests) {
    SCOPED_TRACE(relative);
    // ReadFile throws for a missing manifest, and gtest reports that as a failure of the test.
    const std::string text = ScratchDir::ReadFile(dir_ / relative);
    const QJsonObject manifest = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    EXPECT_EQ(manifest["name"].toString(), "org.snaphook.native_host");
    EXPECT_EQ(manifest["type"].toString(), "stdio");
    // lexically_normal drops . and .. segments, so the manifest must hold the host's normalised
    // path.
    EXPECT_EQ(manifest["path"].toString().toStdString(),
              std::filesystem::path(SNAPHOOK_NATIVE_HOST).lexically_normal().string());
    if (std::string(relative).starts_with(".mozilla")) {
      EXPECT_EQ(manifest["allowed_extensions"].toArray(), QJsonArray{"send-to-fernhollow@snaphook.org"});
    } else {
      EXPECT_EQ(manifest["allowed_origins"].toArray(),
                QJsonArray{"chrome-extension://phclbegpfhopdgcpoocgpdkblacojmem/"});
    }
  }
  const ToolRun registered = ProgIdClass();
  EXPECT_EQ(registered.exit_code, 0);
  // Only the opening brace of the printed value is checked.
  EXPECT_EQ(registered.out.front(), '{');

  const ToolRun uninstalled = Browser("uninstall");
  ASSERT_EQ(uninstalled.exit_code, 0) << uninstalled.out << uninstalled.err;
  for (const char* relative : kManifests) EXPECT_FALSE(std::filesystem::exists(dir_ / relative)) << relative;
  // Uninstall must remove the registry key as well, so the lookup now exits with 1.
  EXPECT_EQ(ProgIdClass().exit_code, 1);
}

TEST_F(BrowserToolTest, RefusesAMissingHostOrAnUnknownCommand) {
  // Neither --server nor --user-data-dir is given; the missing host alone must fail the install
  // and write no manifest.
  const ToolRun missing = RunTool(SNAPHOOK_BROWSER_TOOL, {"install", "--host", (dir_ / "nothing").string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("no native host"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / kManifests[0]));
  // An unknown command exits with 2, apart from the 1 of a failed install.
  EXPECT_EQ(RunTool(SNAPHOOK_BROWSER_TOOL, {"reinstall"}).exit_code, 2);
}

}  // namespace
