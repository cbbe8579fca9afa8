// A compile handed the inspection its caller already made of the model (the package verification's) is
// the compile that inspects the model itself: the same cache bytes, the same report, the same refusal.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "compiler/compiler.hpp"
#include "foundation/json.hpp"
#include "support/fixture_model.hpp"
#include "support/glb_builder.hpp"
#include "support/manifest_fixtures.hpp"
#include "support/paths.hpp"

namespace orvo::compiler {
namespace {

// One compile input: the model bytes, its parsed manifest, an optional portrait and the digest
// passed to compile_character; name only labels the gtest trace.
struct Source {
    std::string name;
    std::string model;
    JsonValue manifest;
    std::optional<std::string> portrait;
    SourceDigest digest{};
};

// Reads the sample-walker example from the source tree, so one case runs on a real model rather
// than a built fixture.
Source sample_walker() {
    const auto dir = orvo::test::source_dir() / "examples" / "sample-walker";
    return Source{"sample-walker", orvo::test::read_file(dir / "model.glb"),
                  json_loads_strict(orvo::test::read_file(dir / "manifest.json"), "manifest"),
                  orvo::test::read_file(dir / "portrait.png"), test::digest_of("sample")};
}

// Every version gets the same fixture model and digest; only the manifest and portrait change with
// the version number.
Source fixture(int version) {
    return Source{"fixture v" + std::to_string(version), test::fixture_glb().build(), test::fixture_manifest(version),
                  test::fixture_portrait_for(version), test::digest_of("fixture")};
}

// The outcome of one compile: the cache and report, or the refusal's message.
struct Outcome {
    std::string cache;
    std::string report;
    std::string refusal;
};

// Runs one compile and folds either result into an Outcome, so accepted and refused compiles
// compare through the same three fields. Any exception other than CompileError is not caught here
// and fails the test.
template <typename Compile>
Outcome outcome_of(Compile compile) {
    try {
        const CompiledCache compiled = compile();
        // The report is compared through its serialized JSON bytes rather than field by field.
        return Outcome{compiled.bytes, _json_bytes(compiled.report.to_json()), ""};
    } catch (const CompileError& error) {
        return Outcome{"", "", error.what()};
    }
}

void expect_same_outcome(const Source& source) {
    SCOPED_TRACE(source.name);
    const std::optional<std::string_view> portrait =
        source.portrait ? std::optional<std::string_view>(*source.portrait) : std::nullopt;
    const Outcome inspected_here =
        outcome_of([&] { return compile_character(source.model, source.manifest, source.digest, portrait); });
    // The inspection is made the way a caller would make it, then checked against
    // inspect_glb_bytes, so the handed-over compile starts from a report equal to the standalone
    // byte inspection.
    const probe::GlbInspection inspection = probe::_inspect_glb_document(source.model, true);
    EXPECT_TRUE(inspection.report == probe::inspect_glb_bytes(source.model, true));
    const Outcome handed_over = outcome_of(
        [&] { return compile_character(source.model, source.manifest, source.digest, portrait, inspection); });
    // For a refused source both sides have an empty cache and report, so only the refusal messages
    // can differ.
    EXPECT_EQ(handed_over.refusal, inspected_here.refusal);
    EXPECT_EQ(handed_over.report, inspected_here.report);
    // Compared with EXPECT_TRUE so that a mismatch does not print both caches.
    EXPECT_TRUE(handed_over.cache == inspected_here.cache);
}

// Besides the accepted sources, one source is refused for a seat socket naming a node the model
// lacks, and one has a model whose skins were erased. This checks the handed-over inspection on
// each of those paths too.
TEST(InspectionReuse, GivesTheSelfInspectingCompileByteForByte) {
    Source refused = fixture(2);
    orvo::test::set_at(refused.manifest, "sockets/seat", "NoSuchNode");
    Source unready = fixture(2);
    orvo::test::GlbBuilder glb = test::fixture_glb();
    glb.document.erase("skins");
    unready.model = glb.build();
    const Source sources[] = {sample_walker(), fixture(1), fixture(2), fixture(3),
                              fixture(4),      fixture(5), refused,    unready};
    for (const auto& source : sources) expect_same_outcome(source);
}

// An inspection of another model's bytes is rejected with std::invalid_argument, not CompileError,
// so it is asserted directly instead of through outcome_of.
TEST(InspectionReuse, RefusesAnInspectionOfOtherBytes) {
    const Source source = fixture(2);
    const Source other = sample_walker();
    const probe::GlbInspection inspection = probe::_inspect_glb_document(other.model, true);
    EXPECT_THROW(compile_character(source.model, source.manifest, source.digest, std::nullopt, inspection),
                 std::invalid_argument);
}

}  // namespace
}  // namespace orvo::compiler
