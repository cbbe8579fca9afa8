/*
 * Sets or unsets environment variables and keeps in saved_ each one's value from before its first
 * change; the destructor puts every kept value back, or unsets the variable if it had none.
 */
#include "support/environment.hpp"

#include <cstdlib>

namespace orvo::test {

ScopedEnvironment::ScopedEnvironment(const std::string& name, const std::optional<std::string>& value) {
    set(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

void ScopedEnvironment::set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first change of a name records anything, so after several sets the destructor
    // restores the value from before the first one.
    if (!saved_.contains(name)) {
        const char* earlier = std::getenv(name.c_str());
        saved_[name] = earlier ? std::optional<std::string>(earlier) : std::nullopt;
    }
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

}  // namespace orvo::test
