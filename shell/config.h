#pragma once
// The shell user's settings: named texts kept in ".trel_config" in the
// home directory, one "name: value" line each, in name order. The shell
// reads the file once when it starts; only "config set" writes it.
//
// The file is replaced whole: written to a new 0600 file beside it, forced
// to the disk and renamed over it, so a failed write leaves the old file.
// A name holding ':' or a control character, or a value holding a control
// character, would not read back as written and is refused.

#include <cstddef>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane_admin {

class config {
public:
    inline static const std::string trel_config_file{".trel_config"};
    inline static const std::string log_object_ids{"log_object_ids"};
    inline static const std::string default_user{"default_user"};
    static constexpr std::size_t max_file_size = 1 << 20;

    // One configured variable: a name and, once set, its text.
    class value {
    public:
        value(std::string name, config& owner);

        bool is_set() const { return text_.has_value(); }
        // Read only after is_set() answered true.
        const std::string& text() const { return *text_; }
        const std::string& name() const { return name_; }
        // Sets the text; a new or different text marks the owner modified.
        value& operator=(const std::string& text);

    private:
        std::optional<std::string> text_;
        std::string name_;
        config* owner_;
    };

    // The home directory of the process (HOME, else the real user's
    // account); no file when there is none.
    config();
    // Settings kept in `home`; an empty text: no home, no file.
    explicit config(std::string home);
    config(const config&) = delete;
    config& operator=(const config&) = delete;

    // The entry of that name, made (without a text) when there is none.
    value& operator[](const std::string& name);
    // The entry of that name, or null; never makes one.
    const value* find(const std::string& name) const;
    const std::map<std::string, value>& configured_variables() const { return configured_; }
    // The variables the shell knows, in name order.
    std::vector<std::string> all_variables() const;

    // Replaces every value by those of the lines read.
    void read(std::istream& in);
    // Reads the file when it exists; a missing file, or no home, changes
    // nothing. Only a regular file is read, and of it no more than
    // max_file_size bytes.
    void read_from_config_file();
    // One "name: value" line per set variable, in name order.
    void write(std::ostream& out) const;
    // Replaces the file by what write() gives. No home, or a failure:
    // exception_with_message naming the path and the reason; the old file
    // is then as it was.
    void write_to_config_file() const;

    // The settings file; empty when there is no home directory.
    std::string path() const;

    bool modified() const { return modified_; }
    void new_value(const value&) { modified_ = true; }

    // What the file can hold and read back unchanged.
    static bool acceptable_name(const std::string& name);
    static bool acceptable_value(const std::string& text);

private:
    std::string home_;
    std::map<std::string, value> configured_;
    std::map<std::string, std::vector<std::string>> known_;
    bool modified_ = false;
};

} // namespace orvane_admin
