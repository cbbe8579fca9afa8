// Test helper: small COLLADA documents inside the converter's subset, assembled from named parts so that
// a test changes exactly one of them.
//
// The default document: Y-up, metres; one geometry "body-mesh" with a quad (4 positions, 2 triangles,
// 1 normal, 4 texture coordinates) in one triangles element of material symbol "body-material"; one skin
// controller "body-skin" with joints "hips" and "head" (identity inverse binds), positions 0 and 1 bound
// to hips, 2 and 3 to head; a visual scene with hips (matrix child) and head below it, both of type
// JOINT; a material "body-material" whose effect takes its diffuse texture from image "skin-png"
// ("skin.png") through a sampler and a surface.
#pragma once

#include <string>

namespace orvo::test {

struct DaeParts {
    std::string root_attributes = "xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\"";
    std::string asset = "<unit name=\"meter\" meter=\"1\"/><up_axis>Y_UP</up_axis>";
    std::string images = "<image id=\"skin-png\"><init_from>skin.png</init_from></image>";
    std::string effects;  // default: the diffuse texture effect "body-effect"
    std::string materials =
        "<material id=\"body-material\" name=\"Body\"><instance_effect url=\"#body-effect\"/></material>";
    std::string positions = "0 0 0 1 0 0 1 1 0 0 1 0";
    std::string triangles;   // default: the quad's triangles element
    std::string mesh_extra;  // more children of the mesh
    std::string joints = "hips head";
    std::string inverse_binds = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
    std::string bind_shape = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
    std::string weights = "1 0.5";
    std::string vcount = "1 1 1 1";
    std::string v = "0 0 0 0 1 0 1 0";
    std::string scene;       // default: hips > head
    std::string animations;  // library_animations content, when not empty
    std::string extra;       // more children of the root

    std::string build() const;
};

// The default triangles element with another material symbol and index list.
std::string dae_triangles(const std::string& material, const std::string& p = "0 0 0 1 0 1 2 0 2 0 0 0 2 0 2 3 0 3",
                          int count = 2);

}  // namespace orvo::test
