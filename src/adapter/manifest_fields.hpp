// The field rules of "adapter.json": its keys at every level, texts, digests and URLs.
#pragma once

#include <string>

#include "foundation/json_value.hpp"

namespace orvo::adapter {

// The manifest's values apart from the licence, checked in the order the refusals are reported.
struct ManifestCore {
    std::string adapter_name;
    std::string adapter_version;
    std::string adapter_homepage;
    std::string source_format;
    std::string source_sha256;
    std::string conversion_profile;
    std::string conversion_settings_sha256;
    std::string model_sha256;
};

struct LicenseMetadata {
    std::string sha256;
    std::string spdx;
    std::string attribution;
    std::string source_url;
};

// The root's keys, the schema, then the adapter, source, conversion and model objects.
ManifestCore check_manifest_core(const JsonValue& manifest);

// The "license" object; `member_present` says whether the archive holds "LICENSE.txt".
LicenseMetadata check_license_metadata(const JsonValue& license, bool member_present);

}  // namespace orvo::adapter
