#pragma once

#include <string>
#include <vector>

#include "rara/MString.h"

namespace MHWRender {

class MSamplerState;
struct MTextureAssignment;

/// A built shader: the parameters of its fragment or graph under their resolved names. A texture
/// parameter holds a reference to its texture, as the texture manager counts them.
class RARA_API MShaderInstance {
public:
    /// Each setter fails with kInvalidParameter for a name the shader does not have or a
    /// parameter of another type; every call is journalled.
    MStatus setParameter(const MString& name, bool value);
    MStatus setParameter(const MString& name, int value);
    MStatus setParameter(const MString& name, MTextureAssignment& texture);
    MStatus setParameter(const MString& name, const MSamplerState& sampler);

    // Layer internals.
    struct Parameter {
        std::string name;              ///< resolved name
        std::string type;              ///< the document's element name: "bool", "texture2", ...
        std::string value;             ///< the last value set, as text; empty when never set
        const void* object = nullptr;  ///< the texture or sampler last set
    };
    explicit MShaderInstance(std::vector<Parameter> parameters)
        : parameters_(std::move(parameters)) {}
    /// Gives back the textures its parameters hold.
    ~MShaderInstance();
    MShaderInstance(const MShaderInstance&) = delete;
    MShaderInstance& operator=(const MShaderInstance&) = delete;
    const std::vector<Parameter>& parameters() const { return parameters_; }
    const Parameter* parameter(const std::string& resolvedName) const;

private:
    MStatus set(const MString& name, const char* type, const std::string& value,
                const void* object);
    std::vector<Parameter> parameters_;
};

}  // namespace MHWRender
