#pragma once
// One run of the program as a child process for the whole-process benchmarks: its standard
// output to /dev/null, its standard error to a file, and what the kernel counted of it.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace qm::bench {

struct ChildRun {
    bool succeeded = false;  // exited with 0
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0;  // user and system
    double contextSwitches = 0.0;
    std::string errors;  // its standard error, when it failed
};

// Runs `args` (the program first); `prepare` runs in the child before the program starts
// (its environment).
inline ChildRun RunChild(std::vector<std::string> args, const std::string& errorPath,
                         const std::function<void()>& prepare) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const auto begin = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        prepare();
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        const int errors = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(errors, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    ChildRun run;
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.succeeded) {
        std::ifstream errors(errorPath);
        run.errors = std::string{std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>()};
    }
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.contextSwitches = static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
    return run;
}

}  // namespace qm::bench
