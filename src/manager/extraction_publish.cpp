#include "manager/extraction_publish.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <set>

#include "foundation/directory_sync.hpp"
#include "foundation/file_read.hpp"
#include "foundation/file_write.hpp"
#include "foundation/json.hpp"
#include "foundation/staged_file.hpp"
#include "manager/directory.hpp"
#include "manager/test_hooks.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view STAGING_SUFFIX = ".tmp";
// Process ids have at most this many decimal digits on every system the tool runs on.
constexpr std::size_t MAX_PID_DIGITS = 9;

// The staging name of `destination` for process `pid`, as StagedFile forms it.
fs::path staging_for(const fs::path& destination, std::string_view pid) {
    return directory_of(destination) /
           ("." + destination.filename().string() + "." + std::string(pid) + std::string(STAGING_SUFFIX));
}

// The process id in `name` when it is a staging name of `destination`.
std::optional<std::string> staging_pid(std::string_view name, const fs::path& destination) {
    const std::string prefix = "." + destination.filename().string() + ".";
    if (!name.starts_with(prefix) || !name.ends_with(STAGING_SUFFIX)) return std::nullopt;
    const std::string_view pid = name.substr(prefix.size(), name.size() - prefix.size() - STAGING_SUFFIX.size());
    if (pid.empty() || pid.size() > MAX_PID_DIGITS || pid.front() == '0') return std::nullopt;
    for (char c : pid) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return std::string(pid);
}

// A staging name of this process's id can only be a dead process's: this run has staged nothing yet.
bool process_is_gone(const std::string& pid_text) {
    const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
    if (pid == ::getpid()) return true;
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

std::optional<struct stat> regular_file_status(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return status;
}

// The digests a mark's staging file records, by key; nothing when it cannot be read as a JSON object.
std::optional<JsonValue> mark_record(const fs::path& mark_staging) {
    try {
        RegularFileRead read = read_regular_file(mark_staging, MAX_REPORT_BYTES, Links::refuse);
        if (read.refusal != RegularFileRead::Refusal::none) return std::nullopt;
        JsonValue record = json_loads_strict(read.bytes, "extraction mark");
        if (!record.is_object()) return std::nullopt;
        return record;
    } catch (const std::exception&) {
        // A mark cut short by the kill: the run published nothing yet, since it stages every file first.
        return std::nullopt;
    }
}

}  // namespace

void publish_extraction(const std::vector<ExtractionFile>& files, const std::function<void(const fs::path&)>& taken) {
    struct Published {
        fs::path path;
        FileIdentity identity;
        std::string sha256;
    };
    std::vector<std::unique_ptr<StagedFile>> staged;
    std::vector<Published> published;
    // Staging names go in file order, so that the mark's, which says "not committed", goes last.
    auto release_staging = [&staged] {
        for (auto& file : staged) file.reset();
    };
    try {
        for (const auto& file : files) staged.push_back(std::make_unique<StagedFile>(file.destination, file.bytes));
        test_hook_point("extraction-staged");
        for (std::size_t i = 0; i < files.size(); ++i) {
            const bool mark = i + 1 == files.size();
            const Publication outcome = mark ? staged[i]->publish_new() : staged[i]->publish_linked();
            if (outcome == Publication::name_taken) taken(files[i].destination);
            published.push_back({files[i].destination, staged[i]->identity(), files[i].sha256});
            test_hook_point("extraction-published-" + std::to_string(i + 1));
        }
    } catch (...) {
        for (auto file = published.rbegin(); file != published.rend(); ++file) {
            _unlink_created_exact(file->path, file->identity, file->sha256);
        }
        release_staging();
        throw;
    }
    release_staging();
}

void withdraw_abandoned_extraction(const std::vector<fs::path>& files, const fs::path& mark,
                                   const std::vector<std::string_view>& digest_keys) {
    std::vector<fs::path> all = files;
    all.push_back(mark);
    std::set<std::string> pids;
    std::error_code error;
    for (fs::directory_iterator entry(directory_of(mark), error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        for (const auto& destination : all) {
            if (auto pid = staging_pid(name, destination)) pids.insert(*pid);
        }
    }
    for (const auto& pid : pids) {
        if (!process_is_gone(pid)) continue;
        if (regular_file_status(staging_for(mark, pid))) {
            // Not committed: what it published is withdrawn, last first, while still the very file.
            const auto record = mark_record(staging_for(mark, pid));
            for (std::size_t i = files.size(); record && i-- > 0;) {
                const auto staging = regular_file_status(staging_for(files[i], pid));
                const auto published = regular_file_status(files[i]);
                const JsonValue* digest = i < digest_keys.size() ? record->find(digest_keys[i]) : nullptr;
                if (staging && published && _same_file_identity(*staging, *published) && digest != nullptr &&
                    digest->is_string()) {
                    _unlink_created_exact(files[i], identity_of(*published), digest->as_string());
                }
            }
        }
        for (const auto& destination : all) {
            const fs::path staging = staging_for(destination, pid);
            if (const auto status = regular_file_status(staging)) remove_created_file(staging, identity_of(*status));
        }
    }
}

}  // namespace orvo::manager
