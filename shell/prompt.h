#pragma once
// The text shown before each typed line: one template while the shell has
// no live connection, another while it has one, in which ${database},
// ${user}, ${host} and ${port} stand for what the connection was made
// with. The values come from a source asked each time the text is made,
// so the prompt follows the connection as it comes and goes.

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace orvane_admin {

class prompt {
public:
    // What a live connection was made with.
    struct connection_facts {
        std::string database;
        std::string user;
        std::string host;
        long port = 0;
    };
    // The facts of the live connection, or none while there is none.
    using source = std::function<std::optional<connection_facts>()>;

    static const std::string default_text_not_connected;
    static const std::string default_text_connected;
    static const std::string key_database;
    static const std::string key_user;
    static const std::string key_host;
    static const std::string key_port;

    explicit prompt(source facts);
    prompt(source facts, std::string not_connected, std::string connected);
    prompt(const prompt&) = default;
    // Copies the templates; the source stays.
    prompt& operator=(const prompt& other);
    // (not-connected template, connected template).
    prompt& operator=(const std::pair<std::string, std::string>& templates);

    // The prompt as it is now: the connected template with its variables
    // replaced (database, user, host, port, in this order, each over the
    // text the previous one made), or the not-connected one.
    std::string str() const;

    // Every occurrence of `key` replaced by `value`, searched from left to
    // right; inserted values are not searched again.
    static std::string replace_all(const std::string& text, const std::string& key, const std::string& value);

private:
    source facts_;
    std::string not_connected_;
    std::string connected_;
};

} // namespace orvane_admin
