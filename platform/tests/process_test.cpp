#include "platform/process.h"

#include "platform/logger.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using trel::process;
using namespace std::chrono_literals;

// What a started program's reader thread delivered. Shared with the
// callback, which may outlive the test's stack frame.
struct collected {
    std::mutex mutex;
    std::condition_variable changed;
    std::string data;
    std::vector<std::uint64_t> sizes; // every call, in order
    bool ended = false;

    process::output_callback callback(const std::shared_ptr<collected>& self) {
        return [self](const char* bytes, std::uint64_t length) {
            std::lock_guard lock(self->mutex);
            EXPECT_FALSE(self->ended) << "a call after the end of the output";
            self->sizes.push_back(length);
            if (length == 0)
                self->ended = true;
            else
                self->data.append(bytes, length);
            self->changed.notify_all();
        };
    }

    bool wait_end(std::chrono::seconds limit = 20s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return ended; });
    }
};

// Waits for the child and returns its wait status.
int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::set<int> open_descriptors(const std::string& dir) {
    std::set<int> fds;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        fds.insert(std::stoi(e.path().filename().string()));
    return fds;
}

TEST(Process, CurrentIdIsThisProcess) {
    EXPECT_EQ(process::current_id().id(), static_cast<std::uint64_t>(::getpid()));
    EXPECT_EQ(process::process_id(42).id(), 42u);
}

TEST(Process, StartDeliversAllOutputThenEnd) {
    std::string expected;
    for (int i = 0; i < 3000; ++i)
        expected += "line" + std::to_string(i) + "\n";
    struct output_case {
        std::string program;
        std::vector<std::string> args;
        std::string output;
    };
    const output_case cases[] = {
        {"/bin/sh", {"-c", "printf 'a\\nb\\nc\\n'"}, "a\nb\nc\n"},
        // More than a pipe holds, so the reader must keep up.
        {"/bin/sh", {"-c", "i=0; while [ $i -lt 3000 ]; do echo line$i; i=$((i+1)); done"},
         expected},
        // Arguments reach the program as they are: no shell reads them.
        {"/bin/echo", {"a  b", "$HOME;`id`", "*", "'q'"}, "a  b $HOME;`id` * 'q'\n"},
        // No arguments: the program's path alone.
        {"/bin/echo", {}, "\n"},
    };
    for (const auto& c : cases) {
        auto got = std::make_shared<collected>();
        pid_t pid = process::start(c.program, c.args, got->callback(got));
        ASSERT_GT(pid, 0) << c.program;
        ASSERT_TRUE(got->wait_end()) << c.program;
        int status = reap(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.program;
        std::lock_guard lock(got->mutex);
        EXPECT_EQ(got->data, c.output) << c.program;
        ASSERT_FALSE(got->sizes.empty());
        EXPECT_EQ(got->sizes.back(), 0u);
        for (std::size_t i = 0; i + 1 < got->sizes.size(); ++i) {
            EXPECT_GT(got->sizes[i], 0u);
            EXPECT_LE(got->sizes[i], 1024u);
        }
    }
}

TEST(Process, ProgramThatCannotRunEndsWithFailureStatus) {
    trel::testkit::temp_dir dir;
    const std::string not_executable = dir / "plain.txt";
    std::ofstream(not_executable) << "#!/bin/sh\necho should not run\n";
    std::filesystem::permissions(not_executable, std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_write);
    const std::string cases[] = {not_executable, dir / "missing", dir.path()};
    for (const auto& path : cases) {
        auto got = std::make_shared<collected>();
        pid_t pid = process::start(path, {"x"}, got->callback(got));
        ASSERT_GT(pid, 0) << path;
        ASSERT_TRUE(got->wait_end()) << path;
        int status = reap(pid);
        ASSERT_TRUE(WIFEXITED(status)) << path;
        EXPECT_EQ(WEXITSTATUS(status), 127) << path;
        std::lock_guard lock(got->mutex);
        EXPECT_EQ(got->data, "") << path;
        EXPECT_EQ(got->sizes, std::vector<std::uint64_t>{0}) << path;
    }
}

TEST(Process, ChildGetsNoDescriptorButItsStandardOnes) {
    // Descriptors opened without close-on-exec, as foreign code might.
    int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    ASSERT_EQ(::dup2(stray, 100), 100);
    const std::set<int> ours = open_descriptors("/proc/self/fd");

    for (bool with_callback : {true, false}) {
        auto got = std::make_shared<collected>();
        pid_t pid = process::start("/bin/sleep", {"30"},
                                   with_callback ? got->callback(got) : process::output_callback{});
        ASSERT_GT(pid, 0);
        // start returns once the child has run execv, so this lists sleep's
        // own descriptors; those it opens itself while starting up (locale
        // files) close again soon, an inherited one stays.
        std::set<int> expected = {STDOUT_FILENO};
        for (int fd : {STDIN_FILENO, STDERR_FILENO})
            if (ours.count(fd))
                expected.insert(fd);
        std::set<int> child;
        for (int i = 0; i < 200; ++i) {
            child = open_descriptors("/proc/" + std::to_string(pid) + "/fd");
            if (child == expected)
                break;
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(child, expected) << "with callback: " << with_callback;
        std::string out_target =
            std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/1").string();
        EXPECT_EQ(out_target.rfind(with_callback ? "pipe:" : "/dev/null", 0), 0u) << out_target;

        process::kill(pid, SIGTERM);
        int status = reap(pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        if (with_callback) {
            EXPECT_TRUE(got->wait_end());
        }
    }
    ::close(100);
    ::close(stray);
}

TEST(Process, WithoutCallbackTheChildIsNeverBlockedByItsOutput) {
    // Far more than a pipe holds; nobody reads it.
    pid_t pid = process::start("/bin/sh", {"-c", "head -c 1000000 /dev/zero"}, {});
    ASSERT_GT(pid, 0);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 2000 && done == 0; ++i) {
        done = ::waitpid(pid, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(10ms);
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        reap(pid);
        FAIL() << "the child blocked on its output";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Process, NoPipeMeansMinusOneAndTheCallerGoesOn) {
    // The undefined-behaviour sanitizer checks a type the first time it
    // meets it, through a pipe: a run before the descriptors run out, so
    // that the run without them meets no new type.
    auto warm = std::make_shared<collected>();
    ASSERT_GT(process::start("/bin/echo", {"x"}, warm->callback(warm)), 0);
    ASSERT_TRUE(warm->wait_end());

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const std::set<int> open_now = open_descriptors("/proc/self/fd");
    struct rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(*open_now.rbegin() + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);

    auto got = std::make_shared<collected>();
    pid_t pid = process::start("/bin/echo", {"x"}, got->callback(got));

    for (int fd : fillers)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(pid, -1);
    std::lock_guard lock(got->mutex);
    EXPECT_TRUE(got->sizes.empty());
}

// Collects what the process helper logs.
class log_record : public trel::logger::sink {
public:
    void message(const trel::logger::category& cat, const trel::logger::level& lvl,
                 const std::string& text, std::thread::id, std::int64_t) override {
        std::lock_guard lock(mutex_);
        entries_.push_back(lvl.name() + "|" + cat.name() + "|" + text);
    }
    bool has(const std::string& entry) {
        std::lock_guard lock(mutex_);
        return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

TEST(Process, StartLogsProgressAndFailures) {
    auto& log = trel::logger::instance();
    log_record record;
    log.add_sink(&record);

    auto ok = std::make_shared<collected>();
    pid_t pid = process::start("/bin/echo", {"hi"}, ok->callback(ok));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(ok->wait_end());
    reap(pid);
    auto bad = std::make_shared<collected>();
    pid_t bad_pid = process::start("/nonexistent/program", {}, bad->callback(bad));
    ASSERT_GT(bad_pid, 0);
    ASSERT_TRUE(bad->wait_end());
    reap(bad_pid);

    const std::string expected[] = {
        "info|default|current wd: " + std::filesystem::current_path().string(),
        "info|default|started /bin/echo, pid: " + std::to_string(pid),
        "info|default|/bin/echo (pid: " + std::to_string(pid) + ") finished.",
        "info|default|started /nonexistent/program, pid: " + std::to_string(bad_pid),
        "error|default|execv error",
    };
    // The "finished." line comes from the reader thread after the last call.
    for (const auto& entry : expected) {
        bool found = false;
        for (int i = 0; i < 500 && !found; ++i) {
            log.flush_p();
            found = record.has(entry);
            if (!found)
                std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(found) << entry;
    }
    log.remove_sink(&record);
}

TEST(Process, ExecReturnsTheShellCommandsOutput) {
    // The output is `zeros` zeros and then `tail`.
    struct exec_case {
        const char* command;
        std::size_t zeros;
        const char* tail;
    };
    const exec_case cases[] = {
        // Longer than one 127-byte piece.
        {"printf '%0300d\\n' 0", 300, "\n"},
        {"true", 0, ""},
        {"printf 'one\\ntwo'", 0, "one\ntwo"},
    };
    for (const auto& c : cases) {
        std::string expected(c.zeros, '0');
        expected += c.tail;
        EXPECT_EQ(process::exec(c.command), expected) << c.command;
    }
}

TEST(Process, KillSignalsOnlyPositiveIds) {
    // kill(0) and kill(-5, 9) must do nothing: run them in a child that is
    // alone in its process group, so a fault kills only that child.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setpgid(0, 0);
        process::kill(0);
        process::kill(0, SIGKILL);
        process::kill(-5, SIGKILL);
        process::kill(-::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = reap(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // A test run in the background may have SIGINT ignored, which the child
    // would inherit; start it with the default action.
    struct sigaction default_action {}, saved {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &default_action, &saved);
    pid_t sleeper = process::start("/bin/sleep", {"30"}, {});
    ::sigaction(SIGINT, &saved, nullptr);
    ASSERT_GT(sleeper, 0);
    process::kill(sleeper);
    status = reap(sleeper);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
}

} // namespace
