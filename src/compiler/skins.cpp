/*
 * Turns the document's skins array into SkinRecords and JointRecords, checking each joint against
 * the node table built earlier. For each skin it charges the payload budget for the skin's joint
 * records. It then reads the inverse-bind matrices, or uses one identity matrix per joint when
 * there are none. The joints are appended to one joint section shared by all skins, and the skin
 * records where its run begins. Every node used as a joint is collected into joint_nodes across
 * all skins. Any malformed skin stops the compile with a CompileError whose message names the
 * skin, such as "skin[2]".
 */
#include "compiler/skins.hpp"

#include <cmath>
#include <string>

#include "compiler/errors.hpp"
#include "compiler/input_rules.hpp"

namespace orvo::compiler {

SkinSections build_skins(const JsonValue& document, const AccessorReader& reader, const NodeTable& nodes,
                         StringTable& strings, PayloadBudget& budget) {
    // Sixteen-entry identity matrix, the same in column-major or row-major order, used for every
    // joint of a skin that has no inverseBindMatrices.
    static const Mat4 identity = {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0};
    const std::size_t node_count = nodes.records.size();
    SkinSections sections;
    const auto& skins = compiler::_array(document, "skins");
    for (std::size_t s = 0; s < skins.size(); ++s) {
        const std::string label = "skin[" + std::to_string(s) + "]";
        const JsonValue& skin = skins[s];
        if (!skin.is_object()) throw CompileError(label + " must be an object");
        const JsonValue* joints = skin.find("joints");
        if (joints == nullptr || !joints->is_array() || joints->as_array().empty()) {
            throw CompileError(label + " has no joints");
        }
        const auto& joint_list = joints->as_array();
        // Charges the budget for joint_list.size() records of JOINT_FORMAT_BYTES each before any
        // matrix is read or filled in; for example, 30 joints at 68 bytes is 2040 bytes.
        budget.reserve(joint_list.size(), JOINT_FORMAT_BYTES);
        const JsonValue* inverse_binds = skin.find("inverseBindMatrices");
        Rows matrices;
        if (!is_absent(inverse_binds)) {
            matrices = reader.values(inverse_binds);
        } else {
            // With no accessor, one identity row of width 16 per joint, so the rows match the
            // joint count checked just below.
            matrices.width = identity.size();
            for (std::size_t j = 0; j < joint_list.size(); ++j) {
                matrices.values.insert(matrices.values.end(), identity.begin(), identity.end());
            }
        }
        if (matrices.size() != joint_list.size())
            throw CompileError(label + " inverse-bind count does not match joints");

        SkinRecord record;
        // The joint section is shared by every skin, so its size before this skin's joints are
        // appended is where this skin's run starts: with skins of 20 and 30 joints, the second
        // skin gets first_joint 20 and joint_count 30.
        record.first_joint = static_cast<std::uint32_t>(sections.joints.size());
        record.joint_count = static_cast<std::uint32_t>(joint_list.size());
        std::optional<std::size_t> first_joint;
        for (std::size_t j = 0; j < joint_list.size(); ++j) {
            // index_below yields a value only for an index below node_count, so
            // nodes.scales[*node] below stays in range.
            const auto node = index_below(&joint_list[j], node_count);
            if (!node) throw CompileError(label + " contains an invalid joint node");
            if (j == 0) first_joint = node;
            sections.joint_nodes.insert(*node);
            const Vec3& scale = nodes.scales[*node];
            // The bind scale must be uniform within UNIFORM_SCALE_TOLERANCE; comparing x with y
            // and x with z is enough, because it bounds both against the same component.
            if (std::fabs(scale[0] - scale[1]) > UNIFORM_SCALE_TOLERANCE ||
                std::fabs(scale[0] - scale[2]) > UNIFORM_SCALE_TOLERANCE) {
                throw CompileError("joint node[" + std::to_string(*node) +
                                   "] has non-uniform bind scale; modern-skeletal-v1 cannot transform skinned "
                                   "normals correctly");
            }
            // Row j pairs with joint j. Finiteness is checked before width, so a short row holding
            // a NaN reports the finiteness error first.
            const auto matrix = matrices[j];
            _finite_row(matrix, "inverse bind matrix");
            if (matrix.size() != 16) throw CompileError("inverse bind accessor must contain MAT4 values");
            JointRecord joint;
            joint.node = static_cast<std::int32_t>(*node);
            std::copy(matrix.begin(), matrix.end(), joint.inverse_bind.begin());
            sections.joints.push_back(joint);
        }
        // Without a skeleton the root is the first joint, already checked above.
        const JsonValue* skeleton = skin.find("skeleton");
        // An explicit skeleton only has to be a valid node index; it need not be one of this
        // skin's joints.
        const auto root = skeleton == nullptr ? first_joint : index_below(skeleton, node_count);
        if (!root) throw CompileError(label + " has an invalid skeleton root");
        record.skeleton_root = static_cast<std::uint32_t>(*root);
        // The default "skin_" plus the skin's position, such as skin_2 for the third skin, is
        // passed to _source_name along with the authored name.
        record.name = strings.add(_source_name(skin.find("name"), "skin_" + std::to_string(s), label));
        sections.skins.push_back(record);
    }
    return sections;
}

}  // namespace orvo::compiler
