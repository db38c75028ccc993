// Tests of the diagnostic log: line format, set-up count, rotation, failures.
#include "support/dlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/dlog_testing.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tabvane {
namespace {

namespace fs = std::filesystem;

// Sets (or, with an empty value, removes) an environment variable.
void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
#endif
}

// The variable that names the temporary directory:
// std::filesystem::temp_directory_path reads TMPDIR on POSIX systems and
// GetTempPathW's TMP on Windows.
#ifdef _WIN32
constexpr const char* temp_variable = "TMP";
#else
constexpr const char* temp_variable = "TMPDIR";
#endif

// The line end the log writes: the system's own.
#ifdef _WIN32
const std::string eol = "\r\n";
#else
const std::string eol = "\n";
#endif

// Points the temporary directory at a fresh folder and resets the log state
// around each test.
class DlogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) / (std::string("tabvane_dlog_") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Only this user may add files to it, so the log stays in it.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
    for (const char* name : saved_variables) {
      const char* value = std::getenv(name);
      saved_.emplace_back(value ? value : "");
    }
    set_env(temp_variable, dir_.string());
    // A cache folder of the test's own, where a shared temporary directory
    // sends the log.
    set_env("XDG_CACHE_HOME", (dir_ / "cache").string());
    dlog_testing::reset();
  }
  void TearDown() override {
    dlog_testing::reset();
    for (std::size_t k = 0; k < saved_.size(); ++k) set_env(saved_variables[k], saved_[k]);
    fs::remove_all(dir_);
  }

  static constexpr const char* saved_variables[] = {temp_variable, "XDG_CACHE_HOME", "HOME"};

  fs::path current() const { return dir_ / "tabvane.log"; }
  fs::path older() const { return dir_ / "tabvane_old.log"; }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The lines of a file written with `eol` (or with "\n").
  static std::vector<std::string> lines(const fs::path& p) {
    std::vector<std::string> out;
    std::istringstream in(read(p));
    for (std::string line; std::getline(in, line);) {
      if (eol == "\r\n" && line.ends_with('\r')) line.pop_back();
      out.push_back(line);
    }
    return out;
  }
  static void write_lines(const fs::path& p, int n) {
    std::ofstream out(p, std::ios::binary);
    for (int k = 0; k < n; ++k) out << "old line " << k << "\n";
  }

  fs::path dir_;
  std::vector<std::string> saved_;
};

TEST_F(DlogTest, FirstCallCreatesTheFileWithOneFormattedLine) {
  const unsigned line = __LINE__ + 1;
  dlog("-, --- start");
  ASSERT_TRUE(fs::exists(current()));
  EXPECT_EQ(dlog_testing::line_count(), 1);
  const std::string text = read(current());
  char expected_line[16];
  std::snprintf(expected_line, sizeof expected_line, "%04u", line);
  const std::regex pattern(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d, )" + std::string(expected_line) +
                           R"(, -, --- start)" + eol);
  EXPECT_TRUE(std::regex_match(text, pattern)) << text;
  EXPECT_FALSE(fs::exists(older()));
}

// Calls dlog on source lines 7 and 12345 (defined at the end of the file).
void log_on_lines_7_and_12345();

TEST_F(DlogTest, SourceLinesArePaddedToFourDigits) {
  log_on_lines_7_and_12345();
  const auto got = lines(current());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].substr(17), ", 0007, -, seven");
  EXPECT_EQ(got[1].substr(17), ", 12345, -, big");
}

TEST(DlogFormat, DateTimeFieldHasTwoDigitYear) {
  std::tm t{};
  t.tm_year = 2031 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 2;
  t.tm_sec = 9;
  EXPECT_EQ(dlog_line(t, 42, "-, --- start"), "31/01/05 14:02:09, 0042, -, --- start");
  t.tm_year = 2024 - 1900;
  t.tm_mon = 4;
  t.tm_mday = 1;
  t.tm_hour = 9;
  t.tm_min = 3;
  t.tm_sec = 7;
  EXPECT_EQ(dlog_line(t, 42, "-, --- start"), "24/05/01 09:03:07, 0042, -, --- start");
}

TEST_F(DlogTest, ControlCharactersAreEscapedSoAMessageStaysOneLine) {
  // A sheet title with a line break, a carriage return, ESC and BEL cannot
  // forge a line of its own or reach a terminal that shows the log.
  dlog("-, start(a\nb\rc\x1b[31md\x07)");
  dlog("-, 日本語 に保存しました");
  const auto got = lines(current());
  ASSERT_EQ(got.size(), 2u);

  EXPECT_EQ(got[0].substr(25), "-, start(a\\nb\\rc\\x1B[31md\\x07)") << got[0];
  EXPECT_NE(got[1].find("-, 日本語 に保存しました"), std::string::npos);
  EXPECT_EQ(dlog_testing::line_count(), 2);
}

#ifndef _WIN32

TEST_F(DlogTest, AFifoAtTheLogsNameNeitherBlocksNorGetsTheLine) {
  ASSERT_EQ(mkfifo(current().c_str(), 0600), 0);
  dlog("-, lost");  // returns at once: no reader or writer is waited for
  EXPECT_EQ(dlog_testing::line_count(), 1001);  // unreadable, and the append failed
  EXPECT_EQ(fs::status(current()).type(), fs::file_type::fifo);
  EXPECT_FALSE(fs::exists(older()));
}

TEST_F(DlogTest, ALinkAtTheLogsNameIsNotFollowed) {
  const fs::path elsewhere = dir_ / "elsewhere.txt";
  std::ofstream(elsewhere) << "keep\n";
  fs::create_symlink(elsewhere, current());
  dlog("-, lost");
  EXPECT_EQ(read(elsewhere), "keep\n");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(current())));
  // A device behind a link reads as unreadable too, never as an endless file.
  fs::remove(current());
  fs::create_symlink("/dev/zero", current());
  dlog_testing::reset();
  dlog("-, lost");
  EXPECT_EQ(dlog_testing::line_count(), 1001);
}

TEST_F(DlogTest, AHugeFileIsCountedInBoundedTimeAndRotates) {
  // 20 GB of holes: no line end anywhere. The set-up stops reading early and
  // counts it as more than 1000 lines, so the first line rotates it away.
  {
    std::ofstream out(current(), std::ios::binary);
    out << "head\n";
  }
  fs::resize_file(current(), std::uintmax_t{20} << 30);
  dlog("-, x");
  EXPECT_EQ(dlog_testing::line_count(), 0);
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_TRUE(fs::exists(older()));
  fs::remove(older());
  // A file of many short lines behaves as 1001 lines: the count never runs on.
  write_lines(current(), 5000);
  dlog_testing::reset();
  dlog("-, y");
  EXPECT_EQ(dlog_testing::line_count(), 0);
  EXPECT_EQ(lines(older()).size(), 5001u);
}

TEST_F(DlogTest, ConcurrentProcessesRotateOnceAndLoseNoLine) {
  // Every process counts the same 990-line file and wants to rotate at its
  // eleventh line. One rotation happens; the others see that the file they
  // counted is gone and leave the fresh one (which stays below 1000 lines) alone.
  write_lines(current(), 990);
  constexpr int processes = 8;
  constexpr int each = 100;
  int ready[2];
  int start[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      dlog_testing::reset();
      dlog("\xff");  // sets the log up (counting 990 lines); the message itself is dropped
      char byte = 'r';
      if (::write(ready[1], &byte, 1) != 1) _exit(1);
      while (::read(start[0], &byte, 1) > 0) {
      }  // all go on together, once the parent closes its end
      for (int k = 0; k < each; ++k) dlog("-, p" + std::to_string(p) + " " + std::to_string(k));
      _exit(0);
    }
    children.push_back(pid);
  }
  for (int p = 0; p < processes; ++p) {
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto rotated = lines(older());
  const auto fresh = lines(current());
  EXPECT_EQ(rotated.size() + fresh.size(), 990u + processes * each);
  EXPECT_GE(rotated.size(), 1001u);
  std::vector<std::string> all = rotated;
  all.insert(all.end(), fresh.begin(), fresh.end());
  for (int p = 0; p < processes; ++p) {
    for (int k = 0; k < each; k += 7) {
      const std::string tail = ", -, p" + std::to_string(p) + " " + std::to_string(k);
      EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const std::string& l) {
        return l.ends_with(tail);
      })) << tail;
    }
  }
}

TEST_F(DlogTest, TheLogIsCreatedForItsOwnerOnly) {
  const mode_t old_mask = ::umask(0);
  dlog("-, private");
  ::umask(old_mask);
  struct stat st {};
  ASSERT_EQ(::lstat(current().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(DlogTest, AnotherUsersFileAtTheLogsNameGetsNoLine) {
  // Only the superuser can give a file away.
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to make another user's file";
  write_lines(current(), 3);
  ASSERT_EQ(::chown(current().c_str(), 65534, 65534), 0);
  const std::string before = read(current());
  dlog("-, lost");
  EXPECT_EQ(read(current()), before);
  EXPECT_EQ(dlog_testing::line_count(), 1001);
  EXPECT_FALSE(fs::exists(older()));
}

TEST_F(DlogTest, TheLogFolderIsTheTemporaryDirectoryOnlyWhenItIsPrivate) {
  // Where the log goes for a temporary directory `tmp` set up as each case
  // says, with XDG_CACHE_HOME at `cache` (or unset, HOME at `home`).
  const fs::path tmp = dir_ / "tmp";
  const fs::path cache = dir_ / "cache";
  const fs::path home = dir_ / "home";
  const fs::path in_tmp = tmp / "tabvane.log";
  const fs::path in_cache = cache / "tabvane" / "tabvane.log";
  const fs::path in_home = home / ".cache" / "tabvane" / "tabvane.log";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    fs::path expected;  // empty: no log anywhere
  };
  const auto chmod = [](const fs::path& p, mode_t mode) { ASSERT_EQ(::chmod(p.c_str(), mode), 0); };
  const std::vector<Case> cases = {
      {"private", [&] { chmod(tmp, 0700); }, in_tmp},
      {"private, readable by others", [&] { chmod(tmp, 0755); }, in_tmp},
      {"shared like /tmp", [&] { chmod(tmp, 01777); }, in_cache},
      {"writable by the group", [&] { chmod(tmp, 0770); }, in_cache},
      {"in a folder anyone may rename in",
       [&] {
         fs::create_directories(dir_ / "open" / "tmp");
         chmod(dir_ / "open" / "tmp", 0700);
         chmod(dir_ / "open", 0777);
         set_env(temp_variable, (dir_ / "open" / "tmp").string());
       },
       in_cache},
      {"a link to a private folder",
       [&] {
         fs::create_directories(dir_ / "real");
         chmod(dir_ / "real", 0700);
         set_env(temp_variable, (dir_ / "to_real").string());
         fs::create_directory_symlink("real", dir_ / "to_real");
       },
       dir_ / "real" / "tabvane.log"},
      {"a link to a shared folder",
       [&] {
         chmod(tmp, 01777);
         set_env(temp_variable, (dir_ / "to_tmp").string());
         fs::create_directory_symlink("tmp", dir_ / "to_tmp");
       },
       in_cache},
      {"missing", [&] { set_env(temp_variable, (dir_ / "absent").string()); }, in_cache},
      {"shared, cache from HOME",
       [&] {
         chmod(tmp, 01777);
         set_env("XDG_CACHE_HOME", "");
       },
       in_home},
      {"shared, a relative XDG_CACHE_HOME is ignored",
       [&] {
         chmod(tmp, 01777);
         set_env("XDG_CACHE_HOME", "cache");
       },
       in_home},
      {"shared, the cache folder shared too",
       [&] {
         chmod(tmp, 01777);
         fs::create_directories(cache / "tabvane");
         chmod(cache / "tabvane", 0777);
       },
       {}},
      {"shared, the cache folder a link elsewhere",
       [&] {
         chmod(tmp, 01777);
         fs::create_directories(cache);
         fs::create_directory_symlink(tmp, cache / "tabvane");
       },
       {}},
      {"shared, no cache folder nor home",
       [&] {
         chmod(tmp, 01777);
         set_env("XDG_CACHE_HOME", "");
         set_env("HOME", "");
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    chmod(dir_, 0700);
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    fs::create_directories(tmp);
    fs::create_directories(home);
    set_env(temp_variable, tmp.string());
    set_env("XDG_CACHE_HOME", cache.string());
    set_env("HOME", home.string());
    c.arrange();
    dlog_testing::reset();
    dlog("-, where");
    dlog_testing::reset();
    for (const fs::path& p : {in_tmp, in_cache, in_home, dir_ / "real" / "tabvane.log",
                              dir_ / "open" / "tmp" / "tabvane.log"}) {
      if (p == c.expected) {
        EXPECT_EQ(lines(p).size(), 1u) << p;
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
      }
    }
    if (c.expected.parent_path() != tmp && !c.expected.empty()) {
      struct stat st {};
      ASSERT_EQ(::stat(c.expected.parent_path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0077, 0u) << "a folder the log makes is its owner's only";
    }
  }
}
#else

TEST_F(DlogTest, AReparsePointAtTheLogsNameIsNotFollowed) {
  // A symbolic link (a reparse point) in the log's place; creating one may
  // need a privilege that this account lacks.
  const fs::path elsewhere = dir_ / "elsewhere.txt";
  std::ofstream(elsewhere, std::ios::binary) << "keep\n";
  // (Wine reports success and makes nothing.)
  const bool made = ::CreateSymbolicLinkW(current().c_str(), elsewhere.c_str(),
                                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = ::GetFileAttributesW(current().c_str());
  if (!made || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "no symbolic links here";
  }
  dlog("-, lost");
  EXPECT_EQ(read(elsewhere), "keep\n");
  EXPECT_EQ(dlog_testing::line_count(), 1001);  // unreadable, and the append failed
  EXPECT_NE(::GetFileAttributesW(current().c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

#endif

TEST_F(DlogTest, RotatesAfterLine1001CountingFrom999) {
  write_lines(current(), 999);
  dlog("-, one");
  EXPECT_EQ(lines(current()).size(), 1000u);
  EXPECT_FALSE(fs::exists(older()));
  dlog("-, two");
  EXPECT_FALSE(fs::exists(current()));
  const auto rotated = lines(older());
  ASSERT_EQ(rotated.size(), 1001u);
  EXPECT_NE(rotated.back().find("-, two"), std::string::npos);
  dlog("-, three");
  const auto fresh = lines(current());
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_NE(fresh[0].find("-, three"), std::string::npos);
  EXPECT_EQ(dlog_testing::line_count(), 1);
}

TEST_F(DlogTest, FullCycleFromNoFileRotatesAt1001AndReplacesTheOlderFile) {
  std::ofstream(older()) << "stale\n";
  for (int k = 0; k < 1001; ++k) dlog("-, line " + std::to_string(k));
  EXPECT_FALSE(fs::exists(current()));
  const auto rotated = lines(older());
  ASSERT_EQ(rotated.size(), 1001u);
  EXPECT_NE(rotated.front().find("-, line 0"), std::string::npos);
  EXPECT_EQ(dlog_testing::line_count(), 0);
}

TEST_F(DlogTest, SetUpCountsEveryKindOfLineEnd) {
  {
    std::ofstream out(current(), std::ios::binary);
    for (int k = 0; k < 333; ++k) out << "a\r\nb\rc\n";  // 999 lines
  }
  dlog("-, x");
  EXPECT_EQ(dlog_testing::line_count(), 1000);
  EXPECT_FALSE(fs::exists(older()));
}

TEST_F(DlogTest, UnterminatedLastLineCounts) {
  {
    std::ofstream out(current(), std::ios::binary);
    for (int k = 0; k < 998; ++k) out << "l\n";
    out << "no end";
  }
  dlog("-, x");
  EXPECT_EQ(dlog_testing::line_count(), 1000);
}

TEST_F(DlogTest, LargeFileRotatesOnTheFirstCall) {
  write_lines(current(), 1500);
  dlog("-, x");
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_EQ(lines(older()).size(), 1501u);
  EXPECT_EQ(dlog_testing::line_count(), 0);
}

TEST_F(DlogTest, UndecodableFileCountsAs1001AndRotatesOnTheFirstCall) {
  std::ofstream(current(), std::ios::binary) << "a\n\xff\xfe broken\n";
  dlog("-, x");
  EXPECT_FALSE(fs::exists(current()));
  const std::string rotated = read(older());
  EXPECT_EQ(rotated.substr(0, 4), "a\n\xff\xfe");
  EXPECT_NE(rotated.find(", -, x" + eol), std::string::npos);
  EXPECT_EQ(dlog_testing::line_count(), 0);
}

TEST_F(DlogTest, FailuresAreSwallowed) {
  // A folder in the current file's place: it can be neither read nor appended to.
  fs::create_directories(current());
  dlog("-, lost");
  EXPECT_EQ(dlog_testing::line_count(), 1001);  // unreadable at set-up, and the line was dropped
  EXPECT_TRUE(fs::is_directory(current()));
  EXPECT_FALSE(fs::exists(older()));
  // A message UTF-8 cannot represent is dropped too.
  fs::remove(current());
  dlog("-, bad \xff");
  EXPECT_FALSE(fs::exists(current()));
  dlog("-, good");
  EXPECT_EQ(lines(current()).size(), 0u);  // 1001 + 1 rotated the good line away
  EXPECT_EQ(lines(older()).size(), 1u);
}

TEST_F(DlogTest, MissingTemporaryDirectoryDropsLines) {
  set_env(temp_variable, (dir_ / "does-not-exist").string());
#ifndef _WIN32
  set_env("XDG_CACHE_HOME", "");
  set_env("HOME", "");
#endif
  dlog("-, lost");
  EXPECT_FALSE(fs::exists(dir_ / "does-not-exist"));
  EXPECT_NO_THROW(dlog("-, lost again"));
}

TEST_F(DlogTest, AHardLinkAtTheLogsNameGetsNoLine) {
  // Another file of this user (a shell start-up file, say) linked in under
  // the log's name: a sheet title logged into it would run at the next login.
  const fs::path victim = dir_ / "profile";
  std::ofstream(victim, std::ios::binary) << "keep\n";
  std::error_code ec;
  fs::create_hard_link(victim, current(), ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  dlog("-, $(touch PWNED)");
  EXPECT_EQ(read(victim), "keep\n");
  EXPECT_EQ(dlog_testing::line_count(), 1001);  // unusable at set-up, and the append failed
  EXPECT_FALSE(fs::exists(older()));            // nor is it rotated away
  EXPECT_EQ(read(current()), "keep\n");         // the link is left as it was
#ifndef _WIN32
  // The Windows runtime's hard_link_count says 1 for any file.
  EXPECT_EQ(fs::hard_link_count(victim), 2u);
#endif
}

TEST_F(DlogTest, TheRotationReplacesALinkAtTheOlderNameWithoutWritingIntoIt) {
  const fs::path victim = dir_ / "profile";
  std::ofstream(victim, std::ios::binary) << "keep\n";
  std::error_code ec;
  fs::create_hard_link(victim, older(), ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  write_lines(current(), 1000);
  dlog("-, rotates");
  EXPECT_EQ(read(victim), "keep\n");
  EXPECT_EQ(fs::hard_link_count(victim), 1u);
  EXPECT_EQ(lines(older()).size(), 1001u);
  EXPECT_FALSE(fs::exists(current()));
}

TEST_F(DlogTest, ConcurrentCallsNeverInterleave) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int k = 0; k < 200; ++k)
        dlog("-, thread " + std::to_string(t) + " line " + std::to_string(k));
    });
  }
  for (auto& th : threads) th.join();
  const auto got = lines(current());
  ASSERT_EQ(got.size(), 800u);
  const std::regex pattern(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d, \d{4,}, -, thread \d line \d+)");
  for (const auto& l : got) ASSERT_TRUE(std::regex_match(l, pattern)) << l;
  EXPECT_EQ(dlog_testing::line_count(), 800);
}

// Keep this last: the #line directives renumber everything after them.
void log_on_lines_7_and_12345() {
#line 7
  dlog("-, seven");
#line 12345
  dlog("-, big");
}

}  // namespace
}  // namespace tabvane
