/*
 * Builds the inputs that the validator tests share. It returns the fake and shipped validator
 * paths, which are fixed at compile time, and parses the shipped manifest from disk. It builds
 * report and message JSON in the validator's output shape, where report_message entries feed the
 * messages of contract_report. It also wraps a JSON chunk in a minimal GLB. Two helpers let a test
 * wait for a child process to be gone and list a folder in a stable order.
 */
#include "validator/support/validator_fixtures.hpp"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>

#include "foundation/json.hpp"
#include "support/paths.hpp"
#include "validator/pins.hpp"

namespace orvo::test {

std::filesystem::path fake_validator() {
    return ORVO_FAKE_VALIDATOR;
}
std::filesystem::path shipped_validator() {
    return std::filesystem::path(ORVO_SHIPPED_VALIDATORS) / "gltf_validator";
}
std::filesystem::path shipped_manifest() {
    return std::filesystem::path(ORVO_SHIPPED_VALIDATORS) / "gltf_validator.manifest.json";
}

JsonValue shipped_build_manifest() {
    // The manifest is parsed strictly, so a malformed shipped manifest throws here rather than
    // yielding a partial value.
    return json_loads_strict(read_file(shipped_manifest()));
}

// Only numErrors is chosen by the caller; warnings, infos and hints stay 0 whatever messages
// holds, so the counts need not match the list.
JsonValue contract_report(std::int64_t errors, JsonValue messages, bool truncated) {
    JsonValue issues = JsonValue::object();
    issues.set("numErrors", errors);
    issues.set("numWarnings", 0);
    issues.set("numInfos", 0);
    issues.set("numHints", 0);
    issues.set("messages", std::move(messages));
    issues.set("truncated", truncated);
    JsonValue report = JsonValue::object();
    report.set("uri", "model.glb");
    report.set("mimeType", "model/gltf-binary");
    report.set("validatorVersion", validator::VALIDATOR_VERSION);
    report.set("issues", std::move(issues));
    return report;
}

JsonValue report_message(const std::string& code, std::int64_t severity, const std::string& pointer) {
    JsonValue message = JsonValue::object();
    message.set("code", code);
    // The text is derived from the code, so code E0 gives "E0 found", which refusal details quote
    // as "E0: E0 found".
    message.set("message", code + " found");
    message.set("severity", severity);
    message.set("pointer", pointer);
    return message;
}

std::string glb_with_json(const std::string& json) {
    // Pads with spaces to a multiple of four; a 10-byte JSON becomes a 12-byte chunk.
    std::string chunk = json;
    while (chunk.size() % 4 != 0) chunk.push_back(' ');
    auto u32 = [](std::uint32_t value) {
        std::string bytes(4, '\0');
        // Little-endian byte order, lowest byte first.
        for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    // 12-byte file header plus 8-byte chunk header plus the chunk; the 12-byte chunk above gives a
    // total of 32.
    const auto total = static_cast<std::uint32_t>(12 + 8 + chunk.size());
    return "glTF" + u32(2) + u32(total) + u32(static_cast<std::uint32_t>(chunk.size())) + "JSON" + chunk;
}

bool process_gone(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
        // Signal 0 only probes for the process; ESRCH means the id no longer exists.
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        // A killed grandchild is reaped by whoever adopted it; until then it is a zombie.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The state letter follows the ") " that closes the command name; rfind copes with a ')'
        // inside that name, and an unreadable stat file leaves text empty so nothing matches and
        // the loop polls again every 20 ms.
        auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

pid_t read_pid(const std::filesystem::path& file) {
    // std::stol throws when the file does not begin with a number.
    return static_cast<pid_t>(std::stol(read_file(file)));
}

std::vector<std::string> directory_names(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted so that comparisons do not depend on the order the directory yields entries.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace orvo::test
