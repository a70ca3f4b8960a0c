#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "error/messages.hpp"
#include "shell/single_instance.hpp"
#include "support/patience.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

extern char** environ;

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Holds the data folder's lock file the way an earlier version of Kelbo does (the file alone, and
// nothing written in it) and has its socket where later launches hand over, without answering
// them (as one that hangs).
struct SilentInstance {
  SilentInstance(const fs::path& data_folder, const fs::path& socket_folder) {
    fs::create_directories(data_folder);
    fd = ::open((data_folder / "kelbo.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    fs::create_directories(socket_folder);
    ::chmod(socket_folder.c_str(), 0700);
    // Bound but not listening. Reached through the folder's descriptor, as the instance does: a
    // test folder's path may be too long for a socket address.
    socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int folder_fd = ::open(socket_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/instance.sock", folder_fd);
    EXPECT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(folder_fd);
  }
  ~SilentInstance() {
    ::close(socket);
    ::close(fd);
  }
  int fd = -1;
  int socket = -1;
};

bool is_instance(const std::expected<shell::Claim, std::string>& claim) {
  return claim && std::holds_alternative<std::unique_ptr<shell::InstanceServer>>(*claim);
}

bool is_open_elsewhere(const std::expected<shell::Claim, std::string>& claim) {
  return claim && std::holds_alternative<shell::OpenElsewhere>(*claim);
}

TEST(SingleInstanceWait, AnInstanceThatDoesNotAnswerIsWaitedForThenRefused) {
  testing::TempFolder temp;
  SilentInstance running(temp / "data", temp / "instance");
  const auto start = Clock::now();
  auto claim =
      shell::claim_instance({temp / "data", temp / "instance"}, {{"kelbo"}, "/"}, [](shell::LaunchRequest) {}, 600ms);
  ASSERT_TRUE(claim) << claim.error();
  auto* silent = std::get_if<shell::NotAnswering>(&*claim);
  ASSERT_TRUE(silent) << "its socket is here, so it is not answering";
  EXPECT_GE(Clock::now() - start, 600ms);
  EXPECT_NE(silent->why.find("did not answer"), std::string::npos) << silent->why;
}

TEST(SingleInstanceWait, AnInstanceThatAnswersLateStillGetsTheLaunch) {
  testing::TempFolder temp;
  const fs::path folder = temp / "instance";
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  std::string received;
  // As an earlier version holds it, with no socket yet.
  fs::create_directories(temp / "data");
  const int earlier = ::open((temp / "data/kelbo.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(earlier, LOCK_EX | LOCK_NB), 0);
  std::thread late([&] {
    std::this_thread::sleep_for(700ms);
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Reached through the folder's descriptor, as the instance does: a test folder's path may be
    // too long for a socket address.
    int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/instance.sock", folder_fd);
    const bool listening = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           ::listen(listener, 1) == 0;
    ::close(folder_fd);
    pollfd waiting{listener, POLLIN, 0};
    if (!listening || ::poll(&waiting, 1, 15000) != 1) {
      ADD_FAILURE() << "no launch arrived";
      ::close(listener);
      return;
    }
    int client = ::accept(listener, nullptr, nullptr);
    char buffer[256];
    for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
    ::send(client, "ok", 2, MSG_NOSIGNAL);
    ::close(client);
    ::close(listener);
  });
  auto claim =
      shell::claim_instance({temp / "data", folder}, {{"kelbo", "--minimized"}, "/home"}, [](shell::LaunchRequest) {}, 10s);
  late.join();
  ::close(earlier);
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<shell::HandedOver>(*claim));
  EXPECT_EQ(received, std::string("/home\0kelbo\0--minimized\0", 24));
}

// A restart: the ending instance takes no launch any more but keeps the lock until it is gone,
// and the new start waits for it rather than hand itself to the instance that is ending.
TEST(SingleInstanceWait, ARestartWaitsUntilTheEndingInstanceHasLetGo) {
  testing::TempFolder temp;
  const shell::InstancePlaces places{temp / "data", temp / "instance"};
  auto first = shell::claim_instance(places, {{"kelbo"}, "/"}, [](shell::LaunchRequest) { FAIL() << "ending"; });
  ASSERT_TRUE(first) << first.error();
  auto& ending = std::get<std::unique_ptr<shell::InstanceServer>>(*first);
  ending->stop_listening();
  auto meanwhile = shell::claim_instance(places, {{"kelbo"}, "/"}, [](shell::LaunchRequest) {}, 300ms);
  ASSERT_TRUE(meanwhile) << meanwhile.error();
  EXPECT_TRUE(std::holds_alternative<shell::NotAnswering>(*meanwhile)) << "the ending instance still holds the lock";

  std::thread end([&] {
    std::this_thread::sleep_for(500ms);
    ending->release();
  });
  auto restarted = shell::claim_instance(places, {{"kelbo"}, "/"}, [](shell::LaunchRequest) {}, 10s);
  end.join();
  ASSERT_TRUE(restarted) << restarted.error();
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<shell::InstanceServer>>(*restarted));
}

// The lock is the data folder's own: a launch from another environment (another runtime folder,
// or one where the socket folder cannot be used) never becomes a second writer of the same data,
// and is told at once that Kelbo is open in another session; a launch of the first one's
// environment still hands over to it.
TEST(SingleInstanceWait, OneDataFolderHasOneInstanceWhateverTheEnvironment) {
  testing::TempFolder temp;
  const fs::path data = temp / "data";
  std::ofstream(temp / "not a folder") << "x";
  std::atomic<int> launches{0};
  auto first = shell::claim_instance({data, temp / "runtime-1/kelbo"}, {{"kelbo"}, "/"},
                                     [&](shell::LaunchRequest) { ++launches; });
  ASSERT_TRUE(is_instance(first)) << (first ? "" : first.error());

  for (const fs::path& socket_folder : {temp / "runtime-2/kelbo", temp / "not a folder/kelbo"}) {
    const auto start = Clock::now();
    auto other = shell::claim_instance({data, socket_folder}, {{"kelbo"}, "/"}, [](shell::LaunchRequest) {}, 60s);
    EXPECT_TRUE(is_open_elsewhere(other)) << socket_folder;
    EXPECT_LT(Clock::now() - start, 60s) << "told only after the whole wait";
    EXPECT_FALSE(fs::exists(socket_folder / "instance.sock")) << socket_folder;
  }
  auto same = shell::claim_instance({data, temp / "runtime-1/kelbo"}, {{"kelbo"}, "/"}, {}, testing::kPatience);
  ASSERT_TRUE(same);
  EXPECT_TRUE(std::holds_alternative<shell::HandedOver>(*same));

  // Once it has ended, a launch whose socket folder is unusable runs all the same, alone.
  std::get<std::unique_ptr<shell::InstanceServer>>(*first)->release();
  auto alone = shell::claim_instance({data, temp / "not a folder/kelbo"}, {{"kelbo"}, "/"}, {}, 300ms);
  EXPECT_TRUE(is_instance(alone));
  testing::wait_until([&] { return launches >= 1; });
  EXPECT_EQ(launches, 1);
}

// A clean-up tool or a user emptying the data folder removes the lock file while Kelbo runs.
// Launches from another environment, several at once, still find the data held and end; one of
// the instance's own environment still hands over to it; once it has ended, the next launch runs.
TEST(SingleInstanceWait, ALockFileRemovedWhileKelboRunsLetsNoSecondCopyIn) {
  testing::TempFolder temp;
  const fs::path data = temp / "data";
  std::atomic<int> launches{0};
  auto first = shell::claim_instance({data, temp / "runtime-1/kelbo"}, {{"kelbo"}, "/"},
                                     [&](shell::LaunchRequest) { ++launches; });
  ASSERT_TRUE(is_instance(first));
  ASSERT_TRUE(fs::remove(data / "kelbo.lock"));

  std::vector<std::expected<shell::Claim, std::string>> others(4);
  std::vector<std::thread> launching;
  for (auto& other : others)
    launching.emplace_back([&data, &temp, &other] {
      other = shell::claim_instance({data, temp / "runtime-2/kelbo"}, {{"kelbo"}, "/"}, [](shell::LaunchRequest) {},
                                    300ms);
    });
  for (auto& thread : launching) thread.join();
  for (auto& other : others) {
    ASSERT_TRUE(other) << other.error();
    EXPECT_TRUE(is_open_elsewhere(other)) << "a second copy would write the same database";
  }

  auto same = shell::claim_instance({data, temp / "runtime-1/kelbo"}, {{"kelbo"}, "/"}, {}, testing::kPatience);
  ASSERT_TRUE(same);
  EXPECT_TRUE(std::holds_alternative<shell::HandedOver>(*same));
  testing::wait_until([&] { return launches >= 1; });
  EXPECT_EQ(launches, 1);

  std::get<std::unique_ptr<shell::InstanceServer>>(*first)->release();
  auto next = shell::claim_instance({data, temp / "runtime-2/kelbo"}, {{"kelbo"}, "/"}, {}, 300ms);
  EXPECT_TRUE(is_instance(next));
}

// Two data folders in one environment (a KELBO_DATA_DIR of its own): the second instance runs on
// its data but leaves the first one's socket alone, so launches still reach the first.
TEST(SingleInstanceWait, AnInstanceOfOtherDataLeavesTheSocketToTheFirst) {
  testing::TempFolder temp;
  const fs::path sockets = temp / "runtime/kelbo";
  std::atomic<int> launches{0};
  auto first = shell::claim_instance({temp / "data-1", sockets}, {{"kelbo"}, "/"}, [&](shell::LaunchRequest) { ++launches; });
  ASSERT_TRUE(is_instance(first));
  auto second = shell::claim_instance({temp / "data-2", sockets}, {{"kelbo"}, "/"}, [](shell::LaunchRequest) {
    FAIL() << "the launch was for the first";
  });
  ASSERT_TRUE(is_instance(second));
  auto later = shell::claim_instance({temp / "data-1", sockets}, {{"kelbo"}, "/"}, {}, testing::kPatience);
  ASSERT_TRUE(later);
  EXPECT_TRUE(std::holds_alternative<shell::HandedOver>(*later));
  testing::wait_until([&] { return launches >= 1; });
  EXPECT_EQ(launches, 1);
}

// The real program, started while a Kelbo of another environment (another runtime folder, as
// after "su -" or in a second login) works on the same data: it cannot reach that one's socket,
// says that Kelbo is open in another session, ends, and never opens the data.
TEST(SingleInstanceWait, TheProgramEndsRatherThanRunAsASecondCopy) {
  const fs::path root = fs::path(KELBO_TEST_TMP) / "second-copy";
  fs::remove_all(root);
  for (auto folder : {"home", "data", "state", "runtime-1", "runtime-2"}) fs::create_directories(root / folder);
  // The running Kelbo, started in the first login.
  auto running = shell::claim_instance({root / "data", root / "runtime-1/com.quorvane.kelbo"}, {{"kelbo"}, "/"},
                                       [](shell::LaunchRequest) { FAIL() << "unreachable from the other login"; });
  ASSERT_TRUE(is_instance(running));

  // The second login: a normal start (no test mode) with a runtime folder of its own, and no
  // display, so that the message goes to standard error only.
  testing::ScopedEnv test_roots("KELBO_ROOTS", nullptr);
  testing::ScopedEnv home("HOME", (root / "home").c_str());
  testing::ScopedEnv data("KELBO_DATA_DIR", (root / "data").c_str());
  testing::ScopedEnv state("XDG_STATE_HOME", (root / "state").c_str());
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (root / "runtime-2").c_str());
  testing::ScopedEnv display("DISPLAY", nullptr);
  testing::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);

  const fs::path said = root / "stderr.txt";
  posix_spawn_file_actions_t output;
  posix_spawn_file_actions_init(&output);
  posix_spawn_file_actions_addopen(&output, STDERR_FILENO, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(KELBO_PROGRAM), nullptr};
  const int spawned = ::posix_spawn(&pid, KELBO_PROGRAM, &output, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&output);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  const auto deadline = Clock::now() + shell::kClaimWait + testing::kPatience;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the second copy is still running";
    }
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);

  std::ifstream told(said);
  const std::string text{std::istreambuf_iterator<char>(told), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find(messages::kOpenInAnotherSession), std::string::npos) << text;
  std::ifstream log(root / "state/com.quorvane.kelbo/logs/kelbo.log");
  const std::string lines{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  EXPECT_NE(lines.find("this launch ends so that two copies never work on the same data"), std::string::npos)
      << lines;
  for (auto& entry : fs::directory_iterator(root / "data"))
    EXPECT_EQ(entry.path().filename(), "kelbo.lock") << "the data was touched";
}

}  // namespace
}  // namespace kelbo
