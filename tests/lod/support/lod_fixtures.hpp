// Shared fixtures of the LOD tests: the shipped and the fake helper, the sample model, and results.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvo::test {

// The helper this build ships (helpers/orvo-character-lod) and the scripted fake (fakes/fake_lod_helper.py).
std::filesystem::path shipped_lod_helper();
std::filesystem::path fake_lod_helper();

// The GLB of the project's sample character.
std::string sample_model();

// A helper result: magic, version, the index count, the error and the indices.
std::string lod_result(const std::vector<std::uint32_t>& indices, float error = 0.0F, std::uint32_t version = 1,
                       std::string magic = "ORVOLOD1");

// The message of the `Error` that `call` raises, or "(no refusal)".
template <typename Error, typename Call>
std::string refusal_message(Call&& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no refusal)";
}

}  // namespace orvo::test
