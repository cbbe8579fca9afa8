// The launcher's free-text fields as the commands decode them. The bytes are a command line, one word per line
// ("build-raw-glb" and its fifteen values, say): it is parsed as the front end parses it, then build-raw-glb
// decodes its intake fields (and the failure recorder its model path alone) and revise-identity-rgba its editor
// canvas. A command line that does not parse, or names another command, is refused. Each decoded field encodes
// back to the very word it came from: the launcher's hex has exactly one spelling.
#include "manager/launcher_fields.hpp"

#include <string>
#include <vector>

#include "foundation/text.hpp"
#include "fuzz_target.hpp"
#include "manager/command_line.hpp"
#include "manager/errors.hpp"

namespace {

using orvo::fuzz::Outcome;
using namespace orvo::manager;

std::vector<std::string> words_of(std::string_view bytes) {
    std::vector<std::string> words;
    while (true) {
        const std::size_t end = bytes.find('\n');
        words.emplace_back(bytes.substr(0, end));
        if (end == std::string_view::npos) return words;
        bytes.remove_prefix(end + 1);
    }
}

void require_spelling(const std::string& decoded, const std::string& word) {
    if (orvo::hex_lower(decoded) != word) orvo::fuzz::fault("a decoded field does not encode back to its word", word);
}

// The decoded text fields of build-raw-glb, in command-table order.
constexpr std::string RawIntakeFields::*RAW_TEXT_FIELDS[] = {
    &RawIntakeFields::model_path,    &RawIntakeFields::license_path, &RawIntakeFields::package_id,
    &RawIntakeFields::display_name,  &RawIntakeFields::spdx,         &RawIntakeFields::attribution,
    &RawIntakeFields::source_url,    &RawIntakeFields::donor,        &RawIntakeFields::source_forward,
    &RawIntakeFields::fallback_clip, &RawIntakeFields::seat_node,    &RawIntakeFields::head_node,
};

Outcome raw_intake(const Invocation& invocation) {
    RawIntakeFields fields;
    const Outcome outcome = orvo::fuzz::outcome_of<ManagerError>([&] {
        fields = decode_raw_intake_fields(invocation.arguments, invocation.integer_argument(13),
                                          invocation.number_argument(14));
    });
    std::string model_path;
    const Outcome model =
        orvo::fuzz::outcome_of<ManagerError>([&] { model_path = decode_raw_model_path(invocation.argument(0)); });
    if (model == Outcome::accepted) require_spelling(model_path, invocation.argument(0));
    if (outcome == Outcome::refused) return outcome;
    if (model == Outcome::refused) orvo::fuzz::fault("the model path alone is refused", invocation.argument(0));
    for (std::size_t i = 0; i < std::size(RAW_TEXT_FIELDS); ++i) {
        require_spelling(fields.*RAW_TEXT_FIELDS[i], invocation.argument(i));
    }
    if (fields.vehicles.empty()) orvo::fuzz::fault("accepted intake fields name no vehicle", invocation.argument(13));
    return outcome;
}

Outcome identity_canvas(const Invocation& invocation) {
    std::string canvas;
    const Outcome outcome =
        orvo::fuzz::outcome_of<ManagerError>([&] { canvas = decode_rgba_canvas(invocation.argument(1)); });
    if (outcome == Outcome::accepted) {
        if (canvas.size() != PORTRAIT_CANVAS_BYTES) orvo::fuzz::fault("a canvas of the wrong size", "");
        require_spelling(canvas, invocation.argument(1));
    }
    return outcome;
}

}  // namespace

ORVO_FUZZ_TARGET() {
    Invocation invocation;
    try {
        invocation = parse_command_line(words_of(bytes));
    } catch (const UsageError&) {
        return Outcome::refused;
    }
    if (invocation.help || invocation.command == nullptr) return Outcome::refused;
    const std::string_view command = invocation.command->name;
    if (command == "build-raw-glb") return raw_intake(invocation);
    if (command == "revise-identity-rgba") return identity_canvas(invocation);
    return Outcome::refused;
}
