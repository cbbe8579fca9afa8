// Environment variables set for the duration of one test.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace orvo::test {

// Sets environment variables for the lifetime of the object and restores the earlier values after.
class ScopedEnvironment {
   public:
    ScopedEnvironment() = default;
    // One variable set (or, with nullopt, unset) from the start.
    ScopedEnvironment(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    // nullopt unsets the variable.
    void set(const std::string& name, const std::optional<std::string>& value);

   private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace orvo::test
