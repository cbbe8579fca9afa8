// Named points inside committing operations where crash-safety tests stop the process, and between the
// steps of a candidate's compilation, where the install benchmark takes its step times.
#pragma once

#include <string_view>

namespace orvo::manager {

using TestHook = void (*)(std::string_view point);

// Called at each named point. Only the test suite's own executables install a hook; the shipped tool never
// does, so in production this is a null check.
void set_test_hook(TestHook hook);
void test_hook_point(std::string_view name);

}  // namespace orvo::manager
