/*
 * Checks the single embedded buffer, the buffer views and the accessors of a GLB's JSON document
 * against the BIN chunk's size, in that order, because each stage reads the results of the one
 * before. _validate_glb_storage first fixes buffers[0].byteLength, then checks every view against
 * that length, then every accessor. check_accessor collects an accessor's JSON facts, and
 * check_layout places them inside an already accepted view. Every failure appends a prefixed line
 * to the shared error list and leaves an empty slot, so the result keeps the document's indices; a
 * member that is not an array is reported once and then read as empty.
 */
#include "probe/glb/glb_storage.hpp"

#include <string>

#include "foundation/byte_order.hpp"
#include "probe/constants.hpp"

namespace orvo::probe {

namespace {

// Buffer views and accessors word a bad byteOffset alike.
constexpr std::string_view BYTE_OFFSET_INVALID = ".byteOffset must be a non-negative integer";

// Builds the message prefix, e.g. at("bufferViews", 2) gives "bufferViews[2]".
std::string at(std::string_view name, std::size_t index) {
    return std::string(name) + "[" + std::to_string(index) + "]";
}

// The optional non-negative integer member `key` (default 0); nothing when present and invalid.
std::optional<std::uint64_t> offset_member(const JsonValue& object, std::string_view key) {
    // An absent member counts as 0. A present value that _gltf_integer rejects gives nothing, and
    // an integer beyond int64 saturates to UINT64_MAX through saturated_u64 instead of failing.
    const JsonValue* value = object.find(key);
    if (value == nullptr) return 0;
    if (!_gltf_integer(*value)) return std::nullopt;
    return saturated_u64(*value);
}

// Establishes buffers[0].byteLength, reporting the first buffer problem.
std::optional<std::uint64_t> check_buffer(const JsonValue::Array& buffers, std::optional<std::string_view> binary,
                                          _BoundedDiagnostics& errors) {
    // Checks run in order and the first failure returns, so one bad buffer yields one line; zero
    // buffers fail here just as two do.
    if (buffers.size() != 1) {
        errors.append("source GLB must declare exactly one embedded buffer");
        return std::nullopt;
    }
    const JsonValue& buffer = buffers[0];
    if (!buffer.is_object()) {
        errors.append("buffers[0] must be an object");
        return std::nullopt;
    }
    const JsonValue* length = buffer.find("byteLength");
    if (length == nullptr || !_gltf_integer(*length, 1)) {
        errors.append("buffers[0].byteLength must be a positive integer");
        return std::nullopt;
    }
    if (!binary) {
        errors.append("source GLB declares a buffer but has no BIN chunk");
        return std::nullopt;
    }
    // A byteLength too large for int64 saturates to UINT64_MAX and so always fails the next
    // comparison.
    const std::uint64_t declared = saturated_u64(*length);
    if (declared > binary->size()) {
        errors.append("buffers[0].byteLength exceeds the GLB BIN chunk");
        return std::nullopt;
    }
    // The previous check guarantees declared <= size, so this subtraction cannot wrap. With a
    // 1003-byte chunk, byteLength 1000 leaves 3 padding bytes and passes, while 999 leaves 4 and
    // fails.
    if (binary->size() - declared > GLB_MAX_BIN_PADDING) {
        errors.append("GLB BIN chunk has more than three padding bytes");
        return std::nullopt;
    }
    return declared;
}

// Apart from a non-object, every member check runs and each failure is reported through fail, so
// one view can produce several lines before it is rejected.
std::optional<BufferViewRecord> check_view(const JsonValue& view, std::size_t i, std::size_t buffer_count,
                                           std::optional<std::uint64_t> buffer_length, _BoundedDiagnostics& errors) {
    const std::string prefix = at("bufferViews", i);
    if (!view.is_object()) {
        errors.append(prefix + " must be an object");
        return std::nullopt;
    }
    bool valid = true;
    auto fail = [&](std::string_view message) {
        errors.append(prefix + std::string(message));
        valid = false;
    };
    // buffer_count is the raw number of buffers, which may be 0 or more than 1 when check_buffer
    // has already failed.
    const auto buffer = gltf_index(view.find("buffer"), buffer_count);
    if (!buffer) fail(".buffer is invalid");
    const auto offset = offset_member(view, "byteOffset");
    if (!offset) fail(BYTE_OFFSET_INVALID);
    const JsonValue* length = view.find("byteLength");
    if (length == nullptr || !_gltf_integer(*length, 1)) fail(".byteLength must be a positive integer");
    const JsonValue* stride = view.find("byteStride");
    // declared_stride is empty both when byteStride is absent and when it is invalid; the stride
    // != nullptr test below tells the two apart.
    const auto declared_stride = stride == nullptr ? std::nullopt : declared_byte_stride(*stride);
    // Ties the wording of the stride message to the constants, so changing a limit forces the text
    // to be changed too.
    static_assert(GLTF_BYTE_STRIDE_ALIGNMENT == 4 && GLTF_MIN_BYTE_STRIDE == 4 && GLTF_MAX_BYTE_STRIDE == 252,
                  "the message says a 4-byte multiple from 4 to 252");
    if (stride != nullptr && !declared_stride) fail(".byteStride must be a 4-byte multiple from 4 to 252");
    const JsonValue* target = view.find("target");
    // Targets are compared numerically, so 34962 and 34962.0 both pass.
    if (target != nullptr && !numeric_in(*target, {GLTF_ARRAY_BUFFER, GLTF_ELEMENT_ARRAY_BUFFER})) {
        fail(".target is unsupported");
    }
    if (!valid) return std::nullopt;

    BufferViewRecord record;
    record.offset = *offset;
    // The residue is taken from the JSON member itself, not from record.offset, which may be
    // saturated.
    if (const JsonValue* member = view.find("byteOffset")) record.offset_residue = byte_offset_residue(*member);
    record.length = saturated_u64(*length);
    record.stride = declared_stride;
    // With a proven buffer length the view must end inside it; an offset plus length that
    // overflows counts as exceeding.
    if (buffer_length) {
        auto end = checked_add(record.offset, record.length);
        if (!end || *end > *buffer_length) {
            errors.append(prefix + " exceeds buffers[0].byteLength");
            return std::nullopt;
        }
    } else if (*buffer != 0) {
        errors.append(prefix + " references a non-GLB buffer");
        return std::nullopt;
    }
    return record;
}

// min and max: one finite number per component, inside FLOAT range for FLOAT accessors.
bool check_bound(const JsonValue& accessor, std::string_view bound, std::uint32_t components, bool is_float,
                 const std::string& prefix, _BoundedDiagnostics& errors) {
    // An absent bound passes. When the type is invalid, components is 0, so any present bound
    // fails the shape test.
    const JsonValue* value = accessor.find(bound);
    if (value == nullptr) return true;
    bool shaped = value->is_array() && components != 0 && value->as_array().size() == components;
    if (shaped) {
        for (const auto& element : value->as_array()) shaped = shaped && element.is_number();
    }
    if (!shaped) {
        errors.append(prefix + "." + std::string(bound) + " must contain one finite number per component");
        return false;
    }
    // For FLOAT accessors every value must round to a finite binary32 value, so a bound such as
    // 1e39 is rejected.
    if (is_float) {
        for (const auto& element : value->as_array()) {
            if (!_gltf_float32(element)) {
                errors.append(prefix + "." + std::string(bound) + " contains a value outside FLOAT range");
                return false;
            }
        }
    }
    return true;
}

// True when some element of min exceeds the max element at the same place.
bool min_exceeds_max(const JsonValue& accessor) {
    // Compares only when both bounds are numeric arrays of equal length. Malformed bounds get
    // check_bound's messages instead and are not reported a second time.
    const JsonValue* min = accessor.find("min");
    const JsonValue* max = accessor.find("max");
    if (min == nullptr || max == nullptr || !min->is_array() || !max->is_array()) return false;
    const auto& low = min->as_array();
    const auto& high = max->as_array();
    if (low.size() != high.size()) return false;
    for (std::size_t k = 0; k < low.size(); ++k) {
        if (!low[k].is_number() || !high[k].is_number()) return false;
    }
    for (std::size_t k = 0; k < low.size(); ++k) {
        // compare_numbers stays exact for integers beyond 64 bits. For example, min [0,5] against
        // max [1,4] returns true at k = 1.
        if (compare_numbers(low[k], high[k]) > 0) return true;
    }
    return false;
}

// The JSON-level facts of an accessor that check_accessor accepted; check_layout turns them into a
// descriptor. type views accessor_type_name's static names, not the document's text.
struct AccessorFacts {
    std::uint32_t component_type = 0;
    std::string_view type;
    std::uint64_t count = 0;
    std::uint64_t offset = 0;
    std::uint32_t offset_residue = 0;
    bool normalized = false;
    std::size_t view = 0;
};

// Like check_view, this runs every check and reports each failure; facts is returned only when
// none failed.
std::optional<AccessorFacts> check_accessor(const JsonValue& accessor, const std::string& prefix,
                                            const GlbStorage& storage, _BoundedDiagnostics& errors) {
    bool valid = true;
    auto fail = [&](std::string_view message) {
        errors.append(prefix + std::string(message));
        valid = false;
    };
    AccessorFacts facts;
    const JsonValue* component_type = accessor.find("componentType");
    // Only a componentType that fits in int64 and has a known byte size is accepted.
    if (component_type != nullptr && component_type->is_integer() && component_type->as_int64() &&
        GLTF_COMPONENT_BYTES(*component_type->as_int64()) != 0) {
        facts.component_type = static_cast<std::uint32_t>(*component_type->as_int64());
    } else {
        fail(".componentType is unsupported");
    }
    const JsonValue* type = accessor.find("type");
    // accessor_type_name returns an empty view for an unknown name, so an empty facts.type marks a
    // rejected type.
    if (type != nullptr && type->is_string()) facts.type = accessor_type_name(type->as_string());
    if (facts.type.empty()) fail(".type is unsupported");
    const JsonValue* count = accessor.find("count");
    if (count != nullptr && _gltf_integer(*count, 1)) {
        facts.count = saturated_u64(*count);
    } else {
        fail(".count must be a positive integer");
    }
    const JsonValue* offset = accessor.find("byteOffset");
    if (offset == nullptr) {
        facts.offset = 0;
    } else if (_gltf_integer(*offset)) {
        facts.offset = saturated_u64(*offset);
        facts.offset_residue = byte_offset_residue(*offset);
    } else {
        fail(BYTE_OFFSET_INVALID);
    }
    const JsonValue* normalized = accessor.find("normalized");
    if (normalized == nullptr) {
        facts.normalized = false;
    } else if (normalized->is_bool()) {
        facts.normalized = normalized->as_bool();
    } else {
        fail(".normalized must be Boolean");
    }
    if (accessor.contains("sparse")) fail(" uses sparse storage; normalize it before import");
    const auto view = gltf_index(accessor.find("bufferView"), storage.views.size());
    if (!view) {
        fail(".bufferView is required and must be valid for modern-skeletal-v1");
    } else if (!storage.views[*view]) {
        valid = false;  // the view's own messages explain it
    } else {
        facts.view = *view;
    }
    const bool is_float = facts.component_type == GLTF_FLOAT;
    if (is_float && facts.normalized) fail(" cannot normalize FLOAT components");
    if (type != nullptr && type->is_string() && type->as_string().starts_with("MAT") && !is_float) {
        fail(" uses a packed integer matrix unsupported by modern-skeletal-v1");
    }
    // 0 components for a rejected type makes check_bound report any min or max that is present.
    const std::uint32_t components = facts.type.empty() ? 0 : GLTF_TYPE_COMPONENTS(facts.type);
    if (!check_bound(accessor, "min", components, is_float, prefix, errors)) valid = false;
    if (!check_bound(accessor, "max", components, is_float, prefix, errors)) valid = false;
    if (min_exceeds_max(accessor)) fail(".min exceeds max");
    if (!valid) return std::nullopt;
    return facts;
}

// The layout of a valid accessor inside its view; the first failure is reported.
std::optional<AccessorDescriptor> check_layout(const AccessorFacts& facts, const BufferViewRecord& view,
                                               const std::string& prefix, _BoundedDiagnostics& errors) {
    // Precondition: facts came from check_accessor, and view is the accepted record at facts.view.
    AccessorDescriptor descriptor;
    descriptor.componentType = facts.component_type;
    descriptor.type = facts.type;
    descriptor.count = facts.count;
    descriptor.normalized = facts.normalized;
    descriptor.view = facts.view;
    descriptor.offset = facts.offset;
    // For example, FLOAT (4 bytes) with VEC3 (3 components) gives 12 element bytes.
    descriptor.elementBytes = GLTF_COMPONENT_BYTES(facts.component_type) * GLTF_TYPE_COMPONENTS(facts.type);
    const std::uint32_t size = descriptor.component_bytes();
    if (!component_aligned(facts.offset_residue, view.offset_residue, size)) {
        errors.append(prefix + " is not component-size aligned");
        return std::nullopt;
    }
    descriptor.stride = effective_stride(view.stride, descriptor.elementBytes);
    if (!stride_holds_element(descriptor.stride, descriptor.elementBytes, size)) {
        errors.append(prefix + " has an invalid effective byte stride");
        return std::nullopt;
    }
    // The span of count elements at descriptor.offset, spaced by the effective stride, must fit
    // within the view's byteLength.
    const AccessorSpan in_view{descriptor.offset, descriptor.count, descriptor.stride, descriptor.elementBytes};
    if (!in_view.within(view.length)) {
        errors.append(prefix + " exceeds its bufferView");
        return std::nullopt;
    }
    // Inside the view, so the absolute offset cannot exceed the view's own (bounded or saturated) end.
    auto absolute = checked_add(view.offset, descriptor.offset);
    // UINT64_MAX is used only if the addition overflows.
    descriptor.absoluteOffset = absolute.value_or(UINT64_MAX);
    return descriptor;
}

}  // namespace

// Order matters: views need buffer_length, and accessors need the finished views vector.
GlbStorage _validate_glb_storage(const JsonValue& document, std::optional<std::string_view> binary,
                                 _BoundedDiagnostics& errors) {
    for (std::string_view name : {"buffers", "bufferViews", "accessors"}) {
        const JsonValue* member = document.find(name);
        if (member != nullptr && !member->is_array()) errors.append("glTF " + std::string(name) + " must be an array");
    }
    const auto& buffers = _array(document, "buffers");
    const auto& views = _array(document, "bufferViews");
    const auto& accessors = _array(document, "accessors");

    GlbStorage storage;
    storage.buffer_length = check_buffer(buffers, binary, errors);
    storage.views.reserve(views.size());
    for (std::size_t i = 0; i < views.size(); ++i) {
        // Empty slots are pushed as well, so storage.views[i] always matches bufferViews[i].
        storage.views.push_back(check_view(views[i], i, buffers.size(), storage.buffer_length, errors));
    }
    storage.accessors.reserve(accessors.size());
    for (std::size_t i = 0; i < accessors.size(); ++i) {
        const std::string prefix = at("accessors", i);
        std::optional<AccessorDescriptor> descriptor;
        if (!accessors[i].is_object()) {
            errors.append(prefix + " must be an object");
        } else if (auto facts = check_accessor(accessors[i], prefix, storage, errors)) {
            // check_accessor sets facts->view only when that slot holds a record, so this
            // dereference is valid.
            descriptor = check_layout(*facts, *storage.views[facts->view], prefix, errors);
        }
        // Pushed on every path, so storage.accessors[i] always matches accessors[i].
        storage.accessors.push_back(descriptor);
    }
    return storage;
}

}  // namespace orvo::probe
