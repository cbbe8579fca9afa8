// Choosing GLB names for the runtime's vocabulary: the name key, the alias tables and the choice rule
// shared by the manifest builder and the raw intake's review screen.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvo::wizard {

// One row of an alias table: a runtime name (a clip semantic or a socket) and its aliases, already
// reduced to name keys, in priority order.
struct AliasRow {
    std::string_view name;
    std::vector<std::string_view> aliases;
};

// Clip semantics in table order, each with its aliases.
extern const std::vector<AliasRow> CLIP_ALIASES;
// Aliases of the fallback clip, in priority order.
extern const std::vector<std::string_view> FALLBACK_CLIP_ALIASES;
// Sockets in table order ("seat" and "head" first), each with its aliases.
extern const std::vector<AliasRow> SOCKET_ALIASES;

// The name key: full Unicode case folding, then only the ASCII letters a-z and digits 0-9 kept
// ("Hand_L" and "hand.l" both give "handl", "Straße" gives "strasse").
std::string normalized(std::string_view value);

// One of `named` for `aliases`: an exact key match for any alias beats every substring match, and an
// alias earlier in priority beats a name earlier in the list; among names that match the same alias
// the first in list order wins. Nothing when no key equals or contains an alias.
std::optional<std::string> choose(std::span<const std::string> named, std::span<const std::string_view> aliases);

// The inferred fallback clip: the alias choice over the clip names, else the first clip name, else the
// bind pose ("$bind").
std::string infer_fallback(std::span<const std::string> clip_names);

// The socket to node choices over the node names, in socket table order; sockets without a hit are absent.
std::vector<std::pair<std::string, std::string>> infer_sockets(std::span<const std::string> node_names);

}  // namespace orvo::wizard
