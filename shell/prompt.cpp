/*
 * Makes the prompt text anew on each call of str(): the source is asked once, and its answer both
 * picks the template and supplies the values put into it.
 */
#include "shell/prompt.h"

namespace orvane_admin {

const std::string prompt::default_text_not_connected = "trel> ";
const std::string prompt::default_text_connected = "trel ${user}@${database}> ";
const std::string prompt::key_database = "${database}";
const std::string prompt::key_user = "${user}";
const std::string prompt::key_host = "${host}";
const std::string prompt::key_port = "${port}";

prompt::prompt(source facts) : prompt(std::move(facts), default_text_not_connected, default_text_connected) {}

prompt::prompt(source facts, std::string not_connected, std::string connected)
    : facts_(std::move(facts)), not_connected_(std::move(not_connected)), connected_(std::move(connected))
{
}

// A source can be tied to its owner, as the shell's captures the shell itself, so the assigned
// prompt goes on reporting its own connection.
prompt& prompt::operator=(const prompt& other)
{
    not_connected_ = other.not_connected_;
    connected_ = other.connected_;
    return *this;
}

prompt& prompt::operator=(const std::pair<std::string, std::string>& templates)
{
    not_connected_ = templates.first;
    connected_ = templates.second;
    return *this;
}

std::string prompt::str() const
{
    // An empty std::function throws when called, so having no source counts as having no
    // connection.
    const std::optional<connection_facts> facts = facts_ ? facts_() : std::nullopt;
    if (!facts)
        return not_connected_;
    std::string text = replace_all(connected_, key_database, facts->database);
    text = replace_all(text, key_user, facts->user);
    text = replace_all(text, key_host, facts->host);
    return replace_all(text, key_port, std::to_string(facts->port));
}

std::string prompt::replace_all(const std::string& text, const std::string& key, const std::string& value)
{
    std::string result = text;
    // An empty key is found at every position, so the loop below would never end.
    if (key.empty())
        return result;
    std::size_t at = result.find(key);
    while (at != std::string::npos) {
        result.replace(at, key.size(), value);
        // Resuming behind the inserted value lets "a" replaced by "aa" end.
        at = result.find(key, at + value.size());
    }
    return result;
}

} // namespace orvane_admin
