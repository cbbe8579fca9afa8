// The tool with the crash-safety hook installed: the test suite's own executable. ORVO_TEST_KILL_AT names
// a point where the process kills itself with SIGKILL; ORVO_TEST_PAUSE_AT names a point where it creates
// the file ORVO_TEST_PAUSED and waits until the file ORVO_TEST_RESUME exists.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "manager/front_end.hpp"
#include "manager/test_hooks.hpp"

namespace {

void hook(std::string_view point) {
    const char* kill_at = std::getenv("ORVO_TEST_KILL_AT");
    if (kill_at != nullptr && point == kill_at) ::kill(::getpid(), SIGKILL);
    const char* pause_at = std::getenv("ORVO_TEST_PAUSE_AT");
    if (pause_at != nullptr && point == pause_at) {
        std::ofstream(std::getenv("ORVO_TEST_PAUSED")).put('1');
        const std::filesystem::path resume = std::getenv("ORVO_TEST_RESUME");
        for (int i = 0; i < 6000 && !std::filesystem::exists(resume); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    orvo::manager::set_test_hook(&hook);
    std::vector<std::string> args(argv + 1, argv + argc);
    return orvo::manager::run_front_end(args, std::cout, std::cerr);
}
