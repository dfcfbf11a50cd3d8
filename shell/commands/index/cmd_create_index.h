#pragma once
// "create index": asks the server for an index on a class or on a member
// field of a class, of a kind (btree or hashmap) and with options. The
// options start as the default field index options; "--update_order" or
// "--update_buffer" start them empty instead, and "--property" items
// override what the words set. The class is the one the index name
// begins with, a namespaced class included. Prints nothing on success; a
// refusal prints its ERROR line.

#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_create_index : public cmd {
public:
    static inline const std::string index_type_btree = "btree";
    static inline const std::string index_type_hashmap = "hashmap";
    static inline const std::string update_order_within_commit = "within_commit";
    static inline const std::string update_order_after_commit = "after_commit";
    static inline const std::string update_buffer_default = "default";
    static inline const std::string cache_size_default = "default";

    explicit cmd_create_index(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    required_argument<std::string, mandatory_value> index_name_;
    optional_argument<std::string, mandatory_value> index_type_;
    optional_argument<std::string, mandatory_value> update_order_;
    optional_argument<std::string, mandatory_value> update_buffer_;
    optional_argument<std::string, mandatory_value> cache_size_;
    optional_argument<std::string, mandatory_value> property_;
};

} // namespace orvane_admin
