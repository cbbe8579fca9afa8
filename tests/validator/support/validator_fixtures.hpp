// Shared fixtures of the validator adapter tests: the fake validator, the shipped build, environment
// variables set for one test, small GLB and report builders.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json_value.hpp"
#include "support/environment.hpp"

namespace orvo::test {

// The fake validator program built by the test suite (see fakes/fake_validator.c).
std::filesystem::path fake_validator();
// The shipped validator build of this build folder and its manifest (paths compiled in).
std::filesystem::path shipped_validator();
std::filesystem::path shipped_manifest();

// A build manifest as verify_installation returns it for the shipped build (all fourteen keys).
JsonValue shipped_build_manifest();

// A report that meets the contract: uri, mimeType, validatorVersion, issues with the given counts and
// messages, truncated flag.
JsonValue contract_report(std::int64_t errors = 0, JsonValue messages = JsonValue::array(), bool truncated = false);
JsonValue report_message(const std::string& code, std::int64_t severity, const std::string& pointer = "/nodes/0");

// A GLB with the given JSON chunk (padded with spaces) and no binary chunk.
std::string glb_with_json(const std::string& json);

// True when no process with this id exists any more, or only its unreaped zombie (waits up to 3 s).
bool process_gone(pid_t pid);
pid_t read_pid(const std::filesystem::path& file);

// Entries of a directory (names only), sorted.
std::vector<std::string> directory_names(const std::filesystem::path& directory);

}  // namespace orvo::test
