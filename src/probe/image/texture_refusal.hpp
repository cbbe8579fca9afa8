// The refusal of a texture check, worded under the label the caller gives the texture.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "foundation/errors.hpp"

namespace orvo::probe {

// "{label} {problem}". The problem is kept apart as well, so that a caller that checks bytes shared by
// several images once can state the same verdict under each image's own label.
class TextureRefusal : public ProbeError {
   public:
    TextureRefusal(std::string_view label, std::string problem)
        : ProbeError(std::string(label) + " " + problem), problem_(std::move(problem)) {}
    const std::string& problem() const { return problem_; }

   private:
    std::string problem_;
};

// The label of the GLB image at `index`: its glTF path, "images[{index}]".
inline std::string gltf_image_label(std::size_t index) {
    return "images[" + std::to_string(index) + "]";
}

}  // namespace orvo::probe
