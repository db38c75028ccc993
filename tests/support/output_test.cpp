// Tests of the shared output helpers: the control-character escaper, the
// checks of a result path, and pending files with their move into place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/escape.h"
#include "support/output_path.h"
#include "support/pending_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace tabvane {
namespace {

namespace fs = std::filesystem;

TEST(EscapeControls, WritesOutEveryControlCharacterAndKeepsTheRest) {
  const struct {
    // A string with its own length, not a char pointer: the NUL case has to keep all 8 bytes, the
    // BEL after the NUL among them.
    std::string in;
    std::string out;
  } cases[] = {
      {"plain 日本語 \\ path\\x", "plain 日本語 \\ path\\x"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0bel\a", 8), "nul\\x00bel\\x07"},
      {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
      {"del\x7f", "del\\x7F"},
      {"c1 \xc2\x85 \xc2\x9b", "c1 \\u0085 \\u009B"},  // NEL and CSI
      {"ls \xe2\x80\xa8 ps \xe2\x80\xa9", "ls \\u2028 ps \\u2029"},
      {"bad \x9b and \xff\xfe", "bad \\x9B and \\xFF\\xFE"},  // not UTF-8
      {"cut \xe6\x97", "cut \\xE6\\x97"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.in), c.out) << c.in;
}

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Each test has a folder named after itself. It is emptied first because a run that ended
    // early may have left files, and the checks on names() count on an empty start.
    dir_ = fs::path(::testing::TempDir()) / (std::string("tabvane_output_") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const fs::path& p, const std::string& text) const {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the caller goes on.
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    // A missing file and an empty one both come back as an empty string.
    ss << in.rdbuf();
    return ss.str();
  }
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // Directory iteration has no set order; sorting lets the tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

TEST_F(OutputTest, RefusesAnInputHoweverItIsNamed) {
  const fs::path left = dir_ / "L.xlsx";
  const fs::path right = dir_ / "R.xlsx";
  write(left, "l");
  write(right, "r");
  // The folder has to exist: POSIX resolves sub/.. through the real folder.
  fs::create_directories(dir_ / "sub");
#ifdef _WIN32
  // Names differ from the file's own in case only, or in the separator.
  const fs::path other_name = dir_ / "r.XLSX";
  const fs::path other_spelling = fs::path(dir_.native() + L"\\sub\\..\\R.xlsx");
#else
  fs::create_symlink(right, dir_ / "link.xlsx");
  const fs::path other_name = dir_ / "link.xlsx";
  const fs::path other_spelling = dir_ / "sub" / ".." / "R.xlsx";
#endif
  for (const fs::path& named :
       {right, dir_ / "sub" / ".." / "R.xlsx", other_name, other_spelling}) {
    // The file named is the second input, so comparing with the first alone would not pass. An
    // empty text means the path is accepted.
    const std::string why = output::refusal(named, {left, right});
    EXPECT_NE(why.find("is the input workbook"), std::string::npos) << named << ": " << why;
  }
  // Inputs given by a relative or an odd spelling are the same files too.
  EXPECT_FALSE(output::refusal(right, {left, dir_ / "." / "R.xlsx"}).empty());
  EXPECT_EQ(output::refusal(dir_ / "new.xlsx", {left, right}), "");
  // Being there already is no ground for refusal, as long as the file is not an input.
  write(dir_ / "old.xlsx", "o");
  EXPECT_EQ(output::refusal(dir_ / "old.xlsx", {left, right}), "");
}

#ifndef _WIN32
TEST_F(OutputTest, RefusesWhatIsNotARegularFileAndDanglingLinks) {
  // Opening a FIFO for reading waits for a writer, so a check that opened the path would hang
  // here.
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directories(dir_ / "folder");
  fs::create_symlink("/dev/null", dir_ / "to_device");
  // Following this link finds nothing, just as for a new name, which is accepted; only a look at
  // the link itself tells them apart.
  fs::create_symlink(dir_ / "absent.xlsx", dir_ / "dangling");
  fs::create_symlink(dir_ / "loop", dir_ / "loop");
  for (const fs::path& p : {dir_ / "fifo", dir_ / "folder", fs::path("/dev/null"),
                            dir_ / "to_device", dir_ / "dangling", dir_ / "loop"}) {
    // With no inputs given, the refusal can come only from the kind of file.
    EXPECT_NE(output::refusal(p, {}), "") << p;
  }
  EXPECT_NE(output::refusal(dir_ / "fifo", {}).find("is not a regular file"), std::string::npos);
}
#endif

#ifndef _WIN32
TEST_F(OutputTest, SaveTargetFollowsLinksFromTheirOwnFolder) {
  fs::create_directories(dir_ / "a" / "b");
  write(dir_ / "a" / "b" / "real.xlsx", "x");
  // The target is relative to folder a. Taken from dir_, where the link abs lies, it would name
  // dir_/b/real.xlsx, which does not exist.
  fs::create_symlink("b/real.xlsx", dir_ / "a" / "rel");
  fs::create_symlink(dir_ / "a" / "rel", dir_ / "abs");
  EXPECT_EQ(fs::canonical(output::save_target(dir_ / "abs")),
            fs::canonical(dir_ / "a" / "b" / "real.xlsx"));
  EXPECT_EQ(output::save_target(dir_ / "plain.xlsx"), dir_ / "plain.xlsx");
}
#endif

TEST(OutputNames, NumberedNamesKeepTheExtension) {
  EXPECT_EQ(output::numbered("d/241231_tabvane_result.xlsx", 1), "d/241231_tabvane_result.xlsx");
  // Number 1 leaves the name as it is; from 2 on, the number goes before the extension.
  EXPECT_EQ(output::numbered("d/241231_tabvane_result.xlsx", 2),
            "d/241231_tabvane_result (2).xlsx");
  EXPECT_EQ(output::numbered("r.xlsx", 12), "r (12).xlsx");
}

TEST_F(OutputTest, APendingFileIsRemovedUnlessMoved) {
  {
    PendingFile temp(dir_);
    EXPECT_EQ(temp.path().parent_path(), dir_);
    EXPECT_TRUE(fs::exists(temp.path()));
    // The pattern is 1 + 7 + 1 + 6 + 4 = 19 characters long.
    EXPECT_LE(temp.path().filename().string().size(), 19u);  // ".tabvane-XXXXXX.tmp"
  }
  EXPECT_TRUE(names().empty());
}

TEST_F(OutputTest, CreateNewNeverReplacesAndReplaceKeepsPermissions) {
  write(dir_ / "taken", "old");
  PendingFile first(dir_);
  ASSERT_EQ(::write(first.fd(), "new", 3), 3);
  // A refused move leaves the pending file usable: the same object is moved to a free name next.
  EXPECT_FALSE(first.create_new(dir_ / "taken"));
  EXPECT_EQ(read(dir_ / "taken"), "old");
  EXPECT_TRUE(first.create_new(dir_ / "free"));
  EXPECT_EQ(read(dir_ / "free"), "new");
  // Checked while the object is still alive: the move itself leaves no temporary name behind.
  EXPECT_EQ(names(), (std::vector<std::string>{"free", "taken"}));

#ifndef _WIN32
  fs::permissions(dir_ / "taken", fs::perms(0640));
  PendingFile second(dir_);
  ASSERT_EQ(::write(second.fd(), "newer", 5), 5);
  second.replace(dir_ / "taken");
  EXPECT_EQ(read(dir_ / "taken"), "newer");
  // The mode comes from the file replaced; the mask limits the comparison to the read, write and
  // execute bits.
  EXPECT_EQ(fs::status(dir_ / "taken").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(names(), (std::vector<std::string>{"free", "taken"}));
#else
  // Another hard link to the replaced file keeps the old content.
  ASSERT_TRUE(::CreateHardLinkW((dir_ / "link").c_str(), (dir_ / "taken").c_str(), nullptr));
  PendingFile second(dir_);
  ASSERT_EQ(::_write(second.fd(), "newer", 5), 5);
  second.replace(dir_ / "taken");
  EXPECT_EQ(read(dir_ / "taken"), "newer");
  EXPECT_EQ(read(dir_ / "link"), "old");
  // A new name is created as well.
  PendingFile third(dir_);
  ASSERT_EQ(::_write(third.fd(), "third", 5), 5);
  third.replace(dir_ / "fresh");
  EXPECT_EQ(read(dir_ / "fresh"), "third");
  EXPECT_EQ(names(), (std::vector<std::string>{"free", "fresh", "link", "taken"}));
#endif
}

#ifndef _WIN32
TEST_F(OutputTest, FatalSignalsRemovePendingFilesAndStillEndTheProcess) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // The signal has to end a whole process, so a child takes it, and the handlers are set there
    // and not in the test runner.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      remove_pending_on_signals();
      PendingFile temp(dir_);
      // Two files, so that removing just one would show. Death by a signal runs no destructors.
      PendingFile other(dir_);
      ::raise(sig);
      _exit(3);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A handler that called exit would fail here: the parent must see death by the same signal.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
    EXPECT_TRUE(names().empty()) << sig;
  }
}

TEST_F(OutputTest, RemovePendingFilesLeavesNothingAndRefusesNewOnes) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // Run in a child because the refusal of new files outlasts the call and would reach later tests.
  if (pid == 0) {
    PendingFile temp(dir_);
    remove_pending_files();
    try {
      PendingFile late(dir_);
      _exit(4);
    } catch (const std::system_error&) {
    }
    // Failed checks in a child do not reach the parent, so the exit code tells: 4 for a late file
    // made, 5 for the first one still there. _exit skips the destructor of temp, which could
    // otherwise do the removal.
    _exit(fs::exists(temp.path()) ? 5 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(names().empty());
}
#endif

}  // namespace
}  // namespace tabvane
