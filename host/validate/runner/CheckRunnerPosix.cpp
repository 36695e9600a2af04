// Each check in a forked child; its progress notes in a page shared with it.
#include "runner/CheckRunner.h"

#include "runner/ChildReport.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace mpvalidate {

namespace {

// Retries a write interrupted by a signal. On any other error, or a zero-length write, it gives up
// quietly, so the parent gets a truncated message that decodeResult may reject.
void writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

} // namespace

// The child writes its encoded result to one pipe, and its standard error goes to another. Its
// progress note lives in an anonymous shared mapping, which the parent can still read after the
// child has died.
CheckResult runInChild(const CheckInfo& check, const CheckContext& context, double timeoutSeconds) {
    int resultPipe[2];
    int errorPipe[2];
    if (pipe(resultPipe) != 0) {
        return {Status::Crash, std::string("cannot create a pipe: ") + std::strerror(errno)};
    }
    if (pipe(errorPipe) != 0) {
        close(resultPipe[0]);
        close(resultPipe[1]);
        return {Status::Crash, std::string("cannot create a pipe: ") + std::strerror(errno)};
    }
    void* shared =
        mmap(nullptr, progressSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // If mmap fails the check still runs, but with no progress area, so a crash report cannot say
    // where it happened.
    char* progress = shared == MAP_FAILED ? nullptr : static_cast<char*>(shared);
    if (progress != nullptr) {
        progress[0] = 0;
    }
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        for (int fd : {resultPipe[0], resultPipe[1], errorPipe[0], errorPipe[1]}) {
            close(fd);
        }
        if (progress != nullptr) {
            munmap(shared, progressSize);
        }
        return {Status::Crash, std::string("cannot fork: ") + std::strerror(errno)};
    }
    // The child ends with _exit, which skips stdio flushing and exit handlers; that is why stdout
    // is flushed by hand first.
    if (child == 0) {
        close(resultPipe[0]);
        close(errorPipe[0]);
        dup2(errorPipe[1], STDERR_FILENO);
        close(errorPipe[1]);
        setProgressArea(progress);
        const CheckResult result = runInProcess(check, context);
        writeAll(resultPipe[1], encodeResult(result));
        close(resultPipe[1]);
        std::fflush(stdout);
        _exit(0);
    }
    // The parent closes its copies of the write ends so that a read returns end-of-file once the
    // child's copies are gone.
    close(resultPipe[1]);
    close(errorPipe[1]);

    std::string message;
    std::string errors;
    bool timedOut = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    pollfd fds[2] = {{resultPipe[0], POLLIN, 0}, {errorPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        // duration_cast rounds down, so the extra millisecond keeps poll from waking just short of
        // the deadline.
        const int ready = poll(fds, 2, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            break;
        }
        // Both pipes are drained as they fill, so a child writing a lot to standard error cannot
        // block on a full pipe before reporting.
        for (pollfd& p : fds) {
            if (p.fd < 0 || p.revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(p.fd, buffer, sizeof buffer);
            if (n > 0) {
                (p.fd == resultPipe[0] ? message : errors).append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(p.fd);
                p.fd = -1;
                --open;
            }
        }
    }
    for (pollfd& p : fds) {
        if (p.fd >= 0) {
            close(p.fd);
        }
    }
    // After a timeout the child is killed; waitpid then reaps it in every case, retrying when
    // interrupted.
    if (timedOut) {
        kill(child, SIGKILL);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    std::string where;
    // strnlen stops at progressSize even if the note has no terminating zero.
    if (progress != nullptr) {
        where.assign(progress, strnlen(progress, progressSize));
        munmap(shared, progressSize);
    }
    const std::string suffix = crashContext(where, errors);
    if (timedOut) {
        char text[96];
        std::snprintf(text, sizeof text, "hung: no result within %g s, killed", timeoutSeconds);
        return {Status::Crash, text + suffix};
    }
    // A timeout is reported first, then a signal; only a normal exit with status 0 and a decodable
    // message counts as the check's own result.
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        return {Status::Crash, "killed by signal " + std::to_string(signal) + " (" +
                                   strsignal(signal) + ")" + suffix};
    }
    const std::optional<CheckResult> result = decodeResult(message);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !result) {
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return {Status::Crash, "the check process exited with status " + std::to_string(code) +
                                   " before reporting" + suffix};
    }
    return *result;
}

// On POSIX, children are made by fork, never by starting the program again, so there is no child
// argument to recognise.
std::optional<int> runCheckChildIfAsked(int, char**) {
    return std::nullopt;
}

} // namespace mpvalidate
