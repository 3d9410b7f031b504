// The program run as a child process through its real dialogs (see
// user_session.cpp): how it ends, where its dialogs start, and that it leaves
// nothing in the toolkit's configuration.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "run_command.h"

namespace fs = std::filesystem;
using vestorn::test::FreshFolder;
using vestorn::test::WriteBytes;

namespace {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshFolder("vestorn-session");
    fs::create_directories(dir_ / "config");
  }
  void TearDown() override { fs::remove_all(dir_); }

  CommandResult Run(const std::vector<std::string>& steps) {
    Invocation call;
    call.args = {USER_SESSION_PATH};
    call.args.insert(call.args.end(), steps.begin(), steps.end());
    call.env = {"XDG_CONFIG_HOME=" + (dir_ / "config").string(), "QT_QPA_PLATFORM=offscreen"};
    return RunCommand(call);
  }

  bool ConfigEmpty() const { return fs::is_empty(dir_ / "config"); }

  fs::path dir_;
};

TEST_F(SessionTest, EveryWayOutEndsWithZeroAndWritesNoConfiguration) {
  const struct {
    const char* name;
    std::vector<std::string> steps;
  } cases[] = {
      {"Exit at once", {"exit"}},
      {"close box at once", {"close"}},
      {"Open and Save cancelled, then Exit", {"open:", "save:", "exit"}},
      {"Open cancelled, then the close box", {"open:", "close"}},
      {"Save cancelled, then the close box", {"save:", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult result = Run(c.steps);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(ConfigEmpty()) << "the dialogs left settings behind";
  }
}

TEST_F(SessionTest, DialogsStartInTheFolderOfTheFileLastOpened) {
  const std::string kml = "<Placemark><name>A</name></Placemark>\n";
  fs::create_directories(dir_ / "d1");
  fs::create_directories(dir_ / "d2");
  WriteBytes(dir_ / "d1" / "a.kml", kml);
  WriteBytes(dir_ / "d2" / "b.kml", kml);
  WriteBytes(dir_ / "d1" / "b.csv", "keep me");
  const std::string d1 = (dir_ / "d1").string(), d2 = (dir_ / "d2").string();

  const CommandResult result =
      Run({"open:" + d1 + "/a.kml", "open:" + d2 + "/b.kml", "save:b.csv", "open:", "exit"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // Before any Open, the working folder; then the folder and the name of
  // the file last opened, or the name Save offers.
  const std::string expected = "open " + fs::current_path().string() + " \n" +  //
                               "open " + d1 + " a.kml\n" +                      //
                               "save " + d2 + " b.csv\n" +                      //
                               "open " + d2 + " b.kml\n";
  EXPECT_EQ(result.out, expected);
  EXPECT_TRUE(fs::exists(dir_ / "d2" / "b.csv")) << "a bare name is saved beside b.kml";
  EXPECT_EQ(vestorn::test::ReadBytes(dir_ / "d1" / "b.csv"), "keep me");
  EXPECT_TRUE(ConfigEmpty());
}

// vestorn as a command: --help, --version and a usage error need no display;
// without one the program says so and ends with 1, not with the toolkit's
// abort.
TEST(CommandLineTest, HelpAndVersionNeedNoDisplayAndNoDisplayIsSaid) {
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string out_start, err;
  } cases[] = {
      {{"--help"}, 0, "Usage: vestorn [--help | --version]\n", ""},
      {{"--version"}, 0, "vestorn " VESTORN_VERSION "\n", ""},
      {{}, 1, "", "vestorn: cannot open a display (DISPLAY is not set)\n"},
      {{"--bogus", "a.kml"},
       2,
       "",
       "vestorn: unknown option '--bogus'\nTry 'vestorn --help' for more information.\n"},
      {{"-"}, 2, "", "vestorn: unknown option '-'\nTry 'vestorn --help' for more information.\n"},
  };
  for (const auto& c : cases) {
    Invocation call;
    call.args = {VESTORN_PATH};
    call.args.insert(call.args.end(), c.args.begin(), c.args.end());
    call.env = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
    const CommandResult result = RunCommand(call);
    SCOPED_TRACE(c.args.empty() ? "no argument" : c.args[0]);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start);
    EXPECT_EQ(result.err, c.err);
  }
}

}  // namespace
