/*
 * Keeps one process-wide hook pointer. test_hook_point forwards each point name to it and does
 * nothing while no hook is set.
 */
#include "manager/test_hooks.hpp"

namespace orvo::manager {
namespace {

TestHook installed_hook = nullptr;

}  // namespace

void set_test_hook(TestHook hook) {
    installed_hook = hook;
}

void test_hook_point(std::string_view name) {
    if (installed_hook != nullptr) installed_hook(name);
}

}  // namespace orvo::manager
